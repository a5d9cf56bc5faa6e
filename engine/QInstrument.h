#pragma once
#include "QBiquad.h"
#include "QGroup.h"
#include "QLFO.h"
#include "QMidiEvent.h"
#include "QMix.h"
#include "QRecords.h"
#include "QReverb.h"
#include "QSEThreadClient.h"
#include "QSampleCache.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCaseBlindFinder;
class QClockSource;
class QFile;
class QSEDelegate;
class QVoice;

// A zone the loader gave up because its sample could not be found.
struct QMissingSample
{
    std::string storedPath;
    std::string resolvedPath;
};

// The playable instrument: settings, texts, groups of zones, the voice pool and the run-time
// performance state. One per processor, never copied.
//
// Threads: structural changes (groups, zones, voices, sample data) happen at construction,
// destruction and load, while the instrument is suspended; the audio thread and the worker
// test the suspended flag before they touch any of them.
class QInstrument : public QSEThreadClient
{
public:
    // Ranges that no real instrument leaves; a file asking for more is clamped, so a hostile file
    // cannot size the pool's allocations.
    static constexpr std::int32_t minVoices = 1, maxVoices = 4096;
    static constexpr std::int32_t minStreamFrames = 64, maxStreamFrames = 1048576;
    // Stream buffers of all voices together take at most this many bytes (two stereo buffers a
    // voice, 16-bit or float); past it the stream length is shortened to fit.
    static constexpr std::int64_t maxStreamBufferBytes = std::int64_t{256} << 20;
    static constexpr int eventCapacity = 8192; // a full queue drops events; it never grows

    QInstrument();
    ~QInstrument() override;
    QInstrument(const QInstrument&) = delete;
    QInstrument& operator=(const QInstrument&) = delete;

    QInstrumentSettings settings = defaultSettings();
    std::string name = "Untitled";
    std::string vendor = "Brellick";
    std::string comment;
    std::string layout;
    std::vector<std::uint8_t> backgroundImage; // encoded PNG, JPEG or GIF; empty for none
    std::vector<std::string> strings;          // carried by the file, not interpreted

    // --- groups
    void clear();
    QGroup& addGroup(const std::string& groupName);
    void activateGroup(QGroup* group);
    void deactivateGroup(QGroup* group);
    void deactivateAllGroups() noexcept;
    int groupCount() const noexcept { return static_cast<int>(groups.size()); }
    QGroup* group(int index) const noexcept;
    int getCurrentGroupIndex() const noexcept;
    QGroup* getCurrentGroup() const noexcept { return currentGroup; }
    void setCurrentGroup(int index) noexcept;
    int stringCount() const noexcept { return static_cast<int>(strings.size()); }
    const std::vector<QGroup*>& getActiveGroups() const noexcept { return activeGroups; }
    bool isActive(const QGroup* group) const noexcept;
    // A muted group plays no notes; a release-trigger group plays its notes at note-off.
    static void setGroupMuted(QGroup& group, bool muted) noexcept;
    static void setGroupReleaseTrigger(QGroup& group, bool releaseTrigger) noexcept;

    // --- settings
    void updateSettings();
    void setSampleRate(float rate);
    float getSampleRate() const noexcept { return sampleRate; }
    void setDelegate(QSEDelegate* d) noexcept { delegate = d; }
    QSEDelegate* getDelegate() const noexcept { return delegate; }
    // Any thread. While suspended the instrument renders silence, the worker passes it by and
    // MIDI is held (see postMidiEvent). Suspending returns once no worker pass that began before
    // it is still reading the instrument; a render call already under way is the caller's to
    // keep apart (the plug-in sets the flag under its callback lock).
    void setSuspended(bool flag) noexcept
    {
        markSuspended(flag);
        if (flag)
            waitForWorker();
    }
    // The two steps of setSuspended, for a caller that sets the flag where it must not wait:
    // it waits afterwards, before it changes anything.
    void markSuspended(bool flag) noexcept;
    void waitForWorker() noexcept;
    bool isSuspended() const noexcept { return suspended.load(std::memory_order_acquire); }
    // The clock the note handling reads once per render call (it must outlive its use); null, the
    // default, reads the engine clock.
    void setClock(const QClockSource* source) noexcept { clock = source; }

    // --- voices
    // Makes the pool the settings ask for (clamped first). A pool of that shape already there is
    // kept, its voices stopped: a load with unchanged settings allocates and clears nothing.
    void allocateVoices();
    void freeVoices() noexcept;
    int voiceCount() const noexcept { return static_cast<int>(voices.size()); }
    QVoice* voice(int index) const noexcept;
    // Every voice stops at once, pending starts forgotten (a zone is going away).
    void stopVoicesNow() noexcept;
    // Every sounding voice enters its release (a host's reset).
    void releaseAllVoices() noexcept;
    // Every sounding voice ends with a short fade (all notes off).
    void killAllVoices() noexcept;

