// The instrument's render loop: silence while suspended, smoothing of pitch bend and gain, the
// output pairs, the master filter and reverb on pair 0, clipping and the LFO's destinations.
#include "QGroup.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Sample rate the reference filter and LFO formulas below assume.
constexpr double fs = 44100.0;
constexpr double pi = 3.14159265358979323846;

// A constant sample of 30000 frames with a fixed pitch, so any key reads it at one frame per
// sample and the output holds value / 32768; halfScale gives the 0.5 the tests expect.
qse::Zone constantZone(SoundRig& rig, const std::string& name, std::int32_t value)
{
    qse::Zone zone = fullZone(rig.sample(name, wav16(constantValues(30000, value))));
    zone.record.fixedPitch = 1;
    return zone;
}

// Loads one fixed-pitch zone of constant half-scale samples and plays it for 32 samples.
void playHalfScaleNote(SoundRig& rig)
{
    qse::Instrument spec = soundInstrument();
    spec.groups.push_back(groupOf("G", {constantZone(rig, "c.wav", halfScale)}));
    ASSERT_TRUE(rig.load(spec));
    rig.noteOn(60);
    rig.render(32);
}

// ----------------------------------------------------------------------- reference reverb

// Freeverb (Jezar at Dreampoint, public domain) in the tuning the player uses, written out
// here from its published description: eight damped combs and four allpasses per side.
class ReferenceReverb
{
public:
    // Delay lengths in samples; each right comb and allpass is 23 samples longer than its left
    // partner, so the two sides ring apart.
    ReferenceReverb()
    {
        const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const int allpassesLeft[4] = {556, 441, 341, 225};
        const int allpassesRight[4] = {579, 464, 364, 248};
        for (int i = 0; i < 8; ++i)
        {
            combLeft[i].buffer.assign(static_cast<std::size_t>(combs[i]), 0.0f);
            combRight[i].buffer.assign(static_cast<std::size_t>(combs[i] + stereoSpread), 0.0f);
        }
        for (int i = 0; i < 4; ++i)
        {
            allpassLeft[i].buffer.assign(static_cast<std::size_t>(allpassesLeft[i]), 0.0f);
            allpassRight[i].buffer.assign(static_cast<std::size_t>(allpassesRight[i]), 0.0f);
        }
    }

    // Both inputs are summed to one feed scaled by inputGain; eight combs per side run in parallel
    // and are added, the sum goes through four allpasses in series, and the sides are then
    // crossmixed.
    void process(float inLeft, float inRight, float& outLeft, float& outRight)
    {
        const float input = (inLeft + inRight) * inputGain;
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            left += combLeft[i].process(input);
            right += combRight[i].process(input);
        }
        for (int i = 0; i < 4; ++i)
        {
            left = allpassLeft[i].process(left);
            right = allpassRight[i].process(right);
        }
        // Crossmix: with wet1 1.275 and wet2 0.225 each output is mostly its own side plus a
        // little of the other.
        outLeft = left * wet1 + right * wet2;
        outRight = right * wet1 + left * wet2;
    }

private:
    static constexpr int stereoSpread = 23;
    static constexpr float inputGain = 0.015f;
    static constexpr float roomSize = 0.868f; // 0.6 on Freeverb's own scale
    static constexpr float damp1 = 0.4f, damp2 = 0.6f;
    static constexpr float wet1 = 1.275f, wet2 = 0.225f; // wet 1.5, width 0.7
    static constexpr float allpassFeedback = 0.5f;

    // Returns zero for any float whose exponent bits are all zero, so a denormal such as 1e-40f
    // becomes 0 while normal values pass untouched.
    static float flush(float x)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return (bits & 0x7F800000u) == 0 ? 0.0f : x;
    }

    // Feedback comb with a one-pole low pass in its loop: the output is the sample written
    // buffer.size() calls ago, store smooths it with weights damp2 and damp1, and the input plus
    // store * roomSize is written back.
    struct Comb
    {
        std::vector<float> buffer;
        std::size_t index = 0;
        float store = 0.0f;
        float process(float input)
        {
            const float output = flush(buffer[index]);
            store = flush(output * damp2 + store * damp1);
            buffer[index] = input + store * roomSize;
            // Wrapping at the buffer length makes the delay exactly that length, e.g. 1116 samples
            // for the first left comb.
            if (++index == buffer.size())
                index = 0;
            return output;
        }
    };

    // The allpass returns the delayed sample minus the input and writes back the input plus half
    // the delayed sample.
    struct Allpass
    {
        std::vector<float> buffer;
        std::size_t index = 0;
        float process(float input)
        {
            const float bufferOut = flush(buffer[index]);
            const float output = bufferOut - input;
            buffer[index] = input + bufferOut * allpassFeedback;
            if (++index == buffer.size())
                index = 0;
            return output;
        }
    };

    Comb combLeft[8], combRight[8];
    Allpass allpassLeft[4], allpassRight[4];
};

