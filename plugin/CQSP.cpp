#include "CQSP.h"

#include "CFileText.h"
#include "CInstrumentScan.h"
#include "CLookAndFeel.h"
#include "CQSPEditorClient.h"
#include "CQSPGUI.h"
#include "CQSPParameter.h"
#include "CUserFolders.h"
#include "QEngine.h"
#include "QGroup.h"
#include "QStateBlob.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
// One row of the host's parameter table, in host index order.
struct ParameterRow
{
    int settingId; // the setting identifier, also the parameter's ID
    const char* name;
    const char* label;
    float minimum, maximum, defaultValue;
    float QInstrumentSettings::*field;
};

const ParameterRow parameterRows[] = {
    {2, "Gain", "dB", -60.0f, 6.0f, 0.0f, &QInstrumentSettings::volume},
    {3, "Pan", "", -1.0f, 1.0f, 0.0f, &QInstrumentSettings::pan},
    {6, "Reverb", "", 0.0f, 1.0f, 0.0f, &QInstrumentSettings::reverbLevel},
    {1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &QInstrumentSettings::glideTime},
    {10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, &QInstrumentSettings::filterCutoff},
    {4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &QInstrumentSettings::lfoRate},
    {5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &QInstrumentSettings::lfoDepth},
};

// Note-off, note-on, controller and pitch bend are mirrored to the editor's keyboard and note
// buttons; nothing else is.
bool isMirrored(int status) noexcept
{
    const int type = status & 0xF0;
    return type == 0x80 || type == 0x90 || type == 0xB0 || type == 0xE0;
}

constexpr int sysExStart = 0xF0;

// Raises a level that only this thread raises and the editor's thread clears.
void raise(std::atomic<float>& level, float value) noexcept
{
    float current = level.load(std::memory_order_relaxed);
    while (value > current &&
           !level.compare_exchange_weak(current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

CQSP::CQSP() : juce::AudioProcessor(outputBuses()), lookAndFeel(std::make_unique<CLookAndFeel>())
{
    liveness->owner = this;
    lookAndFeel->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFFFAFAu));
    lookAndFeel->setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xFFD3D3D3u));
    lookAndFeel->setColour(juce::ProgressBar::backgroundColourId, juce::Colour(0xFF00FFFFu));
    lookAndFeel->setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xFF87CEEBu));
    createSettings();

    instrumentFolder = defaultInstrumentFolder().getFullPathName();
    // A remembered folder setting wins when it still names something.
    const auto remembered = getSetting(instrumentFolderKey);
    if (juce::File::isAbsolutePath(remembered) && juce::File(remembered).exists())
        instrumentFolder = remembered;
    if (const auto openFiles = getSetting(openFileLimitKey).trim();
        openFiles.containsOnly("0123456789") && openFiles.isNotEmpty())
        QEngine::setOpenFileLimit(
            static_cast<int>(std::min<juce::int64>(openFiles.getLargeIntValue(), INT_MAX)));

    installLookAndFeel();
    instrument.setClock(&engineClock);
    instrument.setDelegate(this);
    addParameters();
    // Last: the scan may start loading the first instrument on the loader thread.
    scanInstrumentFolder(getInstrumentFolder());
}

CQSP::~CQSP()
{
    // Nothing may reach a processor that is going. Posted calls find no owner from here on; the
    // running job gives up its questions to the message thread and is cancelled at its next
    // progress report; the pool waits for it (it never waits on this thread).
    shuttingDown.store(true);
    {
        const std::lock_guard<std::recursive_mutex> lock(liveness->mutex);
        liveness->owner = nullptr;
    }
    loaderPool.removeAllJobs(true, -1);
    instrument.setDelegate(nullptr);
    if (settings != nullptr)
        settings->saveIfNeeded();
    leaveMessageThread();
}

juce::AudioProcessor::BusesProperties CQSP::outputBuses()
{
    BusesProperties buses;
    for (int bus = 0; bus < numOutputBuses; ++bus)
        buses = buses.withOutput("Output " + juce::String(bus + 1), juce::AudioChannelSet::stereo(),
                                 true);
    return buses;
}

juce::String CQSP::parameterIdPrefix(WrapperType wrapper)
{
    return wrapper == wrapperType_LV2 ? juce::String(lv2ParameterPrefix) : juce::String();
}

