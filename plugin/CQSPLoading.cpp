// The loading flow, the instrument list and the settings file of CQSP.
//
// Threads: requests (selectInstrument) come from the message thread or a host thread and never
// wait for a load; the jobs run one at a time on the processor's one-thread loader pool; every
// editor, cursor, chooser and message-box call happens on the message thread, posted there with
// a check that the processor still lives.
#include "CQSP.h"

#include "CInstrumentScan.h"
#include "CLookAndFeel.h"
#include "CQSPEditorClient.h"
#include "CQSPParameter.h"
#include "CUserFolders.h"
#include "QInstrumentFile.h"
#include "QStateBlob.h"

#include <string>

namespace
{
// The loader's wait for an answer from the message thread is cut into slices of this length,
// so that it gives up soon after the processor starts going away.
constexpr int waitSliceMs = 20;
// A question the message thread has not even picked up after this long means no message loop
// runs (a headless host, JUCE's LV2 manifest generator): the sample is given up.
constexpr juce::uint32 questionPickupLimitMs = 10000;
// The editor shows its loading overlay only when a load is still running after this long.
constexpr int overlayDelayMs = 1000;

// Every instance of the player in this process re-reads and writes the settings file under this
// lock (the inter-process lock keeps other processes out; within one process POSIX file locks
// do not exclude each other).
std::mutex& settingsFileLock()
{
    static std::mutex lock;
    return lock;
}

// The live processors in the order they were made: the last one's look and feel is JUCE's
// default, and the one that goes hands it to the one made before it.
std::mutex& instancesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<CQSP*>& instances()
{
    static std::vector<CQSP*> list;
    return list;
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The state blob naming path, followed by the given rest (settings, groups).
std::vector<std::uint8_t> blobOf(const juce::String& path, const juce::MemoryBlock& rest)
{
    const auto text = QStateBlob::cutUtf8(path.toStdString(), QStateBlob::maxPathBytes - 1);
    std::vector<std::uint8_t> blob(text.begin(), text.end());
    blob.push_back(0);
    const auto* bytes = static_cast<const std::uint8_t*>(rest.getData());
    blob.insert(blob.end(), bytes, bytes + rest.getSize());
    return blob;
}

// A single folder to search, or none for a relative or empty path.
juce::StringArray folderOf(const juce::String& path)
{
    if (!juce::File::isAbsolutePath(path))
        return {};
    return juce::StringArray(path);
}
} // namespace

// A question from the loader thread to the message thread: which folder holds a missing sample.
// Shared by the waiting loader and the chooser's callback, so either may outlive the other.
struct CQSP::FolderQuestion
{
    juce::String title;
    juce::File startFolder;
    std::atomic<bool> pickedUp{false};
    juce::WaitableEvent answered{true};
    std::mutex answerLock;
    juce::File folder;

    void answer(const juce::File& chosen)
    {
        {
            const std::lock_guard<std::mutex> lock(answerLock);
            folder = chosen;
        }
        answered.signal();
    }
};

// ------------------------------------------------------------------------------- the settings

void CQSP::createSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "pluginsettings";
    options.filenameSuffix = "dat";
    options.folderName = "Quillon Sampler Player";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    settingsProcessLock =
        std::make_unique<juce::InterProcessLock>("Quillon Sampler Player settings");
    options.processLock = settingsProcessLock.get();

    const auto fileName = options.applicationName + "." + options.filenameSuffix;
    const auto folder = juce::SystemStats::getEnvironmentVariable(settingsFolderVariable, {});
    if (juce::File::isAbsolutePath(folder))
    {
        settings = std::make_unique<juce::PropertiesFile>(juce::File(folder).getChildFile(fileName),
                                                          options);
    }
    else if (CUserFolders::followsXdg())
    {
        const auto file =
            CUserFolders::configHome().getChildFile(options.folderName).getChildFile(fileName);
        adoptEarlierSettingsFile(file, options);
        settings = std::make_unique<juce::PropertiesFile>(file, options);
    }
    else
    {
        settings = std::make_unique<juce::PropertiesFile>(options);
    }
}

void CQSP::adoptEarlierSettingsFile(const juce::File& file,
                                    const juce::PropertiesFile::Options& options)
{
    // Earlier builds kept the file where JUCE puts it on Linux, in a visible folder of the home
    // folder. The first instance to find it there and none in its place moves it over, so the
    // remembered folders survive the upgrade.
    const std::lock_guard<std::mutex> guard(settingsFileLock());
    const juce::InterProcessLock::ScopedLockType processGuard(*options.processLock);
    const auto earlier = options.getDefaultFile();
    if (earlier == file || file.exists() || !earlier.existsAsFile())
        return;
    if (file.getParentDirectory().createDirectory() && earlier.moveFileTo(file))
        earlier.getParentDirectory().deleteFile(); // only when nothing else is left in it
}

