// From MIDI events to voices: sample-accurate dispatch, group triggers, zone orders, play modes,
// choke groups, stealing, the sustain pedal, release triggers and controllers.
#include "QGroup.h"
#include "QRandom.h"
#include "QTables.h"
#include "QVoice.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace
{
// Each sounding quarterZone note adds this to the output, so every expected output below is a sum
// of quarters.
constexpr float quarter = 0.25f;
// 8192 of the 16-bit full scale of 32768 is 0.25.
constexpr std::int32_t quarterScale = 8192; // reads as 0.25

// The classic C runtime rand() the engine draws from: state * 214013 + 2531011, bits 16..30.
class ReferenceRandom
{
public:
    explicit ReferenceRandom(std::uint32_t seed) : state(seed) {}
    // Returns 0..32767; seed 0, for example, gives state 2531011 and returns 38.
    int next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on.
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state;
};

// A zone of a long constant sample at a quarter of full scale that plays at its own speed on
// every key, so that each sounding note adds exactly 0.25 to the output.
qse::Zone quarterZone(SoundRig& rig)
{
    qse::Zone zone =
        fullZone(rig.sample("quarter.wav", wav16(constantValues(20000, quarterScale))));
    zone.record.fixedPitch = 1;
    return zone;
}

// Loads one group of one quarterZone (after edit changes the instrument, when given) and renders
// the load's controller resets away.
bool loadQuarterInstrument(SoundRig& rig,
                           const std::function<void(qse::Instrument&)>& edit = nullptr)
{
    // The edit runs before the group is added, so it sees only the instrument's settings.
    qse::Instrument spec = soundInstrument();
    if (edit)
        edit(spec);
    spec.groups.push_back(groupOf("G", {quarterZone(rig)}));
    if (!rig.load(spec))
        return false;
    // The first render consumes the load's reset events, so a test's own first render handles only
    // the events it posts.
    rig.render(16);
    return true;
}

// Names of the groups a list of voices plays, sorted.
std::string groupsOf(const SoundRig& rig, const std::vector<Sounding>& voices)
{
    // A set sorts the names and drops repeats, so two voices in group A and one in B give "AB".
    std::set<std::string> names;
    for (const auto& v : voices)
        if (v.group >= 0)
            names.insert(rig.instrument.group(v.group)->name);
    std::string joined;
    for (const auto& n : names)
        joined += n;
    return joined;
}

// Joined the same way as groupsOf, so it can be compared with a Step's activeAfter string.
std::string activeGroupNames(const QInstrument& instrument)
{
    std::set<std::string> names;
    for (const QGroup* g : instrument.getActiveGroups())
        names.insert(g->name);
    std::string joined;
    for (const auto& n : names)
        joined += n;
    return joined;
}

// The voices that started (from silence or from another note) between two snapshots.
std::vector<Sounding> startedBetween(const std::vector<Sounding>& before,
                                     const std::vector<Sounding>& after)
{
    std::vector<Sounding> started;
    for (const auto& a : after)
    {
        // A voice counts as known only when slot, key, zone and group all match. A slot that now
        // plays another key therefore counts as started.
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const Sounding& b) {
                                           return b.voice == a.voice && b.key == a.key &&
                                                  b.zone == a.zone && b.group == a.group;
                                       });
        if (!known)
            started.push_back(a);
    }
    return started;
}

// Returns the zone of the first voice found on that key. With stacked zones on one key, only one
// of them is reported.
int zoneOfKey(const std::vector<Sounding>& voices, int key)
{
    for (const auto& v : voices)
        if (v.key == key)
            return v.zone;
    return -1;
}
} // namespace

// ---------------------------------------------------------------------------------- dispatch

