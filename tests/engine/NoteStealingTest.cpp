// Voice stealing when the pool is full.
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

TEST(NoteStealing, TheOldestVoiceFadesOutAndThenPlaysTheNewNote)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly, 2);
    rig.clock().set(1000);
    rig.noteOn(60);
    rig.render(8);
    rig.clock().set(1001);
    rig.noteOn(62);
    rig.render(8);
    const int oldest =
        rig.sounding().at(0).key == 60 ? rig.sounding()[0].voice : rig.sounding().at(1).voice;
    rig.clock().set(1002);
    rig.noteOn(64);
    rig.render(8);
    auto now = rig.sounding();
    ASSERT_EQ(now.size(), 2u) << "a fading voice keeps its slot";
    for (const auto& v : now)
    {
        if (v.voice == oldest)
        {
            EXPECT_TRUE(v.released) << "the stolen voice fades out first";
        }
    }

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
    loadPlayMode(rig, playPoly, 1);
    rig.noteOn(60);
    rig.render(8);
    rig.noteOn(62);
    rig.noteOff(62, 5);
    rig.render(200);
    // Without its waiting note the stolen voice finishes its release at the zone's own pace.
    EXPECT_TRUE(rig.unreleased().empty()) << "the cancelled note never starts";
    EXPECT_EQ(keysOf(rig.sounding()), (std::vector<int>{60}));
    rig.render(5000);
    EXPECT_TRUE(rig.sounding().empty());

    rig.noteOn(60);
    rig.render(8);
    rig.noteOn(62);
    rig.noteOff(63, 5); // another key cancels nothing
    rig.render(200);
    EXPECT_EQ(keysOf(rig.unreleased()), (std::vector<int>{62}));
}
