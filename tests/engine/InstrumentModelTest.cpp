/*
 * Checks the instrument model against values computed here on their own: its defaults, group
 * activation and delegate notices, clear, the gain, pan and filter derived from settings, biquad
 * designs, sample-rate handling, the voice pool's sizing and reuse, the shared engine worker's
 * lifetime, the event queue, and each zone's derived values, key and velocity lookup and point
 * clamping. The helpers in the anonymous namespace evaluate a biquad's response and an envelope
 * segment's per-sample step, so expected numbers never come from the code under test. The engine
 * tests need the process-wide instrument count to start at zero, so every other test must destroy
 * each instrument it makes.
 */
#include "Fixtures.h"
#include "QDSVoice.h"
#include "QEngine.h"
#include "QInstrument.h"
#include "QVoice.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
// |H(e^jw)| of a biquad at frequency hz.
double magnitudeAt(const QBiquad& f, double hz, double sampleRate)
{
    // z1 is e^(-jw) with w = 2*pi*hz/fs; for example, 12000 Hz at 48000 Hz gives w = pi/2 and z1 =
    // -j.
    const std::complex<double> z1 =
        std::polar(1.0, -2.0 * 3.14159265358979323846 * hz / sampleRate);
    // The second delay term, e^(-2jw).
    const std::complex<double> z2 = z1 * z1;
    // The denominator's 1.0 is a0, normalised away in the stored coefficients. The float
    // coefficients are widened to double, so only their own rounding shows in the result.
    return std::abs((double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2) /
                    (1.0 + double(f.a1) * z1 + double(f.a2) * z2));
}

// 1 - e^(-1 / (ms * fs / 1000)): the per-sample step of an exponential segment of ms milliseconds.
float coefficientFor(double ms, double fs)
{
    // For 10 ms at 44100 Hz the segment spans 441 samples, so the step is 1 - e^(-1/441), about
    // 0.002265. It is cast to float so that EXPECT_FLOAT_EQ compares it with the zone's float
    // coefficients at the same precision.
    return static_cast<float>(1.0 - std::exp(-1.0 / (ms * fs / 1000.0)));
}
} // namespace

TEST(QInstrument, StartsAsTheDefaultInstrument)
{
    QInstrument instrument;
    const QInstrumentSettings defaults = defaultSettings();
    // memcmp compares every byte, so any field the constructor sets apart from defaultSettings()
    // fails this line.
    EXPECT_EQ(std::memcmp(&instrument.settings, &defaults, sizeof defaults), 0);
    EXPECT_EQ(instrument.settings.streamFrames, 44100);
    EXPECT_EQ(instrument.settings.voiceCount, 32);
    EXPECT_EQ(instrument.settings.velocityFloor, -48);
    EXPECT_EQ(instrument.name, "Untitled");
    EXPECT_EQ(instrument.vendor, "Brellick");
    ASSERT_EQ(instrument.groupCount(), 1);
    EXPECT_EQ(instrument.group(0)->name, "Default Group");
    EXPECT_EQ(instrument.group(0)->zoneCount(), 0);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    ASSERT_EQ(instrument.getActiveGroups().size(), 1u);
    // The single group of a new instrument starts active, and its record's flag mirrors that.
    EXPECT_EQ(instrument.group(0)->record.active, 1);
    EXPECT_EQ(instrument.voiceCount(), 32);
    // The size of the built-in layout text is pinned, so any edit to that layout must update this
    // count.
    EXPECT_EQ(instrument.layout.size(), 1036u) << "the built-in layout";
    EXPECT_EQ(instrument.layout.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // An index past the end and a negative index both return nullptr rather than failing.
    EXPECT_EQ(instrument.group(5), nullptr);
    EXPECT_EQ(instrument.group(-1), nullptr);
}

TEST(QInstrument, ActivatesAGroupOnceAndTellsTheDelegateOnce)
{
    QInstrument instrument;
    RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    QGroup& second = instrument.addGroup("Second");
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 1) << "a new group becomes the current one";
    // The second call repeats an activation and the null call is ignored, so the active list grows
    // only to 2 and the delegate sees just one change.
    instrument.activateGroup(&second);
    instrument.activateGroup(&second);
    instrument.activateGroup(nullptr);
    EXPECT_EQ(instrument.getActiveGroups().size(), 2u);
    EXPECT_EQ(delegate.activeGroupChanges, 1);

    // Deactivation follows the same rule: the repeated call neither notifies nor changes the list.
    instrument.deactivateGroup(instrument.group(0));
    instrument.deactivateGroup(instrument.group(0));
    EXPECT_EQ(delegate.activeGroupChanges, 2);
    EXPECT_EQ(instrument.group(0)->record.active, 0);
    ASSERT_EQ(instrument.getActiveGroups().size(), 1u);
    EXPECT_EQ(instrument.getActiveGroups()[0], &second);

    // deactivateAllGroups clears the list and each group's flag without notifying the delegate.
    instrument.deactivateAllGroups();
    EXPECT_TRUE(instrument.getActiveGroups().empty());
    EXPECT_EQ(second.record.active, 0);
    EXPECT_EQ(delegate.activeGroupChanges, 2) << "deactivating all is silent";
    // The delegate is declared after the instrument and so is destroyed first; detaching it here
    // keeps the instrument from holding its pointer past that point.
    instrument.setDelegate(nullptr);
}

