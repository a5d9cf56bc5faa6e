// The vector pass of the steady path, written once for any vector width. A source that compiles
// it defines QUILLON_MIX_NAMESPACE (a namespace of its own: the sources that include this are
// built for different instruction sets, so no function here may be shared between them) and
// QUILLON_MIX_LANES (4, or 8 where AVX2 is on), and includes it once.
//
// Each lane computes what the one-sample-at-a-time mix (QVoice.cpp's mixOne) computes: the same
// IEEE operations in the same order on the same single-precision values, so the output is the
// same bit for bit at every width. GCC's and Clang's vector types carry it (no fused
// multiply-add: the engine builds with -ffp-contract=off).
#if !defined(QUILLON_MIX_NAMESPACE) || !defined(QUILLON_MIX_LANES)
#error "QMixLanes.h needs QUILLON_MIX_NAMESPACE and QUILLON_MIX_LANES"
#endif
#if QUILLON_MIX_LANES == 8 && !defined(__AVX2__)
#error "eight lanes are built for AVX2 only"
#endif

#include "QInterpolation.h"
#include "QMix.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define QUILLON_MIX_X86 1
#else
#define QUILLON_MIX_X86 0
#endif
#define QUILLON_MIX_ALWAYS_INLINE [[gnu::always_inline]] inline

namespace QUILLON_MIX_NAMESPACE
{
using QMix::positionAt;
using QMix::Stretch;
using QMix::Target;

constexpr int lanes = QUILLON_MIX_LANES;
static_assert(lanes == 4 || lanes == 8);
using Floats = float __attribute__((vector_size(4 * lanes)));
using Ints = std::int32_t __attribute__((vector_size(4 * lanes)));
// Half the lanes' positions, and their frame indices and fractions.
using HalfDoubles = double __attribute__((vector_size(4 * lanes)));
using HalfInts = std::int32_t __attribute__((vector_size(2 * lanes)));
using HalfFloats = float __attribute__((vector_size(2 * lanes)));

QUILLON_MIX_ALWAYS_INLINE Floats load(const float* p) noexcept
{
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QUILLON_MIX_ALWAYS_INLINE void store(float* p, Floats v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

QUILLON_MIX_ALWAYS_INLINE Floats splat(float x) noexcept
{
    return Floats{} + x;
}

// The lanes of mask (all ones or all zeros, as comparisons give) take a, the others b, every bit.
QUILLON_MIX_ALWAYS_INLINE Floats select(Ints mask, Floats a, Floats b) noexcept
{
    return reinterpret_cast<Floats>((mask & reinterpret_cast<Ints>(a)) |
                                    (~mask & reinterpret_cast<Ints>(b)));
}

QUILLON_MIX_ALWAYS_INLINE bool anyOf(Ints mask) noexcept
{
#if QUILLON_MIX_X86 && QUILLON_MIX_LANES == 8
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
#elif QUILLON_MIX_X86
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#else
    bool any = false;
    for (int lane = 0; lane < lanes; ++lane)
        any = any || mask[lane] != 0;
    return any;
#endif
}

// The frame indices and the fractions of the positions relative to the data's first frame (low
// and high hold half the lanes each), as mixOne computes them, when every frame index fits 32
// bits.
QUILLON_MIX_ALWAYS_INLINE Floats framesAt(HalfDoubles low, HalfDoubles high,
                                          std::int64_t (&index)[lanes]) noexcept
{
#if QUILLON_MIX_X86
    // The same conversions in the processor's own terms, which spares the compiler's moves
    // between the halves; the indices, never negative, come out two to a 64-bit move.
#if QUILLON_MIX_LANES == 8
    const __m128i baseLow = _mm256_cvttpd_epi32(low), baseHigh = _mm256_cvttpd_epi32(high);
    const std::uint64_t pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseLow)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(baseLow, 1)),
                                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseHigh)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(baseHigh, 1))};
    const Floats frac = _mm256_set_m128(_mm256_cvtpd_ps(high - _mm256_cvtepi32_pd(baseHigh)),
                                        _mm256_cvtpd_ps(low - _mm256_cvtepi32_pd(baseLow)));
#else
    const __m128i baseLow = _mm_cvttpd_epi32(low), baseHigh = _mm_cvttpd_epi32(high);
    const std::uint64_t pairs[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseLow)),
                                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(baseHigh))};
    const Floats frac = _mm_movelh_ps(_mm_cvtpd_ps(low - _mm_cvtepi32_pd(baseLow)),
                                      _mm_cvtpd_ps(high - _mm_cvtepi32_pd(baseHigh)));
#endif
    for (int pair = 0; pair < lanes / 2; ++pair)
    {
        index[2 * pair] = static_cast<std::int64_t>(pairs[pair] & 0xffffffffu);
        index[2 * pair + 1] = static_cast<std::int64_t>(pairs[pair] >> 32);
    }
    return frac;