// ------------------------------------------------------------------------- reference LFO

// The increment of a phase that wraps at 2^32 and steps once per sample.
std::uint32_t lfoIncrement(float hz)
{
    // 256 / 44100 * 2^24 equals 2^32 / 44100, so the phase runs through its 2^32 range hz times
    // per second; 100 Hz gives an increment of about 9.74 million.
    return static_cast<std::uint32_t>(hz * 256.0f / 44100.0f * 16777216.0f);
}

// A triangle 0 -> 1 -> 0 -> -1 -> 0 over one cycle of the phase.
double triangleAt(std::uint32_t phase)
{
    // Phase scaled to [0, 1): a phase of 2^30 is x = 0.25, the peak of 1; 2^31 is the zero
    // crossing; 3 * 2^30 is the trough of -1.
    const double x = phase / 4294967296.0;
    return x < 0.25 ? 4.0 * x : x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0;
}

// Linear pan: the near side stays at 1 and the far side drops to 1 - |p|; p = -0.5 gives left 1,
// right 0.5, and p = 0.4 gives left 0.6, right 1.
void panLaw(double p, double& left, double& right)
{
    left = p <= 0.0 ? 1.0 : std::abs(1.0 - p);
    right = p <= 0.0 ? std::abs(p + 1.0) : 1.0;
}
} // namespace

// ------------------------------------------------------------------------------- suspension

TEST(RenderLoop, ASuspendedInstrumentRendersSilenceAndStartsNothingPostedMeanwhile)
{
    SoundRig rig;
    ASSERT_NO_FATAL_FAILURE(playHalfScaleNote(rig));
    ASSERT_EQ(rig.sounding().size(), 1u);

    rig.instrument.setSuspended(true);
    rig.noteOn(64);
    const int channels = 5, samples = 64;
    // Every channel is prefilled with 7, so a channel render leaves untouched would fail the
    // silence check.
    std::vector<std::vector<float>> out(channels, std::vector<float>(samples, 7.0f));
    std::vector<float*> pointers;
    for (auto& c : out)
        pointers.push_back(c.data());
    rig.instrument.render(pointers.data(), channels, samples);
    for (int c = 0; c < channels; ++c)
        EXPECT_TRUE(
            samplesNear(out[static_cast<std::size_t>(c)], std::vector<float>(samples, 0.0f), 0.0))
            << "channel " << c;
    // While suspended the held note keeps its voice and the note posted meanwhile has not started.
    EXPECT_EQ(rig.sounding().size(), 1u);

    rig.instrument.setSuspended(false);
    const Audio after = rig.render(16);
    // After resuming, the note posted during suspension is still not sounding, so suspension drops
    // posted notes rather than queueing them.
    EXPECT_EQ(rig.sounding().size(), 1u) << "a note struck while suspended is not played late";
    EXPECT_FLOAT_EQ(after[0][0], 0.5f) << "the first note plays on";
}

