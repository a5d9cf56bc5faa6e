// How one voice turns its zone into sound: pitch, interpolation, envelope, loop, velocity, pan,
// gains and glide. Every expected sample is worked out here from the sample values written and
// the behaviour of the voice, never read back from the engine; only the three interpolation
// polynomials are the engine's own, and the tests show that the voice plays exactly them.
#include "QGroup.h"
#include "QInterpolation.h"
#include "QVoice.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double fs = 44100.0;
constexpr float fullScale = 32768.0f;
constexpr float attackTarget = 1.5873016f; // 1 / 0.63: the attack aims past full level
constexpr float releaseFloor = 0.5873016f; // the release aims this far below silence

// Reads one frame as a float, with 16384 becoming 0.5. An index before the start gives silence, so
// interpolation at frame 0 can use base - 1. An index past the end repeats the last frame.
// `values` must hold at least one frame.
float frameValue(const std::vector<std::int32_t>& values, long index)
{
    if (index < 0)
        return 0.0f;
    const auto last = static_cast<long>(values.size()) - 1;
    return static_cast<float>(values[static_cast<std::size_t>(std::min(index, last))]) / fullScale;
}

// 1 - e^(-1 / (ms * fs / 1000)): the per-sample step of a one-pole segment of ms milliseconds.
double coefficientFor(double ms)
{
    // Worked example: 10 ms is 441 samples, so k = 1 - e^(-1/441), about 0.002265 per sample.
    return 1.0 - std::exp(-1.0 / (ms * fs / 1000.0));
}

// Samples a one-pole segment takes to cross the level it aims at, seen from the point where it
// starts: the attack reaches 1 and the release reaches 0 after crossing 63 % of the way to their
// targets, which is about one time constant.
double samplesToCross(double ms)
{
    // Solves (1 - k)^n = 0.37 for n. Since ln(1 - k) is exactly -1 / (ms * fs / 1000), the result
    // is 0.9943 time constants. For 10 ms that is about 438.5 samples.
    return std::log(1.0 - 0.63) / std::log(1.0 - coefficientFor(ms));
}

// The player's pan law: the far side falls linearly, the near side stays at 1.
void panLaw(float p, float& left, float& right)
{
    // Worked example: p = 0.5 gives left 0.5 and right 1; p = -0.5 gives left 1 and right 0.5; p =
    // 0 leaves both at 1.
    left = p <= 0.0f ? 1.0f : std::abs(1.0f - p);
    right = p <= 0.0f ? std::abs(p + 1.0f) : 1.0f;
}

// The frames 0, step, 2 step ... as a voice plays them from the start of a zone that ends at
// `end`: the sample whose step reaches the end stops the voice and is not heard.
std::vector<float> scaled(const std::vector<std::int32_t>& values, int step, int count,
                          std::uint64_t end)
{
    std::vector<float> out;
    for (int n = 0; n < count; ++n)
    {
        // Unsigned 64-bit keeps n * step from overflowing whatever count and step are.
        const auto index = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(step);
        // Trace with step 2 and end 599: n = 298 reads frame 596 and is heard (598 < 599). n = 299
        // would read 598, but 600 >= 599, so it and every later sample is 0.
        const bool heard = index + static_cast<std::uint64_t>(step) < end;
        out.push_back(heard ? frameValue(values, static_cast<long>(index)) : 0.0f);
    }
    return out;
}
} // namespace

// ------------------------------------------------------------------------------------- pitch

