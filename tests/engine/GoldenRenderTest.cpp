// What the engine plays, pinned to the bit: a SHA-256 of the output of every case of a matrix of
// qualities, sample formats, channel counts, loop modes, memory and disk playback, each playing
// one performance with pitch bend, the LFO on pitch, gain changes, steals and releases, and a
// legato variant with glide. The voice loop may be rebuilt for speed; its sound may not change.
//
// A change of sound made on purpose rewrites the table (and the commit says why):
//   QUILLON_REGENERATE_GOLDEN=1 build/tests/engine_tests --gtest_filter='GoldenRenders.*'
#include "Sha256.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct GoldenCase
{
    std::int32_t quality, loopMode;
    int channels;
    bool sixteenBit, streaming, legato;

    std::string name() const
    {
        static const char* const qualities[] = {"low", "mid", "high"};
        static const char* const loops[] = {"unlooped", "one-shot", "looped"};
        std::ostringstream text;
        text << qualities[quality] << '-' << loops[loopMode] << '-'
             << (channels == 1 ? "mono" : "stereo") << '-' << (sixteenBit ? "int16" : "float")
             << '-' << (streaming ? "disk" : "memory") << '-' << (legato ? "legato" : "poly");
        return text.str();
    }
};

std::vector<GoldenCase> allCases()
{
    std::vector<GoldenCase> cases;
    for (const std::int32_t quality : {qualityLow, qualityMid, qualityHigh})
        for (const std::int32_t loop : {loopNone, loopOneShot, loopForward})
            for (const int channels : {1, 2})
                for (const bool sixteenBit : {true, false})
                    for (const bool streaming : {false, true})
                        for (const bool legato : {false, true})
                            cases.push_back(
                                {quality, loop, channels, sixteenBit, streaming, legato});
    return cases;
}

constexpr int sampleFrames = 6000, loopStart = 1500, loopEnd = 4200;
constexpr int blockSize = 128, renderFrames = 9000;

qse::Instrument caseInstrument(SoundRig& rig, const GoldenCase& c)
{
    qse::Instrument spec = soundInstrument();
    spec.settings.quality = c.quality;
    spec.settings.sixteenBit = c.sixteenBit ? 1 : 0;
    spec.settings.diskStreaming = c.streaming ? 1 : 0;
    spec.settings.voiceCount = 3; // the fourth note steals
    spec.settings.playMode = c.legato ? playLegato : playPoly;
    spec.settings.glideTime = 40.0f;
    spec.settings.lfoTarget = lfoTargetPitch;
    spec.settings.lfoDepthSource = depthNone;
    spec.settings.lfoRate = 5.5f;
    spec.settings.lfoDepth = 0.3f;

    qse::Zone zone = fullZone(rig.sample(
        "noise.wav", wav16(noiseValues(sampleFrames * c.channels, 20000, 7), c.channels)));
    zone.record.loopMode = c.loopMode;
    zone.record.attack = 3.0f;
    zone.record.release = 60.0f;
    if (c.loopMode == loopForward)
    {
        zone.record.loopStart = loopStart;
        zone.record.loopEnd = loopEnd;
    }
    else
    {
        zone.record.end = sampleFrames - 4; // interpolation reads ahead inside the sample
    }
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}

struct TimedEvent
{
    int sample, status, data1, data2;
};

// Notes at several pitches (every rate interpolated), a steal, pitch bend, volume changes that
// the gain smoothing follows, and releases, at samples that fall inside blocks.
const TimedEvent performance[] = {
    {0, 0x90, 60, 100},    {301, 0x90, 67, 90},   {555, 0xE0, 0, 80},    {777, 0xB0, 7, 70},
    {1003, 0x90, 72, 110}, {1250, 0x90, 55, 64},  {1600, 0xE0, 100, 30}, {2100, 0x80, 67, 0},
    {2333, 0xB0, 7, 127},  {2500, 0x90, 64, 127}, {3100, 0x80, 60, 0},   {3700, 0xE0, 0, 64},
    {4400, 0x80, 72, 0},   {5000, 0x80, 55, 0},   {5200, 0x80, 64, 0},
};

std::vector<float> render(const GoldenCase& c)
{
    SoundRig rig;
    EXPECT_TRUE(rig.load(caseInstrument(rig, c)));
    rig.instrument.setOfflineStreaming(true);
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

std::map<std::string, std::string> readTable()
{
    std::map<std::string, std::string> table;
    std::ifstream in(QUILLON_GOLDEN_TABLE);
    std::string name, hash;
    while (in >> name >> hash)
        table[name] = hash;
    return table;
}
} // namespace

TEST(GoldenRenders, EveryCasePlaysAsItDidWhenTheTableWasMade)
{
    const bool regenerate = std::getenv("QUILLON_REGENERATE_GOLDEN") != nullptr;
    const auto table = readTable();
    std::ostringstream written;
    for (const auto& c : allCases())
    {
        SCOPED_TRACE(c.name());
        const auto samples = render(c);
        const std::string hash = sha256Hex(samples.data(), samples.size() * sizeof(float));
        written << c.name() << ' ' << hash << '\n';
        if (regenerate)
            continue;
        const auto known = table.find(c.name());
        ASSERT_NE(known, table.end()) << "not in the table: regenerate it (see the file's top)";
        EXPECT_EQ(hash, known->second);
    }
    if (regenerate)
    {
        std::ofstream out(QUILLON_GOLDEN_TABLE, std::ios::trunc);
        out << written.str();
        ASSERT_TRUE(out.good()) << "cannot write " << QUILLON_GOLDEN_TABLE;
    }
}

// The table is only worth its name if SHA-256 is SHA-256 (FIPS 180-4's own examples).
TEST(GoldenRenders, HashesAsTheStandardSays)
{
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(twoBlocks.data(), twoBlocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}