#else
    const HalfInts baseLow = __builtin_convertvector(low, HalfInts);
    const HalfInts baseHigh = __builtin_convertvector(high, HalfInts);
    const HalfFloats fracLow =
        __builtin_convertvector(low - __builtin_convertvector(baseLow, HalfDoubles), HalfFloats);
    const HalfFloats fracHigh =
        __builtin_convertvector(high - __builtin_convertvector(baseHigh, HalfDoubles), HalfFloats);
    Floats frac;
    for (int lane = 0; lane < lanes / 2; ++lane)
    {
        index[lane] = baseLow[lane];
        index[lane + lanes / 2] = baseHigh[lane];
        frac[lane] = fracLow[lane];
        frac[lane + lanes / 2] = fracHigh[lane];
    }
    return frac;
#endif
}

// Rows r0 ... r3 become columns within each group of four: element k of row l moves to element
// l of row k (with eight lanes, in each half apart).
QUILLON_MIX_ALWAYS_INLINE void transpose(Ints& r0, Ints& r1, Ints& r2, Ints& r3) noexcept
{
#if QUILLON_MIX_LANES == 8
    const Ints t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const Ints t1 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const Ints t2 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const Ints t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
#else
    const Ints t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Ints t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Ints t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Ints t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
#endif
}

// Stereo 16-bit frames whose indices fit 32 bits: each lane's four frames are 16 contiguous
// bytes, a 32-bit word a frame with left in the low half. A load a lane (with eight lanes, lanes
// l and l + 4 share a row) and a transpose give each frame's words across the lanes, converted
// together (exact, as one at a time).
QUILLON_MIX_ALWAYS_INLINE void readTransposed(const std::int16_t* data, HalfDoubles low,
                                              HalfDoubles high, float scale, Floats& frac,
                                              Floats (&l)[4], Floats (&r)[4]) noexcept
{
    std::int64_t index[lanes];
    frac = framesAt(low, high, index);
    const auto frames = [&](int lane) { return data + (index[lane] - 1) * 2; };
    Ints w[4];
    for (int row = 0; row < 4; ++row)
    {
#if QUILLON_MIX_LANES == 8
        // Both halves straight into the register: halves stored apart and read back whole would
        // stall the read on every row.
        const auto half = [&](int lane)
        { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames(lane))); };
        w[row] = reinterpret_cast<Ints>(
            _mm256_inserti128_si256(_mm256_castsi128_si256(half(row)), half(row + 4), 1));
#else
        std::memcpy(&w[row], frames(row), sizeof w[row]);
#endif
    }
    transpose(w[0], w[1], w[2], w[3]);
    for (int d = 0; d < 4; ++d)
    {
        l[d] = __builtin_convertvector((w[d] << 16) >> 16, Floats) * scale;
        r[d] = __builtin_convertvector(w[d] >> 16, Floats) * scale;
    }
}

template <typename Sample, bool Mono>
constexpr bool transposedFrames =
    std::is_same_v<Sample, std::int16_t> && !Mono && std::endian::native == std::endian::little;

// The fractions of the samples from j and the four frames around each (frames -1 ... 2), a
// lane a sample, gathered lane by lane and converted as mixOne does; scaled too unless Unscaled.
template <typename Sample, bool Mono, bool Unscaled>
QUILLON_MIX_ALWAYS_INLINE void readLanes(const Sample* data, const Stretch& s, int j, Floats& frac,
                                         Floats (&l)[4], Floats (&r)[4]) noexcept
{
    constexpr float scale = Unscaled ? 1.0f : QMix::sampleScale<Sample>;
    constexpr int stride = Mono ? 1 : 2;
    std::int64_t base[lanes]; // where each lane's frame starts in the data
    float fractions[lanes];
    for (int lane = 0; lane < lanes; ++lane)
    {
        const double at = positionAt(s, j + lane) - s.origin;
        const std::int64_t frame = static_cast<std::int64_t>(at);
        base[lane] = frame * stride;
        fractions[lane] = static_cast<float>(at - static_cast<double>(frame));
    }
    frac = load(fractions);
    for (int d = 0; d < 4; ++d)
    {
        const std::int64_t at = (d - 1) * stride;
        for (int c = 0; c < (Mono ? 1 : 2); ++c)
        {
            Floats& channel = c == 0 ? l[d] : r[d];
            if constexpr (std::is_same_v<Sample, std::int16_t>)
            {
                // Gathered as integers and converted together: exact, as one at a time.
                Ints frames;
                std::int32_t values[lanes];
                for (int lane = 0; lane < lanes; ++lane)
                    values[lane] = data[base[lane] + at + c];
                std::memcpy(&frames, values, sizeof frames);
                channel = __builtin_convertvector(frames, Floats) * scale;
            }
            else
            {
                float values[lanes];
                for (int lane = 0; lane < lanes; ++lane)
                    values[lane] = data[base[lane] + at + c];
                channel = load(values);
            }
        }
    }
}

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
QUILLON_MIX_ALWAYS_INLINE Floats interpolateLanes(Floats frac, const Floats (&y)[4]) noexcept
{
    constexpr float scale = QMix::sampleScale<Sample>;
    if constexpr (!unscaledFrames<Sample, Quality>)
    {
        const Floats value = interpolate<Quality>(frac, y[0], y[1], y[2], y[3]);
        if constexpr (wholeExact<Sample, Quality>)
            return value;
        else
            return select(frac == 0.0f, y[1], value); // a lane on a frame takes the frame
    }
    else if constexpr (Quality == 0)
    {
        return interpolate<Quality>(frac, y[0], y[1], y[2], y[3]) * scale;
    }
    else
    {
        Floats value =
            interpolate<Quality, Floats, QMix::SampleScale<Sample>>(frac, y[0], y[1], y[2], y[3]);
        // Rare between frames at other rates than 1: tested once for the lanes.
        if (const Ints whole = frac == 0.0f; anyOf(whole))
            value = select(whole, y[1] * scale, value);
        return value;
    }
}