void CQSP::addParameters()
{
    const auto prefix = parameterIdPrefix(wrapperType);
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>("instrument",
                                                                      "Instrument Parameters", "-");
    for (const auto& row : parameterRows)
        group->addChild(std::make_unique<CQSPParameter>(*this, row.settingId, prefix, row.name,
                                                        row.label, row.minimum, row.maximum,
                                                        row.defaultValue, row.field));
    addParameterGroup(std::move(group));
}

juce::AudioProcessorEditor* CQSP::createEditor()
{
    return new CQSPGUI(*this);
}

// ------------------------------------------------------------------------------------- buses

bool CQSP::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    for (const auto& input : layouts.inputBuses)
        if (!input.isDisabled())
            return false;
    if (layouts.outputBuses.isEmpty() || layouts.outputBuses.size() > numOutputBuses ||
        layouts.outputBuses[0] != juce::AudioChannelSet::stereo())
        return false;
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses[bus];
        if (!set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

int CQSP::firstChannelOfBus(int bus, int bufferChannels) const noexcept
{
    const auto* b = getBus(false, bus);
    if (b == nullptr || !b->isEnabled() || b->getNumberOfChannels() != 2)
        return -1;
    const int first = getChannelIndexInProcessBlockBuffer(false, bus, 0);
    return first >= 0 && first + 1 < bufferChannels ? first : -1;
}

// ------------------------------------------------------------------------------- preparation

void CQSP::prepareToPlay(double sampleRate, int)
{
    // setSampleRate refreshes the zones unless a load has the instrument suspended (the loader
    // refreshes them before it resumes); the filter and the LFO step follow here. Under the
    // callback lock, which the loader takes to suspend the instrument: a load never starts
    // while the groups are walked here.
    const juce::ScopedLock notLoading(getCallbackLock());
    engineClock.setRate(sampleRate);
    instrument.setSampleRate(static_cast<float>(sampleRate));
    if (!instrument.isSuspended())
        instrument.updateSettings();
}

void CQSP::reset()
{
    const juce::ScopedLock notLoading(getCallbackLock()); // as in prepareToPlay
    if (!instrument.isSuspended())
        instrument.releaseAllVoices();
}

// -------------------------------------------------------------------------- block processing

void CQSP::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    audioThread.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    // Host parameter values that arrived while the last block rendered (or while a load had the
    // instrument suspended: they wait for its end).
    if (!instrument.isSuspended() && parametersWaiting.exchange(false, std::memory_order_acquire))
        for (auto* parameter : getParameters())
            if (auto* setting = dynamic_cast<CQSPParameter*>(parameter))
                setting->applyWaitingValue();
    const bool realtime = !isNonRealtime();
    instrument.setOfflineStreaming(!realtime);

    {
        // Mirroring only while an editor is showing and not busy registering or leaving.
        const juce::SpinLock::ScopedTryLockType editorGuard(editorLock);
        CQSPEditorClient* mirror = nullptr;
        if (realtime && editorGuard.isLocked() && editor != nullptr && editor->wantsMidiMirror())
            mirror = editor;

        for (const auto event : midi)
        {
            const int n = event.numBytes;
            if (n <= 0 || n > maxShortMessageBytes)
                continue;
            const auto* bytes = event.data;
            const int status = bytes[0];
            if (status == sysExStart)
                continue; // a system-exclusive message, however short, is never a note
            if (mirror != nullptr && isMirrored(status))
            {
                const juce::MidiMessage message(bytes, n, event.samplePosition);
                mirror->keyboardState().processNextMidiEvent(message);
                mirror->postNoteButtonMessage(message);
            }
            instrument.postMidiEvent(status & 0xF0, status & 0x0F, n > 1 ? bytes[1] : 0,
                                     n > 2 ? bytes[2] : 0, event.samplePosition);
        }
    }
    midi.clear(); // the plug-in sends no MIDI

    buffer.clear();
    const int bufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (bufferChannels < 2 || numSamples <= 0)
        return; // no Output 1 to render into (the layout rule keeps it stereo)

    // A fixed table of all 16 pairs: the engine routes each group to its pair, and a group on a
    // disabled bus sounds on Output 1 instead of on whichever bus follows in the buffer.
    float* const* writes = buffer.getArrayOfWritePointers();
    std::array<float*, numOutputChannels> channels{};
    std::array<int, numOutputBuses> firstChannel{};
    for (int bus = 0; bus < numOutputBuses; ++bus)
    {
        firstChannel[static_cast<std::size_t>(bus)] = firstChannelOfBus(bus, bufferChannels);
        const int first = std::max(firstChannel[static_cast<std::size_t>(bus)], 0);
        channels[static_cast<std::size_t>(2 * bus)] = writes[first];
        channels[static_cast<std::size_t>(2 * bus + 1)] = writes[first + 1];
    }
    instrument.render(channels.data(), numOutputChannels, numSamples);
    engineClock.advance(numSamples);

    if (!realtime)
        return; // an offline render leaves the meters alone

    float left = 0.0f, right = 0.0f;
    for (int bus = 0; bus < numOutputBuses; ++bus)
    {
        const int first = firstChannel[static_cast<std::size_t>(bus)];
        if (first < 0)
            continue; // not a channel of its own
        for (int side = 0; side < 2; ++side)
        {
            const float level = buffer.getMagnitude(first + side, 0, numSamples);
            raise(peakLevels[static_cast<std::size_t>(2 * bus + side)], level);
            (side == 0 ? left : right) = std::max(side == 0 ? left : right, level);
        }
    }
    raise(peakLevels[leftPeak], left);
    raise(peakLevels[rightPeak], right);
}

