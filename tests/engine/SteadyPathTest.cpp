// The steady path against the full per-sample path, bit for bit. The steady path renders a
// voice's stretches several samples at a time, and while a note holds its pitch and level it
// skips the edge checks and steps the read positions in vectors; the full path renders one
// sample at a time. Held notes at static pitch are where the steady path takes those shortcuts,
// so every case here holds notes at several pitches (the root key reads whole frames), bends the
// pitch and lets it settle (positions that are no longer whole multiples of the step's last bit),
// and releases them, over qualities, sample formats, channel counts, loop modes and streaming.
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct SteadyCase
{
    std::int32_t quality, loopMode;
    int channels;
    bool sixteenBit, streaming;

    std::string name() const
    {
        static const char* const qualities[] = {"low", "mid", "high"};
        static const char* const loops[] = {"unlooped", "one-shot", "looped"};
        std::ostringstream text;
        text << qualities[quality] << '-' << loops[loopMode] << '-'
             << (channels == 1 ? "mono" : "stereo") << '-' << (sixteenBit ? "int16" : "float")
             << '-' << (streaming ? "disk" : "memory");
        return text.str();
    }
};

std::vector<SteadyCase> allCases()
{
    std::vector<SteadyCase> cases;
    for (const std::int32_t quality : {qualityLow, qualityMid, qualityHigh})
        for (const std::int32_t loop : {loopNone, loopOneShot, loopForward})
            for (const int channels : {1, 2})
                for (const bool sixteenBit : {true, false})
                    for (const bool streaming : {false, true})
                        cases.push_back({quality, loop, channels, sixteenBit, streaming});
    return cases;
}

constexpr int sampleFrames = 30000, loopStart = 7000, loopEnd = 21000;
constexpr int blockSize = 512, renderFrames = 40000;

struct Event
{
    int sample, status, data1, data2;
};

// Held notes at the root and at three other pitches, one a quarter-tone group apart; a bend down
// that the smoothing follows and that returns to the centre (the rates pass below powers of two,
// so the positions end up finer than the steps); a pan away from the centre (gains other than
// 1); releases at the end.
const Event performance[] = {
    {0, 0x90, 60, 100},   {0, 0x90, 67, 90},    {130, 0x90, 49, 110},  {700, 0x90, 74, 64},
    {9000, 0xE0, 0, 0},   {9600, 0xE0, 0, 64},  {15000, 0xB0, 10, 40}, {30000, 0x80, 60, 0},
    {30000, 0x80, 67, 0}, {33000, 0x80, 49, 0}, {33000, 0x80, 74, 0},
};

std::vector<float> render(const SteadyCase& c, bool steady)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.settings.quality = c.quality;
    spec.settings.sixteenBit = c.sixteenBit ? 1 : 0;
    spec.settings.diskStreaming = c.streaming ? 1 : 0;
    qse::Zone zone = fullZone(rig.sample(
        "noise.wav", wav16(noiseValues(sampleFrames * c.channels, 20000, 11), c.channels)));
    zone.record.loopMode = c.loopMode;
    zone.record.attack = 2.0f;
    zone.record.release = 30.0f;
    if (c.loopMode == loopForward)
    {
        zone.record.loopStart = loopStart;
        zone.record.loopEnd = loopEnd;
    }
    else
    {
        zone.record.end = sampleFrames - 4; // interpolation reads ahead inside the sample
    }
    qse::Group detuned = groupOf("Detuned", {zone});
    detuned.record.tune = 0.5f;
    detuned.record.lowKey = detuned.record.highKey = 74;
    qse::Group plain = groupOf("Plain", {zone});
    plain.record.highKey = 73;
    spec.groups = {plain, detuned};
    EXPECT_TRUE(rig.load(spec));
    rig.instrument.setOfflineStreaming(true);
    rig.instrument.setSteadyPath(steady);
    std::vector<float> interleaved;
    std::size_t next = 0;
    for (int start = 0; start < renderFrames; start += blockSize)
    {
        for (; next < std::size(performance) && performance[next].sample < start + blockSize;
             ++next)
        {
            const auto& e = performance[next];
            rig.instrument.postMidiEvent(e.status, 0, e.data1, e.data2, e.sample - start);
        }
        const Audio block = rig.render(blockSize);
        for (std::size_t i = 0; i < block.size(); ++i)
            for (std::size_t ch = 0; ch < block.channels.size(); ++ch)
                interleaved.push_back(block[ch][i]);
    }
    return interleaved;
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
    for (const auto& c : allCases())
    {
        SCOPED_TRACE(c.name());
        const auto expected = render(c, false);
        double energy = 0.0;
        for (const float v : expected)
            energy += static_cast<double>(v) * v;
        ASSERT_GT(energy, 1.0) << "the performance is heard";
        EXPECT_TRUE(sameBits(render(c, true), expected));
    }
}