TEST(NoteDispatch, EventsTakeEffectAtTheirSampleInPostingOrder)
{
    struct Case
    {
        const char* what;
        int blockLength;
        std::vector<int> offsets;    // note-ons posted in this order
        std::vector<int> expectedAt; // the samples where they sound from
    };
    // The offset 500 past a 64-sample block plays at sample 63. In the {40, 10} case, the note
    // posted second waits for the first, so both start at 40.
    const Case cases[] = {
        {"at its offset", 64, {37}, {37}},
        {"two offsets", 64, {10, 50}, {10, 50}},
        {"on the first and the last sample", 64, {0, 63}, {0, 63}},
        {"past the block: at its last sample", 64, {500}, {63}},
        {"a later offset holds back what was posted after it", 64, {40, 10}, {40, 40}},
        {"long blocks keep every offset",
         700,
         {255, 256, 257, 511, 699},
         {255, 256, 257, 511, 699}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        // Five notes add up past full scale: no clipping.
        ASSERT_TRUE(
            loadQuarterInstrument(rig, [](qse::Instrument& s) { s.settings.clipOutput = 0; }));

        // The k-th offset gets key 60 + k, so every note takes its own voice and the outputs add.
        for (std::size_t k = 0; k < c.offsets.size(); ++k)
            rig.noteOn(60 + static_cast<int>(k), 127, c.offsets[k]);
        const Audio out = rig.render(c.blockLength);
        // Each note adds 0.25 from its start sample to the end of the block: offsets 10 and 50
        // give 0 before 10, 0.25 from 10 and 0.5 from 50.
        std::vector<float> expected(static_cast<std::size_t>(c.blockLength), 0.0f);
        for (const int at : c.expectedAt)
            for (int i = at; i < c.blockLength; ++i)
                expected[static_cast<std::size_t>(i)] += quarter;
        // A 1e-6 tolerance passes only if a note is at full level from its first sample, as the
        // zone's attack of 0 allows.
        EXPECT_TRUE(samplesNear(out[0], expected, 1e-6));
    }
}

TEST(NoteDispatch, AnEventPostedForNowPlaysAtTheStartOfTheNextCall)
{
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    // An offset of -1 posts the note for now.
    rig.noteOn(60, 127, -1);
    EXPECT_TRUE(rig.sounding().empty()) << "nothing happens before the next render call";
    const Audio out = rig.render(32);
    EXPECT_TRUE(samplesNear(out[0], std::vector<float>(32, quarter), 1e-6));

    // Posted after a block's own event with a later offset, it still plays at the first sample:
    // the block's event does not hold it back.
    rig.controller(123, 0, 0); // all notes off: the fast release ends within 100 samples
    // 400 samples outlast the fast release, so the next part starts from silence.
    rig.render(400);
    ASSERT_TRUE(rig.sounding().empty());
    // Posted first with offset 20, this note must not delay the note posted for now below, unlike
    // the {40, 10} case above.
    rig.noteOn(61, 127, 20);
    rig.noteOn(62, 127, -1);
    const Audio next = rig.render(32);
    // Key 62 sounds from sample 0 and key 61 joins at 20, giving 0.25 and then 0.5.
    std::vector<float> expected(32, quarter);
    for (int i = 20; i < 32; ++i)
        expected[static_cast<std::size_t>(i)] += quarter;
    EXPECT_TRUE(samplesNear(next[0], expected, 1e-6));
}

TEST(NoteDispatch, ReleasesAndControllersAreSampleAccurateToo)
{
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    // Both notes start at sample 0, so the output is 0.5 until the note-off at 30.
    rig.noteOn(60, 127, 0);
    rig.noteOn(61, 127, 0);
    rig.noteOff(60, 30);
    rig.controller(7, 0, 80); // volume to -60 dB: the gain starts moving there
    const Audio out = rig.render(100);
    // Sample 29 is the last before the note-off, so both notes are still at full level.
    EXPECT_FLOAT_EQ(out[0][29], 2 * quarter);
    // From sample 30, key 60 is releasing: the output lies between one and two quarters.
    EXPECT_LT(out[0][30], 2 * quarter);
    EXPECT_GT(out[0][30], quarter);
    // Sample 79 is the last before the volume event at 80, so it is the reference for the first
    // gain step.
    const float beforeVolume = out[0][79];
    EXPECT_LT(out[0][80], beforeVolume);
    EXPECT_NEAR(out[0][80] / beforeVolume, 0.99f, 1e-3) << "moves by 0.01 of full gain";
}

TEST(NoteDispatch, NoteOnWithVelocityZeroIsANoteOff)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.groups.push_back(groupOf("G", {quarterZone(rig)}));
    ASSERT_TRUE(rig.load(spec));
    rig.noteOn(60);
    rig.render(32);
    // One unreleased voice shows the note-on took effect before the velocity-0 event arrives.
    ASSERT_EQ(rig.unreleased().size(), 1u);
    rig.noteOn(60, 0);
    rig.render(8);
    // The voice stays while it fades and is marked released rather than removed.
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_TRUE(rig.sounding()[0].released);
}

TEST(NoteDispatch, DataBytesAboveSevenBitsAreMasked)
{
    // Only a faulty caller sends these; the engine must neither crash nor index past its
    // 128-entry tables (the sanitizers watch this test).
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    // Key 188 masks to 60 and velocity 356 masks to 100.
    rig.instrument.postMidiEvent(0x90, 0, 60 + 128, 100 + 256, 0);
    // Controller 135 masks to 7 and value 200 masks to 72.
    rig.instrument.postMidiEvent(0xB0, 0, 7 + 128, 200, 0);
    // Program 300 masks to 44, but later program changes in the loop replace it.
    rig.instrument.postMidiEvent(0xC0, 0, 300, 999, 0);
    // These go at offset 1, after the offset-0 events. Their masked data bytes are 0, 127, 0, 104,
    // 127 and 0. None is 7, 60, 120 or 123, so controller 7 keeps 72 and key 60 keeps sounding.
    // The last program change carries -128, which masks to 0.
    for (const int status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0})
        for (const int data : {128, 255, 256, 1000, -1, -128})
            rig.instrument.postMidiEvent(status, 0, data, data, 1);
    rig.render(64);

    EXPECT_EQ(rig.instrument.controllers[7], 200 & 0x7F);
    EXPECT_EQ(rig.instrument.program, (-128) & 0x7F) << "the last program change wins";
    bool played60 = false;
    for (const auto& v : rig.sounding())
        played60 = played60 || v.key == 60;
    EXPECT_TRUE(played60) << "key 188 plays as key 60";
}

// ---------------------------------------------------------------------------------- triggers

