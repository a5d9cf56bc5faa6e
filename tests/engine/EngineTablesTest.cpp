#include "QLFO.h"
#include "QRandom.h"
#include "QSemaphore.h"
#include "QTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
struct TableCase
{
    const char* what;
    float input;
    double expected; // from the formula, never read back from the table
    double tolerance;
};

const double halfCent = std::pow(2.0, 0.5 / 1200.0) - 1.0;
} // namespace

TEST(SemitonesToRatio, FollowsEqualTemperamentInsideAndOutsideTheTable)
{
    const TableCase cases[] = {
        {"unison", 0.0f, 1.0, halfCent},
        {"octave up", 12.0f, 2.0, 2.0 * halfCent},
        {"octave down", -12.0f, 0.5, 0.5 * halfCent},
        {"table edge", 24.0f, 4.0, 4.0 * halfCent},
        {"lower edge", -24.0f, 0.25, 0.25 * halfCent},
        {"fifth", 7.0f, std::pow(2.0, 7.0 / 12.0), 2.0 * halfCent},
        {"past the table", 36.0f, 8.0, 1e-5},
        {"below it", -36.0f, 0.125, 1e-6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(semitonesToRatio(c.input), c.expected, c.expected * c.tolerance + 1e-7);
    }
    // Whole cents inside the table: 1.9 cents plays as 1 cent, either way from unison.
    EXPECT_FLOAT_EQ(semitonesToRatio(0.019f), static_cast<float>(std::pow(2.0, 1.0 / 1200.0)));
    EXPECT_FLOAT_EQ(semitonesToRatio(-0.019f), static_cast<float>(std::pow(2.0, -1.0 / 1200.0)));
}

TEST(DecibelsToGain, FollowsTheDecibelDefinition)
{
    const TableCase cases[] = {
        {"unity", 0.0f, 1.0, 1e-6},
        {"-6 dB", -6.0f, std::pow(10.0, -6.0 / 20.0), 1e-6},
        {"-60 dB edge", -60.0f, 0.001, 1e-9},
        {"+6 dB outside", 6.0f, std::pow(10.0, 6.0 / 20.0), 1e-6},
        {"-80 dB outside", -80.0f, 0.0001, 1e-9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(decibelsToGain(c.input), c.expected, c.tolerance);
    }
}

TEST(EngineRandom, RepeatsTheClassicRuntimeSequence)
{
    // The first values of the Windows C runtime's rand() after srand(1).
    seedEngineRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(engineRandom(), value);
}

TEST(QSemaphore, DropsReleasesBeyondItsMaximum)
{
    QSemaphore s(0, 999);
    int accepted = 0;
    for (int i = 0; i < 1200; ++i)
        accepted += s.release() ? 1 : 0;
    EXPECT_EQ(accepted, 999);
    EXPECT_EQ(s.count(), 999);
    s.acquire();
    EXPECT_EQ(s.count(), 998);
}

TEST(QSemaphore, WakesAWaiterForEveryReleaseFromAnotherThread)
{
    // The worker's pattern: one thread sleeps in acquire, another releases without a lock. Every
    // release that was counted is taken; none is lost between the check and the sleep.
    QSemaphore s(0, 999);
    constexpr int rounds = 20000;
    std::atomic<int> taken{0};
    std::thread consumer(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                s.acquire();
                taken.fetch_add(1, std::memory_order_relaxed);
            }
        });
    int released = 0;
    while (released < rounds)
        if (s.release())
            ++released;
    consumer.join();
    EXPECT_EQ(taken.load(), rounds);
    EXPECT_EQ(s.count(), 0);
}

TEST(QSemaphore, WakesASleeperEveryTimeInAPingPong)
{
    // Two threads hand a token back and forth, so nearly every acquire finds the count at zero and
    // goes to sleep just as the other thread releases: a wake-up lost in that window would stop
    // both for good (the test would then hang until ctest's timeout).
    QSemaphore ping(0, 1);
    QSemaphore pong(0, 1);
    constexpr int rounds = 2000;
    std::thread partner(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                ping.acquire();
                pong.release();
            }
        });
    for (int i = 0; i < rounds; ++i)
    {
        ping.release();
        pong.acquire();
    }
    partner.join();
    EXPECT_EQ(ping.count(), 0);
    EXPECT_EQ(pong.count(), 0);
}

TEST(QLFO, ThreeHertzTakesAThirdOfASecondAtCdRate)
{
    QLFO lfo;
    // 3 Hz at 44100 Hz: trunc(768 / 44100 * 2^24) in single precision.
    EXPECT_EQ(lfo.getIncrement(), 292174u);
    // The triangle starts at 0 and reaches its peak a quarter cycle later.
    EXPECT_FLOAT_EQ(lfo.nextValue(), 0.0f);
    int samples = 1;
    float peak = 0.0f;
    while (samples < 14700)
    {
        peak = std::max(peak, lfo.nextValue());
        ++samples;
    }
    EXPECT_NEAR(peak, 1.0f, 0.002f);
    // One cycle is 2^32 / increment = 14700.03 samples: after 14700 the phase is within one
    // step of wrapping.
    EXPECT_LT(4294967296.0 - lfo.getPhase(), 292174.0);
}

TEST(QLFO, ShapesHoldTheirWaveforms)
{
    QLFO lfo;
    struct ShapeCase
    {
        int shape;
        int index;
        float expected;
    };
    const ShapeCase cases[] = {
        {0, 64, 1.0f},   {0, 128, 0.0f}, {0, 192, -1.0f}, {0, 256, 0.0f},  {1, 64, 1.0f},
        {1, 192, -1.0f}, {2, 0, -1.0f},  {2, 255, 1.0f},  {2, 256, -1.0f}, {3, 127, 1.0f},
        {3, 128, -1.0f}, {3, 256, 1.0f}, {4, 0, -1.0f},   {4, 128, 1.0f},  {4, 256, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " entry " << c.index);
        lfo.setShape(c.shape);
        EXPECT_NEAR(lfo.getTable()[c.index], c.expected, 1e-6f);
    }
    // An unknown shape leaves the table as it was.
    lfo.setShape(3);
    lfo.setShape(9);
    EXPECT_FLOAT_EQ(lfo.getTable()[0], 1.0f);
}

TEST(QLFO, SampleRateOfZeroMeansCdRate)
{
    QLFO lfo;
    lfo.setSampleRate(0.0f);
    EXPECT_FLOAT_EQ(lfo.getSampleRate(), 44100.0f);
    lfo.setSampleRate(48000.0f);
    EXPECT_EQ(lfo.getIncrement(), 292174u) << "the speed follows at the next setRate";
}
