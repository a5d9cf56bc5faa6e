#pragma once
#include "CQSPEditorDelegate.h"
#include "QClock.h"
#include "QInstrument.h"
#include "QSEDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CLookAndFeel;
class CQSPEditorClient;
class CQSPParameter;

// The plug-in's audio processor: owns the instrument for the whole life of the plug-in, reports
// the identity and the 16 stereo output buses to the host, turns the host's blocks into MIDI
// events and renders, and answers the engine's callbacks.
//
// Threads: construction, destruction, programs and the editor on the message thread (or a host
// thread standing in for it); processBlock on the audio thread under JUCE's callback lock;
// parameters on any thread; engine callbacks on the thread that runs the engine code.
class CQSP : public juce::AudioProcessor, public QSEDelegate, public CQSPEditorDelegate
{
public:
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
    juce::Array<juce::File> getInstrumentFiles() const override;
    juce::String getLoadedPath() const override;
    int getLoadedIndex() const override;

    // --- state (the state blob)
    // While a load or a restore runs, the state captured when it started (or, for a restore,
    // the state being restored) is returned: the instrument is being rebuilt meanwhile. A
    // restore whose instrument could not be loaded keeps being returned until another
    // instrument is chosen, so that saving the project again loses nothing of it. Either way
    // with the values of the host parameters written since the restore was asked for.
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Loads the instrument the state names in the background and applies the rest of it after
    // the load; only applies it when that instrument is the one last requested.
    void setStateInformation(const void* data, int sizeInBytes) override;

    // --- the instrument
    QInstrument& getInstrument() noexcept override { return instrument; }
    // Loader thread: stops the instrument before its content is replaced. The callback lock is
    // held while the flag is set, so a block in flight finishes first; from then on processing
    // runs on and the instrument renders silence. Then it waits for a worker pass that may still
    // be reading the instrument. Processing itself is never suspended (JUCE's LV2 wrapper would
    // hand the host its last block again and again).
    void suspendInstrument();
    // Loader thread, after a load: refreshes every zone for the current sample rate and the
    // derived values, then lets the instrument play again.
    void resumeInstrument();
    bool isLoadInProgress() const noexcept override { return loadInProgress.load(); }
    // True while a load or restore job runs or waits on the loader thread.
    bool isLoaderBusy() const noexcept { return loaderPool.getNumJobs() > 0; }
    bool didLastLoadSucceed() const noexcept override { return lastLoadSucceeded.load(); }
    // The path of the last instrument that could not be loaded, until one loads again; empty
    // when the last load succeeded.
    juce::String getLoadFailure() const override;

    // --- peak levels, for the editor's meters
    float getPeakLevel(int index) const noexcept;
    // Message thread: reads one level and sets it back to 0 in one step.
    float takePeakLevel(int index) noexcept override;

    // --- the editor
    // Message thread. attachEditor at the end of the editor's constructor, detachEditor first
    // thing in its destructor; detachEditor waits for a block that is mirroring to the editor.
    void attachEditor(CQSPEditorClient* editor) override;
    void detachEditor(CQSPEditorClient* editor) override;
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
    void deliverPendingEditorUpdates() override;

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
    // The same without a state: what the editor's menus and choosers ask for.
    void selectInstrument(int index, const juce::String& path) override;
    // Message thread: rebuilds the instrument list from the folder setting (one folder, or several
    // separated by ';') and requests the first instrument found.
    void scanInstrumentFolder(const juce::String& folders) override;
    // Message thread: rebuilds the list from the same folders. The instrument that plays (or is
    // being loaded) keeps playing, in the list or not; only when nothing was ever requested is
    // the first one found requested.
    void rescanInstrumentFolder() override;
    // The display names of the listed instruments, in program order.
    juce::StringArray getInstrumentNames() const override;

    // --- the per-user settings file, shared by every instance of every host: each store re-reads
    // the file first and saves it at once, so instances never undo each other's changes.
    juce::String getSetting(const juce::String& key) const override;
    void storeSetting(const juce::String& key, const juce::String& value) override;

    // Message thread: the panel changed the instrument; tells the host (later, coalesced) that
    // the state changed, so that it offers to save the project.
    void panelEdited();

    // --- what the editor asks (CQSPEditorDelegate): message thread, the callback lock held
    // only while the instrument is read or changed.
    juce::AudioProcessor& getAudioProcessor() noexcept override { return *this; }
    bool read(const std::function<void(const QInstrument&)>& reader) override;
    bool edit(const std::function<bool(QInstrument&)>& change) override;
    void allNotesOff() override;
    void selectGroup(int index) override;
    juce::File getPluginFolder() const override { return pluginFolder(); }

    // The vendor named by the last instrument file the folder scan examined.
    juce::String getVendorText() const;
    // The instrument folder setting: one folder, or several separated by ';'.
    juce::String getInstrumentFolder() const;