    // --- MIDI entry
    // Any thread. Appends to the incoming events under the event lock; a full queue drops the
    // event and counts it. While the instrument is suspended nothing is queued: a note-on is
    // dropped (a note must be played again to sound after a load), every note-off is kept, and
    // so is the last value of each controller, of pitch bend and of the program; the first
    // render call after the suspension dispatches those at its first sample, note-offs first.
    void postMidiEvent(int statusType, int channel, int data1, int data2,
                       int sampleOffset) noexcept;
    // Posts controller 0 on channel 0 for every controller but the ones that hold the player's
    // settings, to take effect at the next render call.
    void resetAllControllers() noexcept;
    int pendingEventCount() const;
    // Audio thread: dispatches the events due at sampleIndex of the current render call (all of
    // them on its last sample). Sample 0 first takes over the queue.
    void processEvents(int sampleIndex, bool lastSample) noexcept;
    std::uint64_t droppedEventCount() const noexcept
    {
        return droppedEvents.load(std::memory_order_relaxed);
    }
    // Events posted since construction, whatever became of them (queued, held or dropped).
    std::uint64_t postedEventCount() const noexcept
    {
        return postedEvents.load(std::memory_order_relaxed);
    }

    // --- rendering
    // Audio thread: no allocation, no file access, no lock but the event lock (once per call).
    // Clears channels[0 .. numChannels) for numSamples samples and renders into them; pair k is
    // channels 2k and 2k + 1. Silence while suspended.
    void render(float* const* channels, int numChannels, int numSamples) noexcept;
    // Offline rendering (a bounce, the command-line renderer): streaming voices have their
    // buffers filled at once on the rendering thread, so the output never depends on the worker.
    void setOfflineStreaming(bool offline) noexcept
    {
        offlineStreaming.store(offline, std::memory_order_relaxed);
    }
    bool isOfflineStreaming() const noexcept
    {
        return offlineStreaming.load(std::memory_order_relaxed);
    }
    // Off: every voice renders sample by sample on its full path, never on the steady path that
    // takes several samples at a time. The two give the same output; tests compare them. Set
    // before rendering, on the rendering thread.
    void setSteadyPath(bool on) noexcept { steadyPath = on; }
    bool usesSteadyPath() const noexcept { return steadyPath; }
    // Off: the steady path's vector pass takes the processor's baseline width (four lanes) even
    // where a wider one runs. Both give the same output; tests compare them. Set before
    // rendering, on the rendering thread.
    void setWideMix(bool on) noexcept
    {
        mixes = on ? &QMix::widestKernels() : &QMix::baselineKernels();
    }
    const QMix::Kernels& mixKernels() const noexcept { return *mixes; }
    // Times a streaming voice moved on to a buffer whose refill was still pending.
    std::uint64_t streamUnderrunCount() const noexcept
    {
        return underruns.load(std::memory_order_relaxed);
    }
    // Most voices sounding at once since construction or the last reset.
    int peakVoiceCount() const noexcept { return peakVoices.load(std::memory_order_relaxed); }
    void resetPeakVoiceCount() noexcept { peakVoices.store(0, std::memory_order_relaxed); }
    void countUnderrun() noexcept { underruns.fetch_add(1, std::memory_order_relaxed); }
    // Audio thread: a streaming voice has a request for the worker. Within a render call the
    // requests of all voices are gathered and the worker is woken once, as the call ends (a
    // wake-up is a system call when the worker sleeps); outside one it is woken at once.
    void askWorker() noexcept;
    // Samples of the render call under way (of the last one between calls).
    int callFrames() const noexcept { return currentCallFrames; }

    // --- file
    // Reads an instrument file (UTF-8 absolute path). True when it was read through its last
    // group, a cut file included; false when it could not be opened, was refused or cancelled.
    // A file that cannot be opened, or whose header is refused (not an instrument, a version
    // before this reader's), leaves the instrument as it was; one that fails later (cancelled)
    // leaves it cleared. Call it suspended.
    bool load(const std::string& path);
    const std::vector<QMissingSample>& getMissingSamples() const noexcept { return givenUp; }
    bool hasEmbeddedSamples() const noexcept { return embeddedFile != nullptr; }
    // True when the last file read ended before everything its counts announced was read
    // (load still returns true and keeps what was read).
    bool hasFileEndedEarly() const noexcept { return endedEarly; }
    // Format version of the last file read (0 before any).
    std::int32_t getFileVersion() const noexcept { return version; }

    // QSEThreadClient
    void serviceStreams() override;

    // Pan gains of a pan position p: the far side falls linearly, the near side stays at 1.
    static void panGains(float p, float& left, float& right) noexcept;
    static std::int32_t clampVoiceCount(std::int32_t voices) noexcept;
    static std::int32_t clampStreamFrames(std::int32_t frames) noexcept;
    // Brings voiceCount and streamFrames into the ranges above and the pool's memory budget.
    static void clampPoolSettings(QInstrumentSettings& s) noexcept;
    // Bytes the voice pool's stream buffers take with these settings (0 without streaming).
    static std::int64_t streamBufferBytes(const QInstrumentSettings& s) noexcept;
    // The sample data zones share while they load (loader thread).
    QSampleCache& getSampleCache() noexcept { return sharedSamples; }