TEST(VoicePitch, StepsThroughTheSampleAtTheRateOfKeyAndTuning)
{
    struct Case
    {
        const char* what;
        int key;
        float groupTune, fineTuneCents;
        bool fixedPitch;
        int step; // frames per output sample
    };
    // Fine tune of 1200 cents is a whole octave, the same as +12 semitones, so both give step 2.
    // Key 72 with a group at -12 lands back on the root.
    const Case cases[] = {
        {"a sample at its root key renders itself", 60, 0, 0, false, 1},
        {"an octave up reads every second frame", 72, 0, 0, false, 2},
        {"two octaves up read every fourth", 84, 0, 0, false, 4},
        {"the group's tune adds semitones", 60, 12, 0, false, 2},
        {"the zone's fine tune adds cents", 60, 0, 1200, false, 2},
        {"a group tuned down cancels the key", 72, -12, 0, false, 1},
        {"a fixed-pitch zone ignores the key", 84, 0, 0, true, 1},
    };
    // Six hundred frames are enough even at four frames a step: n = 127 reads frame 508, and 512 <
    // 599 keeps it heard.
    const auto values = noiseValues(600, 12000, 7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, so no voice, tuning or setting carries over from the one
        // before.
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(values),
                                    [&](qse::Instrument&, qse::Group& g, qse::Zone& z)
                                    {
                                        g.record.tune = c.groupTune;
                                        z.record.fineTune = c.fineTuneCents;
                                        z.record.fixedPitch = c.fixedPitch ? 1 : 0;
                                    }));
        rig.noteOn(c.key);
        const Audio out = rig.render(128);
        // The zone ends at its last frame (599): playback stops when it gets there.
        const auto expected = scaled(values, c.step, 128, 599);
        // A zero tolerance holds because whole-frame steps read frames exactly, with nothing
        // interpolated.
        EXPECT_TRUE(samplesNear(out[0], expected, 0.0));
        EXPECT_TRUE(samplesNear(out[1], expected, 0.0)) << "a mono sample feeds both sides";
    }
}

TEST(VoicePitch, AStereoSampleKeepsItsSides)
{
    const auto left = noiseValues(300, 10000, 1), right = noiseValues(300, 10000, 2);
    // Frames are interleaved: left then right for each frame, matching wav16 with two channels.
    std::vector<std::int32_t> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    SoundRig rig;
    ASSERT_TRUE(rig.loadOneZone(wav16(interleaved, 2)));
    rig.noteOn(60);
    const Audio out = rig.render(100);
    // End 299 is the last of the 300 frames, so frames 0 to 298 are heard on each side.
    EXPECT_TRUE(samplesNear(out[0], scaled(left, 1, 100, 299), 0.0));
    EXPECT_TRUE(samplesNear(out[1], scaled(right, 1, 100, 299), 0.0));
}

// ----------------------------------------------------------------------------- interpolation

TEST(VoiceInterpolation, EachQualityFollowsItsFormulaBetweenFrames)
{
    // Sample rates that make the playback rate an exact fraction: 33075 Hz plays at 0.75 frame
    // per output sample (fractions 0, .75, .5, .25), 55125 Hz at 1.25.
    const auto values = noiseValues(400, 20000, 11);
    const int count = 120;
    // Indexed by the quality value itself, so qualityLow, qualityMid and qualityHigh serve as 0, 1
    // and 2 here.
    std::vector<float> byQuality[3];
    for (const int sampleRate : {33075, 55125})
    {
        // Worked example: 33075 / 44100 = 0.75 and 55125 / 44100 = 1.25 frames per output sample.
        const double rate = sampleRate / fs;
        for (const int quality : {qualityLow, qualityMid, qualityHigh})
        {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", rate " << rate);
            SoundRig rig;
            ASSERT_TRUE(rig.loadOneZone(wav16(values, 1, sampleRate),
                                        [&](qse::Instrument& i, qse::Group&, qse::Zone&)
                                        { i.settings.quality = quality; }));
            rig.noteOn(60);
            const Audio out = rig.render(count);

            std::vector<float> expected;
            for (int n = 0; n < count; ++n)
            {
                // Trace at rate 0.75 and n = 3: x = 2.25, so base is 2, frac is 0.25, and frames
                // 1, 2, 3 and 4 feed the formula.
                const double x = n * rate;
                const long base = static_cast<long>(x);
                const float frac = static_cast<float>(x - std::trunc(x));
                if (frac == 0.0f) // on a frame: the frame itself, whatever the quality
                    expected.push_back(frameValue(values, base));
                else
                    expected.push_back(interpolate(
                        quality, frac, frameValue(values, base - 1), frameValue(values, base),
                        frameValue(values, base + 1), frameValue(values, base + 2)));
            }
            // The 2e-6 tolerance leaves room only for float rounding, not for a different formula.
            EXPECT_TRUE(samplesNear(out[0], expected, 2e-6));
            EXPECT_TRUE(samplesNear(out[1], expected, 2e-6));
            byQuality[quality] = expected;
        }
        // The check only means something if the three formulas disagree on this sample.
        EXPECT_FALSE(samplesNear(byQuality[0], byQuality[1], 1e-3));
        EXPECT_FALSE(samplesNear(byQuality[1], byQuality[2], 1e-3));
    }
}

