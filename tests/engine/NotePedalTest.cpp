// The sustain pedal, the all-off controllers, one-shot zones and release triggers.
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

TEST(NotePedal, HeldNotesWaitForThePedal)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly);
    // The pedal goes down before any note, so the note-off of key 60 marks its voice held instead
    // of releasing it, while key 64 is still down and stays unheld.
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
    // Three voices sound: the held first 60, the new 60 and 64. Only the held one is released, and
    // the two whose keys are down stay unreleased.
    EXPECT_EQ(releasedCount, 1);
    EXPECT_EQ(keysOf(rig.unreleased()), (std::vector<int>{60, 64}));
    EXPECT_FALSE(rig.instrument.sustainPedal);
}

TEST(NotePedal, AllSoundOffAndAllNotesOffSilenceHeldVoices)
{
    // Controller 120 (all sound off) and 123 (all notes off) must both end held and unheld voices
    // alike.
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
        // Sample 60 of the 100 rendered is already zero, so the voices went through the fast
        // release and not through the zone's own release.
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
    // Controller 121 is taken in, but its resets only act in the following render call.
    rig.controller(121, 0);
    rig.render(16);
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_FALSE(rig.sounding()[0].released) << "the reset events wait for the next call";
    EXPECT_TRUE(rig.instrument.sustainPedal);
    // This render applies the queued reset: the pedal lifts and the held note of key 60 releases
    // and ends within the 100 samples.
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
    // Renders the load's controller resets away before the events.
    rig.render(16);

    rig.noteOn(60);
    // A note-off before the pedal, then key 62 struck and let go under the pedal, then the pedal
    // up: a one-shot voice must end up neither released nor held after any of these.
    rig.noteOff(60, 8);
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
        EXPECT_FALSE(v.held);
    }
}

TEST(NoteReleaseTrigger, PlaysOnNoteOffWithTheVelocityFadingOverTheDecayTime)
{
    struct Case
    {
        const char* what;
        float decayMs;
        double heldMs;
        int velocity, expectedZone; // 0: velocities 0-49, 1: exactly 50, 2: 51-127
    };
    // The release velocity is the note-on velocity times (1 - held / decay), truncated: 100 held
    // 10 of 100 ms gives 90 (zone 2), and held 50 ms gives 50 (zone 1). At or past the decay time
    // it is 0, so zone 0 plays.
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

        // The clock is in milliseconds; the gap between the note-on and the note-off clock values
        // is the held time that the fade uses.
        rig.clock().set(10000.0);
        rig.noteOn(60, c.velocity);
        rig.render(16);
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
                // The note-off releases the normal group's voice while it starts the release
                // group's voice.
                EXPECT_TRUE(v.released);
            }
        EXPECT_EQ(releaseVoices, 1);

        // A second note-off for the same key must neither release the release voice nor start
        // another.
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

    rig.controller(64, 127);
    rig.noteOn(60);
    rig.noteOff(60, 4);
    // The pedal is down at the note-off and lifted at offset 8, so no release voice starts at
    // either moment.
    rig.controller(64, 0, 8);
    rig.render(16);
    EXPECT_TRUE(rig.sounding().empty()) << "and is not fired later when the pedal comes up";

    rig.noteOn(61);
    rig.noteOn(61, 0, 4); // a note-on of velocity 0 fires it like a note-off
    rig.render(16);
    // The group never plays on note-on, so the only voice is the release voice fired by the
    // velocity-0 note-on.
    EXPECT_EQ(keysOf(rig.sounding()), (std::vector<int>{61}));
}