TEST(QInstrument, ClearKeepsSettingsAndTexts)
{
    QInstrument instrument;
    instrument.name = "Kept";
    instrument.comment = "gone";
    instrument.strings = {"a", "b"};
    instrument.backgroundImage = {1, 2, 3};
    instrument.settings.volume = -3.0f;
    // clear drops the groups, comment, strings and background image, but the name and the settings
    // survive it.
    instrument.clear();
    EXPECT_EQ(instrument.groupCount(), 0);
    EXPECT_EQ(instrument.getCurrentGroupIndex(), -1);
    EXPECT_TRUE(instrument.getActiveGroups().empty());
    EXPECT_TRUE(instrument.comment.empty());
    EXPECT_EQ(instrument.stringCount(), 0);
    EXPECT_TRUE(instrument.backgroundImage.empty());
    EXPECT_EQ(instrument.name, "Kept");
    EXPECT_FLOAT_EQ(instrument.settings.volume, -3.0f);
}

TEST(QInstrument, UpdateSettingsDerivesGainAndPan)
{
    struct Case
    {
        float volumeDb, pan;
        float gain, left, right;
    };
    // Pan attenuates only the opposite side, and linearly: pan 0.25 gives left 1 - 0.25 = 0.75
    // with right at 1, and pan -0.5 gives right 0.5. A volume of -6 dB gives a gain of 10^(-6/20),
    // about 0.501.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {-130.0f, 0.0f, 0.0f, 1.0f, 1.0f}, // below -120 dB counts as silence
        {-6.0f, 1.0f, float(std::pow(10.0, -6.0 / 20.0)), 0.0f, 1.0f},
        {0.0f, -1.0f, 1.0f, 1.0f, 0.0f},
        {0.0f, 0.25f, 1.0f, 0.75f, 1.0f},
        {0.0f, -0.5f, 1.0f, 1.0f, 0.5f},
    };
    QInstrument instrument;
    RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.volumeDb << " dB, pan " << c.pan);
        instrument.settings.volume = c.volumeDb;
        instrument.settings.pan = c.pan;
        instrument.updateSettings();
        // The gain is compared within 1e-6 because the expected value is a double pow rounded to
        // float, which can differ in the last bit from the instrument's own float computation.
        EXPECT_NEAR(instrument.targetGain, c.gain, 1e-6f);
        EXPECT_FLOAT_EQ(instrument.panGainLeft, c.left);
        EXPECT_FLOAT_EQ(instrument.panGainRight, c.right);
    }
    // Each of the six updateSettings calls notifies the delegate once.
    EXPECT_EQ(delegate.settingsChanges, 6);
    instrument.setDelegate(nullptr);
}