// Reads, interpolates, scales and mixes the samples of a stretch whose gains are settled, a
// vector at a time, each lane doing what mixOne does; returns how many it took (a whole number
// of vectors).
// Plain: a held envelope of exactly 1 and unit gains, by which a product is the value itself, so
// the multiplications drop out.
template <typename Sample, bool Mono, int Quality, bool Transposed, bool Linear, bool Plain>
int mixLanes(const Sample* data, const Stretch& s, int n, const Target& m) noexcept
{
    constexpr bool unscaled = unscaledFrames<Sample, Quality>;
    // Linear: the positions relative to the data's first frame of the next samples, stepped on
    // by a vector's worth of steps at a time, every sum exact.
    [[maybe_unused]] HalfDoubles low{}, high{}, advance{};
    if constexpr (Transposed && Linear)
    {
        const double first = s.start - s.origin;
        for (int lane = 0; lane < lanes / 2; ++lane)
        {
            low[lane] = first + static_cast<double>(lane) * s.step;
            high[lane] = first + static_cast<double>(lane + lanes / 2) * s.step;
        }
        advance = HalfDoubles{} + static_cast<double>(lanes) * s.step;
    }
    // Everything the loop reads lives in locals: the output stores could alias the stretch's
    // and the target's members, which would force a reload of each after every store.
    const Floats heldEnvelope = splat(s.heldEnvelope), settledLeft = splat(m.settledLeft),
                 settledRight = splat(m.settledRight);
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
                std::memcpy(&high, positions + j + lanes / 2, sizeof high);
                low -= origin;
                high -= origin;
            }
            readTransposed(data, low, high, unscaled ? 1.0f : QMix::sampleScale<Sample>, frac, l,
                           r);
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
        const Floats envelope = envelopeHeld ? heldEnvelope : load(envelopes + j);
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
        Floats outLeft = load(mixLeft + j), outRight = load(mixRight + j);
        if constexpr (Plain)
        {
            outLeft += left;
            outRight += right;
        }
        else
        {
            const Floats gain = load(gains + j);
            outLeft += left * gain * load(pansLeft + j);
            outRight += right * gain * load(pansRight + j);
        }
        store(mixLeft + j, outLeft);
        store(mixRight + j, outRight);
    }
    return j;
}

// mixLanes with the transposed read where the format and the stretch allow it.
template <typename Sample, bool Mono, int Quality, QMix::Variant V>
int mixVectors(const void* frames, const Stretch& s, int n, const Target& m) noexcept
{
    constexpr bool linear = V != QMix::positionsListed, plain = V == QMix::linearPlain;
    const Sample* data = static_cast<const Sample*>(frames);
    if constexpr (transposedFrames<Sample, Mono>)
        if (s.narrow)
            return mixLanes<Sample, Mono, Quality, true, linear, plain>(data, s, n, m);
    return mixLanes<Sample, Mono, Quality, false, linear, plain>(data, s, n, m);
}

template <typename Sample, bool Mono, int Quality> constexpr void addKernels(QMix::Kernels& k)
{
    auto& forms = k.mix[std::is_same_v<Sample, float>][Mono][Quality];
    forms[QMix::positionsListed] = &mixVectors<Sample, Mono, Quality, QMix::positionsListed>;
    forms[QMix::linearHeld] = &mixVectors<Sample, Mono, Quality, QMix::linearHeld>;
    forms[QMix::linearPlain] = &mixVectors<Sample, Mono, Quality, QMix::linearPlain>;
}

template <typename Sample, bool Mono> constexpr void addQualities(QMix::Kernels& k)
{
    addKernels<Sample, Mono, 0>(k);
    addKernels<Sample, Mono, 1>(k);
    addKernels<Sample, Mono, 2>(k);
}

constexpr QMix::Kernels makeKernels(const char* name)
{
    QMix::Kernels k{name, lanes, {}};
    addQualities<std::int16_t, false>(k);
    addQualities<std::int16_t, true>(k);
    addQualities<float, false>(k);
    addQualities<float, true>(k);
    return k;
}
} // namespace QUILLON_MIX_NAMESPACE