juce::File CQSP::getSettingsFile() const
{
    return settings->getFile();
}

juce::String CQSP::reloadedSetting(const juce::String& key) const
{
    const std::lock_guard<std::mutex> lock(settingsFileLock());
    settings->reload(); // another instance may have changed it since
    return settings->getValue(key);
}

juce::String CQSP::getSetting(const juce::String& key) const
{
    return reloadedSetting(key);
}

void CQSP::storeSetting(const juce::String& key, const juce::String& value)
{
    // Re-read first and save at once: the file holds every instance's settings, and writing
    // back an old copy would undo another instance's change.
    const std::lock_guard<std::mutex> lock(settingsFileLock());
    settings->reload();
    settings->setValue(key, value);
    settings->saveIfNeeded();
}

// ---------------------------------------------------------------------------- look and feel

void CQSP::installLookAndFeel()
{
    {
        const std::lock_guard<std::mutex> lock(instancesLock());
        instances().push_back(this);
    }
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    const juce::MessageManagerLock messageThread; // hosts make processors on other threads too
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
}

void CQSP::leaveMessageThread()
{
    // Hosts destroy processors on other threads too: holding the message thread, no update of
    // this processor is being delivered while it is cancelled.
    const bool messageManager = juce::MessageManager::getInstanceWithoutCreating() != nullptr;
    std::unique_ptr<juce::MessageManagerLock> messageThread;
    if (messageManager)
        messageThread = std::make_unique<juce::MessageManagerLock>();
    editorUpdater.cancelPendingUpdate();
    chooser.reset(); // closes a folder chooser still open for this processor
    juce::LookAndFeel* next = nullptr;
    {
        const std::lock_guard<std::mutex> lock(instancesLock());
        auto& list = instances();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (!list.empty())
            next = list.back()->lookAndFeel.get();
    }
    if (messageManager && &juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel(next);
}

// ------------------------------------------------------------------------- instrument list

void CQSP::scanInstrumentFolder(const juce::String& folders)
{
    scanFolders(folders, false);
}

void CQSP::rescanInstrumentFolder()
{
    scanFolders(getInstrumentFolder(), true);
}

void CQSP::scanFolders(const juce::String& folders, bool keepRequested)
{
    juce::String vendor = getVendorText(); // kept when the scan finds no file at all
    const auto entries = CInstrumentScan::scan(folders, &vendor);
    bool keep = false;
    {
        const std::lock_guard<std::mutex> lock(listLock);
        instrumentFiles.clearQuick();
        instrumentNames.clear();
        for (const auto& entry : entries)
        {
            instrumentFiles.add(entry.file);
            instrumentNames.set(entry.file.getFullPathName(), entry.name);
        }
        // A load still running sets it again when it ends.
        loadedIndex = indexInListOf(loadedPath);
        instrumentFolder = folders;
        vendorText = vendor;
        keep = keepRequested && requestedPath.isNotEmpty();
    }
    // The programs are the list: hosts that show them read them again.
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
    if (entries.empty())
        return; // a folder without instruments is never remembered
    if (!keep)
        selectInstrument(0, {}, {}, false);
    storeSetting(instrumentFolderKey, folders);
}

juce::StringArray CQSP::getInstrumentNames() const
{
    const std::lock_guard<std::mutex> lock(listLock);
    juce::StringArray names;
    for (const auto& file : instrumentFiles)
        names.add(instrumentNames[file.getFullPathName()]);
    return names;
}

// --------------------------------------------------------------------------------- requests

void CQSP::selectInstrument(int index, const juce::String& path)
{
    selectInstrument(index, path, {}, false);
}

void CQSP::selectInstrument(int index, const juce::String& path,
                            const juce::MemoryBlock& savedState, bool restoreState)
{
    if (shuttingDown.load())
        return;
    const bool restoring = restoreState && savedState.getSize() > 0;
    WriteMarks marks;
    if (restoring)
    {
        // Host values still waiting for a block are older than this restore; values the host
        // writes from here on are newer and win over it.
        for (auto* parameter : getParameters())
            if (auto* setting = dynamic_cast<CQSPParameter*>(parameter))
                setting->forgetWaitingValue();
        marks = hostWriteMarks();
    }
    // Decisions and queueing in one step per request: the jobs queue in request order. Never
    // held while waiting for another thread (dropping queued jobs does not wait).
    const std::lock_guard<std::mutex> request(requestLock);
    juce::String target = path;
    bool load = false, apply = false;
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> lock(listLock);
        if (target.isEmpty() && index >= 0 && index < instrumentFiles.size())
            target = instrumentFiles.getReference(index).getFullPathName();
        if (target.isNotEmpty() && !CInstrumentScan::isSamePath(target, requestedPath))
        {
            requestedPath = target;
            loadInProgress.store(true);
            load = true;
            serial = latestLoadRequest = ++requestSerial;
            if (!restoring)
                restoreSnapshot.clear(); // a restore still queued is dropped below
        }
        else if (restoring)
        {
            apply = true;
            serial = ++requestSerial;
            target = requestedPath;
        }
        if (restoring && (load || apply))
        {
            // From now on a capture returns the state being restored, also before its job
            // starts: a host saving meanwhile (or JUCE's LV2 wrapper re-creating the plug-in
            // from the state it reports) keeps the restored project.
            restoreSnapshot = blobOf(target, savedState);
            restoreMarks = marks;
            restoreRequest = serial;
        }
    }

    if (load)
    {
        std::string unused;
        const auto colour =
            static_cast<juce::uint32>(readInstrumentHeader(target.toStdString(), true, unused));
        if (juce::MessageManager::existsAndIsCurrentThread())
            armLoadingOverlay(juce::Colour(colour));
        else
            postToMessageThread([colour](CQSP& p) { p.armLoadingOverlay(juce::Colour(colour)); });
        // A newer request replaces the queued ones; the running job still finishes first.
        loaderPool.removeAllJobs(false, 0);
        loaderPool.addJob(
            std::function<void()>([this, target, savedState, marks, serial]
                                  { loadInstrumentJob(target, savedState, marks, serial); }));
    }
    else if (apply)
    {
        loaderPool.addJob(std::function<void()>([this, savedState, marks, serial]
                                                { applyStateJob(savedState, marks, serial); }));
    }
}

