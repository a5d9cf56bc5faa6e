// Sample-accurate dispatch of MIDI events to the instrument.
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

TEST(NoteDispatch, EventsTakeEffectAtTheirSampleInPostingOrder)
{
    struct Case
    {
        const char* what;
        int blockLength;
        std::vector<int> offsets;    // note-ons posted in this order
        std::vector<int> expectedAt; // the samples where they sound from
    };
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

        for (std::size_t k = 0; k < c.offsets.size(); ++k)
            rig.noteOn(60 + static_cast<int>(k), 127, c.offsets[k]);
        const Audio out = rig.render(c.blockLength);
        std::vector<float> expected(static_cast<std::size_t>(c.blockLength), 0.0f);
        for (const int at : c.expectedAt)
            for (int i = at; i < c.blockLength; ++i)
                expected[static_cast<std::size_t>(i)] += quarter;
        EXPECT_TRUE(samplesNear(out[0], expected, 1e-6));
    }
}

TEST(NoteDispatch, AnEventPostedForNowPlaysAtTheStartOfTheNextCall)
{
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    rig.noteOn(60, 127, -1);
    EXPECT_TRUE(rig.sounding().empty()) << "nothing happens before the next render call";
    const Audio out = rig.render(32);
    EXPECT_TRUE(samplesNear(out[0], std::vector<float>(32, quarter), 1e-6));

    // Posted after a block's own event with a later offset, it still plays at the first sample:
    // the block's event does not hold it back.
    rig.controller(123, 0, 0); // all notes off: the fast release ends within 100 samples
    rig.render(400);
    ASSERT_TRUE(rig.sounding().empty());
    rig.noteOn(61, 127, 20);
    rig.noteOn(62, 127, -1);
    const Audio next = rig.render(32);
    std::vector<float> expected(32, quarter);
    for (int i = 20; i < 32; ++i)
        expected[static_cast<std::size_t>(i)] += quarter;
    EXPECT_TRUE(samplesNear(next[0], expected, 1e-6));
}

TEST(NoteDispatch, ReleasesAndControllersAreSampleAccurateToo)
{
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    rig.noteOn(60, 127, 0);
    rig.noteOn(61, 127, 0);
    rig.noteOff(60, 30);
    rig.controller(7, 0, 80); // volume to -60 dB: the gain starts moving there
    const Audio out = rig.render(100);
    EXPECT_FLOAT_EQ(out[0][29], 2 * quarter);
    EXPECT_LT(out[0][30], 2 * quarter);
    EXPECT_GT(out[0][30], quarter);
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
    ASSERT_EQ(rig.unreleased().size(), 1u);
    rig.noteOn(60, 0);
    rig.render(8);
    ASSERT_EQ(rig.sounding().size(), 1u);
    EXPECT_TRUE(rig.sounding()[0].released);
}

TEST(NoteDispatch, DataBytesAboveSevenBitsAreMasked)
{
    // Only a faulty caller sends these; the engine must neither crash nor index past its
    // 128-entry tables (the sanitizers watch this test).
    SoundRig rig;
    ASSERT_TRUE(loadQuarterInstrument(rig));

    rig.instrument.postMidiEvent(0x90, 0, 60 + 128, 100 + 256, 0);
    rig.instrument.postMidiEvent(0xB0, 0, 7 + 128, 200, 0);
    rig.instrument.postMidiEvent(0xC0, 0, 300, 999, 0);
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
