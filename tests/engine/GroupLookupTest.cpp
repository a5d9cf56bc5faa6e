// A group's lookup from key and velocity to the zones that cover them: the same zones, in zone
// order, as a scan over every zone, for every key and velocity, whatever the zones' ranges; and
// memory that depends on the number of zones alone.
#include "Fixtures.h"
#include "QGroup.h"
#include "QInstrument.h"
#include "QZone.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct Range
{
    int lowKey, highKey, lowVelocity, highVelocity;
};

// The zones covering key and velocity, by reading every zone's record; a key or velocity outside
// MIDI's 0 ... 127 finds none.
std::vector<QZone*> scan(const QGroup& group, int key, int velocity)
{
    std::vector<QZone*> found;
    if (key < 0 || key > 127 || velocity < 0 || velocity > 127)
        return found;
    for (int i = 0; i < group.zoneCount(); ++i)
    {
        const QZoneRecord& r = group.zone(i)->record;
        if (r.lowKey <= key && key <= r.highKey && r.lowVelocity <= velocity &&
            velocity <= r.highVelocity)
            found.push_back(group.zone(i));
    }
    return found;
}

// n zones with ranges drawn from a seeded generator, some inverted, some past MIDI's bounds.
std::vector<Range> randomRanges(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-20, 150);
    std::vector<Range> ranges;
    for (int i = 0; i < n; ++i)
        ranges.push_back({value(random), value(random), value(random), value(random)});
    return ranges;
}

std::vector<Range> splits(int n)
{
    std::vector<Range> ranges;
    for (int i = 0; i < n; ++i) // one key each, velocity layers of 32, then a full-range pad
        ranges.push_back({i % 128, i % 128, 32 * (i % 4), 32 * (i % 4) + 31});
    ranges.push_back({0, 127, 0, 127});
    return ranges;
}

struct Layout
{
    const char* what;
    std::vector<Range> ranges;
};

class GroupLookup : public testing::Test
{
protected:
    TempDir dir;
    QInstrument instrument;
    std::string samplePath = dir.write("s.wav", rampWav(100));

    void add(QGroup& group, const Range& range)
    {
        auto zone = std::make_unique<QZone>(instrument, samplePath, nullptr, 0);
        zone->record.lowKey = range.lowKey;
        zone->record.highKey = range.highKey;
        zone->record.lowVelocity = range.lowVelocity;
        zone->record.highVelocity = range.highVelocity;
        ASSERT_TRUE(group.addZone(std::move(zone)));
    }

    static void expectSameAsScan(const QGroup& group)
    {
        for (int key = -2; key < QGroup::keys + 2; ++key)
            for (int velocity = -2; velocity < QGroup::velocities + 2; ++velocity)
            {
                const std::vector<QZone*> expected = scan(group, key, velocity);
                ASSERT_EQ(group.zonesAt(key, velocity), expected)
                    << "key " << key << " velocity " << velocity;
                const int count = static_cast<int>(expected.size());
                ASSERT_EQ(group.countZonesAt(key, velocity), count);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(group.zoneAt(key, velocity, i), expected[static_cast<size_t>(i)]);
                ASSERT_EQ(group.zoneAt(key, velocity, count), nullptr);
                ASSERT_EQ(group.zoneAt(key, velocity, -1), nullptr);
            }
    }
};
} // namespace

TEST_F(GroupLookup, FindsWhatAScanOfEveryZoneFinds)
{
    const Layout layouts[] = {
        {"one full-range zone", {{0, 127, 0, 127}}},
        {"inverted and out-of-MIDI ranges",
         {{70, 65, 0, 127},
          {-5, 500, -1, 300},
          {127, 127, 127, 127},
          {0, 0, 0, 0},
          {128, 200, 0, 127}}},
        {"64 zones, one word", randomRanges(64, 1)},
        {"65 zones, a second word", randomRanges(65, 2)},
        {"300 random zones", randomRanges(300, 3)},
        {"a split keyboard of 200 layers and a pad", splits(200)},
    };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.what);
        QGroup group("g");
        for (const auto& range : layout.ranges)
            add(group, range);
        expectSameAsScan(group);

        // A range changed after loading takes effect at the rebuild.
        group.zone(0)->record.lowKey = 10;
        group.zone(0)->record.highKey = 20;
        group.rebuildLookup();
        expectSameAsScan(group);
    }
}

TEST_F(GroupLookup, EmptyGroupFindsNothing)
{
    QGroup group("g");
    EXPECT_EQ(group.countZonesAt(60, 100), 0);
    EXPECT_EQ(group.zoneAt(60, 100, 0), nullptr);
    EXPECT_EQ(group.lookupBytes(), 0u);
}

TEST_F(GroupLookup, MemoryDependsOnTheNumberOfZonesAlone)
{
    // Full-range zones, one-key zones and zones past MIDI's bounds all cost the same: two bits
    // for each key and velocity, at most 4 KiB for each 64 zones begun.
    for (const Range range : {Range{0, 127, 0, 127}, Range{60, 60, 1, 1}, Range{-9, 999, -9, 999}})
    {
        QGroup group("g");
        for (const int zones : {1, 64, 65, 1000})
        {
            while (group.zoneCount() < zones)
                add(group, range);
            const std::size_t words = (static_cast<std::size_t>(zones) + 63) / 64;
            EXPECT_LE(group.lookupBytes(), 4096u * words) << zones << " zones";
        }
    }
}