namespace
{
// Fields copied one for one into a group record by GroupsFollowTheirTriggers. The defaults are an
// always-triggered, stored-inactive, unmuted group whose zone starts at key 0.
struct GroupSetup
{
    const char* name;
    std::int32_t triggerMode = triggerAlways;
    std::int32_t triggerChannel = 0, triggerKey = 0, triggerController = 1;
    std::int32_t controllerLow = 0, controllerHigh = 0, triggerProgram = 0;
    std::int32_t storedActive = 0, muted = 0;
    std::int32_t zoneLowKey = 0;
};

struct Event
{
    int status, channel, data1, data2;
};

// Both strings are sorted group names joined without separators. An empty string means no active
// groups, or no voice started.
struct Step
{
    std::vector<Event> events; // posted at offset 0, in order
    const char* activeAfter;   // names of the active groups, sorted
    const char* startedIn;     // names of the groups in which voices started
};

struct TriggerScenario
{
    const char* what;
    std::vector<GroupSetup> groups;
    std::vector<Step> steps;
};

// Channel 0 and velocity 100 unless given; one key-switch step passes velocity 0 explicitly.
Event on(int key, int channel = 0, int velocity = 100)
{
    return {0x90, channel, key, velocity};
}

Event cc(int number, int value, int channel = 0)
{
    return {0xB0, channel, number, value};
}

GroupSetup channelGroup(const char* name, int channel)
{
    GroupSetup g{name};
    g.triggerMode = triggerChannel;
    g.triggerChannel = channel;
    return g;
}

// zoneLowKey lets a group's zone lie above its own switch key. For example, B switches on 25 but
// its zone starts at 36, so key 25 selects B without sounding in it.
GroupSetup noteGroup(const char* name, int key, int zoneLowKey = 0)
{
    GroupSetup g{name};
    g.triggerMode = triggerNote;
    g.triggerKey = key;
    g.zoneLowKey = zoneLowKey;
    return g;
}

// Always controller 1, with the group active while its value lies in low..high inclusive.
GroupSetup controllerGroup(const char* name, int low, int high)
{
    GroupSetup g{name};
    g.triggerMode = triggerController;
    g.triggerController = 1;
    g.controllerLow = low;
    g.controllerHigh = high;
    return g;
}

GroupSetup programGroup(const char* name, int program)
{
    GroupSetup g{name};
    g.triggerMode = triggerProgram;
    g.triggerProgram = program;
    return g;
}

// A manual group's only input is the stored active flag.
GroupSetup manualGroup(const char* name, bool active)
{
    GroupSetup g{name};
    g.triggerMode = triggerManual;
    g.storedActive = active ? 1 : 0;
    return g;
}

// Stored as active yet muted, so it must show neither as active nor in the groups that start
// voices.
GroupSetup mutedGroup(const char* name)
{
    GroupSetup g{name};
    g.muted = 1;
    g.storedActive = 1;
    return g;
}
} // namespace

// Each step posts its events at offset 0, renders 16 samples, then compares the active groups and
// the groups whose voices started against the step. In the controller scenario, cc(1, 100) leaves
// A active until the next event. In the last step, cc(1, 10) precedes on(64), so the note sees 10
// and plays in A.
TEST(NoteTriggers, GroupsFollowTheirTriggers)
{
    const TriggerScenario scenarios[] = {
        {"always",
         {GroupSetup{"A"}, GroupSetup{"B"}},
         {{{on(60)}, "AB", "AB"}, {{on(61, 5)}, "AB", "AB"}}},
        {"channel: an event on another channel deactivates",
         {channelGroup("A", 0), channelGroup("B", 1)},
         {{{on(60, 1)}, "B", "B"},
          {{on(62, 0)}, "A", "A"},
          {{cc(5, 3, 1)}, "B", ""},
          {{{0xE0, 0, 0, 64}}, "A", ""}}},
        {"note: a key switch selects its group and plays in it when its range allows",
         {noteGroup("A", 24), noteGroup("B", 25, 36), GroupSetup{"C"}},
         {{{on(25)}, "BC", "C"},
          {{on(60)}, "BC", "BC"},
          {{on(24, 0, 0)}, "AC", ""}, // velocity 0 switches too
          {{on(61)}, "AC", "AC"},
          {{{0x80, 0, 25, 0}}, "AC", ""}}}, // a note-off is no key switch
        {"controller: the trigger sees the value before the event",
         {controllerGroup("A", 0, 63), controllerGroup("B", 64, 127)},
         {{{on(60)}, "A", "A"},
          {{cc(1, 100)}, "A", ""},
          {{on(62)}, "B", "B"},
          {{cc(1, 10), on(64)}, "A", "A"}}},
        {"program: the change counts from the next event",
         {programGroup("P0", 0), programGroup("P5", 5)},
         {{{on(60)}, "P0", "P0"}, {{{0xC0, 0, 5, 0}}, "P0", ""}, {{on(62)}, "P5", "P5"}}},
        {"manual groups keep their state and muted groups never play",
         {manualGroup("M1", true), manualGroup("M0", false), mutedGroup("X"), GroupSetup{"Y"}},
         {{{on(60)}, "M1Y", "M1Y"}, {{on(62, 3)}, "M1Y", "M1Y"}}},
    };
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE(s.what);
        SoundRig rig;
        qse::Instrument spec = soundInstrument();
        // 24 voices leave room for every note the steps leave sounding, so no earlier note is
        // stolen.
        spec.settings.voiceCount = 24;
        for (const auto& g : s.groups)
        {
            qse::Zone zone = quarterZone(rig);
            zone.record.lowKey = g.zoneLowKey;
            qse::Group group = groupOf(g.name, {zone});
            group.record.triggerMode = g.triggerMode;
            group.record.triggerChannel = g.triggerChannel;
            group.record.triggerKey = g.triggerKey;
            group.record.triggerController = g.triggerController;
            group.record.controllerLow = g.controllerLow;
            group.record.controllerHigh = g.controllerHigh;
            group.record.triggerProgram = g.triggerProgram;
            // The stored state is what manual groups keep and what a muted group has but does not
            // act on.
            group.record.active = g.storedActive;
            group.record.muted = g.muted;
            spec.groups.push_back(group);
        }
        ASSERT_TRUE(rig.load(spec));
        rig.render(16); // the load's controller resets

        int stepNumber = 0;
        for (const auto& step : s.steps)
        {
            SCOPED_TRACE(testing::Message() << "step " << ++stepNumber);
            // Snapshot taken before posting, so voices still sounding from earlier steps are not
            // counted as started.
            const auto before = rig.sounding();
            for (const auto& e : step.events)
                rig.instrument.postMidiEvent(e.status, e.channel, e.data1, e.data2, 0);
            rig.render(16);
            EXPECT_EQ(activeGroupNames(rig.instrument), step.activeAfter);
            EXPECT_EQ(groupsOf(rig, startedBetween(before, rig.sounding())), step.startedIn);
        }
    }
}