float CQSP::getPeakLevel(int index) const noexcept
{
    if (index < 0 || index >= numPeakLevels)
        return 0.0f;
    return peakLevels[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

float CQSP::takePeakLevel(int index) noexcept
{
    if (index < 0 || index >= numPeakLevels)
        return 0.0f;
    return peakLevels[static_cast<std::size_t>(index)].exchange(0.0f, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------- programs

int CQSP::getNumPrograms()
{
    const std::lock_guard<std::mutex> lock(listLock);
    return std::max(1, instrumentFiles.size());
}

int CQSP::getCurrentProgram()
{
    const std::lock_guard<std::mutex> lock(listLock);
    return std::max(0, indexInListOf(loadedPath));
}

int CQSP::indexInListOf(const juce::String& path) const
{
    for (int i = 0; i < instrumentFiles.size(); ++i)
        if (CInstrumentScan::isSamePath(instrumentFiles.getReference(i).getFullPathName(), path))
            return i;
    return -1;
}

void CQSP::setCurrentProgram(int index)
{
    // Programs are instruments: selecting one queues its load, which an index outside the list
    // never does.
    selectInstrument(index, {}, {}, false);
}

const juce::String CQSP::getProgramName(int index)
{
    const std::lock_guard<std::mutex> lock(listLock);
    // Hosts and validators want every program named, also the one shown for an empty list.
    if (index == 0 && instrumentFiles.isEmpty())
        return noInstrumentName;
    if (index < 0 || index >= instrumentFiles.size())
        return {};
    return instrumentNames[instrumentFiles.getReference(index).getFullPathName()];
}

void CQSP::setInstrumentList(const juce::Array<juce::File>& files, const juce::StringArray& names)
{
    const std::lock_guard<std::mutex> lock(listLock);
    instrumentFiles = files;
    instrumentNames.clear();
    for (int i = 0; i < files.size(); ++i)
        instrumentNames.set(files.getReference(i).getFullPathName(), names[i]);
    loadedIndex = -1;
}

juce::Array<juce::File> CQSP::getInstrumentFiles() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return instrumentFiles;
}

juce::String CQSP::getLoadedPath() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return loadedPath;
}

int CQSP::getLoadedIndex() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return loadedIndex;
}

juce::String CQSP::getInstrumentFolder() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return instrumentFolder;
}