TEST(QInstrument, FilterCutoffMapsOntoTwentyHertzToTwentyKilohertz)
{
    // A cookbook low or high pass with Q 1 passes exactly gain Q at its corner frequency.
    struct Case
    {
        int type;
        float cutoff;
        double hz;
    };
    // The cutoff maps linearly onto 20 Hz to 20 kHz: 0.5 gives 20 + 0.5 * 19980 = 10010 Hz. Type 1
    // acts as a low pass and type 2 as a high pass, as the passband checks below show.
    const Case cases[] = {{1, 0.0f, 20.0},
                          {1, 0.5f, 10010.0},
                          {1, 1.0f, 20000.0},
                          {2, 0.0f, 20.0},
                          {2, 0.5f, 10010.0}};
    QInstrument instrument;
    instrument.setSampleRate(48000.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " cutoff " << c.cutoff);
        instrument.settings.filterType = c.type;
        instrument.settings.filterCutoff = c.cutoff;
        instrument.updateSettings();
        EXPECT_NEAR(magnitudeAt(instrument.filterLeft, c.hz, 48000.0), 1.0, 2e-3);
        EXPECT_NEAR(magnitudeAt(instrument.filterRight, c.hz, 48000.0), 1.0, 2e-3);
        // Each type's passband is checked at the end it passes: DC for the low pass, and 23999 Hz,
        // just under the 24000 Hz Nyquist frequency, for the high pass.
        const double passband = c.type == 1 ? 1.0 : 23999.0; // DC or just under Nyquist
        EXPECT_NEAR(magnitudeAt(instrument.filterLeft, passband, 48000.0), 1.0, 2e-3);
    }

    // filterType 0 leaves the coefficients as they were.
    const QBiquad before = instrument.filterLeft;
    instrument.settings.filterType = 0;
    instrument.settings.filterCutoff = 0.9f;
    instrument.updateSettings();
    // The coefficients must stay byte for byte as the last case left them.
    EXPECT_EQ(std::memcmp(&before, &instrument.filterLeft, sizeof before), 0);
}

TEST(DesignBiquad, EveryDesignMeetsItsDefiningResponse)
{
    const double fs = 44100.0, f0 = 1000.0, q = 2.0, gainDb = 6.0;
    // a is the linear form of gainDb: 10^(6/20), about 1.995, which the peaking and shelf designs
    // reach on their boosted side.
    const double a = std::pow(10.0, gainDb / 20.0);
    struct Case
    {
        QBiquadDesign design;
        double hz, expected;
    };
    // Low and high pass reach Q = 2 at f0; the skirt band pass peaks at Q and the peak band pass
    // at 1. The notch reaches 0 at f0, and the all pass stays at 1 everywhere. 22049 Hz sits just
    // under the 22050 Hz Nyquist frequency.
    const Case cases[] = {
        {QBiquadDesign::lowPass, 0.0, 1.0},      {QBiquadDesign::lowPass, f0, q},
        {QBiquadDesign::highPass, 22049.0, 1.0}, {QBiquadDesign::highPass, f0, q},
        {QBiquadDesign::bandPassSkirt, f0, q},   {QBiquadDesign::bandPassPeak, f0, 1.0},
        {QBiquadDesign::notch, f0, 0.0},         {QBiquadDesign::notch, 0.0, 1.0},
        {QBiquadDesign::allPass, 300.0, 1.0},    {QBiquadDesign::allPass, 5000.0, 1.0},
        {QBiquadDesign::peaking, f0, a},         {QBiquadDesign::peaking, 0.0, 1.0},
        {QBiquadDesign::lowShelf, 0.0, a},       {QBiquadDesign::lowShelf, 22049.0, 1.0},
        {QBiquadDesign::highShelf, 0.0, 1.0},    {QBiquadDesign::highShelf, 22049.0, a},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "design " << int(c.design) << " at " << c.hz << " Hz");
        QBiquad filter;
        // The design is passed as a plain int, and designBiquad reports success for each named
        // design.
        ASSERT_TRUE(designBiquad(filter, int(c.design), f0, fs, q, gainDb));
        // The tolerance scales with the expected value: 2e-3 for targets of 1 or less, and 4e-3
        // for the Q = 2 targets.
        EXPECT_NEAR(magnitudeAt(filter, c.hz, fs), c.expected, 2e-3 * std::max(1.0, c.expected));
    }
    QBiquad untouched;
    // An unknown design number returns false and leaves the filter at its default, whose b0 is
    // zero.
    EXPECT_FALSE(designBiquad(untouched, 9, f0, fs, q, 0.0));
    EXPECT_EQ(untouched.b0, 0.0f);
}

