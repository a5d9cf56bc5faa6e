#include "QVoice.h"

#include "QDSVoice.h"
#include "QGroup.h"
#include "QInstrument.h"
#include "QInterpolation.h"
#include "QSoundFile.h"
#include "QTables.h"
#include "QVelocityCurves.h"
#include "QZone.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__)
#define QUILLON_UNROLL_PRAGMA(text) _Pragma(#text)
#define QUILLON_UNROLL(n) QUILLON_UNROLL_PRAGMA(GCC unroll n)
#else
#define QUILLON_UNROLL(n)
#endif

// The vector pass, four lanes, for every processor of the target; it needs GCC's or Clang's
// vector types. Elsewhere (and in a build that checks the fallback) voices mix one sample at a
// time, with the same result.
#if defined(__GNUC__) && !defined(QUILLON_SCALAR_MIX)
#define QUILLON_MIX_NAMESPACE QMixBaseline
#define QUILLON_MIX_LANES 4
#include "QMixLanes.h"
#define QUILLON_VECTOR_MIX 1
#else
#define QUILLON_VECTOR_MIX 0
#endif

const QMix::Kernels& QMix::baselineKernels() noexcept
{
#if QUILLON_VECTOR_MIX
    static constexpr Kernels kernels =
        QMixBaseline::makeKernels(QUILLON_MIX_X86 ? "SSE2" : "4 lanes");
#else
    static constexpr Kernels kernels{"one at a time", 1, {}};
#endif
    return kernels;
}

const QMix::Kernels& QMix::widestKernels() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (const Kernels* wide = avx2Kernels(); wide != nullptr)
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return *wide;
    }
#endif
    return baselineKernels();
}

