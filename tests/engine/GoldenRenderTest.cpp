// What the engine plays, pinned to the bit: a SHA-256 of the output of every case of a matrix of
// qualities, sample formats, channel counts, loop modes, memory and disk playback, each playing
// one performance with pitch bend, the LFO on pitch, gain changes, steals and releases, and a
// legato variant with glide. The voice loop may be rebuilt for speed; its sound may not change,
// and it is the same at every width of the vector pass the processor runs.
//
// A change of sound made on purpose rewrites the table (and the commit says why):
//   QUILLON_REGENERATE_GOLDEN=1 build/tests/engine_tests --gtest_filter='GoldenRenders.*'
#include "RenderMatrix.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int sampleFrames = 6000, loopStart = 1500, loopEnd = 4200;
constexpr int blockSize = 128, renderFrames = 9000;

qse::Instrument caseInstrument(SoundRig& rig, const RenderCase& c)
{
    qse::Instrument spec = caseSettings(c);
    spec.settings.voiceCount = 3; // the fourth note steals
    spec.settings.glideTime = 40.0f;
    spec.settings.lfoTarget = lfoTargetPitch;
    spec.settings.lfoDepthSource = depthNone;
    spec.settings.lfoRate = 5.5f;
    spec.settings.lfoDepth = 0.3f;

    qse::Zone zone = noiseZone(rig, c, sampleFrames, 7, loopStart, loopEnd);
    zone.record.attack = 3.0f;
    zone.record.release = 60.0f;
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}

// Notes at several pitches (every rate interpolated), a steal, pitch bend, volume changes that
// the gain smoothing follows, and releases, at samples that fall inside blocks.
const TimedEvent performance[] = {
    {0, 0x90, 60, 100},    {301, 0x90, 67, 90},   {555, 0xE0, 0, 80},    {777, 0xB0, 7, 70},
    {1003, 0x90, 72, 110}, {1250, 0x90, 55, 64},  {1600, 0xE0, 100, 30}, {2100, 0x80, 67, 0},
    {2333, 0xB0, 7, 127},  {2500, 0x90, 64, 127}, {3100, 0x80, 60, 0},   {3700, 0xE0, 0, 64},
    {4400, 0x80, 72, 0},   {5000, 0x80, 55, 0},   {5200, 0x80, 64, 0},
};

std::vector<float> render(const RenderCase& c, bool wide)
{
    SoundRig rig;
    EXPECT_TRUE(rig.load(caseInstrument(rig, c)));
    rig.instrument.setWideMix(wide);
    return playPerformance(rig, performance, blockSize, renderFrames);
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
    for (const auto& c : renderMatrix(true))
    {
        SCOPED_TRACE(c.name());
        const auto known = table.find(c.name());
        for (const bool wide : mixWidths())
        {
            SCOPED_TRACE(wide ? "wide mix" : "baseline mix");
            const auto samples = render(c, wide);
            const std::string hash = sha256Hex(samples.data(), samples.size() * sizeof(float));
            if (regenerate)
            {
                if (!wide)
                    written << c.name() << ' ' << hash << '\n';
                continue;
            }
            ASSERT_NE(known, table.end()) << "not in the table: regenerate it (see the file's top)";
            EXPECT_EQ(hash, known->second);
        }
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