// Three channels are one full pair plus a lone third channel; bus 1 has no pair here so the group
// plays on pair 0, and channel 2 must be cleared from 7 to 0.
TEST(RenderLoop, AnOddLastChannelIsClearedAndGetsNothing)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.groups.push_back(groupOf("G", {constantZone(rig, "c.wav", halfScale)}));
    spec.groups[0].record.outputBus = 1;
    ASSERT_TRUE(rig.load(spec));
    rig.noteOn(60);
    std::vector<std::vector<float>> out(3, std::vector<float>(32, 7.0f));
    float* pointers[3] = {out[0].data(), out[1].data(), out[2].data()};
    rig.instrument.render(pointers, 3, 32);
    EXPECT_TRUE(samplesNear(out[0], std::vector<float>(32, 0.5f), 0.0))
        << "bus 1 falls back to pair 0";
    EXPECT_TRUE(samplesNear(out[2], std::vector<float>(32, 0.0f), 0.0));
}

// -------------------------------------------------------------------------------- smoothing

TEST(RenderSmoothing, PitchBendMovesTheRatioAHundredthPerSample)
{
    struct Case
    {
        const char* what;
        int bend;
        double semitones; // as the pitch table holds them: whole cents toward zero
        int arrival;      // the sample at which the ratio reaches its target
    };
    const Case cases[] = {
        {"a whole tone up", 16383, 1.99, 13}, // 1 + 12 * 0.01 = 1.12 is within 0.01 of 1.1218
        {"a whole tone down", 0, -2.0, 11},   // 1 - 10 * 0.01 = 0.90 is within 0.01 of 0.8909
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        qse::Instrument spec = soundInstrument();
        // Low quality makes the step between consecutive outputs on the ramp equal the read rate,
        // which the last loop checks.
        spec.settings.quality = qualityLow;
        spec.groups.push_back(
            groupOf("G", {fullZone(rig.sample("r.wav", wav16(wav::ramp(3000, 1, 16))))}));
        ASSERT_TRUE(rig.load(spec));
        rig.noteOn(60);
        rig.render(16);
        const double target = std::pow(2.0, c.semitones / 12.0);
        const double direction = target > 1.0 ? 1.0 : -1.0;

        // The 14-bit bend is sent as its low and high seven bits: 16383 gives 127 and 127, 0 gives
        // 0 and 0.
        rig.instrument.postMidiEvent(0xE0, 0, c.bend & 0x7F, c.bend >> 7, 0);
        std::vector<float> out;
        for (int k = 1; k <= 40; ++k)
        {
            out.push_back(rig.render(1)[0][0]);
            const double ratio = rig.instrument.currentPitchRatio;
            // Before arrival the ratio moves from 1.0 by exactly 0.01 per sample; at the arrival
            // sample it lands on the target, the last step being shorter than 0.01.
            if (k < c.arrival)
                ASSERT_NEAR(ratio, 1.0 + direction * 0.01 * k, 1e-5) << "sample " << k;
            else
                ASSERT_NEAR(ratio, target, 1e-6) << "sample " << k;
        }
        // The voice follows: past the arrival it reads `target` frames per sample.
        for (std::size_t k = 20; k + 1 < out.size(); ++k)
            EXPECT_NEAR((out[k + 1] - out[k]) * 32768.0, target, 1e-3);
    }
}

TEST(RenderSmoothing, AVolumeChangeMovesTheGainAHundredthPerSample)
{
    SoundRig rig;
    ASSERT_NO_FATAL_FAILURE(playHalfScaleNote(rig));

    // A volume of -130 dB counts as silence, so the gain target is 0.
    rig.instrument.settings.volume = -130.0f; // silence
    rig.instrument.updateSettings();
    // Blocks of 50 show the ramp carries over block borders: the gain falls 0.01 per sample, so
    // sample i is 0.5 * (1 - 0.01 * (i + 1)) and the output is zero from sample 101 on.
    const Audio out = rig.renderInBlocks(130, 50);
    for (int i = 0; i < 98; ++i)
        ASSERT_NEAR(out[0][static_cast<std::size_t>(i)], 0.5 * (1.0 - 0.01 * (i + 1)), 1e-5)
            << "sample " << i;
    for (int i = 101; i < 130; ++i)
        ASSERT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f) << "sample " << i;

    rig.instrument.settings.volume = 0.0f;
    rig.instrument.updateSettings();
    const Audio back = rig.render(120);
    // Back at 0 dB the gain climbs 0.01 per sample from 0: after 50 samples it is 0.5, so sample
    // 49 is 0.25, and by sample 119 it holds at 1.
    EXPECT_NEAR(back[0][49], 0.5 * 0.5, 1e-5);
    EXPECT_EQ(back[0][119], 0.5f);
}

