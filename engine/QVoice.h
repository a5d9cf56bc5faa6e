#pragma once
#include <atomic>
#include <cstdint>

class QZone;
class QInstrument;

// What the render loop hands the voices for one stretch of samples: the instrument's smoothed
// values per sample (indexed by the sample's index in the render call minus `first`) and the
// output channels (indexed by the sample's index in the render call).
struct QSpanContext
{
    int first = 0;
    const float* pitchRatio = nullptr;
    const std::uint8_t* pitchMoving = nullptr;
    int pitchStillFrom = 0; // pitchMoving is 0 from this index to the stretch's end
    const float* lfoValue = nullptr;
    const float* gain = nullptr; // the instrument's current gain
    const float* panLeft = nullptr;
    const float* panRight = nullptr;
    float lfoDepth = 0.0f;
    int lfoTarget = 0;
    bool unitGains = false; // gain, panLeft and panRight are exactly 1 throughout
    float* const* channels = nullptr;
    int numChannels = 0;
};

// One voice of the instrument's pool: plays one zone for one note. QVoice plays zones held in
// memory; QDSVoice streams all but the head of each zone from disk. The pool is created with the
// instrument and at every load, never on the audio thread; everything else runs on the audio
// thread without locks (a QDSVoice takes its stream lock to start).
class QVoice
{
public:
    static constexpr float attackTarget = 1.5873016f;  // 1 / 0.63: attack aims past full level
    static constexpr float releaseFloor = -0.5873016f; // release aims below silence
    static constexpr float fastReleaseCoefficient = 0.02242f;
    static constexpr float gainStep = 0.01f;

    explicit QVoice(QInstrument& owner) noexcept : instrument(owner) {}
    virtual ~QVoice() = default;
    QVoice(const QVoice&) = delete;
    QVoice& operator=(const QVoice&) = delete;

    // Starts the zone (or re-pitches an active voice, or records the start as pending while the
    // voice fades out for a steal). True when the voice started now.
    virtual bool start(QZone* zone, int key, int velocity, int channelTag) noexcept;
    // Renders samples [from, to) of the render call and mixes them into the voice's output pair.
    void renderSpan(const QSpanContext& context, int from, int to) noexcept;
    // One stereo sample at sample index i of the context; false when the voice is (now) inactive.
    bool renderSample(const QSpanContext& context, int i, float& left, float& right) noexcept;

    QZone* zone() const noexcept { return playing; }
    bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }
    bool isReleased() const noexcept { return released; }
    bool isPending() const noexcept { return pending; }
    void release() noexcept;
    void kill() noexcept;
    void stop() noexcept;
    void steal() noexcept;
    void cancelPending() noexcept
    {
        pending = false;
        pendingZone = nullptr;
    }
    int note() const noexcept { return noteKey; }
    int getChannelTag() const noexcept { return channelTag; }
    double getStartTime() const noexcept { return startTime; }
    void setStartTime(double ms) noexcept { startTime = ms; }
    bool isHeld() const noexcept { return held; }
    void setHeld(bool h) noexcept { held = h; }
    bool matchesPending(int key, int tag) const noexcept
    {
        return pendingZone != nullptr && pendingKey == key &&
               (pendingChannelTag == tag || pendingChannelTag == 0);
    }
    float getEnvelope() const noexcept { return envelope; }
    double getPosition() const noexcept { return position; }
    double getRate() const noexcept { return rate; }

    // Becomes inactive at once and forgets a waiting start: used when the pool or a zone is
    // taken down, when no zone may be started any more.
    void stopNow() noexcept;
    // True when the voice reads the given zone now or waits to start it.
    bool uses(const QZone* z) const noexcept { return playing == z || pendingZone == z; }

protected:
    // Renders from sample i on while no edge case arises (reads near the ends of the data or a
    // stream region, the end of a release, the end of the zone); returns where it stopped.
    template <typename Sample, bool Mono, int Quality>
    int renderSteady(const QSpanContext& context, int i, int to, float* outLeft,
                     float* outRight) noexcept;
    // How many samples from positions x and pos, stepping by step, certainly reach no edge (at
    // most `most`, at most a span's worth; 0 when that cannot be told cheaply).
    int clearSamples(double x, double pos, double step, double framesBeforeSwitch,
                     std::int64_t firstReadable, std::int64_t lastReadable, bool loops,
                     double loopEnd, double end, int most) const noexcept;
    int renderSteadyDispatch(const QSpanContext& context, int i, int to, float* outLeft,
                             float* outRight) noexcept;
    void stepEnvelope() noexcept;
    // A position that converts to a frame index: finite, not negative, below 2^53 frames.
    static bool playablePosition(double x) noexcept { return x >= 0.0 && x < 9007199254740992.0; }
    void updateRate(float pitchRatio, float lfoValue, float lfoDepth, int lfoTarget) noexcept;
    // Interpolated frame at the voice's read position; a streaming voice then moves its stream on.
    void readInterpolated(float& left, float& right) noexcept;
    void readFrame(std::int64_t index, float& left, float& right,
                   bool fromOtherBuffer) const noexcept;

    QInstrument& instrument;
    QZone* playing = nullptr;
    bool monoSource = false;
    bool streaming = false; // this voice reads a head and two stream buffers
    bool sixteenBit = false;
    std::int32_t streamFrames = 0;
    std::int32_t quality = 0;
    std::atomic<bool> active{false}; // also read by the worker
    bool released = false, inAttack = false, held = false;
    double startTime = 0.0;
    bool pending = false, fastRelease = false;
    QZone* pendingZone = nullptr;
    std::uint8_t pendingKey = 0, pendingVelocity = 0, pendingChannelTag = 0;
    double rate = 1.0;
    double baseRate = 1.0;
    double position = 0.0;
    double framesPlayed = 0.0; // frames advanced since the start (streaming voices read by it)
    std::uint8_t noteKey = 0, startNote = 0, channelTag = 0;
    double gainLeft = 0.0, gainRight = 0.0;
    float envelope = 0.0f;
    float velocityGain = 0.0f;
    float glideRatio = 1.0f, glideTarget = 1.0f, glideStep = 0.0f;
    float glideTime = 0.0f;
    float previousLeft = 0.0f, previousRight = 0.0f;

    // Streaming voices only: buffer A and B (owned by QDSVoice) and the one being played
    // (-1 while playing the zone's head).
    const std::int16_t* streamInts[2] = {nullptr, nullptr};
    const float* streamFloats[2] = {nullptr, nullptr};
    std::int32_t playingBuffer = -1;
    // Set while a refill of that buffer is asked for and not done: the audio thread reads a
    // buffer only once the worker has released it.
    std::atomic<bool> bufferBusy[2] = {false, false};
};
