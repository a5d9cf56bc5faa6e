// The steady path against the full per-sample path, bit for bit. The steady path renders a
// voice's stretches several samples at a time, and while a note holds its pitch and level it
// skips the edge checks and steps the read positions in vectors; the full path renders one
// sample at a time. Held notes at static pitch are where the steady path takes those shortcuts,
// so every case here holds notes at several pitches (the root key reads whole frames), bends the
// pitch and lets it settle (positions that are no longer whole multiples of the step's last bit),
// and releases them, over qualities, sample formats, channel counts, loop modes and streaming.
#include "RenderMatrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr int sampleFrames = 30000, loopStart = 7000, loopEnd = 21000;
constexpr int blockSize = 512, renderFrames = 40000;

// Held notes at the root and at three other pitches, one a quarter-tone group apart; a bend down
// that the smoothing follows and that returns to the centre (the rates pass below powers of two,
// so the positions end up finer than the steps); a pan away from the centre (gains other than
// 1); releases at the end.
const TimedEvent performance[] = {
    {0, 0x90, 60, 100},   {0, 0x90, 67, 90},    {130, 0x90, 49, 110},  {700, 0x90, 74, 64},
    {9000, 0xE0, 0, 0},   {9600, 0xE0, 0, 64},  {15000, 0xB0, 10, 40}, {30000, 0x80, 60, 0},
    {30000, 0x80, 67, 0}, {33000, 0x80, 49, 0}, {33000, 0x80, 74, 0},
};

std::vector<float> render(const RenderCase& c, bool steady, bool wide = false)
{
    SoundRig rig;
    qse::Instrument spec = caseSettings(c);
    qse::Zone zone = noiseZone(rig, c, sampleFrames, 11, loopStart, loopEnd);
    zone.record.attack = 2.0f;
    zone.record.release = 30.0f;
    qse::Group detuned = groupOf("Detuned", {zone});
    detuned.record.tune = 0.5f;
    detuned.record.lowKey = detuned.record.highKey = 74;
    qse::Group plain = groupOf("Plain", {zone});
    plain.record.highKey = 73;
    spec.groups = {plain, detuned};
    EXPECT_TRUE(rig.load(spec));
    rig.instrument.setSteadyPath(steady);
    rig.instrument.setWideMix(wide);
    return playPerformance(rig, performance, blockSize, renderFrames);
}

// Equal to the bit; otherwise names the first sample that is not.
testing::AssertionResult sameBits(const std::vector<float>& actual,
                                  const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " samples, not " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::bit_cast<std::uint32_t>(actual[i]) != std::bit_cast<std::uint32_t>(expected[i]))
            return testing::AssertionFailure() << "sample " << i << " (frame " << i / 2 << ") is "
                                               << actual[i] << ", not " << expected[i];
    return testing::AssertionSuccess();
}
} // namespace

TEST(SteadyPath, HeldNotesRenderAsSampleBySample)
{
    for (const auto& c : renderMatrix(false))
    {
        SCOPED_TRACE(c.name());
        const auto expected = render(c, false);
        double energy = 0.0;
        for (const float v : expected)
            energy += static_cast<double>(v) * v;
        ASSERT_GT(energy, 1.0) << "the performance is heard";
        for (const bool wide : mixWidths())
        {
            SCOPED_TRACE(wide ? QMix::widestKernels().name : QMix::baselineKernels().name);
            EXPECT_TRUE(sameBits(render(c, true, wide), expected));
        }
    }
}

// The instrument takes the widest vector pass the processor runs (the test would pass with the
// baseline alone, and the speed would be lost without a sound).
TEST(SteadyPath, TakesTheWidestVectorPassTheProcessorRuns)
{
    SoundRig rig;
    EXPECT_EQ(&rig.instrument.mixKernels(), &QMix::widestKernels());
#if defined(__GNUC__) && !defined(QUILLON_SCALAR_MIX)
    // Every processor that GCC and Clang build for has the four-lane pass, on x86-64 in SSE2 and
    // elsewhere (ARM64) in its portable branches: none falls back to one sample at a time.
    EXPECT_EQ(QMix::baselineKernels().lanes, 4) << QMix::baselineKernels().name;
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUILLON_SCALAR_MIX)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor does not run AVX2";
    EXPECT_EQ(QMix::widestKernels().lanes, 8) << QMix::widestKernels().name;
#endif
}
