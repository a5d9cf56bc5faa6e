// An instrument's memory follows what it needs, not what a crafted file asks for. The peak of
// loading and playing a crafted file (the heap's and the sample data's) stays within the bound
// docs/engine.md states:
//
//   stream buffers (at most 256 MiB)
//   + the distinct sample data (each whole sample or head once, however many zones read it)
//   + 4 KiB a zone and a group (records, paths, and the key and velocity lookup: 2 KiB for
//     every 64 zones of a group, 4 KiB with the room it grows into)
//   + twice the file's size (texts, the background image, the layout)
//   + 16 MiB for the instrument itself (voices, event queues, reverb, tables)
#include "AllocationCounter.h"
#include "QGroup.h"
#include "QMemory.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::size_t kib = 1024, mib = 1024 * 1024;
constexpr std::size_t perEntry = 4 * kib, fixedCost = 16 * mib;

struct Crafted
{
    qse::Instrument spec;
    std::size_t dataBytes = 0; // distinct sample data the instrument needs
};

std::size_t bound(const Crafted& c, std::size_t fileBytes)
{
    std::size_t entries = c.spec.groups.size();
    for (const auto& g : c.spec.groups)
        entries += g.zones.size();
    QInstrumentSettings s = c.spec.settings;
    s.storedVoiceCount = s.voiceCount;
    QInstrument::clampPoolSettings(s);
    return static_cast<std::size_t>(QInstrument::streamBufferBytes(s)) + c.dataBytes +
           entries * perEntry + 2 * fileBytes + fixedCost;
}

// Loads, plays every zone a little, and returns the heap peak above what was held before.
std::size_t peakOfLoadAndPlay(const qse::Instrument& spec, std::size_t& fileBytes,
                              std::size_t headBudget)
{
    SoundRig rig;
    rig.instrument.getSampleCache().setHeadBudget(headBudget);
    fileBytes = qse::make(spec).size();
    allocationCounter::resetPeak();
    countedBlocks::resetPeak();
    const std::size_t before = allocationCounter::liveBytes() + countedBlocks::liveBytes();
    EXPECT_TRUE(rig.load(spec));
    rig.instrument.setOfflineStreaming(true);
    for (int key = 0; key < 128; key += 9)
        rig.noteOn(key, 100);
    rig.render(4096);
    // Sample data and stream buffers lie outside the heap (in bulk memory) in most builds: the
    // two peaks together are at least the peak of their sum.
    return allocationCounter::peakBytes() + countedBlocks::peakBytes() - before;
}

qse::EmbeddedSample stereoNoise(int frames)
{
    return qse::EmbeddedSample::fromInt16(
        [&]
        {
            std::vector<std::int16_t> values;
            for (const auto v : noiseValues(frames * 2, 9000, 3))
                values.push_back(static_cast<std::int16_t>(v));
            return values;
        }(),
        2);
}

qse::Instrument craftedSettings(bool streaming, std::int32_t voices, std::int32_t frames)
{
    qse::Instrument spec;
    spec.embedded = true;
    spec.settings.diskStreaming = streaming ? 1 : 0;
    spec.settings.voiceCount = voices;
    spec.settings.streamFrames = frames;
    spec.settings.sixteenBit = 1;
    return spec;
}

void expectWithinBound(const Crafted& c, const char* what,
                       std::size_t headBudget = QSampleCache::defaultHeadBudgetBytes)
{
    SCOPED_TRACE(what);
    std::size_t fileBytes = 0;
    const std::size_t peak = peakOfLoadAndPlay(c.spec, fileBytes, headBudget);
    const std::size_t limit = bound(c, fileBytes);
    std::printf("[ memory   ] %s: file %zu bytes, peak %.1f MiB, bound %.1f MiB\n", what, fileBytes,
                static_cast<double>(peak) / mib, static_cast<double>(limit) / mib);
    EXPECT_LE(peak, limit);
    EXPECT_GE(peak, c.dataBytes) << "the measure sees the sample data";
}
} // namespace

TEST(MemoryBound, ASettingsOnlyFileGetsTheStreamBufferBudgetAtMost)
{
    Crafted c;
    c.spec = craftedSettings(true, 4096, 1 << 20);
    c.spec.settings.sixteenBit = 0;
    expectWithinBound(c, "4096 voices of 2^20-frame float streams");
    QInstrumentSettings s = c.spec.settings;
    QInstrument::clampPoolSettings(s);
    EXPECT_LE(QInstrument::streamBufferBytes(s), std::int64_t{256} << 20);
}

TEST(MemoryBound, ZonesReadingOneSampleShareItsData)
{
    for (const bool streaming : {true, false})
        for (const std::int32_t frames : {1 << 20, 4096})
        {
            // 100 zones of one embedded block: one copy of the whole sample when it fits a
            // stream, one head when it does not.
            Crafted c;
            c.spec = craftedSettings(streaming, 32, frames);
            qse::Group group;
            constexpr int sampleFrames = 100000;
            for (int z = 0; z < 100; ++z)
            {
                qse::Zone zone;
                zone.samplePath = "one.wav";
                if (z == 0)
                    zone.sample = stereoNoise(sampleFrames);
                group.zones.push_back(zone);
            }
            c.spec.groups.push_back(group);
            const bool whole = !streaming || sampleFrames <= frames;
            c.dataBytes = static_cast<std::size_t>(whole ? sampleFrames : frames) * 2 * 2;
            expectWithinBound(c, streaming ? (frames == 4096 ? "100 zones, one head"
                                                             : "100 zones, one sample held whole")
                                           : "100 zones, one sample in memory");

            SoundRig rig;
            ASSERT_TRUE(rig.load(c.spec));
            const QGroup& g = *rig.instrument.group(0);
            for (int z = 1; z < g.zoneCount(); ++z)
                EXPECT_EQ(g.zone(z)->sampleData(), g.zone(0)->sampleData());
        }
}