TEST(QInstrument, SetSampleRateOfZeroKeepsTheLfoAtCdRate)
{
    QInstrument instrument;
    // A rate of zero leaves the LFO at 44100 Hz instead of passing zero on to it.
    instrument.setSampleRate(0.0f);
    EXPECT_FLOAT_EQ(instrument.lfo.getSampleRate(), 44100.0f);
    instrument.setSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(instrument.lfo.getSampleRate(), 96000.0f);
    EXPECT_FLOAT_EQ(instrument.getSampleRate(), 96000.0f);
}

TEST(QInstrument, VoicePoolFollowsStreamingSettingsWithinSaneBounds)
{
    QInstrument instrument;
    ASSERT_NE(dynamic_cast<QDSVoice*>(instrument.voice(0)), nullptr);
    // A default instrument streams, with buffers of the default 44100 frames holding 16-bit data.
    EXPECT_EQ(static_cast<QDSVoice*>(instrument.voice(0))->bufferFrames(), 44100);
    EXPECT_NE(static_cast<QDSVoice*>(instrument.voice(0))->intBuffer(1), nullptr);

    instrument.settings.diskStreaming = 0;
    instrument.settings.voiceCount = 8;
    // With streaming off, allocateVoices rebuilds the pool from voices that are not QDSVoice.
    instrument.allocateVoices();
    EXPECT_EQ(instrument.voiceCount(), 8);
    EXPECT_EQ(dynamic_cast<QDSVoice*>(instrument.voice(0)), nullptr);

    struct Case
    {
        std::int32_t voices, frames, sixteenBit;
        std::int32_t expectedVoices, expectedFrames;
    };
    // Two stereo buffers a voice: 8 bytes a frame for 16-bit data, 16 for floats.
    constexpr std::int32_t budget = 256 << 20;
    // Out-of-range voice counts and frame counts are brought to the class limits first, and the
    // byte budget then shortens the buffers further.
    const Case cases[] = {
        {-5, 44100, 1, QInstrument::minVoices, 44100},
        {0, -1, 1, QInstrument::minVoices, QInstrument::minStreamFrames},
        {1 << 30, 2, 1, QInstrument::maxVoices, QInstrument::minStreamFrames},
        {16, 1 << 30, 1, 16, QInstrument::maxStreamFrames},
        // the pool's budget shortens the buffers
        {64, 1 << 30, 1, 64, budget / (64 * 8)},
        {64, 1 << 30, 0, 64, budget / (64 * 16)},
        {4096, 1 << 20, 1, 4096, budget / (4096 * 8)},
        {4096, 1 << 20, 0, 4096, budget / (4096 * 16)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.voices << " voices of " << c.frames << " frames");
        QInstrumentSettings s = defaultSettings();
        s.voiceCount = c.voices;
        s.streamFrames = c.frames;
        s.sixteenBit = c.sixteenBit;
        QInstrument::clampPoolSettings(s);
        EXPECT_EQ(s.voiceCount, c.expectedVoices);
        EXPECT_EQ(s.streamFrames, c.expectedFrames);
        // Whatever the input, the clamped settings never exceed the budget.
        EXPECT_LE(QInstrument::streamBufferBytes(s), budget);
    }

    instrument.settings.diskStreaming = 1;
    instrument.settings.voiceCount = -3;
    instrument.settings.streamFrames = 10;
    // allocateVoices clamps the settings itself: -3 voices become 1 and 10 frames become the
    // minimum.
    instrument.allocateVoices();
    EXPECT_EQ(instrument.voiceCount(), 1);
    EXPECT_EQ(static_cast<QDSVoice*>(instrument.voice(0))->bufferFrames(),
              QInstrument::minStreamFrames);
}