// ---------------------------------------------------------------------------------- envelope

TEST(VoiceEnvelope, AttackReachesFullLevelInItsTime)
{
    struct Case
    {
        float attackMs, attackScale;
    };
    // The third case checks the group's attack scale, which multiplies: 5 ms × 2 behaves as 10 ms.
    const Case cases[] = {{2, 1}, {10, 1}, {5, 2}};
    for (const auto& c : cases)
    {
        const double ms = double(c.attackMs) * c.attackScale;
        SCOPED_TRACE(testing::Message() << ms << " ms attack");
        SoundRig rig;
        // A constant half-scale sample makes each output sample 0.5 × envelope. It has 3000
        // frames, more than the 1500 rendered, so the sample never runs out.
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(3000, halfScale)),
                                    [&](qse::Instrument&, qse::Group& g, qse::Zone& z)
                                    {
                                        z.record.attack = c.attackMs;
                                        g.record.attackScale = c.attackScale;
                                    }));
        rig.noteOn(60);
        const Audio out = rig.render(1500);

        // A one-pole rise toward 1/0.63, cut off at 1.
        const float k = static_cast<float>(coefficientFor(ms));
        std::vector<float> expected;
        float envelope = 0.0f;
        for (int n = 0; n < 1500; ++n)
        {
            // Mirrors the voice in float: each step closes k of the gap to 1/0.63, then the level
            // is clamped at 1.
            envelope = std::min(1.0f, envelope + (attackTarget - envelope) * k);
            expected.push_back(0.5f * envelope);
        }
        EXPECT_TRUE(samplesNear(out[0], expected, 1e-5));

        // Finds the first sample at exactly full level. If the envelope never got there, find
        // returns end and full becomes 1500, failing the checks below.
        const auto full = std::find(out[0].begin(), out[0].end(), 0.5f) - out[0].begin();
        // Worked example: 2 ms is 88.2 samples, so the crossing is about 87.7. The +1 on either
        // side allows for whether the crossing sample itself counts.
        EXPECT_GE(full + 1, 0.99 * samplesToCross(ms));
        EXPECT_LE(full, 1.01 * samplesToCross(ms) + 1);
        // Since the crossing is 0.9943 of a time constant, it sits within the 2 % tolerance of ms
        // * fs / 1000.
        EXPECT_NEAR(double(full), ms * fs / 1000.0, 0.02 * ms * fs / 1000.0 + 1)
            << "about its time";
        EXPECT_TRUE(
            std::all_of(out[0].begin() + full, out[0].end(), [](float s) { return s == 0.5f; }))
            << "a sustain of 0 dB holds full level";
    }
}

TEST(VoiceEnvelope, DecayApproachesTheSustainLevel)
{
    struct Case
    {
        const char* what;
        float sustainDb, decayMs, sustainScale, decayScale;
        double effectiveDb, effectiveMs;
    };
    // The expected dB and ms are the effective values after the group's scales, written out case
    // by case. A zero decay time counts as 1 ms.
    const Case cases[] = {
        {"-12 dB over 20 ms", -12, 20, 1, 1, -12, 20},
        {"the group's sustain scale of 0.8 takes 6 dB off", 0, 10, 0.8f, 1, -6, 10},
        {"no decay time below 0 dB decays over 1 ms", -6, 0, 1, 1, -6, 1},
        {"the group's decay scale stretches it", -12, 10, 1, 2, -12, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(20000, halfScale)),
                                    [&](qse::Instrument&, qse::Group& g, qse::Zone& z)
                                    {
                                        z.record.sustain = c.sustainDb;
                                        z.record.decay = c.decayMs;
                                        g.record.sustainScale = c.sustainScale;
                                        g.record.decayScale = c.decayScale;
                                    }));
        rig.noteOn(60);
        // Worked example: 20 ms becomes 882 samples.
        const int oneTimeConstant = static_cast<int>(std::lround(c.effectiveMs * fs / 1000.0));
        // Rendering 12 time constants plus 2 keeps index 12T + 1, read by the last comparison
        // below, inside the buffer.
        const Audio out = rig.render(12 * oneTimeConstant + 2);
        // Worked example: -12 dB gives about 0.2512 and -6 dB about 0.5012.
        const double sustain = std::pow(10.0, c.effectiveDb / 20.0);
        auto envelope = [&](int n) { return out[0][static_cast<std::size_t>(n)] / 0.5; };

        EXPECT_DOUBLE_EQ(envelope(0), 1.0) << "an instant attack";
        // After one time constant the distance to the sustain level has shrunk to 1/e.
        EXPECT_NEAR((envelope(oneTimeConstant) - sustain) / (1.0 - sustain), std::exp(-1.0), 0.02);
        // After 12 time constants only e^-12, about 6e-6, of the gap remains, well inside 1e-3.
        EXPECT_NEAR(envelope(12 * oneTimeConstant), sustain, 1e-3);
        for (int n = 1; n < 12 * oneTimeConstant; ++n)
            ASSERT_LE(envelope(n + 1), envelope(n)) << "falls steadily, sample " << n;
        EXPECT_GE(envelope(12 * oneTimeConstant), sustain - 1e-6) << "never below the sustain";
    }
}