    // The look and feel of every editor window; JUCE's default while this processor lives (and
    // then another live processor's).
    CLookAndFeel& getLookAndFeel() noexcept { return *lookAndFeel; }

    // The settings file is "pluginsettings.dat" in this folder when the environment variable
    // names one (tests point it at a temp folder), otherwise in the user's application data:
    // "$XDG_CONFIG_HOME/Quillon Sampler Player/" on Linux (~/.config when unset; a file an
    // earlier build left in ~/Quillon Sampler Player/ is moved there), where JUCE puts it for the
    // player's options elsewhere.
    static constexpr const char* settingsFolderVariable = "QUILLON_SETTINGS_DIR";
    static constexpr const char* instrumentFolderKey = "1798591602.instruments";
    static constexpr const char* missingFolderKey = "missing folder";
    // How many sample files the process keeps open at most for streaming (the engine's own
    // default, 64, when unset or not a number; the engine holds it within its bounds). Read
    // when a processor is made.
    static constexpr const char* openFileLimitKey = "open sample files";
    juce::File getSettingsFile() const;

    // Asks the user for the folder that holds a missing sample, on the message thread; answer
    // takes the chosen folder (or an empty File for a cancel) and may be called on any thread,
    // at any time, also after the processor is gone. The default opens JUCE's asynchronous
    // folder chooser, or answers "cancel" at once when there is no display.
    using FolderAsker = std::function<void(const juce::String& title, const juce::File& startFolder,
                                           std::function<void(const juce::File&)> answer)>;
    // Message thread, before the question comes (tests ask through their own asker).
    void setFolderAsker(FolderAsker asker);

    // Tells the user that a load failed while an editor was open, on the message thread. The
    // default shows JUCE's asynchronous message box when there is a display; on Windows that
    // box is modal and holds the message thread until it is clicked.
    using FailureTeller = std::function<void(const juce::String& title, const juce::String& text)>;
    // Message thread, before the load ends (tests tell through their own teller).
    void setFailureTeller(FailureTeller teller);

    // Loader thread: the full path of a file for a missing sample, or empty. Searched in order:
    // the sample's own folder, the folder where the user last found one ("missing folder",
    // skipped when empty), the instrument's own folder; then the user is asked for a folder,
    // which is remembered. A name found exactly wins over one that differs in letter case only
    // (CInstrumentScan::findFileNamed); no search walks a file-system root.
    juce::String findMissingSample(const juce::String& missingPath);

    // The plug-in module's own file (the .so inside a VST3 or LV2 bundle, or the Standalone's
    // executable), as JUCE tells the module its code runs from; empty when it cannot be told.
    static juce::File moduleFile();
    // "<plug-in name>.instruments" beside the bundle the module sits in (beside the module
    // itself when it is in no bundle, as the Standalone is).
    static juce::File instrumentFolderBeside(const juce::File& module);
    // The instrument folder when none is remembered. On Linux one folder in the user's data
    // folder, shared by every format: "$XDG_DATA_HOME/<plug-in name>.instruments"
    // (~/.local/share when unset), so that nothing but bundles sits in the plug-in folders that
    // hosts scan. Elsewhere the folder beside the bundle.
    static juce::File defaultInstrumentFolder();
    // Where "Load Instrument" starts: the folder the plug-in's bundle sits in, beside its default
    // instrument folder; on Linux that instrument folder itself (or the home folder while it
    // does not exist).
    static juce::File pluginFolder();
    // The one program's name while no instrument is listed.
    static constexpr const char* noInstrumentName = "No instrument";
    const juce::String pluginName{"HARBOR Nelvina v2022.05"};

    // QSEDelegate
    bool loadProgress(float progress, const char* groupName, const char* sampleName) override;
    void activeGroupsChanged() override;
    void locateMissingSample(const char* resolvedPath, char* answer) override;
    void settingsChanged() override;

private:
    // Host writes per parameter (in parameter order) when a restore was asked for: what the
    // host writes after that wins over the restore.
    using WriteMarks = std::vector<std::uint32_t>;