TEST(NoteTriggers, AVoiceOfAChannelGroupIgnoresNoteOffsOfOtherChannels)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Group group = groupOf("B", {quarterZone(rig)});
    group.record.triggerMode = triggerChannel;
    group.record.triggerChannel = 1;
    spec.groups.push_back(group);
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    // The note is on channel 1, the group's trigger channel.
    rig.noteOn(60, 100, 0, 1);
    rig.render(16);
    rig.noteOff(60, 0, 0);
    rig.render(16);
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_FALSE(rig.sounding()[0].released) << "channel 0 does not end a channel 1 note";
    rig.noteOff(60, 0, 1);
    rig.render(16);
    EXPECT_TRUE(rig.sounding()[0].released);
}

// ------------------------------------------------------------------------------- zone orders

namespace
{
// One group of `zones` zones that all cover every key, played in the given order.
void loadZoneOrder(SoundRig& rig, std::int32_t order, int zones)
{
    // Every zone is a full quarterZone, so the zone order alone decides which one a key plays. 32
    // voices keep all picks sounding.
    qse::Instrument spec = soundInstrument();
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
    // Each note gets a short render so it is dispatched and the group's order moves on before the
    // next note. No note is released, so every pick is still visible at the end.
    for (const int key : keys)
    {
        rig.noteOn(key);
        rig.render(4);
    }
    std::vector<int> zones;
    const auto voices = rig.sounding();
    for (const int key : keys)
        zones.push_back(zoneOfKey(voices, key));
    return zones;
}
} // namespace

TEST(NoteZoneOrder, StackPlaysEveryZoneOfTheCell)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    // soft covers velocities up to 63, loud from 64 and all every velocity. The group itself
    // limits keys to 48..72 and velocities to 20 upwards.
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
    // Key 72 and velocity 64 test the inclusive bounds: 72 is the group's top key and 64 loud's
    // lowest velocity.
    const Case cases[] = {
        {60, 100, {1, 2}}, {60, 30, {0, 2}},
        {72, 64, {1, 2}},  {40, 100, {}}, // below the group's keys
        {60, 10, {}},                     // below the group's velocities
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", velocity " << c.velocity);
        // All sound off followed by 100 samples leaves silence, so each case sees only its own
        // note.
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
    // The turn moves on across different keys and octaves and starts at zone 1, not 0.
    EXPECT_EQ(zonesPicked(rig, {60, 62, 60 + 12, 62 + 12, 50, 51}),
              (std::vector<int>{1, 0, 1, 0, 1, 0}));

    SoundRig three;
    loadZoneOrder(three, orderRoundRobin, 3);
    // With three zones the turn wraps: 1, 2, 0, 1, 2.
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
        // Seeded after loading, so the first note's draw is the first value of the reference
        // sequence.
        seedEngineRandomByOwner(seed);
        std::vector<int> keys;
        for (int k = 0; k < 16; ++k)
            keys.push_back(40 + k);
        const auto picked = zonesPicked(rig, keys);

        // i = rand() mod n, moved on by one when it is the zone picked last time.
        ReferenceRandom random(seed);
        std::vector<int> expected;
        // last starts at 0, so a first draw that lands on zone 0 moves to zone 1.
        int last = 0;
        for (std::size_t k = 0; k < keys.size(); ++k)
        {
            // For example, a draw of 38 with n = 2 gives 0. If the last pick was 0, the code moves
            // to zone 1.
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
    // With one zone, i is 0 and equals last, and (0 + 1) % 1 is 0 again, so zone 0 plays every
    // time.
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

// -------------------------------------------------------------------------------- play modes

namespace
{
void loadPlayMode(SoundRig& rig, std::int32_t playMode, int voices = 8)
{
    // The mode and voice count are set through the edit, before the group is added.
    ASSERT_TRUE(loadQuarterInstrument(rig,
                                      [&](qse::Instrument& s)
                                      {
                                          s.settings.playMode = playMode;
                                          s.settings.voiceCount = voices;
                                      }));
}

// Sorted keys make the comparisons independent of voice order; a key that plays twice appears
// twice.
std::vector<int> keysOf(const std::vector<Sounding>& voices)
{
    std::vector<int> keys;
    for (const auto& v : voices)
        keys.push_back(v.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}
} // namespace

TEST(NotePlayMode, PolyPlaysEveryNote)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly);
    rig.noteOn(60);
    rig.noteOn(64);
    // Posted at offset 10 in the same block; poly mode still keeps all three notes.
    rig.noteOn(67, 100, 10);
    rig.render(200);
    EXPECT_EQ(keysOf(rig.unreleased()), (std::vector<int>{60, 64, 67}));
}

TEST(NotePlayMode, MonoFadesOutTheOldNoteWhileTheNewOneStartsOnAFreeVoice)
{
    SoundRig rig;
    loadPlayMode(rig, playMono);
    rig.noteOn(60);
    rig.render(32);
    const int firstVoice = rig.sounding().at(0).voice;
    rig.noteOn(64);
    const Audio out = rig.render(200);
    const auto now = rig.sounding();
    // Within 200 samples the old note's fast release has ended and its voice is gone.
    ASSERT_EQ(now.size(), 1u) << "the old note is gone after the fast release";
    EXPECT_EQ(now[0].key, 64);
    EXPECT_NE(now[0].voice, firstVoice);
    // At sample 0 the fading old note and the new note both add to the output.
    EXPECT_GT(out[0][0], quarter) << "both sound while the old one fades";
    // Exactly one quarter at sample 100 shows the old note has ended by then.
    EXPECT_FLOAT_EQ(out[0][100], quarter);
}

