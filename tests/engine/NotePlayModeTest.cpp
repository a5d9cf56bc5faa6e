// Play modes (poly, mono, legato) and choke groups.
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

TEST(NotePlayMode, PolyPlaysEveryNote)
{
    SoundRig rig;
    loadPlayMode(rig, playPoly);
    rig.noteOn(60);
    rig.noteOn(64);
    // Key 67 is posted at offset 10 in the same block and gets its own voice as well.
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
    // The first voice's index is kept so the new note can be shown to start on another voice.
    const int firstVoice = rig.sounding().at(0).voice;
    rig.noteOn(64);
    const Audio out = rig.render(200);
    const auto now = rig.sounding();
    ASSERT_EQ(now.size(), 1u) << "the old note is gone after the fast release";
    EXPECT_EQ(now[0].key, 64);
    EXPECT_NE(now[0].voice, firstVoice);
    // At sample 0 the fading key 60 and the new key 64 both add to the output, so the sum is above
    // 0.25. By sample 100 only the new note remains, at exactly 0.25.
    EXPECT_GT(out[0][0], quarter) << "both sound while the old one fades";
    EXPECT_FLOAT_EQ(out[0][100], quarter);
}

TEST(NotePlayMode, LegatoRepitchesTheSoundingVoice)
{
    // Left a ramp (the step between samples is the speed), right a constant (the envelope).
    std::vector<std::int32_t> values;
    // Stereo frames: the left value rises by one per frame and the right one stays at halfScale.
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
    // The right channel stays at 0.5 across the key change, so the envelope did not restart from
    // its attack.
    EXPECT_TRUE(samplesNear(out[1], std::vector<float>(64, 0.5f), 0.0)) << "no new attack";
    // Key 72 is 12 semitones above 60, so the ramp is read twice as fast: each output step is 2 /
    // 32768 from the first sample on.
    for (std::size_t n = 0; n + 1 < 64; ++n)
        ASSERT_NEAR((out[0][n + 1] - out[0][n]) * 32768.0f, 2.0f, 1e-3) << "an octave up, at once";

    // Key 72 now owns the voice, so the note-off of 60 must leave it playing.
    rig.noteOff(60);
    rig.render(8);
    EXPECT_FALSE(rig.sounding().at(0).released) << "the first key no longer owns the voice";
    rig.noteOff(72);
    rig.render(8);
    EXPECT_TRUE(rig.sounding().at(0).released);
}

TEST(NoteChoke, AZoneSilencesTheVoicesOfItsChokeGroup)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    qse::Zone first = quarterZone(rig), second = quarterZone(rig), free = quarterZone(rig);
    qse::Zone open = quarterZone(rig), closed = quarterZone(rig);
    // Key 60 stacks three zones, two of them in choke group 1.
    for (qse::Zone* z : {&first, &second, &free})
        z->record.lowKey = z->record.highKey = 60;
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
    // Zones 0 and 1 share choke group 1, so starting zone 1 silences zone 0. The free zone 2 is in
    // no group and keeps sounding.
    EXPECT_EQ(zones, (std::set<int>{1, 2})) << "the later zone of the stack wins";

    rig.noteOn(46);
    rig.render(16);
    rig.noteOn(42);
    rig.render(100);
    EXPECT_EQ(zoneOfKey(rig.sounding(), 46), -1) << "the closed hi-hat chokes the open one";
    EXPECT_EQ(zoneOfKey(rig.sounding(), 42), 4);
    // The three voices are zones 1 and 2 from key 60 and the closed hi-hat on key 42.
    EXPECT_EQ(rig.sounding().size(), 3u) << "other choke groups keep sounding";
}