    // What a call posted to the message thread checks before it touches the processor: the
    // destructor clears owner under the mutex, so a call never runs on a processor that is gone
    // or going.
    struct Liveness
    {
        std::recursive_mutex mutex; // a posted call may end up destroying the processor
        CQSP* owner = nullptr;
    };
    struct FolderQuestion;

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
    void createSettings();
    static void adoptEarlierSettingsFile(const juce::File& file,
                                         const juce::PropertiesFile::Options& options);
    void installLookAndFeel();
    // Destruction, holding the message thread: no editor update runs on the processor any
    // more, and its look and feel goes to another live instance (or JUCE's own comes back).
    void leaveMessageThread();
    // Posts call to the message thread; it runs only if the processor still lives then.
    // False when there is no message manager to post to.
    bool postToMessageThread(std::function<void(CQSP&)> call);
    // Message thread: shows the editor's loading overlay in the instrument's colour.
    void armLoadingOverlay(juce::Colour colour);
    // Loader thread: the jobs of the pool.
    // serial numbers the request (see latestLoadRequest and restoreRequest).
    void loadInstrumentJob(const juce::String& path, const juce::MemoryBlock& savedState,
                           const WriteMarks& marks, std::uint64_t serial);
    void applyStateJob(const juce::MemoryBlock& savedState, const WriteMarks& marks,
                       std::uint64_t serial);
    // Loader thread, at the end of a job (under listLock): the restore the job carried is done.
    void endRestore(std::uint64_t serial);
    WriteMarks hostWriteMarks() const;
    // The parameters the host wrote since marks were taken, to values other than restored's.
    std::vector<CQSPParameter*> writtenSince(const WriteMarks& marks,
                                             const QInstrumentSettings& restored) const;
    // Loader thread, with the instrument suspended: the saved state after its path, then the
    // values the host wrote since marks.
    void applyWhileSuspended(const juce::MemoryBlock& savedState, const WriteMarks& marks);
    // Message thread: the host parameters show the settings a restored state brought back
    // (those the host wrote since marks keep the host's values).
    void showRestoredParameters(const WriteMarks& marks);
    // Under listLock: the restored blob with the host's later writes in its settings.
    std::vector<std::uint8_t> restoredStateWithLaterWrites() const;
    // Message thread, after every load job; latest is false when a newer load was requested
    // meanwhile (its own end then updates the editor).
    void finishLoading(bool succeeded, const juce::String& path, bool latest);
    // True once the processor is going away, or when the pool asks the running job to stop.
    bool loaderShouldStop() const noexcept;
    // Loader thread: asks the user for a folder through the message thread and waits in short
    // slices; empty when cancelled or when the processor is going away.
    juce::File askForFolder(const juce::String& sampleName, const juce::File& startFolder);
    // Message thread.
    void startFolderQuestion(const std::shared_ptr<FolderQuestion>& question);
    void showWaitCursor(bool show);
    juce::String reloadedSetting(const juce::String& key) const;
    void deliverEditorUpdates();
    // Posts the pending editor updates, unless called on the audio thread or with no editor.
    void postEditorUpdates() noexcept;
    // Output channels 2b and 2b + 1 of the host's buffer for bus b, or -1 when the bus is
    // disabled or not there: its groups then sound on Output 1, as a bus past the buffer would.
    int firstChannelOfBus(int bus, int bufferChannels) const noexcept;

    // The instrument's clock: the samples it has processed, so that a bounce faster than real
    // time and any host block size time notes exactly as real-time playback does.
    QSampleClock engineClock;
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
    // Where path is in the instrument list, or -1; the caller holds listLock.
    int indexInListOf(const juce::String& path) const;
    // Rebuilds the list from folders; with keepRequested, the instrument last requested stays
    // whenever there is one.
    void scanFolders(const juce::String& folders, bool keepRequested);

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
    std::atomic<bool> hostStatePending{false};
    EditorUpdater editorUpdater{*this};

    // What a capture returns instead of the live instrument (empty otherwise), under listLock:
    // restoreSnapshot, the state being restored, from the request until its job ends (or, when
    // its instrument could not be loaded, until another is requested), with restoreMarks, the
    // host's writes when it was requested; stateSnapshot, the state from before a load, while a
    // job rebuilds the instrument.
    std::vector<std::uint8_t> restoreSnapshot, stateSnapshot;
    WriteMarks restoreMarks;
    // The instrument of the last failed load, until a load succeeds (under listLock).
    juce::String loadFailure;
    // Every queued job gets the next request serial; latestLoadRequest is the newest load's and
    // restoreRequest the one whose job carries restoreSnapshot. Under listLock.
    std::uint64_t requestSerial = 0, latestLoadRequest = 0, restoreRequest = 0;
    // Serialises the requests, so that the jobs queue in the order of requestedPath.
    std::mutex requestLock;
    // The instrument file the running job loads: its folder is searched for missing samples.
    juce::String loadingPath;

    std::unique_ptr<CLookAndFeel> lookAndFeel;
    // The settings file and the lock that keeps other processes out while it is re-read and
    // written; both outlive the loader pool, whose jobs store the missing-sample folder.
    std::unique_ptr<juce::InterProcessLock> settingsProcessLock;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
    std::atomic<bool> shuttingDown{false};
    FolderAsker folderAsker;                    // message thread
    FailureTeller failureTeller;                // message thread
    std::unique_ptr<juce::FileChooser> chooser; // message thread: the open folder chooser
    // One thread: loads and restores run one at a time, in the order queued. Declared last, so
    // that it stops before anything its jobs use goes.
    juce::ThreadPool loaderPool{1};
};
