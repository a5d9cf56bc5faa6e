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
#include <ratio>
#include <type_traits>

// The vector pass uses the standard library's data-parallel types where it has them; elsewhere
// it mixes one sample at a time, with the same result.
#if __has_include(<experimental/simd>)
#include <experimental/simd>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__)
#define QUILLON_UNROLL_PRAGMA(text) _Pragma(#text)
#define QUILLON_UNROLL(n) QUILLON_UNROLL_PRAGMA(GCC unroll n)
#define QUILLON_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define QUILLON_UNROLL(n)
#define QUILLON_ALWAYS_INLINE inline
#endif
#if defined(__cpp_lib_experimental_parallel_simd) && !defined(QUILLON_SCALAR_MIX)
#define QUILLON_VECTOR_MIX 1
#else
#define QUILLON_VECTOR_MIX 0
#endif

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

// What the scalar pass of a voice's steady path leaves for the vector pass, for each sample of a
// stretch: the position it reads at, the envelope and, while the gains move, the gains. A
// position less `origin` (the frame the data starts at: a stream region's first frame) is the
// frame index in the data and the fraction past it, both exact: the frame and the fraction of an
// origin-relative position are those of the position itself.
struct SteadyStretch
{
    static constexpr int capacity = 64;
    alignas(64) double positions[capacity];
    alignas(64) float envelopes[capacity];
    double gainsLeft[capacity];
    double gainsRight[capacity];
    double origin = 0.0;
    bool narrow = false;       // every frame index fits 32 bits
    bool envelopeHeld = false; // every sample has heldEnvelope (envelopes is not written)
    float heldEnvelope = 0.0f;
    // Set when position j is start + j * step, each exactly (positions is not written).
    bool linear = false;
    double start = 0.0, step = 0.0;

    double position(int j) const noexcept
    {
        return linear ? start + static_cast<double>(j) * step : positions[j];
    }
};

// Where a stretch mixes to: its first output sample and the instrument's values for it.
struct MixTarget
{
    float* left = nullptr;
    float* right = nullptr;
    const float* gain = nullptr;
    const float* panLeft = nullptr;
    const float* panRight = nullptr;
    bool settled = false; // the gains hold still at settledLeft and settledRight
    float settledLeft = 0.0f, settledRight = 0.0f;
    bool unitGains = false; // gain, panLeft and panRight are exactly 1 throughout
};

// What a sample's value is multiplied by to play: 16-bit frames are fractions of 32768.
template <typename Sample>
using SampleScale =
    std::conditional_t<std::is_same_v<Sample, std::int16_t>, std::ratio<1, 32768>, std::ratio<1>>;
template <typename Sample> constexpr float sampleScale() noexcept
{
    return static_cast<float>(SampleScale<Sample>::num) /
           static_cast<float>(SampleScale<Sample>::den);
}

// Sample j of a stretch, one at a time: the reference the vector pass matches bit for bit.
template <typename Sample, bool Mono, int Quality>
inline void mixOne(const Sample* data, const SteadyStretch& s, int j, const MixTarget& m) noexcept
{
    constexpr float scale = sampleScale<Sample>();
    constexpr int stride = Mono ? 1 : 2;
    // Positions are never negative, so the conversion truncates (std::trunc is a library call on
    // processors without SSE4.1).
    const double at = s.position(j) - s.origin;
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

#if QUILLON_VECTOR_MIX
namespace stdx = std::experimental;
using Floats = stdx::native_simd<float>;
using Ints = stdx::rebind_simd_t<std::int32_t, Floats>;
constexpr int lanes = static_cast<int>(Floats::size());

// Four lanes in the compiler's own vector types, for the few operations the data-parallel types
// lack (conversions between doubles and 32-bit integers, shuffles); these compile for any
// processor GCC or Clang targets.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));
using Int2 = std::int32_t __attribute__((vector_size(8)));
using Float2 = float __attribute__((vector_size(8)));

// The frame indices and the fractions of four positions relative to the data's first frame
// (low and high hold two each), as mixOne computes them, when every frame index fits 32 bits.
QUILLON_ALWAYS_INLINE Float4 framesAt(Double2 low, Double2 high, std::int64_t (&index)[4]) noexcept
{
#if defined(__SSE2__) && defined(__x86_64__)
    // The same conversions in SSE2's own terms, which spares GCC's moves between the halves; the
    // indices, never negative, come out two to a 64-bit move.
    const __m128i baseLow = _mm_cvttpd_epi32(low), baseHigh = _mm_cvttpd_epi32(high);
    const auto pairLow = static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseLow));
    const auto pairHigh = static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseHigh));
    index[0] = static_cast<std::int64_t>(pairLow & 0xffffffffu);
    index[1] = static_cast<std::int64_t>(pairLow >> 32);
    index[2] = static_cast<std::int64_t>(pairHigh & 0xffffffffu);
    index[3] = static_cast<std::int64_t>(pairHigh >> 32);
    return _mm_movelh_ps(_mm_cvtpd_ps(low - _mm_cvtepi32_pd(baseLow)),
                         _mm_cvtpd_ps(high - _mm_cvtepi32_pd(baseHigh)));