TEST(NotePlayMode, LegatoRepitchesTheSoundingVoice)
{
    // Left a ramp (the step between samples is the speed), right a constant (the envelope).
    std::vector<std::int32_t> values;
    // The left channel counts up by one step per frame, so at normal speed the output rises
    // 1/32768 per sample. The right channel stays at a constant level that the test expects to
    // read as 0.5.
    for (int f = 0; f < 4000; ++f)
    {
        values.push_back(f);
        values.push_back(halfScale);
    }
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.settings.playMode = playLegato;
    spec.settings.quality = qualityLow;
    qse::Zone zone = fullZone(rig.sample("ramp.wav", wav16(values, 2)));
    // With a nonzero attack, a restarted envelope would show on the constant right channel.
    zone.record.attack = 5.0f;
    spec.groups.push_back(groupOf("G", {zone}));
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    rig.noteOn(60);
    rig.render(1000); // past the attack
    const int voice = rig.sounding().at(0).voice;
    rig.noteOn(72);
    const Audio out = rig.render(64);
    const auto now = rig.sounding();
    ASSERT_EQ(now.size(), 1u) << "no second voice";
    EXPECT_EQ(now[0].voice, voice);
    EXPECT_EQ(now[0].key, 72);
    // The right channel holds exactly 0.5 for all 64 samples, so the envelope is not restarted.
    EXPECT_TRUE(samplesNear(out[1], std::vector<float>(64, 0.5f), 0.0)) << "no new attack";
    // A step of 2/32768 per sample means the ramp is read at double speed from the first sample.
    // This is key 72, an octave above 60.
    for (std::size_t n = 0; n + 1 < 64; ++n)
        ASSERT_NEAR((out[0][n + 1] - out[0][n]) * 32768.0f, 2.0f, 1e-3) << "an octave up, at once";

    // Key 60's note-off no longer matches the voice, which now belongs to key 72.
    rig.noteOff(60);
    rig.render(8);
    EXPECT_FALSE(rig.sounding().at(0).released) << "the first key no longer owns the voice";
    rig.noteOff(72);
    rig.render(8);
    EXPECT_TRUE(rig.sounding().at(0).released);
}

// ---------------------------------------------------------------------------- choke groups

TEST(NoteChoke, AZoneSilencesTheVoicesOfItsChokeGroup)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Zone first = quarterZone(rig), second = quarterZone(rig), free = quarterZone(rig);
    qse::Zone open = quarterZone(rig), closed = quarterZone(rig);
    // Key 60 stacks three zones, two of them in choke group 1.
    for (qse::Zone* z : {&first, &second, &free})
        z->record.lowKey = z->record.highKey = 60;
    // Both stacked zones on key 60 share choke group 1, so only one of them may keep sounding.
    first.record.chokeGroup = 1;
    second.record.chokeGroup = 1;
    // An open and a closed hi-hat: keys 42 and 46 in choke group 2.
    open.record.lowKey = open.record.highKey = 46;
    closed.record.lowKey = closed.record.highKey = 42;
    open.record.chokeGroup = closed.record.chokeGroup = 2;
    spec.groups.push_back(groupOf("G", {first, second, free, open, closed}));
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    rig.noteOn(60);
    rig.render(100);
    std::set<int> zones;
    for (const auto& v : rig.sounding())
        zones.insert(v.zone);
    // Zone 1 chokes zone 0, while zone 2 has no choke group and keeps sounding.
    EXPECT_EQ(zones, (std::set<int>{1, 2})) << "the later zone of the stack wins";

    rig.noteOn(46);
    rig.render(16);
    rig.noteOn(42);
    rig.render(100);
    EXPECT_EQ(zoneOfKey(rig.sounding(), 46), -1) << "the closed hi-hat chokes the open one";
    EXPECT_EQ(zoneOfKey(rig.sounding(), 42), 4);
    // Zones 1 and 2 from key 60, plus the closed hi-hat.
    EXPECT_EQ(rig.sounding().size(), 3u) << "other choke groups keep sounding";
}

// --------------------------------------------------------------------------------- stealing

TEST(NoteStealing, TheOldestVoiceFadesOutAndThenPlaysTheNewNote)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly, 2);
    // The clock gives each note its start time, so key 60 is the oldest.
    rig.clock().set(1000);
    rig.noteOn(60);
    rig.render(8);
    rig.clock().set(1001);
    rig.noteOn(62);
    rig.render(8);
    // The order of sounding() is not assumed; the voice is found by its key.
    const int oldest =
        rig.sounding().at(0).key == 60 ? rig.sounding()[0].voice : rig.sounding().at(1).voice;
    rig.clock().set(1002);
    rig.noteOn(64);
    rig.render(8);
    auto now = rig.sounding();
    // The stolen voice still occupies its slot while it fades, so only two voices appear.
    ASSERT_EQ(now.size(), 2u) << "a fading voice keeps its slot";
    for (const auto& v : now)
    {
        if (v.voice == oldest)
        {
            EXPECT_TRUE(v.released) << "the stolen voice fades out first";
        }
    }

    // After the fade, the stolen slot plays the waiting key 64.
    rig.render(100);
    now = rig.sounding();
    EXPECT_EQ(keysOf(now), (std::vector<int>{62, 64}));
    for (const auto& v : now)
    {
        if (v.key == 64)
        {
            EXPECT_EQ(v.voice, oldest);
        }
    }
}

TEST(NoteStealing, AmongEqualStartTimesTheLowestVoiceIsStolen)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.settings.voiceCount = 2;
    qse::Zone zone = quarterZone(rig);
    // A short release lets voice 0 free up well within the 200 rendered samples.
    zone.record.release = 1.0f;
    spec.groups.push_back(groupOf("G", {zone}));
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    // Voice 0 ends and is started again later in posting order, at the same millisecond as
    // the note on voice 1: the lower index goes, not the note posted first.
    rig.clock().set(5000);
    rig.noteOn(60); // voice 0
    rig.noteOn(62); // voice 1
    rig.noteOff(60, 1);
    rig.render(200);
    ASSERT_EQ(keysOf(rig.sounding()), (std::vector<int>{62}));
    rig.noteOn(64); // voice 0 again, same time as 62
    rig.render(8);
    // Both voices are busy with start time 5000, so this note must steal one of them.
    rig.noteOn(65);
    rig.render(200);
    const auto now = rig.sounding();
    EXPECT_EQ(keysOf(now), (std::vector<int>{62, 65}));
    for (const auto& v : now)
    {
        if (v.key == 65)
        {
            EXPECT_EQ(v.voice, 0);
        }
    }
}