TEST(QInstrument, APoolOfTheSameShapeIsKeptAndAnyOtherMadeAnew)
{
    SoundRig rig;
    ASSERT_TRUE(rig.loadOneZone(wav16(noiseValues(3000, 12000, 7))));
    QInstrument& instrument = rig.instrument;
    const QVoice* first = instrument.voice(0);
    ASSERT_NE(first, nullptr);

    // Unchanged settings (a load of an instrument with the same pool): the voices stay, stopped.
    rig.noteOn(60);
    rig.noteOn(64);
    rig.render(64);
    ASSERT_EQ(rig.sounding().size(), 2u);
    // Settings that match the existing pool keep the same voice objects, as the pointer check
    // shows, but stop every voice that is sounding.
    instrument.allocateVoices();
    EXPECT_EQ(instrument.voice(0), first);
    EXPECT_TRUE(rig.sounding().empty());

    struct Change
    {
        const char* what;
        void (*apply)(QInstrumentSettings&);
    };
    // Each change is applied on top of the previous ones, so streaming is turned back on with the
    // 12 voices, 22050 frames and float format set by the earlier rows.
    const Change changes[] = {
        {"voice count", [](QInstrumentSettings& s) { s.voiceCount = 12; }},
        {"stream length", [](QInstrumentSettings& s) { s.streamFrames = 22050; }},
        {"sample format", [](QInstrumentSettings& s) { s.sixteenBit = 0; }},
        {"streaming off", [](QInstrumentSettings& s) { s.diskStreaming = 0; }},
        {"streaming on", [](QInstrumentSettings& s) { s.diskStreaming = 1; }},
    };
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply(instrument.settings);
        instrument.allocateVoices();
        const QInstrumentSettings& s = instrument.settings;
        ASSERT_EQ(instrument.voiceCount(), s.voiceCount);
        // The last voice is checked, so a pool that was resized without being rebuilt throughout
        // would fail.
        const auto* streamed = dynamic_cast<const QDSVoice*>(instrument.voice(s.voiceCount - 1));
        ASSERT_EQ(streamed != nullptr, s.diskStreaming != 0);
        if (streamed == nullptr)
            continue;
        EXPECT_EQ(streamed->bufferFrames(), s.streamFrames);
        // The sample format picks exactly one buffer kind: integer buffers for 16-bit data and
        // float buffers otherwise.
        EXPECT_EQ(streamed->intBuffer(1) != nullptr, s.sixteenBit != 0);
        EXPECT_EQ(streamed->floatBuffer(1) != nullptr, s.sixteenBit == 0);
    }
}

TEST(QEngine, TheWorkerLivesAsLongAsAnInstrument)
{
    // Both the count and the worker's state are process-wide, so an instrument left alive by an
    // earlier test would break every check below.
    ASSERT_EQ(QEngine::clientCount(), 0) << "another test leaked an instrument";
    {
        QInstrument first;
        EXPECT_TRUE(QEngine::workerRunning());
        {
            QInstrument second;
            EXPECT_EQ(QEngine::clientCount(), 2);
            for (int i = 0; i < 2000; ++i) // floods the semaphore past its maximum
                QEngine::wakeWorker();
        }
        EXPECT_TRUE(QEngine::workerRunning());
    }
    EXPECT_FALSE(QEngine::workerRunning());
    QInstrument again;
    EXPECT_TRUE(QEngine::workerRunning());
}