    // --- run-time performance state (note handling and the render loop)
    std::uint8_t lastVelocity[128];
    double noteOnTime[128] = {};
    std::uint8_t controllers[128] = {};
    std::uint8_t program = 0;
    bool sustainPedal = false;
    std::int32_t eventIndex = 0;
    double blockStartTime = 0.0; // ms, read from the clock when a render call takes the queue
    std::uint32_t lastNote = 60;
    QLFO lfo;
    float lfoValue = 0.0f;
    QBiquad filterLeft, filterRight;
    float currentPitchRatio = 1.0f, targetPitchRatio = 1.0f;
    bool pitchMoving = false;
    float pitchBend = 0.0f;
    std::int32_t bendRange = 2;
    float panGainLeft = 1.0f, panGainRight = 1.0f;
    float currentGain = 1.0f, targetGain = 1.0f;
    QReverb reverb;

private:
    // Render calls are cut into stretches of at most this many samples between events.
    static constexpr int spanCapacity = 256;

    void takeOverEvents() noexcept;
    // Under the event lock: keeps what a suspended instrument must not lose of e.
    void holdWhileSuspended(const MidiEvent& e) noexcept;
    double nowMs() const noexcept;
    double clockRate() const noexcept; // the sample rate, CD rate while none is set
    void dispatch(const MidiEvent& e) noexcept;
    void evaluateTriggers(const MidiEvent& e) noexcept;
    void startGroupNote(QGroup& group, int key, int velocity) noexcept;
    void startZone(QZone& zone, int key, int velocity, int channelTag) noexcept;
    QZone* pickZone(QGroup& group, int key, int velocity) noexcept;
    QVoice* allocateVoice() noexcept;
    QVoice* findVoiceToRelease(int key, int channelTag) noexcept;
    void noteOff(int key, int channel) noexcept;
    void controller(int number, int value) noexcept;
    void renderSpan(float* const* channels, int numChannels, int from, int to) noexcept;

    bool readZoneEntry(QFile& file, QGroup& group, int zoneIndex, int zoneCount, int groupIndex,
                       int groupCount, const std::string& instrumentPath, bool embedded,
                       std::vector<std::pair<std::string, std::uint64_t>>& sampleMap,
                       int& missCount, QCaseBlindFinder& spellings);

    std::vector<std::unique_ptr<QGroup>> groups;
    std::vector<QGroup*> activeGroups;
    QGroup* currentGroup = nullptr;
    std::vector<std::unique_ptr<QVoice>> voices;
    // The settings the pool was made with (voice count, streaming, stream frames, 16-bit).
    struct PoolShape
    {
        std::int32_t count = 0;
        std::int32_t streaming = 0;
        std::int32_t frames = 0;
        std::int32_t sixteenBit = 0;
        bool operator==(const PoolShape&) const = default;
    };
    PoolShape poolShape;
    std::vector<MidiEvent> incomingEvents;
    std::vector<MidiEvent> eventsInProgress;
    mutable std::mutex eventLock;
    std::atomic<std::uint64_t> droppedEvents{0};
    std::atomic<std::uint64_t> postedEvents{0};
    // What arrived while suspended, under the event lock: a note-off per channel and key, and
    // the last controller (status 0: none), pitch bend and program change.
    static constexpr int heldNoteOffCount = 16 * 128;
    std::bitset<heldNoteOffCount> heldNoteOffs;
    std::array<MidiEvent, 128> heldControllers{};
    MidiEvent heldBend, heldProgram;
    bool anyHeld = false;
    std::atomic<bool> suspended{false};
    QSEDelegate* delegate = nullptr;
    float sampleRate = 44100.0f;
    std::shared_ptr<QFile> embeddedFile; // kept open while zones read their samples from it
    QSampleCache sharedSamples;
    std::vector<QMissingSample> givenUp;
    std::int32_t version = 0;
    bool endedEarly = false;
    std::atomic<bool> offlineStreaming{false};
    bool steadyPath = true;
    const QMix::Kernels* mixes = &QMix::widestKernels();
    std::atomic<std::uint64_t> underruns{0};
    bool rendering = false; // inside render (audio thread)
    int currentCallFrames = 0;
    bool workerAsked = false; // a request came during this render call
    std::atomic<int> peakVoices{0};
    std::size_t eventsDispatched = 0; // index into eventsInProgress
    const QClockSource* clock = nullptr;
    // The block start time as a whole sample count at the instrument's rate, and the time of
    // the sample whose events are being dispatched: the block start plus the event's offset,
    // computed from whole samples so that it is the same number whatever the block size.
    double blockStartSample = 0.0;
    double eventTimeMs = 0.0;
    // Per-sample values of the current stretch, indexed by sample index - stretch start.
    float spanPitch[spanCapacity] = {};
    std::uint8_t spanPitchMoving[spanCapacity] = {};
    float spanLfo[spanCapacity] = {};
    float spanGain[spanCapacity] = {};
    float spanPanLeft[spanCapacity] = {};
    float spanPanRight[spanCapacity] = {};
};