TEST(VoiceEnvelope, ReleaseFallsToSilenceInItsTime)
{
    struct Case
    {
        float releaseMs, releaseScale;
    };
    const Case cases[] = {{10, 1}, {50, 1}, {10, 3}};
    for (const auto& c : cases)
    {
        const double ms = double(c.releaseMs) * c.releaseScale;
        SCOPED_TRACE(testing::Message() << ms << " ms release");
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(6000, halfScale)),
                                    [&](qse::Instrument&, qse::Group& g, qse::Zone& z)
                                    {
                                        z.record.release = c.releaseMs;
                                        g.record.releaseScale = c.releaseScale;
                                    }));
        // The note-off at sample 100 lets the sustain settle first: before it, every sample must
        // read exactly 0.5.
        const int offAt = 100;
        rig.noteOn(60);
        rig.noteOff(60, offAt);
        // A margin of 1.3 release times covers the crossing at 0.9943 of one. Worked example: 10
        // ms is 441 samples, giving a length of 673.
        const int length = offAt + static_cast<int>(1.3 * ms * fs / 1000.0);
        const Audio out = rig.render(length);

        for (int n = 0; n < offAt; ++n)
            ASSERT_EQ(out[0][static_cast<std::size_t>(n)], 0.5f) << "sample " << n;
        // The last non-zero sample marks where the release crossed 0. It stays at offAt if the
        // voice fell silent at once.
        int last = offAt;
        for (int n = offAt; n < length; ++n)
            if (out[0][static_cast<std::size_t>(n)] != 0.0f)
                last = n;
        for (int n = offAt; n < last; ++n)
            ASSERT_LE(out[0][static_cast<std::size_t>(n + 1)], out[0][static_cast<std::size_t>(n)]);
        // The count includes both the first release sample and the last one heard.
        const int audible = last - offAt + 1;
        EXPECT_NEAR(audible, samplesToCross(ms), 2.0);
        EXPECT_NEAR(audible, ms * fs / 1000.0, 0.02 * ms * fs / 1000.0) << "about its time";
        EXPECT_TRUE(rig.sounding().empty()) << "the voice ends when its envelope reaches 0";
    }
}

TEST(VoiceEnvelope, AKilledVoiceFadesOutFast)
{
    struct Case
    {
        const char* what;
        float releaseMs;
        std::int32_t loopMode;
        int audibleMin, audibleMax;
    };
    // The fast release (0.02242 per sample toward -0.5873) takes about 44 samples.
    const double fast = std::log(releaseFloor / (1.0 + releaseFloor)) / std::log(1.0 - 0.02242);
    const int fastSamples = static_cast<int>(fast); // the last audible sample is before it
    const Case cases[] = {
        {"a zone with a long release", 2000, loopNone, fastSamples - 1, fastSamples + 1},
        {"a one-shot without release goes silent at once", 0, loopOneShot, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(3000, halfScale)),
                                    [&](qse::Instrument&, qse::Group&, qse::Zone& z)
                                    {
                                        z.record.release = c.releaseMs;
                                        z.record.loopMode = c.loopMode;
                                    }));
        rig.noteOn(60);
        // All sound off at sample 50, so sample 49 must still hold full level.
        rig.controller(120, 0, 50); // all sound off
        const Audio out = rig.render(200);
        EXPECT_EQ(out[0][49], 0.5f);
        int audible = 0;
        // Counts from the kill sample onward to the last non-zero one. A voice that stops at once
        // leaves 0.
        for (int n = 50; n < 200; ++n)
            if (out[0][static_cast<std::size_t>(n)] != 0.0f)
                audible = n - 50 + 1;
        EXPECT_GE(audible, c.audibleMin);
        EXPECT_LE(audible, c.audibleMax);
        EXPECT_TRUE(rig.sounding().empty());
    }
}