TEST(QEngine, InstrumentsComeAndGoOnSeveralThreads)
{
    // Run under the thread sanitizer in CI: the registry, the worker's start and stop and the
    // wake-ups must be race-free whichever thread creates or destroys an instrument.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(
            []
            {
                // Each thread creates and destroys 20 instruments, so starts and stops of the
                // worker interleave across threads.
                for (int i = 0; i < 20; ++i)
                {
                    QInstrument instrument;
                    QEngine::wakeWorker();
                }
            });
    // The threads are joined before the checks, so every instrument is gone by then.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(QEngine::clientCount(), 0);
    EXPECT_FALSE(QEngine::workerRunning());
}

TEST(QEngine, AProcessQuitsWithAnInstrumentStillAlive)
{
    // A host that quits without deleting the plug-in: the static destructors run while the
    // instrument (and its worker) live. The process must end, not wait for a wake-up.
    // The child is the program started anew, unless the run asks for a style: qemu-user cannot
    // start a program of the processor it emulates, so the ARM64 build's runs have the child
    // forked (GTEST_DEATH_TEST_STYLE=fast, tests/CMakeLists.txt).
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr)
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A hang ends the child with another code, which fails the expectation.
            std::thread(
                []
                {
                    // This is a watchdog: if exit hangs for 20 seconds, the child ends with code 3
                    // and the expectation of code 0 fails.
                    std::this_thread::sleep_for(std::chrono::seconds(20));
                    // _Exit skips static destructors and atexit handlers, so the watchdog's own
                    // exit cannot hang on the same shutdown it is timing.
                    std::_Exit(3);
                })
                .detach();
            new QInstrument;
            QEngine::wakeWorker();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QInstrument, ResetAllControllersLeavesThePlayersOwnControllers)
{
    QInstrument instrument;
    // The count is taken after construction, so only the events posted by resetAllControllers are
    // measured: 128 - 15 = 113.
    const int before = instrument.pendingEventCount();
    instrument.resetAllControllers();
    EXPECT_EQ(instrument.pendingEventCount() - before, 128 - 15);
}

TEST(QInstrument, AFullEventQueueDropsAndCounts)
{
    QInstrument instrument;
    // Ten more events are posted than the queue holds.
    for (int i = 0; i < QInstrument::eventCapacity + 10; ++i)
        instrument.postMidiEvent(0x90, 0, 60, 100, 0);
    EXPECT_EQ(instrument.pendingEventCount(), QInstrument::eventCapacity);
    // The queue keeps exactly its capacity, and each event turned away is counted.
    EXPECT_EQ(instrument.droppedEventCount(), 10u);
}

// ------------------------------------------------------------------------------------- zones

class ZoneModel : public testing::Test
{
protected:
    // Members are initialised in declaration order, so dir exists before samplePath writes a
    // 1000-frame ramp into it.
    TempDir dir;
    QInstrument instrument;
    std::string samplePath = dir.write("s.wav", rampWav(1000));
};