juce::File CQSP::moduleFile()
{
    // JUCE names the module its own code was mapped from: the plug-in's module, since JUCE is
    // linked into it.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

juce::File CQSP::defaultInstrumentFolder()
{
    if (CUserFolders::followsXdg())
        return CUserFolders::dataHome().getChildFile(juce::String(JucePlugin_Name) +
                                                     ".instruments");
    return instrumentFolderBeside(moduleFile());
}

juce::File CQSP::instrumentFolderBeside(const juce::File& module)
{
    const juce::String folderName = juce::String(JucePlugin_Name) + ".instruments";
    if (module == juce::File())
        return {};
    // A VST3 module sits in <bundle>.vst3/Contents/<arch>/, an LV2 one in <bundle>.lv2/.
    for (auto dir = module.getParentDirectory(); !dir.isRoot(); dir = dir.getParentDirectory())
        if (dir.hasFileExtension(".vst3") || dir.hasFileExtension(".lv2"))
            return dir.getParentDirectory().getChildFile(folderName);
    return module.getParentDirectory().getChildFile(folderName);
}

juce::File CQSP::pluginFolder()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // On Linux the plug-in's instruments live in the user's data folder, not beside the bundle.
    if (CUserFolders::followsXdg())
    {
        const auto instruments = defaultInstrumentFolder();
        return instruments.isDirectory() ? instruments : home;
    }
    const auto instruments = instrumentFolderBeside(moduleFile());
    return instruments == juce::File() ? home : instruments.getParentDirectory();
}

juce::String CQSP::getLoadFailure() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return loadFailure;
}

juce::String CQSP::getVendorText() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    return vendorText;
}

// ------------------------------------------------------------------------------------- state

void CQSP::getStateInformation(juce::MemoryBlock& destination)
{
    std::vector<std::uint8_t> blob;
    {
        // A job sets the snapshot under the list lock before it touches the instrument, so a
        // capture made here never meets groups being rebuilt. The callback lock keeps the
        // audio thread's controllers from changing group records during the copy (a few
        // hundred bytes a group).
        const juce::ScopedLock callbackGuard(getCallbackLock());
        const std::lock_guard<std::mutex> lock(listLock);
        if (!restoreSnapshot.empty())
            blob = restoredStateWithLaterWrites();
        else if (!stateSnapshot.empty())
            blob = stateSnapshot;
        else
            blob = QStateBlob::capture(instrument, loadedPath.toStdString());
    }
    destination.append(blob.data(), blob.size());
}

void CQSP::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto parts = QStateBlob::split(data, static_cast<std::size_t>(sizeInBytes));
    if (parts.path.empty())
        return; // saved before any instrument was loaded: nothing to restore
    // The host may read the parameters as soon as this returns, long before the background load
    // applies the state: they show the saved values now. Every parameter's setting is one the
    // restore applies. An LV2 host hears parameter values only from the messages a block sends;
    // there values shown before the restore is applied raced JUCE's wrapper and could bring an
    // older value back into the restored instrument, so LV2 shows them once it is applied.
    // Requested first: what the host writes from then on wins over the restore.
    // The path is bytes from the host's project: CFileText makes strict UTF-8 of any of them.
    selectInstrument(-1, CFileText::toString(parts.path),
                     juce::MemoryBlock(parts.rest.data(), parts.rest.size()), true);
    QInstrumentSettings saved{};
    const bool hasSettings = QStateBlob::readSettings(parts.rest, saved);
    const bool showsRestoresAtOnce = wrapperType != wrapperType_LV2;
    for (auto* parameter : getParameters())
        if (auto* setting = dynamic_cast<CQSPParameter*>(parameter);
            setting != nullptr && hasSettings && showsRestoresAtOnce)
            setting->showSavedValue(saved);
}

// ---------------------------------------------------------------------------- the instrument

void CQSP::suspendInstrument()
{
    {
        // Under the callback lock, so a block in flight finishes first.
        const juce::ScopedLock callbackGuard(getCallbackLock());
        instrument.markSuspended(true);
    }
    // Outside it, so that the audio thread never waits for a worker pass.
    instrument.waitForWorker();
}

void CQSP::resumeInstrument()
{
    // Zones computed their envelope steps for the rate of their load; the host may have
    // prepared another one meanwhile. Under the callback lock: the editor and host parameters
    // write the same groups and settings under it.
    const juce::ScopedLock callbackGuard(getCallbackLock());
    for (int g = 0; g < instrument.groupCount(); ++g)
        if (auto* group = instrument.group(g))
            group->refreshZones();
    instrument.updateSettings();
    instrument.setSuspended(false);
}