// -------------------------------------------------------------------------------------- loop

TEST(VoiceLoop, WrapsWithTheOvershootCarriedIntoTheLoop)
{
    // A ramp sample makes every output sample tell the read position (linear interpolation of
    // a ramp is the position itself).
    struct Case
    {
        const char* what;
        int sampleRate, key;
    };
    // Worked example: 66150 / 44100 = 1.5 frames a sample; seven semitones up is 2^(7/12), about
    // 1.4983.
    const Case cases[] = {
        {"1.5 frames a sample", 66150, 60},
        {"a fifth up", 44100, 67},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(wav::ramp(400, 1, 16), 1, c.sampleRate),
                                    [&](qse::Instrument& i, qse::Group&, qse::Zone& z)
                                    {
                                        // Under this quality the output of a ramp equals the read
                                        // position, as the comment above relies on.
                                        i.settings.quality = qualityLow;
                                        z.record.loopMode = loopForward;
                                        z.record.loopStart = 100;
                                        z.record.loopEnd = 200;
                                    }));
        rig.noteOn(c.key);
        const Audio out = rig.render(600);

        // Each factor passes through float first, so the expected rate carries the same rounding
        // as a rate held in float.
        const double rate = double(static_cast<float>(c.sampleRate / fs)) *
                            double(static_cast<float>(std::pow(2.0, (c.key - 60) / 12.0)));
        std::vector<float> expected;
        double position = 0.0;
        for (int n = 0; n < 600; ++n)
        {
            expected.push_back(static_cast<float>(position / fullScale));
            // Trace at 1.5: 199.5 + 1.5 = 201 reaches 200, so the next position is 100 + 1 = 101.
            // The overshoot is kept, not dropped.
            if (position + rate >= 200.0)
                position = 100.0 + (position + rate - 200.0);
            else
                position += rate;
        }
        // The tolerance is 2e-3 of a frame, expressed in output units.
        EXPECT_TRUE(samplesNear(out[0], expected, 2e-3 / fullScale));
        EXPECT_EQ(rig.sounding().size(), 1u) << "a looping zone plays on";
    }
}

TEST(VoiceLoop, AZoneWithoutALoopStopsAtItsEnd)
{
    struct Case
    {
        const char* what;
        std::int32_t loopMode;
        std::uint64_t end;
        int noteOffAt; // -1: none
    };
    // End 299 is the last frame of the 300. The one-shot runs to its end of 50 despite the
    // note-off at sample 10.
    const Case cases[] = {
        {"an explicit end", loopNone, 50, -1},
        {"the end of the sample", loopNone, 299, -1},
        {"a one-shot ignores its note-off", loopOneShot, 50, 10},
    };
    const auto values = wav::ramp(300, 1, 16);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(values),
                                    [&](qse::Instrument&, qse::Group&, qse::Zone& z)
                                    {
                                        z.record.loopMode = c.loopMode;
                                        z.record.end = c.end;
                                    }));
        rig.noteOn(60);
        if (c.noteOffAt >= 0)
            rig.noteOff(60, c.noteOffAt);
        const Audio out = rig.render(400);
        // Step 1, so frames 0 to end - 2 are heard and everything after is silent. For end 50 that
        // is frames 0 to 48.
        EXPECT_TRUE(samplesNear(out[0], scaled(values, 1, 400, c.end), 0.0));
        EXPECT_TRUE(rig.sounding().empty());
    }
}

// ---------------------------------------------------------------------------- velocity, gain

