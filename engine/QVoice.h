#pragma once
#include <cstdint>

class QZone;
class QInstrument;

// One voice of the instrument's pool: plays one zone for one note. QVoice plays zones held in
// memory; QDSVoice streams the rest of each zone from disk. The pool is created with the
// instrument and at every load, never on the audio thread.
class QVoice
{
public:
    explicit QVoice(QInstrument& owner) noexcept : instrument(owner) {}
    virtual ~QVoice() = default;
    QVoice(const QVoice&) = delete;
    QVoice& operator=(const QVoice&) = delete;

    QZone* zone() const noexcept { return playing; }
    bool isActive() const noexcept { return active; }
    bool isReleased() const noexcept { return released; }
    // Becomes inactive at once and forgets a waiting start: used when the pool or a zone is
    // taken down, when no zone may be started any more.
    void stopNow() noexcept;
    void cancelPending() noexcept
    {
        pending = false;
        pendingZone = nullptr;
    }
    // True when the voice is reading the given zone now or is waiting to start it.
    bool uses(const QZone* z) const noexcept { return playing == z || pendingZone == z; }

protected:
    QInstrument& instrument;
    QZone* playing = nullptr;
    bool monoSource = false;
    bool streaming = false;
    bool sixteenBit = false;
    std::int32_t streamFrames = 0;
    std::int32_t quality = 0;
    bool active = false, released = false, inAttack = false, held = false;
    double startTime = 0.0; // engine ms, used by stealing
    bool pending = false, fastRelease = false;
    QZone* pendingZone = nullptr;
    std::uint8_t pendingKey = 0, pendingVelocity = 0, pendingChannelTag = 0;
    double rate = 1.0;     // source frames per output sample
    double baseRate = 1.0; // without bend, glide and LFO
    double position = 0.0; // absolute frame in the zone's sample
    std::uint8_t note = 0, startNote = 0, channelTag = 0;
    double gainLeft = 0.0, gainRight = 0.0;
    float envelope = 0.0f;
    float velocityGain = 0.0f;
    float glideRatio = 1.0f, glideTarget = 1.0f, glideStep = 0.0f;
    float glideTime = 0.0f;
    float previousLeft = 0.0f, previousRight = 0.0f; // last frame before the current stream buffer
};