namespace
{
// One step of a glide: the ratio lands on its target once the step would pass it.
inline void stepGlide(float& ratio, float target, float step) noexcept
{
    if (std::abs(step) > std::abs(target - ratio))
        ratio = target;
    else
        ratio += step;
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
// True when x and pos, each stepping on by step n times, add without rounding: every sum is
// then the start plus a whole number of steps, exactly. So it is when the step is a float (a
// voice's rate is), both starts are whole multiples of the weight of its last mantissa bit, and
// the sums stay below 2^53 of those.
inline bool exactSteps(double x, double pos, double step, int n) noexcept
{
    const float single = static_cast<float>(step);
    const std::uint32_t exponent = std::bit_cast<std::uint32_t>(single) & 0x7f800000u;
    if (n <= 0 || n > (1 << 20) || !(step > 0.0) || static_cast<double>(single) != step ||
        exponent <= (23u << 23) || exponent == 0x7f800000u)
        return false;
    // 2^(E - 23) for a step of 2^E times 1.m: the step is a whole multiple of it, n steps are
    // below 2^45 of it.
    const double unit = static_cast<double>(std::bit_cast<float>(exponent - (23u << 23)));
    constexpr double twoTo52 = 4503599627370496.0;
    const auto wholeUnits = [&](double v)
    {
        const double units = v / unit; // exact: a power of two
        return units >= 0.0 && units < twoTo52 && (units + twoTo52) - twoTo52 == units;
    };
    return wholeUnits(x) && wholeUnits(pos);
}

// Sample j of a stretch, one at a time: the reference the vector pass matches bit for bit.
template <typename Sample, bool Mono, int Quality>
inline void mixOne(const Sample* data, const QMix::Stretch& s, int j,
                   const QMix::Target& m) noexcept
{
    constexpr float scale = QMix::sampleScale<Sample>;
    constexpr int stride = Mono ? 1 : 2;
    // Positions are never negative, so the conversion truncates (std::trunc is a library call on
    // processors without SSE4.1).
    const double at = QMix::positionAt(s, j) - s.origin;
    const std::int64_t base = static_cast<std::int64_t>(at);
    const Sample* p = data + base * stride;
    const float frac = static_cast<float>(at - static_cast<double>(base));
    float left, right;
    if (frac == 0.0f)
    {
        left = static_cast<float>(p[0]) * scale;
        right = Mono ? left : static_cast<float>(p[1]) * scale;
    }
    else
    {
        left = interpolate<Quality>(
            frac, static_cast<float>(p[-stride]) * scale, static_cast<float>(p[0]) * scale,
            static_cast<float>(p[stride]) * scale, static_cast<float>(p[2 * stride]) * scale);
        if constexpr (Mono)
            right = left;
        else
            right = interpolate<Quality>(frac, static_cast<float>(p[1 - stride]) * scale,
                                         static_cast<float>(p[1]) * scale,
                                         static_cast<float>(p[1 + stride]) * scale,
                                         static_cast<float>(p[1 + 2 * stride]) * scale);
    }
    const float envelope = s.envelopeHeld ? s.heldEnvelope : s.envelopes[j];
    left *= envelope;
    right *= envelope;
    if (m.settled)
    {
        left *= m.settledLeft;
        right *= m.settledRight;
    }
    else
    {
        left = static_cast<float>(left * s.gainsLeft[j]);
        right = static_cast<float>(right * s.gainsRight[j]);
    }
    m.left[j] += left * m.gain[j] * m.panLeft[j];
    m.right[j] += right * m.gain[j] * m.panRight[j];
}

// Reads, interpolates, scales and mixes the n samples of a stretch: with the gains settled
// several at a time by the vector pass (forms: its compiled forms for this format and quality),
// the rest, and stretches whose gains move, one at a time.
template <typename Sample, bool Mono, int Quality>
void mixStretch(const QMix::Function (&forms)[QMix::variantCount], const Sample* data,
                const QMix::Stretch& s, int n, const QMix::Target& m) noexcept
{
    int j = 0;
    if (m.settled)
    {
        const QMix::Variant form = !s.linear                               ? QMix::positionsListed
                                   : s.heldEnvelope == 1.0f && m.unitGains ? QMix::linearPlain
                                                                           : QMix::linearHeld;
        if (forms[form] != nullptr)
            j = forms[form](data, s, n, m);
    }
    for (; j < n; ++j)
        mixOne<Sample, Mono, Quality>(data, s, j, m);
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
        const float sourceRate = static_cast<float>(zone->sampleRate());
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
            semitones += static_cast<float>(std::int64_t{key} - zone->record.rootKey);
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
    if (bufferBusy[h].load(std::memory_order_acquire))
    {
        // The worker is still filling it: silence rather than reading what it writes.
        left = right = 0.0f;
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
    std::int64_t base = static_cast<std::int64_t>(x); // never negative: truncates
    const double whole = static_cast<double>(base);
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
    if (!playablePosition(streaming ? framesPlayed : position))
    {
        // A rate made of values no file should hold ran the position away: the voice ends
        // rather than read at it.
        stop();
        return false;
    }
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
        stepGlide(glideRatio, glideTarget, glideStep);
        pitchUpdate = true;
    }
    if (pitchUpdate)
        updateRate(c.pitchRatio[k], c.lfoValue[k], c.lfoDepth, c.lfoTarget);

    const double loopEnd = static_cast<double>(z.playedLoopEnd());
    if (zoneLoops(z.record) && position + rate >= loopEnd)
        position = static_cast<double>(z.playedLoopStart()) + (position + rate - loopEnd);
    else
        position += rate;
    if (position >= static_cast<double>(z.playedEnd()))
        stop();
    return isActive();
}

template <typename Sample, bool Mono, int Quality>
int QVoice::renderSteady(const QSpanContext& c, int i, int to, float* outLeft,
                         float* outRight) noexcept
{
    const QZone& z = *playing;
    const QZoneRecord& r = z.record;
    const Sample* data;
    std::int64_t readable; // frames of the region that may be read without a clamp
    double framesBeforeSwitch = 0.0;
    std::int64_t regionStart = 0;
    if (streaming && playingBuffer >= 0)
    {
        if (bufferBusy[playingBuffer].load(std::memory_order_acquire))
            return i; // an underrun: the full path plays silence until the refill is done
        if constexpr (std::is_same_v<Sample, std::int16_t>)
            data = streamInts[playingBuffer];
        else
            data = streamFloats[playingBuffer];
        readable = streamFrames;
    }
    else
    {
        if constexpr (std::is_same_v<Sample, std::int16_t>)
            data = z.intSamples();
        else
            data = z.floatSamples();
        readable = static_cast<std::int64_t>(z.framesInMemory());
    }
    if (data == nullptr)
        return i;
    if (streaming)
    {
        // The next region starts at a whole multiple of F frames played.
        const double f = streamFrames;
        framesBeforeSwitch = (std::floor(framesPlayed / f) + 1.0) * f;
        regionStart = static_cast<std::int64_t>(framesBeforeSwitch) - streamFrames;
    }

    const double loopStart = static_cast<double>(z.playedLoopStart()),
                 loopEnd = static_cast<double>(z.playedLoopEnd());
    const double end = static_cast<double>(z.playedEnd());
    const bool loops = zoneLoops(r);
    const float releaseCoefficient =
        z.releaseCoefficient == 0.0f
            ? -1.0f
            : (pending || fastRelease ? fastReleaseCoefficient : z.releaseCoefficient);
    const double targetLeft = z.gain * z.panGainLeft * velocityGain;
    const double targetRight = z.gain * z.panGainRight * velocityGain;

    // Everything the loop uses lives in locals: the output arrays could alias members, which
    // would force a reload of each after every store.
    const float attackCoefficient = z.attackCoefficient, decayCoefficient = z.decayCoefficient;
    const float sustainGain = z.sustainGain;
    const float lfoDepth = c.lfoDepth;
    const bool lfoPitch = c.lfoTarget == lfoTargetPitch;
    const bool gliding = glideTime > 0.0f;
    const float glideIncrement = glideStep, glideGoal = glideTarget;
    const float unbentRate = static_cast<float>(baseRate);
    const std::uint8_t* pitchMoving = c.pitchMoving;
    const float* pitchRatio = c.pitchRatio;
    const float* lfoValue = c.lfoValue;
    const float* gain = c.gain;
    const float* panLeft = c.panLeft;
    const float* panRight = c.panRight;
    const int first = c.first;
    const bool isReleased = released;
    bool attacking = inAttack;
    float glide = glideRatio;
    double gl = gainLeft, gr = gainRight;
    double x = streaming ? framesPlayed : position;
    double pos = position;
    double step = rate;
    float env = envelope;
    bool stopped = false;
    // Gains at their targets stay there for the whole stretch: their product with a float is
    // then the float product, so the smoothing and the double arithmetic drop out.
    const bool gainsSettled = gl == targetLeft && gr == targetRight;
    const float settledLeft = static_cast<float>(targetLeft),
                settledRight = static_cast<float>(targetRight);
    const bool pitchStatic = !gliding && lfoDepth <= 0.0f && i - first >= c.pitchStillFrom;
    // The sequential part of each sample (the edge checks, the envelope, the gains while they
    // move, the pitch and the position) runs first over up to a stretch of samples, leaving
    // where each reads and with what envelope; the vector pass then reads, interpolates, scales
    // and mixes them, several at a time.
    QMix::Stretch stretch;
    const auto& forms = instrument.mixKernels().mix[std::is_same_v<Sample, float>][Mono][Quality];
    stretch.origin = static_cast<double>(regionStart);
    stretch.narrow = readable <= std::int64_t{INT32_MAX};
    // Past its attack and decay, an unreleased note's envelope stays where it is.
    const bool envelopeHolds = !isReleased && !attacking && decayCoefficient == 0.0f;
    stretch.envelopeHeld = envelopeHolds;
    stretch.heldEnvelope = env;
    // Where the stretch from sample i (k in the instrument's values) mixes to.
    const auto mixAt = [&](int k, int at)
    {
        QMix::Target mix;
        mix.settled = gainsSettled;
        mix.settledLeft = settledLeft;
        mix.settledRight = settledRight;
        mix.left = outLeft + at;
        mix.right = outRight + at;
        mix.gain = gain + k;
        mix.panLeft = panLeft + k;
        mix.panRight = panRight + k;
        mix.unitGains = c.unitGains;
        return mix;
    };
    bool edge = false;
    while (i < to && !edge)
    {
        const int stretchStart = i;
        // While the pitch holds still, the samples that cannot reach an edge are known ahead:
        // the first `clear` of them skip the checks.
        // A held note may run on past a stretch's arrays when the vector pass steps the
        // positions itself.
        const int clear =
            pitchStatic
                ? clearSamples(x, pos, step, framesBeforeSwitch, regionStart + 1,
                               regionStart + readable - 3, loops, loopEnd, end,
                               envelopeHolds && gainsSettled ? to - i : QMix::Stretch::capacity)
                : 0;
        int n = 0;
        if (envelopeHolds && gainsSettled)
        {
            // A held note at a steady level: each clear sample only reads on by the step.
            int run = std::min(clear, to - i);
            if (exactSteps(x, pos, step, run))
            {
                // The vector pass steps the positions on itself, from here to the run's end.
                stretch.linear = true;
                stretch.start = x;
                stretch.step = step;
                mixStretch<Sample, Mono, Quality>(forms, data, stretch, run,
                                                  mixAt(stretchStart - first, stretchStart));
                stretch.linear = false;
                const double advance = static_cast<double>(run) * step;
                pos += advance;
                x = streaming ? x + advance : pos;
                i += run;
                continue;
            }
            run = std::min(run, QMix::Stretch::capacity);
            double* const positions = stretch.positions;
            if (streaming)
            {
                QUILLON_UNROLL(4)
                for (; n < run; ++n)
                {
                    positions[n] = x;
                    x += step;
                    pos += step;
                }
            }
            else
            {
                QUILLON_UNROLL(4)
                for (; n < run; ++n)
                {
                    positions[n] = pos;
                    pos += step;
                }
                x = pos;
            }
            i += run;
        }
        for (; i < to && n < QMix::Stretch::capacity; ++i)
        {
            if (n >= clear && !playablePosition(x))
            {
                edge = true; // the full path ends the voice
                break;
            }
            std::int64_t base = static_cast<std::int64_t>(x); // never negative: truncates
            if (streaming)
            {
                if (n >= clear && x + step >= framesBeforeSwitch)
                {
                    edge = true; // the buffer switch goes through the full path
                    break;
                }
                base -= regionStart; // frames played mod F, without a division
            }
            // The sample that reaches the zone's end stops the voice, which may start a waiting
            // note: the full path takes it.
            if (n >= clear && (base < 1 || base + 2 >= readable ||
                               (pos + step >= end && !(loops && pos + step >= loopEnd))))
            {
                edge = true;
                break;
            }
            // The envelope first: a release that ends here stops the voice on the full path.
            float nextEnv = env;
            if (isReleased)
            {
                if (releaseCoefficient < 0.0f)
                {
                    edge = true;
                    break;
                }
                nextEnv -= (nextEnv - releaseFloor) * releaseCoefficient;
                if (nextEnv <= 0.0f)
                {
                    edge = true;
                    break;
                }
            }
            else if (attacking)
            {
                nextEnv += (attackTarget - nextEnv) * attackCoefficient;
                if (nextEnv > 1.0f)
                {
                    nextEnv = 1.0f;
                    attacking = false;
                }
            }
            else if (decayCoefficient != 0.0f)
            {
                nextEnv += (sustainGain - nextEnv) * decayCoefficient;
            }
            env = nextEnv;

            stretch.positions[n] = x;
            stretch.envelopes[n] = env;
            if (!gainsSettled)
            {
                approach(gl, targetLeft);
                approach(gr, targetRight);
                stretch.gainsLeft[n] = gl;
                stretch.gainsRight[n] = gr;
            }

            const int k = i - first;
            const double used = step; // the read moved the stream by the rate before this update
            if (!pitchStatic)
            {
                bool pitchUpdate = pitchMoving[k] != 0 || lfoDepth > 0.0f;
                if (gliding)
                {
                    stepGlide(glide, glideGoal, glideIncrement);
                    pitchUpdate = true;
                }
                if (pitchUpdate)
                {
                    const float lfo = lfoPitch ? semitonesToRatio(lfoValue[k] * lfoDepth) : 1.0f;
                    step = unbentRate * (pitchRatio[k] * glide) * lfo;
                }
            }

            if (streaming)
                x += used;
            if (n >= clear && loops && pos + step >= loopEnd)
                pos = loopStart + (pos + step - loopEnd);
            else
                pos += step;
            if (!streaming)
                x = pos;
            if (n >= clear && pos >= end)
            {
                // Only when the pitch moved in this very sample: as on the full path, the sample
                // whose step reaches the end stops the voice unheard.
                stopped = edge = true;
                ++i;
                break;
            }
            ++n;
        }
        mixStretch<Sample, Mono, Quality>(forms, data, stretch, n,
                                          mixAt(stretchStart - first, stretchStart));
    }
    position = pos;
    if (streaming)
        framesPlayed = x;
    envelope = env;
    inAttack = attacking;
    glideRatio = glide;
    gainLeft = gl;
    gainRight = gr;
    rate = step;
    if (stopped)
        stop();
    return i;
}

int QVoice::clearSamples(double x, double pos, double step, double framesBeforeSwitch,
                         std::int64_t firstReadable, std::int64_t lastReadable, bool loops,
                         double loopEnd, double end, int most) const noexcept
{
    // x and pos grow by step each sample; with step at least 1/16, positions below 2^32 frames
    // and at most a span's samples, the rounding of the additions stays far below the two
    // samples held back.
    constexpr double minimumStep = 1.0 / 16.0, highestPosition = 4294967296.0;
    if (!(step >= minimumStep && x >= static_cast<double>(firstReadable) && x < highestPosition &&
          pos >= 0.0 && pos < highestPosition))
        return 0;
    // The read stays within the data (frames base - 1 ... base + 2), the step never reaches the
    // end, the loop's end or the stream's next region.
    double limit = std::min(static_cast<double>(lastReadable),
                            x + (std::min(end, loops ? loopEnd : end) - pos));
    if (streaming)
        limit = std::min(limit, framesBeforeSwitch);
    const double samples = std::floor((limit - x) / step) - 2.0;
    return samples <= 0.0 ? 0 : static_cast<int>(std::min(samples, static_cast<double>(most)));
}

int QVoice::renderSteadyDispatch(const QSpanContext& c, int i, int to, float* outLeft,
                                 float* outRight) noexcept
{
    const bool ints =
        streaming && playingBuffer >= 0 ? sixteenBit : playing->intSamples() != nullptr;
#define QUILLON_STEADY(Sample, Mono)                                                               \
    switch (quality)                                                                               \
    {                                                                                              \
    case 0:                                                                                        \
        return renderSteady<Sample, Mono, 0>(c, i, to, outLeft, outRight);                         \
    case 1:                                                                                        \
        return renderSteady<Sample, Mono, 1>(c, i, to, outLeft, outRight);                         \
    case 2:                                                                                        \
        return renderSteady<Sample, Mono, 2>(c, i, to, outLeft, outRight);                         \
    default:                                                                                       \
        return i;                                                                                  \
    }
    if (ints)
    {
        if (monoSource)
            QUILLON_STEADY(std::int16_t, true)
        QUILLON_STEADY(std::int16_t, false)
    }
    if (monoSource)
        QUILLON_STEADY(float, true)
    QUILLON_STEADY(float, false)
#undef QUILLON_STEADY
}

void QVoice::renderSpan(const QSpanContext& c, int from, int to) noexcept
{
    const QZone* bound = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    // The output pair of the zone's group; a stolen voice may have started a zone of another group.
    const auto bindOutput = [&]
    {
        if (playing == bound)
            return;
        bound = playing;
        int bus = bound->group() != nullptr ? bound->group()->record.outputBus : 0;
        if (bus < 0 || bus >= c.numChannels / 2) // 2 * bus + 1 would overflow for a huge bus
            bus = 0;
        outLeft = c.channels[2 * bus];
        outRight = c.channels[2 * bus + 1];
    };
    int i = from;
    while (i < to)
    {
        bindOutput();
        // As far as it goes on the steady path, then one sample on the full one.
        if (instrument.usesSteadyPath())
            i = renderSteadyDispatch(c, i, to, outLeft, outRight);
        if (!isActive())
            return;
        if (i >= to)
            break;
        float left, right;
        const bool sounding = renderSample(c, i, left, right);
        if (!isActive())
            return;
        if (sounding)
        {
            bindOutput();
            const int k = i - c.first;
            outLeft[i] += left * c.gain[k] * c.panLeft[k];
            outRight[i] += right * c.gain[k] * c.panRight[k];
        }
        ++i;
    }
}