// -------------------------------------------------------------------------------- output bus

TEST(RenderBus, EachGroupPlaysOnItsPairWhenTheHostHasIt)
{
    struct Case
    {
        const char* what;
        std::int32_t bus;
        int channels;
        int pair; // where the second group lands
    };
    // With channels / 2 pairs, a bus at or past the pair count, a negative bus and 0x7FFFFFFF all
    // land on pair 0; only a bus below the pair count gets its own pair.
    const Case cases[] = {
        {"bus 1 of 2 pairs", 1, 4, 1},        {"bus 1 without a second pair", 1, 2, 0},
        {"the last of 16 pairs", 15, 32, 15}, {"bus 16 is past every pair", 16, 32, 0},
        {"a negative bus", -1, 4, 0},         {"a bus that overflows", 0x7FFFFFFF, 32, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        qse::Instrument spec = soundInstrument();
        spec.groups.push_back(groupOf("Main", {constantZone(rig, "q.wav", 8192)}));
        spec.groups.push_back(groupOf("Other", {constantZone(rig, "h.wav", halfScale)}));
        spec.groups[0].record.active = 1;
        spec.groups[1].record.active = 1;
        spec.groups[1].record.outputBus = c.bus;
        ASSERT_TRUE(rig.load(spec));
        rig.noteOn(60);
        const Audio out = rig.render(32, c.channels);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const int pair = ch / 2;
            // The first group (8192 / 32768 = 0.25) always plays on pair 0; the second adds 0.5 on
            // its pair, so a fallback shows as 0.75 on pair 0.
            const float level = (pair == 0 ? 0.25f : 0.0f) + (pair == c.pair ? 0.5f : 0.0f);
            EXPECT_TRUE(
                samplesNear(out[static_cast<std::size_t>(ch)], std::vector<float>(32, level), 1e-7))
                << "channel " << ch;
        }
    }
}

TEST(RenderBus, OnlyThePairOfBusZeroCarriesFilterAndReverb)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    spec.settings.filterType = filterLowPass;
    // A cutoff of 0.01 maps to 20 + 0.01 * 19980, about 220 Hz.
    spec.settings.filterCutoff = 0.01f;
    spec.settings.reverbLevel = 1.0f;
    spec.groups.push_back(groupOf("Main", {constantZone(rig, "q.wav", 8192)}));
    spec.groups.push_back(groupOf("Other", {constantZone(rig, "h.wav", halfScale)}));
    spec.groups[0].record.active = 1;
    spec.groups[1].record.active = 1;
    spec.groups[1].record.outputBus = 1;
    ASSERT_TRUE(rig.load(spec));
    rig.noteOn(60);
    const Audio out = rig.render(2000, 4);
    // Pair 1 must equal the raw 0.5 exactly: no filter and no reverb reach it.
    EXPECT_TRUE(samplesNear(out[2], std::vector<float>(2000, 0.5f), 0.0));
    EXPECT_TRUE(samplesNear(out[3], std::vector<float>(2000, 0.5f), 0.0));
    EXPECT_LT(out[0][0], 0.01f) << "a low pass at 220 Hz holds back the step at first";
    EXPECT_GT(std::abs(out[0][1999] - out[0][1500]), 1e-4f) << "the reverb tail moves";
}

// ------------------------------------------------------------------------------------ filter