TEST(VoiceGain, VelocityFollowsTheCurveBetweenFloorAndTop)
{
    // n(v) of the Normal curve at a few velocities (the curve is n(v) / 300).
    const auto normal = [](int v) {
        return (v == 1 ? 7 : v == 64 ? 226 : v == 100 ? 275 : 300) / 300.0;
    };
    // Worked example: v = 63 gives (64/128)^2 = 0.25, so the curve is 1 - sqrt(0.75), about 0.134.
    const auto weak = [](int v) { return 1.0 - std::sqrt(1.0 - std::pow((v + 1) / 128.0, 2.0)); };
    const auto strong = [](int v) { return v / 127.0; };
    struct Case
    {
        const char* what;
        std::int32_t curve, floorDb, topDb;
        int velocity;
        bool ignoreVelocity;
        double curveValue;
    };
    const Case cases[] = {
        {"full velocity is unity", velocityNormal, -48, 0, 127, false, normal(127)},
        {"normal, middle", velocityNormal, -48, 0, 64, false, normal(64)},
        {"normal, softest", velocityNormal, -48, 0, 1, false, normal(1)},
        {"weak, middle", velocityWeak, -48, 0, 63, false, weak(63)},
        {"weak, nearly full", velocityWeak, -48, 0, 126, false, weak(126)},
        {"an unknown curve is weak", 7, -48, 0, 100, false, weak(100)},
        {"strong is linear", velocityStrong, -48, 0, 64, false, strong(64)},
        {"a narrower range", velocityStrong, -20, 10, 127, false, strong(127)},
        {"a range reaching above 0 dB", velocityStrong, -30, -10, 100, false, strong(100)},
        {"normal at 100", velocityNormal, -48, 0, 100, false, normal(100)},
        {"ignoring velocity", velocityNormal, -48, 0, 1, true, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(400, halfScale)),
                                    [&](qse::Instrument& i, qse::Group&, qse::Zone& z)
                                    {
                                        i.settings.velocityCurve = c.curve;
                                        i.settings.velocityFloor = c.floorDb;
                                        i.settings.velocityTop = c.topDb;
                                        z.record.ignoreVelocity = c.ignoreVelocity ? 1 : 0;
                                    }));
        rig.noteOn(60, c.velocity);
        const Audio out = rig.render(64);
        // The curve value scales |top + floor| decibels above the floor. Strong at 64 over -48..0
        // gives 0.504 × 48 - 48, about -23.8 dB. The narrower range gives 1 × 10 - 20 = -10 dB.
        const double db = c.curveValue * std::abs(c.topDb + c.floorDb) + c.floorDb;
        // When velocity is ignored the gain is 1, and the case's curve value of -1 is never used.
        const double gain = c.ignoreVelocity ? 1.0 : std::pow(10.0, db / 20.0);
        // The gain table holds hundredths of a decibel.
        EXPECT_NEAR(out[0][0], 0.5 * gain, 0.5 * gain * 0.0012);
        EXPECT_EQ(out[0][63], out[0][0]) << "the gain is there from the first sample";
        EXPECT_EQ(out[1][0], out[0][0]);
    }
}

TEST(VoiceGain, PanOfZoneGroupAndInstrumentCombine)
{
    struct Case
    {
        float zonePan, groupPan, instrumentPan;
    };
    // Zone and group pans add before the pan law; the instrument's pan is applied on its own.
    const Case cases[] = {
        {0, 0, 0},         {-0.5f, 0, 0}, {0.25f, 0.25f, 0}, {0.8f, 0.8f, 0}, // limited to 1
        {-0.8f, -0.8f, 0}, {0, 0, -1},    {0.5f, 0, -0.5f},  {0, 0, 0.75f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zone " << c.zonePan << ", group " << c.groupPan
                                        << ", instrument " << c.instrumentPan);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(400, halfScale)),
                                    [&](qse::Instrument& i, qse::Group& g, qse::Zone& z)
                                    {
                                        z.record.pan = c.zonePan;
                                        g.record.pan = c.groupPan;
                                        i.settings.pan = c.instrumentPan;
                                    }));
        rig.noteOn(60);
        const Audio out = rig.render(16);
        float zoneLeft, zoneRight, instLeft, instRight;
        // The zone and group sum is clamped. For 0.8 + 0.8 = 1.6, it is held at 1: left 0, right
        // 1.
        panLaw(std::clamp(c.zonePan + c.groupPan, -1.0f, 1.0f), zoneLeft, zoneRight);
        panLaw(c.instrumentPan, instLeft, instRight);
        // Trace of zone 0.5 with instrument -0.5: left is 0.5 × 1, right is 1 × 0.5, so each side
        // comes out at 0.25.
        EXPECT_NEAR(out[0][15], 0.5f * zoneLeft * instLeft, 1e-6);
        EXPECT_NEAR(out[1][15], 0.5f * zoneRight * instRight, 1e-6);
    }
}