#else
    const Int2 baseLow = __builtin_convertvector(low, Int2);
    const Int2 baseHigh = __builtin_convertvector(high, Int2);
    const Float2 fracLow =
        __builtin_convertvector(low - __builtin_convertvector(baseLow, Double2), Float2);
    const Float2 fracHigh =
        __builtin_convertvector(high - __builtin_convertvector(baseHigh, Double2), Float2);
    for (int lane = 0; lane < 2; ++lane)
    {
        index[lane] = baseLow[lane];
        index[lane + 2] = baseHigh[lane];
    }
    return __builtin_shufflevector(fracLow, fracHigh, 0, 1, 2, 3);
#endif
}

// Rows r0 ... r3 become columns: element k of row l moves to element l of row k.
QUILLON_ALWAYS_INLINE void transpose(Int4& r0, Int4& r1, Int4& r2, Int4& r3) noexcept
{
    const Int4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Int4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Int4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Int4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Stereo 16-bit frames whose indices fit 32 bits, four lanes: each lane's four frames are 16
// contiguous bytes, a 32-bit word a frame with left in the low half. Four loads and a transpose
// give each frame's words across the lanes, converted together (exact, as one at a time).
// V is Floats, given so that only the formats that read this way compile it.
template <typename V>
QUILLON_ALWAYS_INLINE void readTransposed(const std::int16_t* data, Double2 low, Double2 high,
                                          float scale, V& frac, V (&l)[4], V (&r)[4]) noexcept
{
    using Words = stdx::rebind_simd_t<std::int32_t, V>;
    std::int64_t index[4];
    frac = V(framesAt(low, high, index));
    Int4 w[4];
    for (int lane = 0; lane < 4; ++lane)
        std::memcpy(&w[lane], data + (index[lane] - 1) * 2, sizeof w[lane]);
    transpose(w[0], w[1], w[2], w[3]);
    for (int d = 0; d < 4; ++d)
    {
        const Words frame(w[d]);
        l[d] = stdx::static_simd_cast<V>((frame << 16) >> 16) * scale;
        r[d] = stdx::static_simd_cast<V>(frame >> 16) * scale;
    }
}

template <typename Sample, bool Mono>
constexpr bool transposedFrames = lanes == 4 && std::is_same_v<Sample, std::int16_t> && !Mono &&
                                  std::endian::native == std::endian::little;

// The fractions of the samples from j and the four frames around each (frames -1 ... 2), a
// lane a sample, gathered lane by lane and converted as mixOne does; scaled too unless Unscaled.
template <typename Sample, bool Mono, bool Unscaled>
QUILLON_ALWAYS_INLINE void readLanes(const Sample* data, const SteadyStretch& s, int j,
                                     Floats& frac, Floats (&l)[4], Floats (&r)[4]) noexcept
{
    constexpr float scale = Unscaled ? 1.0f : sampleScale<Sample>();
    constexpr int stride = Mono ? 1 : 2;
    std::int64_t base[lanes]; // where each lane's frame starts in the data
    frac = Floats(
        [&](auto lane)
        {
            const double at = s.position(j + static_cast<int>(lane)) - s.origin;
            const std::int64_t frame = static_cast<std::int64_t>(at);
            base[lane] = frame * stride;
            return static_cast<float>(at - static_cast<double>(frame));
        });
    for (int d = 0; d < 4; ++d)
    {
        const std::int64_t at = (d - 1) * stride;
        if constexpr (std::is_same_v<Sample, std::int16_t>)
        {
            // Gathered as integers and converted together: exact, as one at a time.
            const auto channel = [&](int c)
            {
                return stdx::static_simd_cast<Floats>(Ints(
                           [&](auto lane) { return std::int32_t{data[base[lane] + at + c]}; })) *
                       scale;
            };
            l[d] = channel(0);
            if constexpr (!Mono)
                r[d] = channel(1);
        }
        else
        {
            l[d] = Floats([&](auto lane) { return data[base[lane] + at]; });
            if constexpr (!Mono)
                r[d] = Floats([&](auto lane) { return data[base[lane] + at + 1]; });
        }
    }
}
#endif

#if QUILLON_VECTOR_MIX
template <typename Sample> constexpr bool integerFrames = std::is_same_v<Sample, std::int16_t>;
// 16-bit frames are small, so every term Low and Mid add to the frame is finite, and zero when
// the fraction is: at a whole frame they give the frame itself unchanged.
template <typename Sample, int Quality>
constexpr bool wholeExact = integerFrames<Sample>&& Quality <= 1;
// Low's product and sum of 16-bit frames, whole numbers, round the same before and after the
// scale (a power of two, the results far above the smallest normal float): it interpolates the
// integers and scales the result once. High takes the integers too, the scale in its
// coefficients.
template <typename Sample, int Quality>
constexpr bool unscaledFrames = integerFrames<Sample>&& Quality != 1;

// One channel of the lanes: frames y (unscaled if unscaledFrames) interpolated at frac.
template <typename Sample, int Quality>
QUILLON_ALWAYS_INLINE Floats interpolateLanes(const Floats& frac, const Floats (&y)[4]) noexcept
{
    constexpr float scale = sampleScale<Sample>();
    if constexpr (!unscaledFrames<Sample, Quality>)
    {
        Floats value = interpolate<Quality>(frac, y[0], y[1], y[2], y[3]);
        if constexpr (!wholeExact<Sample, Quality>)
            stdx::where(frac == 0.0f, value) = y[1]; // a lane on a frame takes the frame
        return value;
    }
    else if constexpr (Quality == 0)
    {
        return interpolate<Quality>(frac, y[0], y[1], y[2], y[3]) * scale;
    }
    else
    {
        Floats value =
            interpolate<Quality, Floats, SampleScale<Sample>>(frac, y[0], y[1], y[2], y[3]);
        // Rare between frames at other rates than 1: tested once for the lanes.
        if (const auto whole = frac == 0.0f; stdx::any_of(whole))
            stdx::where(whole, value) = y[1] * scale;
        return value;
    }
}

// Reads, interpolates, scales and mixes the samples of a stretch whose gains are settled, as
// many at a time as the processor's vectors hold, each lane doing what mixOne does; returns how
// many it took (a whole number of vectors).
// Plain: a held envelope of exactly 1 and unit gains, by which a product is the value itself, so
// the multiplications drop out.
template <typename Sample, bool Mono, int Quality, bool Transposed, bool Linear, bool Plain>
int mixLanes(const Sample* data, const SteadyStretch& s, int n, const MixTarget& m) noexcept
{
    constexpr auto aligned = stdx::element_aligned;
    constexpr bool unscaled = unscaledFrames<Sample, Quality>;
    // Linear: the positions relative to the data's first frame of the next four samples,
    // stepped on by four steps at a time, every sum exact.
    [[maybe_unused]] Double2 low{}, high{}, advance{};
    if constexpr (Transposed && Linear)
    {
        const double first = s.start - s.origin;
        low = Double2{first, first + s.step};
        high = Double2{first + 2.0 * s.step, first + 3.0 * s.step};
        advance = Double2{4.0 * s.step, 4.0 * s.step};
    }
    // Everything the loop reads lives in locals: the output stores could alias the stretch's
    // and the target's members, which would force a reload of each after every store.
    const Floats heldEnvelope(s.heldEnvelope), settledLeft(m.settledLeft),
        settledRight(m.settledRight);
    const bool envelopeHeld = Linear || s.envelopeHeld;
    const double* const positions = s.positions;
    const float* const envelopes = s.envelopes;
    const double origin = s.origin;
    const float* const gains = m.gain;
    const float* const pansLeft = m.panLeft;
    const float* const pansRight = m.panRight;
    float* const mixLeft = m.left;
    float* const mixRight = m.right;
    int j = 0;
    for (; j + lanes <= n; j += lanes)
    {
        Floats frac, l[4], r[4];
        if constexpr (Transposed)
        {
            if constexpr (!Linear)
            {
                std::memcpy(&low, positions + j, sizeof low);
                std::memcpy(&high, positions + j + 2, sizeof high);
                low -= origin;
                high -= origin;
            }
            readTransposed(data, low, high, unscaled ? 1.0f : sampleScale<Sample>(), frac, l, r);
            if constexpr (Linear)
            {
                low += advance;
                high += advance;
            }
        }
        else
        {
            readLanes<Sample, Mono, unscaled>(data, s, j, frac, l, r);
        }
        const Floats envelope = envelopeHeld ? heldEnvelope : Floats(envelopes + j, aligned);
        Floats left = interpolateLanes<Sample, Quality>(frac, l);
        if constexpr (!Plain)
            left *= envelope;
        Floats right = left;
        if constexpr (!Mono)
        {
            right = interpolateLanes<Sample, Quality>(frac, r);
            if constexpr (!Plain)
                right *= envelope;
        }
        left *= settledLeft;
        right *= settledRight;
        Floats outLeft(mixLeft + j, aligned), outRight(mixRight + j, aligned);
        if constexpr (Plain)
        {
            outLeft += left;
            outRight += right;
        }
        else
        {
            const Floats gain(gains + j, aligned);
            outLeft += left * gain * Floats(pansLeft + j, aligned);
            outRight += right * gain * Floats(pansRight + j, aligned);
        }
        outLeft.copy_to(mixLeft + j, aligned);
        outRight.copy_to(mixRight + j, aligned);
    }
    return j;
}

// mixLanes with the transposed read where the format and the stretch allow it.
template <typename Sample, bool Mono, int Quality, bool Linear, bool Plain>
int mixVectors(const Sample* data, const SteadyStretch& s, int n, const MixTarget& m) noexcept
{
    if constexpr (transposedFrames<Sample, Mono>)
        if (s.narrow)
            return mixLanes<Sample, Mono, Quality, true, Linear, Plain>(data, s, n, m);
    return mixLanes<Sample, Mono, Quality, false, Linear, Plain>(data, s, n, m);
}
#endif

// Reads, interpolates, scales and mixes the n samples of a stretch: with the gains settled
// several at a time, the rest, and stretches whose gains move, one at a time.
template <typename Sample, bool Mono, int Quality>
void mixStretch(const Sample* data, const SteadyStretch& s, int n, const MixTarget& m) noexcept
{
    int j = 0;
#if QUILLON_VECTOR_MIX
    if (m.settled)
    {
        if (s.linear && s.heldEnvelope == 1.0f && m.unitGains)
            j = mixVectors<Sample, Mono, Quality, true, true>(data, s, n, m);
        else if (s.linear)
            j = mixVectors<Sample, Mono, Quality, true, false>(data, s, n, m);
        else
            j = mixVectors<Sample, Mono, Quality, false, false>(data, s, n, m);
    }
#endif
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

    const QZoneRecord& r = z.record;
    if (zoneLoops(r) && position + rate >= static_cast<double>(r.loopEnd))
        position =
            static_cast<double>(r.loopStart) + (position + rate - static_cast<double>(r.loopEnd));
    else
        position += rate;
    if (position >= static_cast<double>(r.end))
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

    const double loopStart = static_cast<double>(r.loopStart),
                 loopEnd = static_cast<double>(r.loopEnd);
    const double end = static_cast<double>(r.end);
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
    SteadyStretch stretch;
    stretch.origin = static_cast<double>(regionStart);
    stretch.narrow = readable <= std::int64_t{INT32_MAX};
    // Past its attack and decay, an unreleased note's envelope stays where it is.
    const bool envelopeHolds = !isReleased && !attacking && decayCoefficient == 0.0f;
    stretch.envelopeHeld = envelopeHolds;
    stretch.heldEnvelope = env;
    // Where the stretch from sample i (k in the instrument's values) mixes to.
    const auto mixAt = [&](int k, int at)
    {
        MixTarget mix;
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
                               envelopeHolds && gainsSettled ? to - i : SteadyStretch::capacity)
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
                mixStretch<Sample, Mono, Quality>(data, stretch, run,
                                                  mixAt(stretchStart - first, stretchStart));
                stretch.linear = false;
                const double advance = static_cast<double>(run) * step;
                pos += advance;
                x = streaming ? x + advance : pos;
                i += run;
                continue;
            }
            run = std::min(run, SteadyStretch::capacity);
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
        for (; i < to && n < SteadyStretch::capacity; ++i)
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
        mixStretch<Sample, Mono, Quality>(data, stretch, n,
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