TEST_F(ZoneModel, DerivedValuesFollowTheRecordAndTheGroup)
{
    const double fs = 44100.0;
    struct Case
    {
        const char* what;
        float attack, decay, sustain, release;
        std::int32_t loopMode;
        float groupVolume, zoneVolume;
        float attackCoefficient, decayCoefficient, releaseCoefficient, gain;
    };
    // An attack of 0 gives a coefficient of 1, a jump in a single sample. A release of 0 plays as
    // 1 ms, except in one-shot mode, where the release coefficient stays 0. A decay of 0 stays 0
    // at a 0 dB sustain but plays as 1 ms below it. Group and zone volumes add: -3 + -3 = -6 dB, a
    // gain of about 0.501, while a group at -30 dB gives gain 0 even with the zone at +12.
    const Case cases[] = {
        {"instant attack", 0, 0, 0, 100, loopNone, 0, 0, 1.0f, 0.0f, coefficientFor(100, fs), 1.0f},
        {"10 ms attack", 10, 0, 0, 100, loopNone, 0, 0, coefficientFor(10, fs), 0.0f,
         coefficientFor(100, fs), 1.0f},
        {"release 0 plays as 1 ms", 0, 0, 0, 0, loopNone, 0, 0, 1.0f, 0.0f, coefficientFor(1, fs),
         1.0f},
        {"one-shot keeps release 0", 0, 0, 0, 0, loopOneShot, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f},
        {"sustain below 0 dB needs a decay", 0, 0, -6, 100, loopNone, 0, 0, 1.0f,
         coefficientFor(1, fs), coefficientFor(100, fs), 1.0f},
        {"group at -30 dB is silent", 0, 0, 0, 100, loopNone, -30, 12, 1.0f, 0.0f,
         coefficientFor(100, fs), 0.0f},
        {"volumes add", 0, 0, 0, 100, loopNone, -3, -3, 1.0f, 0.0f, coefficientFor(100, fs),
         float(std::pow(10.0, -6.0 / 20.0))},
    };
    QGroup& group = *instrument.group(0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto zone = std::make_unique<QZone>(instrument, samplePath, nullptr, 0);
        ASSERT_TRUE(zone->loaded());
        QZone* z = zone.get();
        z->record.attack = c.attack;
        z->record.decay = c.decay;
        z->record.sustain = c.sustain;
        z->record.release = c.release;
        z->record.loopMode = c.loopMode;
        z->record.volume = c.zoneVolume;
        // Every record field is set before addZone, which is where the derived values are
        // computed.
        group.record.volume = c.groupVolume;
        group.addZone(std::move(zone));
        EXPECT_FLOAT_EQ(z->attackCoefficient, c.attackCoefficient);
        EXPECT_FLOAT_EQ(z->decayCoefficient, c.decayCoefficient);
        EXPECT_FLOAT_EQ(z->releaseCoefficient, c.releaseCoefficient);
        EXPECT_NEAR(z->gain, c.gain, 1e-6f);
        // sustainGain is 10^(min(0, sustain)/20): a sustain above 0 dB is capped at unity, and -6
        // dB gives about 0.501.
        EXPECT_NEAR(z->sustainGain, std::pow(10.0f, std::min(0.0f, c.sustain) / 20.0f), 1e-6f);
        // Emptying the group keeps one case's zone from mixing into the next.
        group.clearZones();
    }
}

TEST_F(ZoneModel, GroupScalesAndPanReachTheZones)
{
    QGroup& group = *instrument.group(0);
    group.record.attackScale = 2.0f;
    group.record.sustainScale = 0.8f; // -6 dB
    group.record.pan = 0.5f;
    auto zone = std::make_unique<QZone>(instrument, samplePath, nullptr, 0);
    QZone* z = zone.get();
    z->record.attack = 5.0f;
    z->record.pan = 0.75f;
    group.addZone(std::move(zone));
    // An attackScale of 2 doubles the zone's 5 ms attack to 10 ms.
    EXPECT_FLOAT_EQ(z->attackCoefficient, coefficientFor(10.0, 44100.0));
    EXPECT_NEAR(z->sustainGain, std::pow(10.0, -6.0 / 20.0), 1e-6);
    // The sustain is below 0 dB and the decay is 0, so the decay plays as 1 ms.
    EXPECT_FLOAT_EQ(z->decayCoefficient, coefficientFor(1.0, 44100.0));
    EXPECT_FLOAT_EQ(z->panGainLeft, 0.0f) << "pan 0.75 + 0.5 is limited to 1";
    EXPECT_FLOAT_EQ(z->panGainRight, 1.0f);

    // A new sample rate refreshes every zone.
    instrument.setSampleRate(22050.0f);
    EXPECT_FLOAT_EQ(z->attackCoefficient, coefficientFor(10.0, 22050.0));
}

