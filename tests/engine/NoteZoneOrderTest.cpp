// Zone orders: stack, round robin, random robin and total random.
#include "NoteRig.h"
#include "QGroup.h"
#include "QRandom.h"
#include "QTables.h"
#include "QVoice.h"
#include "QZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace
{
// One group of `zones` zones that all cover every key, played in the given order.
void loadZoneOrder(SoundRig& rig, std::int32_t order, int zones)
{
    qse::Instrument spec = soundInstrument();
    // 32 voices exceed the 20 keys any test plays, so no pick is stolen away before it is read.
    spec.settings.voiceCount = 32;
    qse::Group group = groupOf("G", {});
    group.record.zoneOrder = order;
    for (int z = 0; z < zones; ++z)
        group.zones.push_back(quarterZone(rig));
    spec.groups.push_back(group);
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);
}

// Plays each key in turn (each one keeps sounding) and returns the zone each key got, -1 for
// a key that did not sound.
std::vector<int> zonesPicked(SoundRig& rig, const std::vector<int>& keys)
{
    for (const int key : keys)
    {
        rig.noteOn(key);
        // Each note is rendered before the next one is posted, so the group's order state moves on
        // one note at a time.
        rig.render(4);
    }
    std::vector<int> zones;
    const auto voices = rig.sounding();
    for (const int key : keys)
        zones.push_back(zoneOfKey(voices, key));
    // The list keeps the order of keys, not the order of voices.
    return zones;
}
} // namespace

TEST(NoteZoneOrder, StackPlaysEveryZoneOfTheCell)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Zone soft = quarterZone(rig), loud = quarterZone(rig), all = quarterZone(rig);
    soft.record.highVelocity = 63;
    loud.record.lowVelocity = 64;
    qse::Group group = groupOf("G", {soft, loud, all});
    group.record.lowKey = 48;
    group.record.highKey = 72;
    group.record.lowVelocity = 20;
    spec.groups.push_back(group);
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    struct Case
    {
        int key, velocity;
        std::set<int> zones;
    };
    // Velocity 100 picks the loud and the catch-all zones and 30 the soft one. Key 72 at velocity
    // 64 is on both inclusive edges.
    const Case cases[] = {
        {60, 100, {1, 2}}, {60, 30, {0, 2}},
        {72, 64, {1, 2}},  {40, 100, {}}, // below the group's keys
        {60, 10, {}},                     // below the group's velocities
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", velocity " << c.velocity);
        // All sound off and 100 samples clear the previous case's voices first.
        rig.controller(120, 0);
        rig.render(100);
        ASSERT_TRUE(rig.sounding().empty());
        rig.noteOn(c.key, c.velocity);
        rig.render(4);
        std::set<int> zones;
        for (const auto& v : rig.sounding())
            zones.insert(v.zone);
        EXPECT_EQ(zones, c.zones);
    }
}

TEST(NoteZoneOrder, RoundRobinTurnsAcrossKeys)
{
    SoundRig rig;
    loadZoneOrder(rig, orderRoundRobin, 2);
    // The turn is shared by all keys and starts at zone 1: the first six notes alternate 1, 0, 1,
    // 0, 1, 0 whatever the key.
    EXPECT_EQ(zonesPicked(rig, {60, 62, 60 + 12, 62 + 12, 50, 51}),
              (std::vector<int>{1, 0, 1, 0, 1, 0}));

    SoundRig three;
    loadZoneOrder(three, orderRoundRobin, 3);
    // With three zones the turn cycles 1, 2, 0 from the first note.
    EXPECT_EQ(zonesPicked(three, {40, 41, 42, 43, 44}), (std::vector<int>{1, 2, 0, 1, 2}));
}

TEST(NoteZoneOrder, RandomRobinNeverRepeatsTheLastZone)
{
    const std::uint32_t seed = 20240607;
    for (const int n : {2, 3})
    {
        SCOPED_TRACE(testing::Message() << n << " zones");
        SoundRig rig;
        loadZoneOrder(rig, orderRandomRobin, n);
        // Seeded after the load, so that rendering the load's resets does not consume draws.
        seedEngineRandomByOwner(seed);
        std::vector<int> keys;
        for (int k = 0; k < 16; ++k)
            keys.push_back(40 + k);
        const auto picked = zonesPicked(rig, keys);

        // i = rand() mod n, moved on by one when it is the zone picked last time.
        ReferenceRandom random(seed);
        std::vector<int> expected;
        // Starting from 0 means a first draw of 0 is moved on to zone 1.
        int last = 0;
        for (std::size_t k = 0; k < keys.size(); ++k)
        {
            int i = random.next() % n;
            if (i == last)
                i = (i + 1) % n;
            expected.push_back(i);
            last = i;
        }
        EXPECT_EQ(picked, expected);
    }
}

TEST(NoteZoneOrder, ARandomRobinCellOfOneZoneAlwaysPlays)
{
    SoundRig rig;
    loadZoneOrder(rig, orderRandomRobin, 1);
    // With one zone, (0 + 1) % 1 is 0, so moving on from the last zone still gives zone 0.
    EXPECT_EQ(zonesPicked(rig, {60, 61, 62}), (std::vector<int>{0, 0, 0}));
}

TEST(NoteZoneOrder, TotalRandomDrawsFromTheSeededGenerator)
{
    const std::uint32_t seed = 99;
    SoundRig rig;
    loadZoneOrder(rig, orderTotalRandom, 3);
    seedEngineRandomByOwner(seed);
    std::vector<int> keys;
    for (int k = 0; k < 20; ++k)
        keys.push_back(30 + k);
    const auto picked = zonesPicked(rig, keys);
    ReferenceRandom random(seed);
    std::vector<int> expected;
    for (std::size_t k = 0; k < keys.size(); ++k)
        expected.push_back(random.next() % 3);
    EXPECT_EQ(picked, expected);
}