TEST(NoteStealing, ANoteOffBeforeTheFadeEndsCancelsTheWaitingNote)
{
    SoundRig rig;
    // A single voice, so key 62 can only wait for key 60's voice to fade.
    loadPlayMode(rig, playPoly, 1);
    rig.noteOn(60);
    rig.render(8);
    rig.noteOn(62);
    // The note-off arrives at offset 5, while the stolen voice is still fading.
    rig.noteOff(62, 5);
    rig.render(200);
    // Without its waiting note the stolen voice finishes its release at the zone's own pace.
    EXPECT_TRUE(rig.unreleased().empty()) << "the cancelled note never starts";
    EXPECT_EQ(keysOf(rig.sounding()), (std::vector<int>{60}));
    // 5000 samples let key 60 finish its zone release.
    rig.render(5000);
    EXPECT_TRUE(rig.sounding().empty());

    rig.noteOn(60);
    rig.render(8);
    rig.noteOn(62);
    // Key 63 does not match the waiting key 62, so 62 still starts after the fade.
    rig.noteOff(63, 5); // another key cancels nothing
    rig.render(200);
    EXPECT_EQ(keysOf(rig.unreleased()), (std::vector<int>{62}));
}

// ---------------------------------------------------------------------------- sustain pedal

TEST(NotePedal, HeldNotesWaitForThePedal)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly);
    // The pedal is down before any note, so key 60's note-off at offset 10 leaves it held.
    rig.controller(64, 127);
    rig.noteOn(60);
    rig.noteOn(64);
    rig.noteOff(60, 10);
    rig.render(32);
    auto now = rig.sounding();
    ASSERT_EQ(now.size(), 2u);
    for (const auto& v : now)
    {
        EXPECT_FALSE(v.released) << "key " << v.key;
        // Only key 60 has had a note-off, so it alone is held.
        EXPECT_EQ(v.held, v.key == 60) << "key " << v.key;
    }

    // Key 60 is struck again while its first note is held; pedal up releases the held voice
    // only, whether or not its key is down.
    rig.noteOn(60);
    rig.render(8);
    rig.controller(64, 0);
    rig.render(8);
    int releasedCount = 0;
    for (const auto& v : rig.sounding())
        releasedCount += v.released ? 1 : 0;
    EXPECT_EQ(releasedCount, 1);
    // The new key 60 note and key 64 stay unreleased.
    EXPECT_EQ(keysOf(rig.unreleased()), (std::vector<int>{60, 64}));
    EXPECT_FALSE(rig.instrument.sustainPedal);
}

TEST(NotePedal, AllSoundOffAndAllNotesOffSilenceHeldVoices)
{
    // Controller 120 (all sound off) and controller 123 (all notes off) are each checked on a
    // fresh rig.
    for (const int number : {120, 123})
    {
        SCOPED_TRACE(testing::Message() << "controller " << number);
        SoundRig rig;
        loadPlayMode(rig, playPoly);
        rig.controller(64, 100);
        rig.noteOn(60);
        rig.noteOn(62);
        rig.noteOff(60, 4);
        rig.render(16);
        rig.controller(number, 0);
        const Audio out = rig.render(100);
        EXPECT_TRUE(rig.sounding().empty());
        // Sample 60 is already silent, so the fast release of both the held and the playing voice
        // ends within 60 samples.
        EXPECT_EQ(out[0][60], 0.0f) << "with the fast release";
    }
}

TEST(NotePedal, ResetAllControllersLiftsThePedalOneCallLater)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly);
    rig.controller(64, 127);
    rig.noteOn(60);
    rig.noteOff(60, 4);
    rig.render(16);
    // Controller 121 resets all controllers. The render straight after it must still show the
    // pedal down.
    rig.controller(121, 0);
    rig.render(16);
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_FALSE(rig.sounding()[0].released) << "the reset events wait for the next call";
    EXPECT_TRUE(rig.instrument.sustainPedal);
    // The following render handles the queued resets: the pedal lifts and the held note releases
    // and ends.
    rig.render(100);
    EXPECT_FALSE(rig.instrument.sustainPedal);
    EXPECT_TRUE(rig.sounding().empty());
}

TEST(NotePedal, OneShotZonesIgnoreNoteOffsAndThePedal)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Zone zone = quarterZone(rig);
    zone.record.loopMode = loopOneShot;
    spec.groups.push_back(groupOf("G", {zone}));
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    rig.noteOn(60);
    rig.noteOff(60, 8);
    // Pedal down at offset 9, between the two one-shot notes. Pedal up at 20 follows key 62's
    // note-off.
    rig.controller(64, 127, 9);
    rig.noteOn(62, 100, 10);
    rig.noteOff(62, 12);
    rig.controller(64, 0, 20);
    rig.render(64);
    const auto now = rig.sounding();
    ASSERT_EQ(now.size(), 2u);
    for (const auto& v : now)
    {
        EXPECT_FALSE(v.released);
        // One-shot voices are neither released by note-offs nor held by the pedal.
        EXPECT_FALSE(v.held);
    }
}

// ------------------------------------------------------------------------- release triggers