TEST(RenderFilter, FollowsItsDifferenceEquationAcrossBlocks)
{
    struct Case
    {
        std::int32_t type;
        float cutoff;
        double hz; // 20 Hz + cutoff * 19980 Hz, whole hertz
    };
    // Each hz is the mapping in the field comment, e.g. 0.25 gives 20 + 4995 = 5015 Hz.
    const Case cases[] = {
        {filterLowPass, 0.25f, 5015},
        {filterLowPass, 0.05f, 1019},
        {filterHighPass, 0.1f, 2018},
        {filterHighPass, 0.5f, 10010},
    };
    const auto left = noiseValues(3000, 8000, 5), right = noiseValues(3000, 8000, 6);
    // Interleaved stereo gives each side its own noise, so a filter that shared or swapped state
    // between sides would fail.
    std::vector<std::int32_t> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.hz << " Hz");
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(interleaved, 2),
                                    [&](qse::Instrument& i, qse::Group&, qse::Zone&)
                                    {
                                        i.settings.filterType = c.type;
                                        i.settings.filterCutoff = c.cutoff;
                                    }));

        // The Audio EQ Cookbook low and high pass at Q 1.
        const double w0 = 2.0 * pi * c.hz / fs, cosw = std::cos(w0);
        // At Q 1 alpha = sin(w0) / (2 * Q) reduces to sin(w0) / 2.
        const double alpha = std::sin(w0) / 2.0, a0 = 1.0 + alpha;
        // One sign flip covers both filters: the low pass gets b0 = b2 = (1 - cos) / 2 and b1 = 1
        // - cos, the high pass b0 = b2 = (1 + cos) / 2 and b1 = -(1 + cos).
        const double sign = c.type == filterLowPass ? 1.0 : -1.0;
        const double bEdge = (1.0 - sign * cosw) / 2.0;
        const float b0 = float(bEdge / a0), b1 = float(sign * 2.0 * bEdge / a0),
                    b2 = float(bEdge / a0), a1 = float(-2.0 * cosw / a0),
                    a2 = float((1.0 - alpha) / a0);
        // The instrument's own coefficients must match before its output is compared.
        EXPECT_NEAR(rig.instrument.filterLeft.b0, b0, 1e-6);
        EXPECT_NEAR(rig.instrument.filterLeft.b1, b1, 1e-6);
        EXPECT_NEAR(rig.instrument.filterLeft.a1, a1, 1e-6);
        EXPECT_NEAR(rig.instrument.filterRight.a2, a2, 1e-6);

        rig.noteOn(60);
        // Blocks of 100 require the filter's history to carry over each block border; a reset
        // would break the match at sample 100.
        const Audio out = rig.renderInBlocks(2500, 100);
        for (int side = 0; side < 2; ++side)
        {
            const auto& values = side == 0 ? left : right;
            std::vector<float> expected;
            // The reference history starts at zero and runs in float with the float coefficients,
            // giving the tolerance of 2e-5 little to absorb.
            float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (std::size_t n = 0; n < 2500; ++n)
            {
                const float x = static_cast<float>(values[n]) / 32768.0f;
                const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                expected.push_back(y);
            }
            EXPECT_TRUE(samplesNear(out[static_cast<std::size_t>(side)], expected, 2e-5))
                << "side " << side;
        }
    }
}

// ------------------------------------------------------------------------------------ reverb

TEST(RenderReverb, AnImpulseGivesTheFreeverbResponse)
{
    SoundRig rig;
    std::vector<std::int32_t> impulse = {halfScale, 0, 0, 0};
    ASSERT_TRUE(rig.loadOneZone(wav16(impulse), [](qse::Instrument& i, qse::Group&, qse::Zone&)
                                { i.settings.reverbLevel = 0.5f; }));
    rig.noteOn(60);
    const Audio out = rig.renderInBlocks(6000, 512);

    ReferenceReverb reference;
    std::vector<float> left, right;
    for (int n = 0; n < 6000; ++n)
    {
        // The dry impulse is 0.5 at sample 0 only, and the instrument's output is the dry signal
        // plus the wet signal scaled by the level of 0.5.
        const float dry = n == 0 ? 0.5f : 0.0f;
        float wetLeft, wetRight;
        reference.process(dry, dry, wetLeft, wetRight);
        left.push_back(dry + wetLeft * 0.5f);
        right.push_back(dry + wetRight * 0.5f);
    }
    EXPECT_TRUE(samplesNear(out[0], left, 1e-6));
    EXPECT_TRUE(samplesNear(out[1], right, 1e-6));
    // A reference that had died out by sample 3000 would make the match meaningless.
    EXPECT_GT(std::abs(left[3000]), 1e-4f) << "the reference has a tail to compare";
}

