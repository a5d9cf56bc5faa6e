#pragma once
#include <cstdint>
#include <ratio>
#include <type_traits>

// The vector pass of a voice's steady path: what the voice's sequential pass leaves for it, where
// it mixes to, and the table of its compiled forms. The pass is compiled once for the baseline
// every processor of the target runs (QVoice.cpp) and, on x86-64, once more for AVX2
// (QMixAvx2.cpp), chosen at run time; both give the same output bit for bit.
namespace QMix
{
// What the scalar pass of a voice's steady path leaves for the vector pass, for each sample of a
// stretch: the position it reads at, the envelope and, while the gains move, the gains. A
// position less `origin` (the frame the data starts at: a stream region's first frame) is the
// frame index in the data and the fraction past it, both exact: the frame and the fraction of an
// origin-relative position are those of the position itself.
struct Stretch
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
};

namespace
{
// Where sample j of the stretch reads. Each source has its own copy: sources built for different
// instruction sets share no code.
inline double positionAt(const Stretch& s, int j) noexcept
{
    return s.linear ? s.start + static_cast<double>(j) * s.step : s.positions[j];
}
} // namespace

// Where a stretch mixes to: its first output sample and the instrument's values for it.
struct Target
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
template <typename Sample>
constexpr float sampleScale = static_cast<float>(SampleScale<Sample>::num) /
                              static_cast<float>(SampleScale<Sample>::den);

// Reads, interpolates, scales and mixes as many of a stretch's n samples as whole vectors hold,
// its gains settled; returns how many it took. data is the zone's or stream buffer's int16_t or
// float frames.
using Function = int (*)(const void* data, const Stretch& s, int n, const Target& m) noexcept;

// Which form of the pass a stretch takes.
enum Variant
{
    positionsListed, // positions and envelopes as the scalar pass listed them
    linearHeld,      // positions stepped on by the pass, the envelope held
    linearPlain,     // the same at a held envelope of exactly 1 and unit gains: no products
    variantCount
};

// Every compiled form of the pass for one instruction set, by sample format (0: 16-bit, 1:
// float), channels (0: stereo, 1: mono), quality and variant.
struct Kernels
{
    const char* name;
    int lanes;
    Function mix[2][2][3][variantCount];
};

// The pass for the processor's baseline instruction set (SSE2 on x86-64), always there.
const Kernels& baselineKernels() noexcept;
// The pass for AVX2 (QMixAvx2.cpp), where the build has it: null elsewhere. It needs a processor
// that runs AVX2.
const Kernels* avx2Kernels() noexcept;
// The widest pass this processor runs (the baseline where nothing wider is built or supported).
const Kernels& widestKernels() noexcept;
} // namespace QMix
