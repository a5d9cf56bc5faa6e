// Controllers, the LFO depth source and pitch bend.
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

// Each case loads a fresh quarter instrument, sends one controller at offset 0 and renders 16
// samples so the event is dispatched. The raw value must then be stored under its number, and the
// case's check reads the setting that controller drives. A fresh rig per case keeps one
// controller's effect out of the next case.
TEST(NoteControllers, EachControllerChangesItsSetting)
{
    // Turns decibels into a linear gain: db(-60) is 0.001 and db(-30) is about 0.0316.
    const auto db = [](double d) { return std::pow(10.0, d / 20.0); };
    struct Case
    {
        const char* what;
        int number, value;
        std::function<void(const QInstrument&)> check;
    };
    // The expected release coefficient is rebuilt from this. A scale of 2 gives 200 ms, or 8820
    // samples at 44.1 samples a millisecond, so the coefficient is 1 - exp(-1 / 8820).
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
             // Balance 96 lands at pan 0.5: the left side drops to half gain while the right keeps
             // full gain.
             EXPECT_FLOAT_EQ(i.settings.pan, 0.5f);
             EXPECT_FLOAT_EQ(i.panGainLeft, 0.5f);
             EXPECT_FLOAT_EQ(i.panGainRight, 1.0f);
         }},
        {"expression at 0 is -30 dB, volume untouched", 11, 0,
         [&](const QInstrument& i)
         {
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
        // Every number keeps its raw value in controllers, including the unassigned 20.
        EXPECT_EQ(rig.instrument.controllers[c.number], c.value);
        c.check(rig.instrument);
    }
}

// The depth is set to 0.3 by hand after loading. A case whose event is not the chosen source must
// leave it at exactly 0.3. A case whose event is the source moves it to the event's value over
// 127.
TEST(NoteControllers, TheLfoDepthFollowsItsChosenSource)
{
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

// The 14-bit bend value is split into its low seven bits (data1) and high seven bits (data2). The
// expected offset is range * (value / 8192 - 1), so 12288 with the range of 2 gives 2 * 0.5 = 1
// semitone.
TEST(NoteControllers, PitchBendAimsAtItsRatio)
{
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
        // Data entry sets the range before the bend arrives. A range of 0 would leave it at 2, so
        // those cases skip the controller.
        if (c.range != 0)
            rig.controller(6, c.range);
        // For 12288 this sends data1 0 and data2 96.
        rig.instrument.postMidiEvent(0xE0, 0, c.value & 0x7F, c.value >> 7, 0);
        rig.render(1);
        const double ratio = std::pow(2.0, c.semitones / 12.0);
        // A tolerance of 0.0007 of the ratio is slightly wider than the ratio of one cent, which
        // is about 0.00058.
        EXPECT_NEAR(rig.instrument.targetPitchRatio, ratio, ratio * 0.0007)
            << "within the table's cent";
        EXPECT_EQ(rig.instrument.pitchBend, 0.0f) << "only the editor's bend control sets it";
        // The centre value must give exactly 1, not just a value within the tolerance.
        if (c.value == 8192)
        {
            EXPECT_EQ(rig.instrument.targetPitchRatio, 1.0f);
        }
    }
}