TEST(VoiceGain, ZoneAndGroupVolumesAddAndAQuietGroupIsSilent)
{
    struct Case
    {
        float groupDb, zoneDb;
        double gain;
    };
    // The decibels add: -12 + 6 = -6, giving about 0.501. At the -30 dB threshold the group is
    // silent even with +12 on the zone.
    const Case cases[] = {
        {0, 0, 1.0},
        {-6, 0, std::pow(10.0, -6.0 / 20.0)},
        {-3, -3, std::pow(10.0, -6.0 / 20.0)},
        {-12, 6, std::pow(10.0, -6.0 / 20.0)},
        {-29.9f, 0, std::pow(10.0, -29.9 / 20.0)},
        {-30, 12, 0.0}, // -30 dB and below silence the group, whatever the zone says
        {-45, 0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "group " << c.groupDb << " dB, zone " << c.zoneDb);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(400, halfScale)),
                                    [&](qse::Instrument&, qse::Group& g, qse::Zone& z)
                                    {
                                        g.record.volume = c.groupDb;
                                        z.record.volume = c.zoneDb;
                                    }));
        rig.noteOn(60);
        const Audio out = rig.render(64);
        std::vector<float> expected(64, static_cast<float>(0.5 * c.gain));
        EXPECT_TRUE(samplesNear(out[0], expected, 1e-6));
        EXPECT_TRUE(samplesNear(out[1], expected, 1e-6));
    }
}

// ------------------------------------------------------------------------------------- glide

TEST(VoiceGlide, OnlyTheMonophonicModesGlideFromTheLastNote)
{
    // Key 48 then key 60 (the root), one after the other. With glide the second note starts at
    // the pitch of the first (half speed) and reaches its own pitch after the glide time; a ramp
    // sample played with linear interpolation shows the speed as the step between samples.
    struct Case
    {
        const char* what;
        std::int32_t playMode;
        float glideMs;
        bool glides;
    };
    const Case cases[] = {
        {"poly never glides", playPoly, 5, false},
        {"mono glides", playMono, 5, true},
        {"legato glides from a released note too", playLegato, 5, true},
        {"mono without a glide time", playMono, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig rig;
        ASSERT_TRUE(rig.loadOneZone(wav16(wav::ramp(3000, 1, 16)),
                                    [&](qse::Instrument& i, qse::Group&, qse::Zone& z)
                                    {
                                        i.settings.quality = qualityLow;
                                        i.settings.playMode = c.playMode;
                                        i.settings.glideTime = c.glideMs;
                                        z.record.release = 1.0f;
                                    }));
        // The first note is released at sample 10 with a 1 ms release. After 400 samples the
        // assert confirms it has ended, so any glide starts from a released note.
        rig.noteOn(48);
        rig.noteOff(48, 10);
        rig.render(400);
        ASSERT_TRUE(rig.sounding().empty());

        rig.noteOn(60);
        const Audio out = rig.render(500);
        // Worked example: 5 ms is 220.5 samples.
        const double glideSamples = c.glideMs * fs / 1000.0;
        for (int n = 0; n + 1 < 500; ++n)
        {
            // Frame i of the ramp holds the value i, so the difference between two outputs times
            // fullScale is the frames read per sample.
            const double step =
                (out[0][static_cast<std::size_t>(n + 1)] - out[0][static_cast<std::size_t>(n)]) *
                fullScale;
            // Key 48 is an octave below the root, so a glide starts at 0.5 frame a sample and
            // climbs linearly. For n = 0 the step is 0.5 + 0.5 / 220.5, about 0.5023, and it
            // reaches 1 at n + 1 = 220.5. Without a glide the step is 1 throughout.
            const double expected =
                c.glides ? std::min(1.0, 0.5 + (n + 1) * 0.5 / glideSamples) : 1.0;
            ASSERT_NEAR(step, expected, 2e-3) << "sample " << n;
        }
    }
}
