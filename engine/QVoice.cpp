#include "QVoice.h"

#include "QDSVoice.h"
#include "QGroup.h"
#include "QInstrument.h"
#include "QSoundFile.h"
#include "QTables.h"
#include "QVelocityCurves.h"
#include "QZone.h"

#include <cmath>

namespace
{
// The four-point interpolations, in single precision.
inline float interpolate(int quality, float frac, float ym1, float y0, float y1, float y2) noexcept
{
    switch (quality)
    {
    case 0:
        return y0 + (y1 - y0) * frac;
    case 1: // Catmull-Rom
        return ((((y0 - y1) * 3.0f - ym1 + y2) * 0.5f * frac + (2.0f * y1 + ym1) -
                 (5.0f * y0 + y2) * 0.5f) *
                    frac +
                (y1 - ym1) * 0.5f) *
                   frac +
               y0;
    case 2:
    {
        // Niemitalo's optimal 4-point, third-order polynomial for 2x oversampled input, z-form.
        const float z = frac - 0.5f;
        const float even1 = y0 + y1, odd1 = y1 - y0;
        const float even2 = ym1 + y2, odd2 = y2 - ym1;
        const float c0 = 0.45868972f * even1 + 0.04131402f * even2;
        const float c1 = 0.48068026f * odd1 + 0.17577925f * odd2;
        const float c2 = -0.246185f * even1 + 0.24614027f * even2;
        const float c3 = -0.36030924f * odd1 + 0.10174986f * odd2;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
    default:
        return 0.0f;
    }
}

// Moves value toward target by step, landing on it when closer than a step.
inline void approach(double& value, double target) noexcept
{
    const double step = QVoice::gainStep;
    if (std::abs(target - value) < step)
        value = target;
    else
        value += value < target ? step : -step;
}
} // namespace

bool QVoice::start(QZone* zone, int key, int velocity, int tag) noexcept
{
    if (zone == nullptr)
        return false;
    if (pending)
    {
        pendingZone = zone;
        pendingKey = static_cast<std::uint8_t>(key);
        pendingVelocity = static_cast<std::uint8_t>(velocity);
        pendingChannelTag = static_cast<std::uint8_t>(tag);
        return false;
    }
    previousLeft = previousRight = 0.0f;
    const QInstrumentSettings& s = instrument.settings;
    const float fs = instrument.getSampleRate();
    const bool wasActive = isActive();

    if (!wasActive)
    {
        playing = zone;
        monoSource = zone->mono();
        sixteenBit = zone->isSixteenBit();
        quality = s.quality;
        position = static_cast<double>(zone->record.start);
        framesPlayed = 0.0;
        envelope = 0.0f;
        fastRelease = false;
        rate = 1.0;
        released = false;
        inAttack = true;
        noteKey = startNote = static_cast<std::uint8_t>(key);
        glideRatio = 1.0f;
        const float sourceRate =
            zone->source() != nullptr ? static_cast<float>(zone->source()->getSampleRate()) : fs;
        const float rateFactor = sourceRate / fs;
        if (zone->record.ignoreVelocity != 0)
            velocityGain = 1.0f;
        else
            velocityGain =
                decibelsToGain(velocityCurve(s.velocityCurve, velocity) *
                                   static_cast<float>(std::abs(s.velocityTop + s.velocityFloor)) +
                               static_cast<float>(s.velocityFloor));
        gainLeft = zone->panGainLeft * zone->gain * velocityGain;
        gainRight = zone->panGainRight * zone->gain * velocityGain;
        const float groupTune = zone->group() != nullptr ? zone->group()->record.tune : 0.0f;
        float semitones = (groupTune * 100.0f + zone->record.fineTune) / 100.0f;
        if (zone->record.fixedPitch == 0)
            semitones += static_cast<float>(key - zone->record.rootKey);
        baseRate = semitonesToRatio(semitones) * rateFactor;
    }

    glideTime = s.playMode != playPoly ? s.glideTime : 0.0f;
    if (wasActive)
    {
        glideTarget = semitonesToRatio(static_cast<float>(key - startNote));
        noteKey = static_cast<std::uint8_t>(key);
    }
    else
    {
        glideRatio =
            semitonesToRatio(static_cast<float>(static_cast<int>(instrument.lastNote) - key));
        glideTarget = 1.0f;
    }
    if (glideTime > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTime * fs / 1000.0f);
    else
        glideRatio = glideTarget;
    if (s.playMode == playPoly)
        glideRatio = glideTarget = 1.0f;

    updateRate(instrument.currentPitchRatio, instrument.lfoValue, s.lfoDepth, s.lfoTarget);
    channelTag = static_cast<std::uint8_t>(tag);
    active.store(true, std::memory_order_relaxed);
    held = false;
    return true;
}

void QVoice::updateRate(float pitchRatio, float lfoValue, float lfoDepth, int lfoTarget) noexcept
{
    const float lfo = lfoTarget == lfoTargetPitch ? semitonesToRatio(lfoValue * lfoDepth) : 1.0f;
    rate = static_cast<float>(baseRate) * (pitchRatio * glideRatio) * lfo;
}

void QVoice::release() noexcept
{
    if (isActive())
        released = true;
}

void QVoice::kill() noexcept
{
    if (isActive())
    {
        fastRelease = true;
        released = true;
    }
}

void QVoice::steal() noexcept
{
    if (pending)
    {
        stop();
    }
    else
    {
        pending = true;
        release();
    }
}

void QVoice::stop() noexcept
{
    active.store(false, std::memory_order_relaxed);
    fastRelease = false;
    if (pending)
    {
        pending = false;
        if (pendingZone != nullptr)
        {
            QZone* next = pendingZone;
            pendingZone = nullptr;
            start(next, pendingKey, pendingVelocity, pendingChannelTag);
        }
    }
}

void QVoice::stopNow() noexcept
{
    active.store(false, std::memory_order_relaxed);
    released = inAttack = held = fastRelease = false;
    cancelPending();
    playing = nullptr;
}

void QVoice::stepEnvelope() noexcept
{
    const QZone& z = *playing;
    if (released)
    {
        if (z.releaseCoefficient == 0.0f)
            envelope = 0.0f;
        const float c = pending || fastRelease ? fastReleaseCoefficient : z.releaseCoefficient;
        envelope -= (envelope - releaseFloor) * c;
        if (envelope <= 0.0f)
            stop();
    }
    else if (inAttack)
    {
        envelope += (attackTarget - envelope) * z.attackCoefficient;
        if (envelope > 1.0f)
        {
            envelope = 1.0f;
            inAttack = false;
        }
    }
    else if (z.decayCoefficient != 0.0f)
    {
        envelope += (z.sustainGain - envelope) * z.decayCoefficient;
    }
}

void QVoice::readFrame(std::int64_t index, float& left, float& right,
                       bool fromOtherBuffer) const noexcept
{
    int h = playingBuffer;
    if (fromOtherBuffer)
        h = h == 0 ? 1 : 0;
    if (!streaming || h < 0)
    {
        playing->frameAt(static_cast<std::uint64_t>(index), left, right);
        return;
    }
    const std::size_t first = static_cast<std::size_t>(monoSource ? index : 2 * index);
    const std::size_t second = monoSource ? first : first + 1;
    if (sixteenBit)
    {
        left = static_cast<float>(streamInts[h][first]) * (1.0f / 32768.0f);
        right = static_cast<float>(streamInts[h][second]) * (1.0f / 32768.0f);
    }
    else
    {
        left = streamFloats[h][first];
        right = streamFloats[h][second];
    }
}

void QVoice::readInterpolated(float& left, float& right) noexcept
{
    const double x = streaming ? framesPlayed : position;
    const double whole = std::trunc(x);
    std::int64_t base = static_cast<std::int64_t>(whole);
    if (streaming)
        base %= streamFrames;
    const float frac = static_cast<float>(x - whole);

    if (frac == 0.0f)
    {
        readFrame(base, left, right, false);
    }
    else
    {
        float l[4] = {}, r[4] = {}; // frames base - 1 .. base + 2
        if (streaming && base == 0)
        {
            l[0] = previousLeft;
            r[0] = previousRight;
        }
        else if (base >= 1)
        {
            readFrame(base - 1, l[0], r[0], false);
        }
        readFrame(base, l[1], r[1], false);
        if (streaming && base == streamFrames - 1)
        {
            readFrame(0, l[2], r[2], true);
            readFrame(1, l[3], r[3], true);
        }
        else if (streaming && base == streamFrames - 2)
        {
            readFrame(base + 1, l[2], r[2], false);
            readFrame(0, l[3], r[3], true);
        }
        else
        {
            readFrame(base + 1, l[2], r[2], false);
            readFrame(base + 2, l[3], r[3], false);
        }
        left = interpolate(quality, frac, l[0], l[1], l[2], l[3]);
        right = monoSource ? left : interpolate(quality, frac, r[0], r[1], r[2], r[3]);
    }
    if (streaming)
        static_cast<QDSVoice*>(this)->advanceStream();
}

bool QVoice::renderSample(const QSpanContext& c, int i, float& left, float& right) noexcept
{
    if (!isActive())
        return false;
    left = right = 0.0f;
    readInterpolated(left, right);
    stepEnvelope();
    left *= envelope;
    right *= envelope;
    if (!isActive())
        return false;

    const QZone& z = *playing;
    approach(gainLeft, z.gain * z.panGainLeft * velocityGain);
    approach(gainRight, z.gain * z.panGainRight * velocityGain);
    left = static_cast<float>(left * gainLeft);
    right = static_cast<float>(right * gainRight);

    const int k = i - c.first;
    bool pitchUpdate = c.pitchMoving[k] != 0 || c.lfoDepth > 0.0f;
    if (glideTime > 0.0f)
    {
        if (std::abs(glideStep) > std::abs(glideTarget - glideRatio))
            glideRatio = glideTarget;
        else
            glideRatio += glideStep;
        pitchUpdate = true;
    }
    if (pitchUpdate)
        updateRate(c.pitchRatio[k], c.lfoValue[k], c.lfoDepth, c.lfoTarget);

    const QZoneRecord& r = z.record;
    if (r.loopMode == loopForward && position + rate >= static_cast<double>(r.loopEnd))
        position =
            static_cast<double>(r.loopStart) + (position + rate - static_cast<double>(r.loopEnd));
    else
        position += rate;
    if (position >= static_cast<double>(r.end))
        stop();
    return isActive();
}

void QVoice::renderSpan(const QSpanContext& c, int from, int to) noexcept
{
    const QZone* bound = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    for (int i = from; i < to; ++i)
    {
        float left, right;
        if (!renderSample(c, i, left, right))
        {
            if (!isActive())
                return;
            continue;
        }
        if (playing != bound) // a stolen voice may have started a zone of another group
        {
            bound = playing;
            int bus = bound->group() != nullptr ? bound->group()->record.outputBus : 0;
            if (bus < 0 || 2 * bus + 1 >= c.numChannels)
                bus = 0;
            outLeft = c.channels[2 * bus];
            outRight = c.channels[2 * bus + 1];
        }
        const int k = i - c.first;
        outLeft[i] += left * c.gain[k] * c.panLeft[k];
        outRight[i] += right * c.gain[k] * c.panRight[k];
    }
}