void CQSP::armLoadingOverlay(juce::Colour colour)
{
    CQSPEditorClient* current = nullptr;
    {
        const juce::SpinLock::ScopedLockType guard(editorLock);
        current = editor;
    }
    if (current == nullptr || !loadInProgress.load())
        return;
    current->setLoadingColour(colour);
    current->showLoadingOverlay(overlayDelayMs);
}

void CQSP::panelEdited()
{
    hostStatePending.store(true, std::memory_order_release);
    editorUpdater.triggerAsyncUpdate();
}

// ------------------------------------------------------------------------------------- jobs

bool CQSP::loaderShouldStop() const noexcept
{
    if (shuttingDown.load())
        return true;
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

void CQSP::endRestore(std::uint64_t serial)
{
    if (restoreRequest == serial)
        restoreSnapshot.clear();
}

void CQSP::loadInstrumentJob(const juce::String& path, const juce::MemoryBlock& savedState,
                             const WriteMarks& marks, std::uint64_t serial)
{
    if (loaderShouldStop())
        return;
    showWaitCursor(true);
    {
        // A host saving meanwhile gets the state being restored, or the state from before the
        // load: the instrument is half read until the end of the job. (Callback lock, then
        // list lock, as in getStateInformation.)
        const juce::ScopedLock callbackGuard(getCallbackLock());
        const std::lock_guard<std::mutex> lock(listLock);
        stateSnapshot = savedState.getSize() > 0
                            ? blobOf(path, savedState)
                            : QStateBlob::capture(instrument, loadedPath.toStdString());
    }
    loadingPath = path;

    suspendInstrument();
    const bool ok = instrument.load(path.toStdString());
    const bool restored = ok && savedState.getSize() > 0;
    if (restored)
        applyWhileSuspended(savedState, marks);
    resumeInstrument(); // zones refreshed for the current rate first
    lastLoadSucceeded.store(ok);
    bool latest = false;
    {
        const std::lock_guard<std::mutex> lock(listLock);
        // A newer load request keeps the flag set until its own job ends (also one for this
        // same path, asked again after another).
        latest = serial == latestLoadRequest;
        if (ok)
        {
            loadedPath = path;
            // Looked up now: the list may have been rescanned while the file was read.
            loadedIndex = indexInListOf(path);
            loadFailure.clear();
            // A restore whose instrument loaded is over; one whose instrument could not be
            // loaded stays the state a capture returns until another instrument is requested.
            endRestore(serial);
        }
        else if (latest)
        {
            // The instrument that plays is the one loaded before: asking for the failed one
            // again (its drive mounted, say) loads it again.
            requestedPath = loadedPath;
            loadFailure = path;
        }
        stateSnapshot.clear();
        if (latest)
            loadInProgress.store(false);
    }
    showWaitCursor(false);
    if (loaderShouldStop())
        return;
    if (restored)
        postToMessageThread([marks](CQSP& p) { p.showRestoredParameters(marks); });
    postToMessageThread([ok, path, latest](CQSP& p) { p.finishLoading(ok, path, latest); });
}

void CQSP::applyStateJob(const juce::MemoryBlock& savedState, const WriteMarks& marks,
                         std::uint64_t serial)
{
    if (loaderShouldStop())
        return;
    {
        const std::lock_guard<std::mutex> lock(listLock);
        stateSnapshot = blobOf(loadedPath, savedState);
    }
    suspendInstrument();
    applyWhileSuspended(savedState, marks);
    resumeInstrument();
    {
        const std::lock_guard<std::mutex> lock(listLock);
        stateSnapshot.clear();
        endRestore(serial);
    }
    if (!loaderShouldStop())
        postToMessageThread([marks](CQSP& p) { p.showRestoredParameters(marks); });
}

CQSP::WriteMarks CQSP::hostWriteMarks() const
{
    WriteMarks marks;
    for (auto* parameter : getParameters())
        if (auto* setting = dynamic_cast<CQSPParameter*>(parameter))
            marks.push_back(setting->hostWriteCount());
    return marks;
}

std::vector<CQSPParameter*> CQSP::writtenSince(const WriteMarks& marks,
                                               const QInstrumentSettings& restored) const
{
    std::vector<CQSPParameter*> written;
    std::size_t i = 0;
    for (auto* parameter : getParameters())
        if (auto* setting = dynamic_cast<CQSPParameter*>(parameter))
        {
            if (i < marks.size() && setting->hostWriteCount() != marks[i] &&
                !setting->showsSetting(restored))
                written.push_back(setting);
            ++i;
        }
    return written;
}

void CQSP::applyWhileSuspended(const juce::MemoryBlock& savedState, const WriteMarks& marks)
{
    const auto* bytes = static_cast<const std::uint8_t*>(savedState.getData());
    const std::vector<std::uint8_t> rest(bytes, bytes + savedState.getSize());
    // Host parameters write the same settings; they wait while the callback lock is held.
    const juce::ScopedLock callbackGuard(getCallbackLock());
    QStateBlob::apply(instrument, rest);
    for (auto* setting : writtenSince(marks, instrument.settings))
        setting->applyHostValue();
}

void CQSP::showRestoredParameters(const WriteMarks& marks)
{
    QInstrumentSettings restored{};
    {
        const juce::ScopedLock notRendering(getCallbackLock());
        restored = instrument.settings;
    }
    const auto written = writtenSince(marks, restored);
    for (auto* parameter : getParameters())
        if (auto* setting = dynamic_cast<CQSPParameter*>(parameter);
            setting != nullptr &&
            std::find(written.begin(), written.end(), setting) == written.end())
            setting->showSettingValue();
}

std::vector<std::uint8_t> CQSP::restoredStateWithLaterWrites() const
{
    std::vector<std::uint8_t> blob = restoreSnapshot;
    QInstrumentSettings settings{};
    if (!QStateBlob::readSettings(QStateBlob::split(blob.data(), blob.size()).rest, settings))
        return blob; // no settings to carry the writes
    const auto written = writtenSince(restoreMarks, settings);
    if (written.empty())
        return blob; // byte for byte as restored
    for (auto* setting : written)
        settings.*(setting->settingField()) = setting->settingValue();
    QStateBlob::writeSettings(blob, settings);
    return blob;
}

void CQSP::finishLoading(bool succeeded, const juce::String& path, bool latest)
{
    CQSPEditorClient* current = nullptr;
    {
        const juce::SpinLock::ScopedLockType guard(editorLock);
        current = editor;
    }
    if (current == nullptr)
        return; // with no editor a load ends silently; an editor opened later sees the flags
    if (latest)
    {
        // A newer load already queued hides the overlay and builds the panel when it ends.
        current->hideLoadingOverlay();
        if (succeeded)
            current->rebuildPanel();
        else
            current->refreshFromInstrument(); // the panel says that the load failed
    }
    if (succeeded)
    {
        updateHostDisplay(ChangeDetails()
                              .withLatencyChanged(true)
                              .withProgramChanged(true)
                              .withParameterInfoChanged(true)
                              .withNonParameterStateChanged(true));
        return;
    }
    const juce::String text = loadFailureText + path;
    if (failureTeller)
        failureTeller(pluginName, text);
    else if (hasDisplay())
        juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, pluginName,
                                                    text);
    lastLoadSucceeded.store(false);
}