TEST(RenderReverb, ATailPausedAtLevelZeroResumesWhereItStopped)
{
    SoundRig rig;
    std::vector<std::int32_t> impulse = {halfScale, 0, 0, 0};
    ASSERT_TRUE(rig.loadOneZone(wav16(impulse), [](qse::Instrument& i, qse::Group&, qse::Zone&)
                                { i.settings.reverbLevel = 1.0f; }));
    ReferenceReverb reference;
    // Renders in blocks of 256 and advances the same reference, which keeps its state between
    // calls, so a second call checks that the tail continues.
    auto expectReference = [&](int samples, bool first)
    {
        const Audio out = rig.renderInBlocks(samples, 256);
        std::vector<float> left;
        for (int n = 0; n < samples; ++n)
        {
            const float dry = first && n == 0 ? 0.5f : 0.0f;
            float wetLeft, wetRight;
            reference.process(dry, dry, wetLeft, wetRight);
            left.push_back(dry + wetLeft);
        }
        EXPECT_TRUE(samplesNear(out[0], left, 1e-6));
    };
    rig.noteOn(60);
    expectReference(1500, true);

    // At level 0 the output is all zeros for 700 samples and the reference is not advanced, so the
    // later match shows the engine's reverb stood still rather than running on silently.
    rig.instrument.settings.reverbLevel = 0.0f;
    rig.instrument.updateSettings();
    const Audio paused = rig.render(700);
    EXPECT_TRUE(samplesNear(paused[0], std::vector<float>(700, 0.0f), 0.0));

    rig.controller(91, 127); // back to full level
    expectReference(3000, false);
}

// -------------------------------------------------------------------------------------- clip

TEST(RenderClip, FlattensEveryPairAtFullScaleOnlyWhenEnabled)
{
    struct Case
    {
        bool clip;
        std::int32_t value; // two zones of this value sound together
        std::int32_t bus;
        float expected;
    };
    // Two zones sound together: 24576 / 32768 = 0.75 twice gives 1.5, which clipping flattens to
    // 1.0; 12000 twice is 24000 / 32768, below full scale, so it passes even with clipping on.
    const Case cases[] = {
        {true, 24576, 0, 1.0f},
        {true, -24576, 0, -1.0f},
        {false, 24576, 0, 1.5f},
        {false, -24576, 0, -1.5f},
        {true, 24576, 1, 1.0f},
        {false, 24576, 1, 1.5f},
        {true, 12000, 0, 24000.0f / 32768.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.clip ? "clipping" : "not clipping") << ", value "
                                        << c.value << ", bus " << c.bus);
        SoundRig rig;
        qse::Instrument spec = soundInstrument();
        spec.settings.clipOutput = c.clip ? 1 : 0;
        qse::Zone zone = constantZone(rig, "c.wav", c.value);
        spec.groups.push_back(groupOf("G", {zone, zone}));
        spec.groups[0].record.outputBus = c.bus;
        ASSERT_TRUE(rig.load(spec));
        rig.noteOn(60);
        const Audio out = rig.render(16, 4);
        // Bus b plays on channels 2b and 2b + 1, and clipping must reach that pair as well as pair
        // 0.
        const std::size_t first = static_cast<std::size_t>(2 * c.bus);
        EXPECT_TRUE(samplesNear(out[first], std::vector<float>(16, c.expected), 1e-6));
        EXPECT_TRUE(samplesNear(out[first + 1], std::vector<float>(16, c.expected), 1e-6));
    }
}

// --------------------------------------------------------------------------------------- LFO

namespace
{
// A zone under a triangle LFO at 100 Hz of the given target and depth; the depth is left alone
// by controllers.
void loadLfo(SoundRig& rig, std::int32_t target, float depth,
             const std::vector<std::uint8_t>& wavBytes, float volumeDb = 0.0f)
{
    ASSERT_TRUE(rig.loadOneZone(wavBytes,
                                [&](qse::Instrument& i, qse::Group&, qse::Zone&)
                                {
                                    i.settings.quality = qualityLow;
                                    i.settings.volume = volumeDb;
                                    i.settings.lfoShape = lfoTriangle;
                                    i.settings.lfoRate = 100.0f;
                                    i.settings.lfoTarget = target;
                                    i.settings.lfoDepthSource = depthNone;
                                    i.settings.lfoDepth = depth;
                                }));
    // Renders with no note, so the LFO phase at the note is not zero; the tests read
    // samplesRendered to know where the phase stands.
    rig.render(16);
}
} // namespace