TEST(NoteReleaseTrigger, PlaysOnNoteOffWithTheVelocityFadingOverTheDecayTime)
{
    // The release voice's velocity falls linearly from the note-on velocity to 0 over decayMs. It
    // is truncated to an integer, so 100 held 10 of 100 ms gives 90 and zone 2, held 50 gives 50
    // and zone 1, and at or past the decay time gives 0 and zone 0.
    struct Case
    {
        const char* what;
        float decayMs;
        double heldMs;
        int velocity, expectedZone; // 0: velocities 0-49, 1: exactly 50, 2: 51-127
    };
    const Case cases[] = {
        {"no decay time keeps the note-on velocity", 0, 80, 100, 2},
        {"a tenth of the way", 100, 10, 100, 2}, // 90
        {"half way", 100, 50, 100, 1},           // 50
        {"from 127", 100, 60, 127, 1},           // trunc(0.4 * 127) = 50
        {"at the decay time", 100, 100, 100, 0},
        {"long after", 100, 500, 100, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        qse::Instrument spec = soundInstrument();
        spec.groups.push_back(groupOf("Normal", {quarterZone(rig)}));
        // The three zones split the velocities at 50, so the chosen zone shows the computed
        // velocity.
        qse::Zone low = quarterZone(rig), mid = quarterZone(rig), high = quarterZone(rig);
        low.record.highVelocity = 49;
        mid.record.lowVelocity = mid.record.highVelocity = 50;
        high.record.lowVelocity = 51;
        qse::Group release = groupOf("Release", {low, mid, high});
        release.record.releaseTrigger = 1;
        release.record.releaseDecayTime = c.decayMs;
        release.record.active = 1;
        spec.groups[0].record.active = 1;
        spec.groups.push_back(release);
        ASSERT_TRUE(rig.load(spec));
        rig.render(16);

        // Clock time is in milliseconds, so the difference between the two settings is the held
        // time.
        rig.clock().set(10000.0);
        rig.noteOn(60, c.velocity);
        rig.render(16);
        // The release group stays silent on note-on, so only Normal's voice sounds.
        ASSERT_EQ(rig.sounding().size(), 1u) << "a release group does not play on note-on";
        EXPECT_EQ(rig.sounding()[0].group, 0);

        rig.clock().set(10000.0 + c.heldMs);
        rig.noteOff(60);
        rig.render(16);
        int releaseVoices = 0;
        for (const auto& v : rig.sounding())
            if (v.group == 1)
            {
                ++releaseVoices;
                EXPECT_EQ(v.zone, c.expectedZone);
                EXPECT_FALSE(v.released);
            }
            else
            {
                // Normal's voice is released by the note-off that fired the release group.
                EXPECT_TRUE(v.released);
            }
        EXPECT_EQ(releaseVoices, 1);

        // A second note-off for the same key must not release the release group's voice.
        rig.noteOff(60);
        rig.render(16);
        for (const auto& v : rig.sounding())
        {
            if (v.group == 1)
            {
                EXPECT_FALSE(v.released) << "its voices ignore note-offs";
            }
        }
    }
}

TEST(NoteReleaseTrigger, StaysQuietWhileThePedalIsDown)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Group release = groupOf("Release", {quarterZone(rig)});
    release.record.releaseTrigger = 1;
    spec.groups.push_back(release);
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    // The note-off at 4 comes while the pedal is down, so the release group does not fire. The
    // pedal-up at 8 must not fire it afterwards either.
    rig.controller(64, 127);
    rig.noteOn(60);
    rig.noteOff(60, 4);
    rig.controller(64, 0, 8);
    rig.render(16);
    EXPECT_TRUE(rig.sounding().empty()) << "and is not fired later when the pedal comes up";

    // The only group is the release group, so this note-on itself plays nothing.
    rig.noteOn(61);
    rig.noteOn(61, 0, 4); // a note-on of velocity 0 fires it like a note-off
    rig.render(16);
    EXPECT_EQ(keysOf(rig.sounding()), (std::vector<int>{61}));
}

// ------------------------------------------------------------------------------ controllers