// ---------------------------------------------------------------------------------- the editor

void CQSP::attachEditor(CQSPEditorClient* newEditor)
{
    {
        const juce::SpinLock::ScopedLockType guard(editorLock);
        editor = newEditor;
    }
    editorOpen.store(newEditor != nullptr);
}

void CQSP::detachEditor(CQSPEditorClient* leaving)
{
    const juce::SpinLock::ScopedLockType guard(editorLock);
    if (editor == leaving)
    {
        editor = nullptr;
        editorOpen.store(false);
    }
}

bool CQSP::read(const std::function<void(const QInstrument&)>& reader)
{
    const juce::ScopedLock notLoading(getCallbackLock()); // the loader suspends under it
    if (instrument.isSuspended())
        return false;
    reader(instrument);
    return true;
}

bool CQSP::edit(const std::function<bool(QInstrument&)>& change)
{
    bool changed = false;
    {
        const juce::ScopedLock notLoading(getCallbackLock());
        if (instrument.isSuspended())
            return false;
        changed = change(instrument);
    }
    if (changed)
        panelEdited();
    return true;
}

void CQSP::allNotesOff()
{
    edit(
        [](QInstrument& inst)
        {
            inst.killAllVoices();
            return true;
        });
}

void CQSP::selectGroup(int index)
{
    edit(
        [index](QInstrument& inst)
        {
            QGroup* g = index >= 0 && index < inst.groupCount() ? inst.group(index) : nullptr;
            if (g == nullptr)
                return false;
            inst.deactivateAllGroups();
            inst.activateGroup(g);
            inst.setCurrentGroup(index);
            return true;
        });
}

void CQSP::requestEditorRefresh() noexcept
{
    refreshPending.store(true, std::memory_order_release);
    postEditorUpdates();
}

void CQSP::postEditorUpdates() noexcept
{
    if (editorOpen.load(std::memory_order_acquire) &&
        juce::Thread::getCurrentThreadId() != audioThread.load(std::memory_order_relaxed))
        editorUpdater.triggerAsyncUpdate();
}

void CQSP::deliverPendingEditorUpdates()
{
    editorUpdater.cancelPendingUpdate();
    deliverEditorUpdates();
}

void CQSP::deliverEditorUpdates()
{
    // Message thread: the editor registers and leaves on this thread, so the pointer read here
    // stays valid for the calls below.
    CQSPEditorClient* current = nullptr;
    {
        const juce::SpinLock::ScopedLockType guard(editorLock);
        current = editor;
    }
    const bool refresh = refreshPending.exchange(false, std::memory_order_acq_rel);
    const bool progress = progressPending.exchange(false, std::memory_order_acq_rel);
    if (hostStatePending.exchange(false, std::memory_order_acq_rel))
        updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
    if (current == nullptr)
        return;
    if (progress)
        current->setLoadingProgress(loadingProgress.load(std::memory_order_relaxed));
    if (refresh)
        current->refreshFromInstrument();
}

// ------------------------------------------------------------------------------- QSEDelegate

bool CQSP::loadProgress(float progress, const char*, const char*)
{
    loadingProgress.store(progress, std::memory_order_relaxed);
    progressPending.store(true, std::memory_order_release);
    postEditorUpdates();
    // Only a processor that is going away cancels a load (the engine then stops cleanly).
    return !loaderShouldStop();
}

void CQSP::activeGroupsChanged()
{
    requestEditorRefresh();
}

void CQSP::locateMissingSample(const char* resolvedPath, char* answer)
{
    if (resolvedPath == nullptr || answer == nullptr || loaderShouldStop())
        return;
    // The path comes from the instrument file, perhaps written on Windows in its code page.
    const auto found = findMissingSample(CFileText::toString(resolvedPath)).toStdString();
    // A path that does not fit the engine's buffer with its zero byte is given up (the answer
    // stays empty) rather than cut into another file's name.
    if (found.empty() || found.size() >= static_cast<std::size_t>(answerBytes))
        return;
    std::memcpy(answer, found.c_str(), found.size() + 1);
}

void CQSP::settingsChanged()
{
    requestEditorRefresh();
}

// The factory JUCE's wrappers call for every new instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CQSP();
}