TEST(RenderLfo, ExpressionReplacesTheOutputGain)
{
    for (const float depth : {0.0f, 0.6f, 1.0f})
    {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        SoundRig rig;
        loadLfo(rig, lfoTargetExpression, depth, wav16(constantValues(3000, halfScale)), -12.0f);
        const std::int64_t first = rig.samplesRendered(); // the LFO has run since construction
        rig.noteOn(60);
        const Audio out = rig.render(500);
        const std::uint32_t step = lfoIncrement(100.0f);
        std::vector<float> expected;
        for (int n = 0; n < 500; ++n)
        {
            // The product is taken in 64 bits and the cast keeps its low 32 bits, giving the same
            // wrap at 2^32 as a phase stepped once per sample.
            const auto phase = static_cast<std::uint32_t>((first + n) * step);
            // Expression sets the gain to triangle * depth * 0.5 + 0.5, so depth 1 swings it from
            // 0 to 1 and depth 0 holds it at 0.5; the sample is 0.5.
            expected.push_back(float(0.5 * std::abs(triangleAt(phase) * depth * 0.5 + 0.5)));
        }
        EXPECT_TRUE(samplesNear(out[0], expected, 2e-5)) << "the volume of -12 dB has no say";
        EXPECT_TRUE(samplesNear(out[1], expected, 2e-5));
    }
}

TEST(RenderLfo, PanSwingsTheOutputAndOverwritesThePanSetting)
{
    SoundRig rig;
    const float depth = 0.8f;
    loadLfo(rig, lfoTargetPan, depth, wav16(constantValues(3000, halfScale)));
    const std::int64_t first = rig.samplesRendered();
    rig.noteOn(60);
    const Audio out = rig.render(500);
    const std::uint32_t step = lfoIncrement(100.0f);
    std::vector<float> left, right;
    double p = 0.0;
    for (int n = 0; n < 500; ++n)
    {
        // The pan follows triangle * depth, within -0.8 to 0.8; the last value is kept for
        // comparison with the pan setting the LFO writes.
        p = triangleAt(static_cast<std::uint32_t>((first + n) * step)) * depth;
        double l, r;
        panLaw(p, l, r);
        left.push_back(float(0.5 * l));
        right.push_back(float(0.5 * r));
    }
    EXPECT_TRUE(samplesNear(out[0], left, 2e-5));
    EXPECT_TRUE(samplesNear(out[1], right, 2e-5));
    EXPECT_NEAR(rig.instrument.settings.pan, p, 1e-5);
}

TEST(RenderLfo, PitchBendsEveryVoiceByTheDepthInSemitones)
{
    for (const float depth : {0.0f, 1.0f, 0.5f})
    {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        SoundRig rig;
        loadLfo(rig, lfoTargetPitch, depth, wav16(wav::ramp(3000, 1, 16)));
        const std::int64_t first = rig.samplesRendered();
        rig.noteOn(60);
        const Audio out = rig.render(500);
        const std::uint32_t step = lfoIncrement(100.0f);
        for (std::size_t n = 0; n + 1 < 500; ++n)
        {
            // Semitone offset of this sample; the read rate 2^(semitones / 12) shows up as the
            // step between ramp outputs, and 1.5e-3 leaves room for the pitch table's rounding to
            // whole cents.
            const double semitones =
                triangleAt(static_cast<std::uint32_t>((first + long(n)) * step)) * depth;
            // The pitch table holds whole cents.
            ASSERT_NEAR((out[0][n + 1] - out[0][n]) * 32768.0, std::pow(2.0, semitones / 12.0),
                        1.5e-3)
                << "sample " << n;
        }
    }
}