TEST(NoteControllers, EachControllerChangesItsSetting)
{
    // Each case loads a fresh quarter instrument, sends one controller at offset 0 and renders 16
    // samples to dispatch it. The raw value is checked in controllers, and the case's check reads
    // the setting it drives. For volume 64, the expected gain takes 63/127 of the -60 dB range.
    // For brightness 64, the cutoff is (64/127)^5, about 0.0325.
    const auto db = [](double d) { return std::pow(10.0, d / 20.0); };
    struct Case
    {
        const char* what;
        int number, value;
        std::function<void(const QInstrument&)> check;
    };
    // With a release scale of 2, the time is 200 ms, or 8820 samples at 44.1 a millisecond. The
    // expected coefficient is therefore 1 - exp(-1 / 8820).
    const float releaseMs = 100.0f; // the zone's release, attack 0, decay 0, sustain 0
    const Case cases[] = {
        {"mod wheel sets the LFO depth", 1, 127,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.settings.lfoDepth, 1.0f); }},
        {"data entry sets the bend range", 6, 12,
         [](const QInstrument& i) { EXPECT_EQ(i.bendRange, 12); }},
        {"data entry 0 leaves the bend range", 6, 0,
         [](const QInstrument& i) { EXPECT_EQ(i.bendRange, 2); }},
        {"volume at 0 is -60 dB", 7, 0,
         [&](const QInstrument& i)
         {
             EXPECT_NEAR(i.settings.volume, -60.0f, 1e-5);
             EXPECT_NEAR(i.targetGain, db(-60), 1e-7);
         }},
        {"volume at 64", 7, 64,
         [&](const QInstrument& i) { EXPECT_NEAR(i.targetGain, db(63.0 / 127.0 * -60.0), 1e-6); }},
        {"volume at full is 0 dB", 7, 127,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.targetGain, 1.0f); }},
        {"pan hard left", 10, 0,
         [](const QInstrument& i)
         {
             EXPECT_FLOAT_EQ(i.settings.pan, -1.0f);
             EXPECT_FLOAT_EQ(i.panGainLeft, 1.0f);
             EXPECT_FLOAT_EQ(i.panGainRight, 0.0f);
         }},
        {"balance counts as pan", 8, 96,
         [](const QInstrument& i)
         {
             // Balance 96 gives pan 0.5, which halves the left gain and leaves the right at full
             // gain.
             EXPECT_FLOAT_EQ(i.settings.pan, 0.5f);
             EXPECT_FLOAT_EQ(i.panGainLeft, 0.5f);
             EXPECT_FLOAT_EQ(i.panGainRight, 1.0f);
         }},
        {"expression at 0 is -30 dB, volume untouched", 11, 0,
         [&](const QInstrument& i)
         {
             // Expression reaches the gain without touching the stored volume: value 0 takes 30 dB
             // off, a gain of about 0.0316.
             EXPECT_NEAR(i.targetGain, db(-30), 1e-6);
             EXPECT_FLOAT_EQ(i.settings.volume, 0.0f);
         }},
        {"release time doubles", 72, 127,
         [&](const QInstrument& i)
         {
             EXPECT_FLOAT_EQ(i.group(0)->record.releaseScale, 2.0f);
             EXPECT_FLOAT_EQ(i.group(0)->zone(0)->releaseCoefficient,
                             float(1.0 - std::exp(-1.0 / (2 * releaseMs * 44.1))));
         }},
        {"attack time from 0", 73, 127,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.group(0)->record.attackScale, 2.0f); }},
        {"brightness is the fifth power", 74, 64,
         [](const QInstrument& i)
         { EXPECT_NEAR(i.settings.filterCutoff, std::pow(64.0 / 127.0, 5.0), 1e-6); }},
        {"brightness 0 is the lowest cutoff", 74, 0,
         [](const QInstrument& i) { EXPECT_EQ(i.settings.filterCutoff, 0.0f); }},
        {"decay time", 75, 127,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.group(0)->record.decayScale, 2.0f); }},
        {"sustain 0 takes 30 dB off", 76, 0,
         [&](const QInstrument& i)
         {
             EXPECT_FLOAT_EQ(i.group(0)->record.sustainScale, 0.0f);
             // A sustain scale of 0 gives the zone a sustain gain of db(-30), not silence.
             EXPECT_NEAR(i.group(0)->zone(0)->sustainGain, db(-30), 1e-6);
         }},
        {"reverb send", 91, 127,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.settings.reverbLevel, 1.0f); }},
        {"an unassigned controller is only stored", 20, 99,
         [](const QInstrument& i) { EXPECT_FLOAT_EQ(i.settings.volume, 0.0f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(loadQuarterInstrument(rig));
        rig.controller(c.number, c.value);
        rig.render(16);
        // Every number keeps its raw value, including the unassigned 20.
        EXPECT_EQ(rig.instrument.controllers[c.number], c.value);
        c.check(rig.instrument);
    }
}

TEST(NoteControllers, TheLfoDepthFollowsItsChosenSource)
{
    // The depth starts at 0.3, set by hand after loading. Only an event from the chosen source
    // moves it, to that event's value over 127. Channel pressure, mod wheel under after touch and
    // the none source all leave it at 0.3.
    struct Case
    {
        const char* what;
        std::int32_t source;
        Event event;
        float depth;
    };
    const float start = 0.3f;
    const Case cases[] = {
        {"mod wheel", depthModWheel, cc(1, 64), 64.0f / 127.0f},
        {"mod wheel ignored under after touch", depthAfterTouch, cc(1, 64), start},
        {"polyphonic after touch", depthAfterTouch, {0xA0, 0, 60, 127}, 1.0f},
        {"channel pressure does not count", depthAfterTouch, {0xD0, 0, 127, 0}, start},
        {"velocity through the curve", depthVelocity, on(60, 0, 64), 64.0f / 127.0f},
        {"none", depthNone, cc(1, 127), start},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(loadQuarterInstrument(rig,
                                          [&](qse::Instrument& s)
                                          {
                                              // The velocity case relies on the strong curve
                                              // mapping velocity 64 to 64/127.
                                              s.settings.velocityCurve = velocityStrong;
                                              s.settings.lfoDepthSource = c.source;
                                          }));
        rig.instrument.settings.lfoDepth = start;
        rig.instrument.postMidiEvent(c.event.status, c.event.channel, c.event.data1, c.event.data2,
                                     0);
        rig.render(16);
        EXPECT_FLOAT_EQ(rig.instrument.settings.lfoDepth, c.depth);
    }
}

TEST(NoteControllers, PitchBendAimsAtItsRatio)
{
    // The bend value is sent as low seven bits then high seven bits, and the expected offset is
    // range * (value / 8192 - 1). 12288 splits into 0 and 96 and, with the range of 2, gives 1
    // semitone up.
    struct Case
    {
        const char* what;
        int range; // set with controller 6 first; 0 keeps 2
        int value; // 14 bits
        double semitones;
    };
    const Case cases[] = {
        {"centre", 0, 8192, 0.0},
        {"full up", 0, 16383, 2.0 * (16383.0 / 8192.0 - 1.0)},
        {"full down", 0, 0, -2.0},
        {"an octave range down", 12, 0, -12.0},
        {"two octaves up", 24, 16383, 24.0 * (16383.0 / 8192.0 - 1.0)},
        {"a quarter up", 0, 12288, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(loadQuarterInstrument(rig));
        // Data entry sets the range before the bend event; a range of 0 keeps the range at 2.
        if (c.range != 0)
            rig.controller(6, c.range);
        rig.instrument.postMidiEvent(0xE0, 0, c.value & 0x7F, c.value >> 7, 0);
        rig.render(1);
        const double ratio = std::pow(2.0, c.semitones / 12.0);
        // 0.0007 of the ratio is slightly wider than one cent's ratio, about 0.00058.
        EXPECT_NEAR(rig.instrument.targetPitchRatio, ratio, ratio * 0.0007)
            << "within the table's cent";
        EXPECT_EQ(rig.instrument.pitchBend, 0.0f) << "only the editor's bend control sets it";
        if (c.value == 8192)
        {
            // The centre must give exactly 1, not just a value within the tolerance.
            EXPECT_EQ(rig.instrument.targetPitchRatio, 1.0f);
        }
    }
}