// -------------------------------------------------------------------------- message thread

bool CQSP::postToMessageThread(std::function<void(CQSP&)> call)
{
    return juce::MessageManager::callAsync(
        [life = liveness, call = std::move(call)]
        {
            const std::lock_guard<std::recursive_mutex> lock(life->mutex);
            if (life->owner != nullptr)
                call(*life->owner);
        });
}

void CQSP::showWaitCursor(bool show)
{
    // Cursor changes reach the window system, which only the message thread may touch.
    juce::MessageManager::callAsync(
        [show]
        {
            if (!hasDisplay())
                return;
            if (show)
                juce::MouseCursor::showWaitCursor();
            else
                juce::MouseCursor::hideWaitCursor();
        });
}

void CQSP::setFolderAsker(FolderAsker asker)
{
    folderAsker = std::move(asker);
}

void CQSP::setFailureTeller(FailureTeller teller)
{
    failureTeller = std::move(teller);
}

// ------------------------------------------------------------------------- missing samples

juce::String CQSP::findMissingSample(const juce::String& missingPath)
{
    const juce::String name = CInstrumentScan::fileNameOf(missingPath);
    if (name.isEmpty())
        return {};
    const auto search = [&name](const juce::StringArray& folders)
    { return CInstrumentScan::findFileNamed(folders, name).getFullPathName(); };

    // The sample's own folder, then where the user last found one, then the instrument's own.
    const juce::String ownFolder =
        juce::File::isAbsolutePath(missingPath)
            ? juce::File(missingPath).getParentDirectory().getFullPathName()
            : juce::String();
    const juce::String lastFolder = reloadedSetting(missingFolderKey);
    const juce::String instrumentFolderOfLoad =
        juce::File::isAbsolutePath(loadingPath)
            ? juce::File(loadingPath).getParentDirectory().getFullPathName()
            : juce::String();
    for (const auto& folder : {ownFolder, lastFolder, instrumentFolderOfLoad})
    {
        if (loaderShouldStop())
            return {};
        if (const auto found = search(folderOf(folder)); found.isNotEmpty())
            return found;
    }

    const auto start = juce::File::isAbsolutePath(lastFolder) ? juce::File(lastFolder)
                                                              : juce::File(instrumentFolderOfLoad);
    const auto chosen = askForFolder(name, start);
    if (chosen == juce::File())
        return {};
    storeSetting(missingFolderKey, chosen.getFullPathName());
    return search(folderOf(chosen.getFullPathName()));
}

