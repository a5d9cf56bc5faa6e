// Group triggers: channels, notes, controllers, programs and manual groups.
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
// One group of a scenario. Its defaults make a group that is always triggered, unmuted and not
// stored as active, with one zone from key 0 up.
struct GroupSetup
{
    const char* name;
    std::int32_t triggerMode = triggerAlways;
    std::int32_t triggerChannel = 0, triggerKey = 0, triggerController = 1;
    std::int32_t controllerLow = 0, controllerHigh = 0, triggerProgram = 0;
    std::int32_t storedActive = 0, muted = 0;
    // The lowest key of the group's one zone. A value above the trigger key lets the key switch
    // select the group without playing in it.
    std::int32_t zoneLowKey = 0;
};

struct Step
{
    std::vector<Event> events; // posted at offset 0, in order
    // Compared with activeGroupNames after the step's render.
    const char* activeAfter;   // names of the active groups, sorted
    // Compared with the groups of the voices that startedBetween the snapshots before and after
    // the step.
    const char* startedIn;     // names of the groups in which voices started
};

struct TriggerScenario
{
    const char* what;
    std::vector<GroupSetup> groups;
    std::vector<Step> steps;
};

GroupSetup channelGroup(const char* name, int channel)
{
    GroupSetup g{name};
    g.triggerMode = triggerChannel;
    g.triggerChannel = channel;
    return g;
}

GroupSetup noteGroup(const char* name, int key, int zoneLowKey = 0)
{
    GroupSetup g{name};
    g.triggerMode = triggerNote;
    g.triggerKey = key;
    g.zoneLowKey = zoneLowKey;
    return g;
}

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

GroupSetup manualGroup(const char* name, bool active)
{
    GroupSetup g{name};
    g.triggerMode = triggerManual;
    g.storedActive = active ? 1 : 0;
    return g;
}

// Stored active yet muted: the scenario expects it never to become active or play.
GroupSetup mutedGroup(const char* name)
{
    GroupSetup g{name};
    g.muted = 1;
    g.storedActive = 1;
    return g;
}
} // namespace

TEST(NoteTriggers, GroupsFollowTheirTriggers)
{
    // Channel rows: a controller on channel 1 selects B, and a pitch bend on channel 0 selects A,
    // without starting voices. Note rows: key 25 selects B but lies below B's zone (36 up), so
    // only C plays. The velocity-0 key 24 switches to A without starting a voice. Controller rows:
    // cc(1, 100) leaves A active until the next note-on, yet cc(1, 10) followed by a note-on in
    // one step selects A at once. Program rows: program 5 takes effect from the next event.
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
        // Enough voices that no step ever steals one, so startedBetween sees only new notes.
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

    rig.noteOn(60, 100, 0, 1);
    rig.render(16);
    // The note-off comes at offset 0 on channel 0, while the note-on was on channel 1.
    rig.noteOff(60, 0, 0);
    rig.render(16);
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_FALSE(rig.sounding()[0].released) << "channel 0 does not end a channel 1 note";
    rig.noteOff(60, 0, 1);
    rig.render(16);
    EXPECT_TRUE(rig.sounding()[0].released);
}
