// A suspended instrument is being rebuilt (a load, a restore): nothing else may read what the
// rebuild frees, no MIDI that came meanwhile starts a note after it, and no release is lost.
#include "QDSVoice.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
constexpr int noteOnStatus = 0x90, noteOffStatus = 0x80, controllerStatus = 0xB0;

// A streaming instrument whose samples are far longer than its streams, so that every sounding
// voice asks the worker for a refill every few blocks.
qse::Instrument streamingInstrument(const std::vector<std::string>& samples)
{
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = 1;
    spec.settings.streamFrames = QInstrument::minStreamFrames;
    spec.settings.voiceCount = 16;
    qse::Group group = groupOf("Streams", {});
    for (const auto& sample : samples)
    {
        qse::Zone zone = fullZone(sample);
        zone.record.release = 5.0f;
        group.zones.push_back(zone);
    }
    spec.groups.push_back(group);
    return spec;
}

bool allFinite(const Audio& audio)
{
    for (const auto& channel : audio.channels)
        for (const float v : channel)
            if (!std::isfinite(v))
                return false;
    return true;
}

double peakOf(const Audio& audio)
{
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (const float v : channel)
            peak = std::max(peak, std::abs(double(v)));
    return peak;
}
} // namespace

// The plug-in's order: the flag under the lock that keeps render calls apart, the wait for the
// worker outside it, then the load. Streaming voices ask for refills up to the last block before
// each load, so a worker pass is often under way when the flag rises: the load must not free a
// zone, a sample file or a stream buffer that pass still reads (ASan and TSan watch this test).
TEST(SuspensionThreads, LoadsNeverFreeWhatTheStreamingWorkerReads)
{
    SoundRig rig;
    const auto a = rig.sample("a.wav", wav16(noiseValues(200000, 12000, 1)));
    const auto b = rig.sample("b.wav", wav16(noiseValues(150000, 12000, 2), 2));
    const std::string files[] = {rig.write(streamingInstrument({a})),
                                 rig.write(streamingInstrument({b, a}))};
    rig.instrument.setSampleRate(44100.0f);
    ASSERT_TRUE(rig.instrument.load(files[0]));
    rig.instrument.setOfflineStreaming(false); // refills go to the worker thread

    std::mutex callbackLock; // the host's callback lock
    std::atomic<bool> loading{true};
    std::atomic<int> failedLoads{0};
    std::thread loader(
        [&]
        {
            constexpr int loads = 120;
            for (int i = 0; i < loads; ++i)
            {
                {
                    const std::lock_guard<std::mutex> lock(callbackLock);
                    rig.instrument.markSuspended(true);
                }
                rig.instrument.waitForWorker();
                if (!rig.instrument.load(files[i % 2]))
                    failedLoads.fetch_add(1);
                {
                    const std::lock_guard<std::mutex> lock(callbackLock);
                    rig.instrument.setSuspended(false);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            loading.store(false);
        });

    int block = 0;
    bool finite = true;
    while (loading.load())
    {
        const std::lock_guard<std::mutex> lock(callbackLock);
        if (block % 3 == 0)
            rig.noteOn(40 + block % 40, 100, 7);
        if (block % 3 == 1)
            rig.noteOff(40 + (block + 20) % 40, 3);
        finite = finite && allFinite(rig.render(64));
        ++block;
    }
    loader.join();
    EXPECT_EQ(failedLoads.load(), 0);
    EXPECT_TRUE(finite);

    // The instrument the last load left plays, and the worker serves every request its voices
    // make (none is left from before the load, where nothing would ever serve it).
    rig.noteOn(60);
    Audio after;
    for (int i = 0; i < 20; ++i)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int v = 0; v < rig.instrument.voiceCount(); ++v)
            if (auto* voice = dynamic_cast<QDSVoice*>(rig.instrument.voice(v)))
            {
                while (voice->pendingRequestCount() > 0 &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(voice->pendingRequestCount(), 0) << "voice " << v << ", block " << i;
            }
        after.append(rig.render(64));
    }
    EXPECT_GT(peakOf(after), 0.05);
}

// While suspended, a note-on is forgotten and a note-off kept, however many come: a host sends
// MIDI through a whole load. Controllers keep their last value.
TEST(SuspendedInstrument, StartsNoNoteThatCameMeanwhileAndLosesNoRelease)
{
    SoundRig rig;
    ASSERT_TRUE(rig.loadOneZone(wav16(constantValues(400000, halfScale)),
                                [](qse::Instrument&, qse::Group&, qse::Zone& zone)
                                { zone.record.release = 1.0f; }));
    rig.noteOn(60);
    rig.noteOn(64, 127, 0, 3);
    ASSERT_GT(peakOf(rig.render(64)), 0.4);

    rig.instrument.setSuspended(true);
    // A restore: the instrument stays as it was, and the host plays on meanwhile, far more
    // events than the queue holds. The note-off of 60 comes in the middle, that of 64 (on
    // another channel) as a note-on of velocity 0; 72 is struck last and never released.
    int posted = 0;
    for (int round = 0; round < 1200; ++round)
    {
        const int key = 65 + round % 6;
        rig.instrument.postMidiEvent(noteOnStatus, 0, key, 90, round % 64);
        rig.instrument.postMidiEvent(noteOffStatus, 0, key, 0, round % 64 + 1);
        rig.instrument.postMidiEvent(controllerStatus, 0, 7, round % 128, 0);
        rig.instrument.postMidiEvent(controllerStatus, 0, 74, 127, 0);
        rig.instrument.postMidiEvent(0xE0, 0, 0, 64, 0);
        rig.instrument.postMidiEvent(0xA0, 0, key, 50, 0);
        rig.instrument.postMidiEvent(0xD0, 0, 50, 0, 0);
        posted += 7;
        if (round == 600)
        {
            rig.instrument.postMidiEvent(noteOffStatus, 0, 60, 0, 5);
            rig.instrument.postMidiEvent(noteOnStatus, 3, 64, 0, 5);
        }
    }
    rig.instrument.postMidiEvent(controllerStatus, 0, 7, 100, 0);
    rig.instrument.postMidiEvent(noteOnStatus, 0, 72, 100, 0);
    ASSERT_GT(posted, QInstrument::eventCapacity);
    EXPECT_EQ(rig.instrument.pendingEventCount(), 0);
    rig.instrument.setSuspended(false);

    rig.render(64);
    EXPECT_EQ(rig.instrument.droppedEventCount(), 0u);
    EXPECT_TRUE(rig.unreleased().empty());
    for (const auto& s : rig.sounding())
        EXPECT_TRUE(s.key == 60 || s.key == 64) << "key " << s.key << " started after the fact";
    EXPECT_FLOAT_EQ(rig.instrument.settings.volume, (127.0f - 100.0f) / 127.0f * -60.0f);

    // The releases run out, and a note played now sounds.
    rig.clock().advance(2000.0);
    rig.renderInBlocks(44100 * 2, 512);
    EXPECT_TRUE(rig.sounding().empty());
    rig.noteOn(62);
    EXPECT_GT(peakOf(rig.render(64)), 0.1);
}