juce::File CQSP::askForFolder(const juce::String& sampleName, const juce::File& startFolder)
{
    // Asked on the message thread itself (a load run there), the question could never be
    // picked up: the sample is given up instead.
    if (loaderShouldStop() || juce::MessageManager::existsAndIsCurrentThread())
        return {};
    auto question = std::make_shared<FolderQuestion>();
    question->title = "Locate Sample Folder for " + sampleName;
    question->startFolder = startFolder;
    if (!postToMessageThread([question](CQSP& p) { p.startFolderQuestion(question); }))
        return {};
    const auto asked = juce::Time::getMillisecondCounter();
    while (!question->answered.wait(waitSliceMs))
    {
        if (loaderShouldStop())
            return {};
        if (!question->pickedUp.load() &&
            juce::Time::getMillisecondCounter() - asked > questionPickupLimitMs)
            return {};
    }
    const std::lock_guard<std::mutex> lock(question->answerLock);
    return question->folder;
}

void CQSP::startFolderQuestion(const std::shared_ptr<FolderQuestion>& question)
{
    question->pickedUp.store(true);
    auto answer = [question](const juce::File& folder) { question->answer(folder); };
    if (folderAsker)
    {
        folderAsker(question->title, question->startFolder, answer);
        return;
    }
    if (!hasDisplay())
    {
        answer({}); // nobody to ask: the sample is given up after the automatic searches
        return;
    }
    chooser = std::make_unique<juce::FileChooser>(question->title, question->startFolder, "*");
    chooser->launchAsync(juce::FileBrowserComponent::openMode |
                             juce::FileBrowserComponent::canSelectDirectories,
                         [answer](const juce::FileChooser& fc) { answer(fc.getResult()); });
}
