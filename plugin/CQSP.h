#pragma once
#include "QInstrument.h"
#include "QSEDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

class CQSPEditorClient;
class CLookAndFeel;

// The plug-in's audio processor: owns the instrument for the whole life of the plug-in, reports
// the identity and the 16 stereo output buses to the host, turns the host's blocks into MIDI
// events and renders, and answers the engine's callbacks.
//
// Threads: construction, destruction, programs and the editor on the message thread (or a host
// thread standing in for it); processBlock on the audio thread under JUCE's callback lock;
// parameters on any thread; engine callbacks on the thread that runs the engine code.
class CQSP : public juce::AudioProcessor, public QSEDelegate
{
public:
    static constexpr int numOutputBuses = 16;
    static constexpr int numOutputChannels = 2 * numOutputBuses;
    // One per output channel, then the largest left and the largest right channel.
    static constexpr int numPeakLevels = numOutputChannels + 2;
    static constexpr int leftPeak = numOutputChannels, rightPeak = numOutputChannels + 1;
    // Messages longer than this (system exclusive) never reach the engine.
    static constexpr int maxShortMessageBytes = 3;

    CQSP();
    ~CQSP() override;

    // --- identity
    const juce::String getName() const override { return pluginName; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // Output 1 must be stereo; Outputs 2 to 16 are stereo or disabled (another channel set would
    // shift the channels of the buses after it, and metering keeps one level per channel of 16
    // stereo buses). No input bus may be enabled.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // --- preparation
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void memoryWarningReceived() override {}
    // Sounding notes enter their release (nothing while a load has the instrument suspended).
    void reset() override;

    // --- block processing
    using juce::AudioProcessor::processBlock;
    // Audio thread: allocates nothing (the editor's own mirroring aside), reads no file; locks:
    // the callback lock (held by JUCE), the editor lock (try-lock only) and the instrument's
    // event lock.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // --- programs: the instruments found in the instrument folders
    // Hosts are always told of at least one program, even with an empty list.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    // Replaces the instrument list: files in program order and their display names.
    void setInstrumentList(const juce::Array<juce::File>& files, const juce::StringArray& names);
    juce::Array<juce::File> getInstrumentFiles() const;
    juce::String getLoadedPath() const;
    int getLoadedIndex() const;

    // --- state (the state blob)
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // --- the instrument
    QInstrument& getInstrument() noexcept { return instrument; }
    // Loader thread: stops the instrument before its content is replaced. The callback lock is
    // held while the flag is set, so a block in flight finishes first; from then on processing
    // runs on and the instrument renders silence. Processing itself is never suspended (JUCE's
    // LV2 wrapper would hand the host its last block again and again).
    void suspendInstrument();
    // Loader thread, after a load: refreshes every zone for the current sample rate and the
    // derived values, then lets the instrument play again.
    void resumeInstrument();
    bool isLoadInProgress() const noexcept { return loadInProgress.load(); }
    bool didLastLoadSucceed() const noexcept { return lastLoadSucceeded.load(); }

    // --- peak levels, for the editor's meters
    float getPeakLevel(int index) const noexcept;
    // Message thread: reads one level and sets it back to 0 in one step.
    float takePeakLevel(int index) noexcept;

    // --- the editor
    // Message thread. attachEditor at the end of the editor's constructor, detachEditor first
    // thing in its destructor; detachEditor waits for a block that is mirroring to the editor.
    void attachEditor(CQSPEditorClient* editor);
    void detachEditor(CQSPEditorClient* editor);
    // Any thread: has an open editor re-read the settings and groups, later, on the message
    // thread. Requests coalesce; nothing is posted while no editor is open. On the audio thread
    // the request is only marked (posting a message may allocate and takes the message queue's
    // lock): the editor's timer collects it with deliverPendingEditorUpdates.
    void requestEditorRefresh() noexcept;
    // Any thread: a host parameter's value waits for the next block (one was rendering).
    void noteParameterWaiting() noexcept
    {
        parametersWaiting.store(true, std::memory_order_release);
    }
    // Message thread: delivers now what is pending for the editor (refresh, load progress).
    void deliverPendingEditorUpdates();

    // LV2 only: JUCE's LV2 wrapper turns a leading digit of a parameter ID into '_', which
    // would give six of the seven parameters one ID; there they start with this letter.
    static juce::String parameterIdPrefix(WrapperType wrapper);
    static constexpr const char* lv2ParameterPrefix = "p";

    // --- the loading flow (any thread; never blocks on a running load)
    // Loads the instrument at index, or at path when path is not empty, in the background; with
    // restoreState, savedState (the state blob after its path) is applied after the load, or at
    // once in the background when path is the instrument last requested.
    void selectInstrument(int index, const juce::String& path, const juce::MemoryBlock& savedState,
                          bool restoreState);
    // Message thread: rebuilds the instrument list from the folder setting (one folder, or several
    // separated by ';') and requests the first instrument found.
    void scanInstrumentFolder(const juce::String& folders);
    // The display names of the listed instruments, in program order.
    juce::StringArray getInstrumentNames() const;

    // --- the per-user settings file, shared by every instance of every host: each store re-reads
    // the file first and saves it at once, so instances never undo each other's changes.
    juce::String getSetting(const juce::String& key) const;
    void storeSetting(const juce::String& key, const juce::String& value);

    // Message thread: the panel changed the instrument; tells the host (later, coalesced) that
    // the state changed, so that it offers to save the project.
    void panelEdited();

    juce::String getVendorText() const;
    // The instrument folder setting: one folder, or several separated by ';'.
    juce::String getInstrumentFolder() const;

    // The plug-in module's own file (the .so inside a VST3 or LV2 bundle, or the Standalone's
    // executable), found with dladdr; empty when it cannot be told.
    static juce::File moduleFile();
    // "<plug-in name>.instruments" beside the bundle the module sits in (beside the module
    // itself when it is in no bundle, as the Standalone is).
    static juce::File defaultInstrumentFolder(const juce::File& module);
    const juce::String pluginName{"HARBOR Nelvina v2022.05"};

    // QSEDelegate
    bool loadProgress(float progress, const char* groupName, const char* sampleName) override;
    void activeGroupsChanged() override;
    void locateMissingSample(const char* resolvedPath, char* answer) override;
    void settingsChanged() override;

private:
    // The one asynchronous updater of the processor: every request from another thread to an
    // open editor goes through it and is delivered on the message thread.
    class EditorUpdater : public juce::AsyncUpdater
    {
    public:
        explicit EditorUpdater(CQSP& p) : owner(p) {}
        void handleAsyncUpdate() override { owner.deliverEditorUpdates(); }

    private:
        CQSP& owner;
    };

    static BusesProperties outputBuses();
    void addParameters();
    void deliverEditorUpdates();
    // Posts the pending editor updates, unless called on the audio thread or with no editor.
    void postEditorUpdates() noexcept;
    // Output channels 2b and 2b + 1 of the host's buffer for bus b, or -1 when the bus is
    // disabled or not there: its groups then sound on Output 1, as a bus past the buffer would.
    int firstChannelOfBus(int bus, int bufferChannels) const noexcept;

    QInstrument instrument;

    // The instrument list and the paths: read and written under listLock, which is never held
    // while waiting on another thread. Readers copy.
    mutable std::mutex listLock;
    juce::String vendorText{"Orvell Media"};
    juce::String instrumentFolder;
    juce::Array<juce::File> instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames{101};
    juce::String loadedPath;
    int loadedIndex = -1;
    juce::String requestedPath;

    std::atomic<bool> loadInProgress{false};
    std::atomic<bool> lastLoadSucceeded{true};
    std::atomic<float> loadingProgress{0.0f};

    // Written by processBlock (only ever raised), read and cleared by the editor.
    std::array<std::atomic<float>, numPeakLevels> peakLevels{};

    // The editor as it registered itself. Written on the message thread under editorLock; the
    // audio thread only try-locks it and skips mirroring while the lock is busy.
    juce::SpinLock editorLock;
    CQSPEditorClient* editor = nullptr;
    std::atomic<bool> editorOpen{false};
    // The thread of the last block: the engine calls back on it during note handling, and JUCE's
    // VST3 wrapper sets parameters on it just before the block.
    std::atomic<juce::Thread::ThreadID> audioThread{nullptr};
    std::atomic<bool> refreshPending{false}, progressPending{false};
    std::atomic<bool> parametersWaiting{false};
    EditorUpdater editorUpdater{*this};
};