TEST_F(ZoneModel, LookupHoldsEachZoneInItsKeyAndVelocityCells)
{
    QGroup& group = *instrument.group(0);
    auto make = [&](int lowKey, int highKey, int lowVelocity, int highVelocity)
    {
        auto zone = std::make_unique<QZone>(instrument, samplePath, nullptr, 0);
        zone->record.lowKey = lowKey;
        zone->record.highKey = highKey;
        zone->record.lowVelocity = lowVelocity;
        zone->record.highVelocity = highVelocity;
        QZone* z = zone.get();
        group.addZone(std::move(zone));
        return z;
    };
    QZone* a = make(60, 64, 1, 127);
    QZone* b = make(62, 62, 100, 127);
    // A zone whose low key is above its high key is placed in no cell at all.
    QZone* backwards = make(70, 65, 0, 127); // low above high: in no cell
    // Bounds beyond 0 to 127 are clamped, so this zone lands in every cell.
    QZone* wide = make(-5, 500, -1, 300);    // bounds beyond MIDI: every cell

    // After the four additions, the selection holds only the last zone added.
    EXPECT_EQ(group.selection(), std::vector<QZone*>{wide});
    // All 128 x 128 cells are checked, and each cell lists its zones in the order they were added.
    for (int key = 0; key < 128; ++key)
        for (int velocity = 0; velocity < 128; ++velocity)
        {
            std::vector<QZone*> expected;
            if (key >= 60 && key <= 64 && velocity >= 1)
                expected.push_back(a);
            if (key == 62 && velocity >= 100)
                expected.push_back(b);
            expected.push_back(wide);
            ASSERT_EQ(group.zonesAt(key, velocity), expected)
                << "key " << key << " velocity " << velocity;
        }
    (void)backwards;
    const auto incremental = group.zonesAt(62, 110);
    // Rebuilding the lookup from scratch must give the same cell contents as the zone-by-zone
    // additions.
    group.rebuildLookup();
    EXPECT_EQ(group.zonesAt(62, 110), incremental);
    // Queries outside 0 to 127 return an empty list rather than reading out of range.
    EXPECT_TRUE(group.zonesAt(128, 0).empty());
    EXPECT_TRUE(group.zonesAt(0, -1).empty());
}

TEST(ZoneClamping, BringsEveryPointInsideTheSample)
{
    struct Case
    {
        const char* what;
        std::uint64_t frames;
        std::uint64_t start, end, loopStart, loopEnd;
        std::uint64_t expectStart, expectEnd, expectLoopStart, expectLoopEnd;
    };
    const std::uint64_t huge = ~std::uint64_t{0};
    // In these cases an end past the sample becomes frames - 1 (999). A start past the end becomes
    // end - 1 (99). A loop end of 0 is raised to 1, a loop start before the start is raised to it,
    // and an empty loop 400..400 becomes 399..400. With a single frame, the end is 1.
    const Case cases[] = {
        {"end past the sample", 1000, 0, huge, 0, huge, 0, 999, 0, 999},
        {"start past the sample", 1000, 5000, 100, 0, 50, 99, 100, 49, 50},
        {"loop end 0", 1000, 0, 500, 0, 0, 0, 500, 0, 1},
        {"loop before start", 1000, 200, 900, 100, 300, 200, 900, 200, 300},
        {"empty loop", 1000, 0, 900, 400, 400, 0, 900, 399, 400},
        {"one frame", 1, 0, 0, 0, 0, 0, 1, 0, 1},
        {"already inside", 1000, 10, 990, 100, 800, 10, 990, 100, 800},
    };
    QInstrument instrument;
    TempDir dir;
    // clampRecord takes its frame count as an argument, so the 2-frame file does not limit the
    // cases.
    QZone zone(instrument, dir.write("s.wav", rampWav(2)), nullptr, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        zone.record.start = c.start;
        zone.record.end = c.end;
        zone.record.loopStart = c.loopStart;
        zone.record.loopEnd = c.loopEnd;
        zone.clampRecord(c.frames);
        EXPECT_EQ(zone.record.start, c.expectStart);
        EXPECT_EQ(zone.record.end, c.expectEnd);
        EXPECT_EQ(zone.record.loopStart, c.expectLoopStart);
        EXPECT_EQ(zone.record.loopEnd, c.expectLoopEnd);
        // These three orderings hold after every case, whatever the input.
        EXPECT_LT(zone.record.start, zone.record.end);
        EXPECT_LT(zone.record.loopStart, zone.record.loopEnd);
        EXPECT_LE(zone.record.loopEnd, zone.record.end);
    }
}