TEST(MemoryBound, ShortLoopingSamplesHoldOnlyTheirFrames)
{
    // Each zone its own two-frame sample with a one-frame loop, in 2^20-frame streams: the
    // head of each used to unroll the loop over the whole stream length.
    Crafted c;
    c.spec = craftedSettings(true, 32, 1 << 20);
    qse::Group group;
    for (int z = 0; z < 100; ++z)
    {
        qse::Zone zone;
        zone.samplePath = "s" + std::to_string(z);
        zone.sample = stereoNoise(2);
        zone.record.loopMode = loopForward;
        zone.record.loopStart = 0;
        zone.record.loopEnd = 1;
        group.zones.push_back(zone);
    }
    c.spec.groups.push_back(group);
    c.dataBytes = 100 * 2 * 2 * 2;
    expectWithinBound(c, "100 looping two-frame samples");
}

TEST(MemoryBound, LoopedCopiesOfOneSampleHeldWholeStayWithinTheHeadsBudget)
{
    // A sample that fits the stream length is held whole; each distinct loop over it takes a
    // copy with the loop's wrap made as a stream plays it. The copies count as heads: past the
    // heads' budget further zones share the plain sample. (A budget of 16 MiB here.)
    constexpr std::size_t budget = 16 * mib;
    Crafted c;
    c.spec = craftedSettings(true, 4, 1 << 20);
    qse::Group group;
    constexpr int sampleFrames = 1 << 20;
    constexpr int zones = 200;
    for (int z = 0; z < zones; ++z)
    {
        qse::Zone zone;
        zone.samplePath = "one.wav";
        if (z == 0)
            zone.sample = stereoNoise(sampleFrames);
        zone.record.loopMode = loopForward;
        zone.record.loopStart = static_cast<std::uint64_t>(z);
        zone.record.loopEnd = sampleFrames - 1;
        group.zones.push_back(zone);
    }
    c.spec.groups.push_back(group);
    c.dataBytes = static_cast<std::size_t>(sampleFrames) * 2 * 2 + budget; // the plain one too
    expectWithinBound(c, "200 loops over one 2^20-frame sample held whole", budget);
}

TEST(MemoryBound, FullRangeZonesCostTheirLookupBitsAlone)
{
    Crafted c;
    c.spec = craftedSettings(false, 8, 4096);
    qse::Group group;
    for (int z = 0; z < 2000; ++z)
    {
        qse::Zone zone;
        zone.samplePath = "one.wav";
        if (z == 0)
            zone.sample = stereoNoise(16);
        group.zones.push_back(zone);
    }
    c.spec.groups.push_back(group);
    c.dataBytes = 16 * 2 * 2;
    expectWithinBound(c, "2000 full-range zones");

    SoundRig rig;
    ASSERT_TRUE(rig.load(c.spec));
    // One bit per zone for each key and velocity, whatever range the file gives the zones.
    constexpr std::size_t words = (2000 + 63) / 64;
    EXPECT_LE(rig.instrument.group(0)->lookupBytes(), words * 4 * kib);
    EXPECT_EQ(rig.instrument.group(0)->countZonesAt(0, 127), 2000);
}

TEST(MemoryBound, DistinctHeadsPastTheirBudgetStreamInShortStretches)
{
    // Zones that each start elsewhere in one long sample need a head each; past the heads'
    // budget the stream length of further zones falls, so their heads stay small. (A budget of
    // 64 MiB here, so that the test stays quick; instruments have 1 GiB.)
    constexpr std::size_t budget = 64 * mib;
    Crafted c;
    c.spec = craftedSettings(true, 4, 1 << 20);
    c.spec.settings.sixteenBit = 0;
    qse::Group group;
    constexpr int sampleFrames = (1 << 20) + 1000;
    constexpr int zones = 200;
    for (int z = 0; z < zones; ++z)
    {
        qse::Zone zone;
        zone.samplePath = "long.wav";
        if (z == 0)
        {
            std::vector<float> values(static_cast<std::size_t>(sampleFrames) * 2, 0.25f);
            zone.sample = qse::EmbeddedSample::fromFloat(values, 2);
        }
        zone.record.start = static_cast<std::uint64_t>(z);
        group.zones.push_back(zone);
    }
    c.spec.groups.push_back(group);
    // The whole budget in full heads, then short heads for the rest.
    const std::size_t fullHead = (std::size_t{1} << 20) * 2 * 4;
    const std::size_t fullHeads = budget / fullHead;
    c.dataBytes = fullHeads * fullHead + (zones - fullHeads) * QSampleCache::shortStreamFrames * 8;
    expectWithinBound(c, "200 heads of 2^20 float frames asked for", budget);

    SoundRig rig;
    rig.instrument.getSampleCache().setHeadBudget(budget);
    ASSERT_TRUE(rig.load(c.spec));
    const QGroup& g = *rig.instrument.group(0);
    EXPECT_EQ(g.zone(0)->getStreamFrames(), 1 << 20);
    EXPECT_EQ(g.zone(zones - 1)->getStreamFrames(), QSampleCache::shortStreamFrames);
}
