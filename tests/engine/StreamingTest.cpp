// Disk streaming must not change the sound: a streaming voice (a preloaded head, then two
// buffers refilled as it plays) renders what a voice playing the whole sample from memory
// renders, for looped and unlooped zones, short loops, WAV and embedded samples, high pitch.
#include "QDSVoice.h"
#include "QVoice.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include "QEngine.h"
#include "QFilePool.h"
#include "QSEThreadClient.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
struct StreamCase
{
    const char* what;
    int frames;
    int channels;
    std::int32_t loopMode;
    std::uint64_t loopStart, loopEnd;
    std::uint64_t start;
    std::int32_t streamFrames;
    int key; // root 60
    bool sixteenBit = true;
    bool embedded = false;
    std::int32_t quality = qualityHigh;
};

// Noise, except that from one frame before a loop on, the sample repeats with the loop's
// period, so that the frames around the loop's ends are the same whether a reader follows the
// loop or reads on: the seamless loop a sound designer would make.
std::vector<std::int32_t> loopFriendlyValues(const StreamCase& c)
{
    std::vector<std::int32_t> values;
    const auto noise = noiseValues(c.frames * c.channels, 20000, 1234);
    const bool looped = c.loopMode == loopForward;
    const auto length = static_cast<long>(c.loopEnd - c.loopStart);
    for (long f = 0; f < c.frames; ++f)
        for (int ch = 0; ch < c.channels; ++ch)
        {
            long source = f;
            if (looped && f >= static_cast<long>(c.loopStart) - 1)
                source = static_cast<long>(c.loopStart) +
                         ((f - static_cast<long>(c.loopStart)) % length + length) % length;
            values.push_back(noise[static_cast<std::size_t>(source * c.channels + ch)]);
        }
    return values;
}

qse::Instrument streamInstrument(SoundRig& rig, const StreamCase& c, bool streaming)
{
    const auto values = loopFriendlyValues(c);
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = streaming ? 1 : 0;
    spec.settings.streamFrames = c.streamFrames;
    spec.settings.sixteenBit = c.sixteenBit ? 1 : 0;
    spec.settings.quality = c.quality;
    spec.settings.voiceCount = 1; // the second note starts the first note's voice again
    spec.embedded = c.embedded;

    qse::Zone zone;
    zone.samplePath = "stream.wav";
    if (c.embedded)
    {
        if (c.sixteenBit)
        {
            std::vector<std::int16_t> ints(values.begin(), values.end());
            zone.sample =
                qse::EmbeddedSample::fromInt16(ints, static_cast<std::uint32_t>(c.channels));
        }
        else
        {
            std::vector<float> floats;
            for (const auto v : values)
                floats.push_back(static_cast<float>(v) / 32768.0f);
            zone.sample =
                qse::EmbeddedSample::fromFloat(floats, static_cast<std::uint32_t>(c.channels));
        }
    }
    else
    {
        rig.sample("stream.wav", wav16(values, c.channels));
    }
    zone.record.release = 5.0f;
    zone.record.loopMode = c.loopMode;
    zone.record.start = c.start;
    if (c.loopMode >= loopForward)
    {
        zone.record.loopStart = c.loopStart;
        zone.record.loopEnd = c.loopEnd;
    }
    if (c.loopMode != loopForward)
    {
        // Interpolation near the end reads two frames ahead; keep those inside the file, since
        // a stream buffer holds nothing meaningful past the end of the sample.
        zone.record.end = static_cast<std::uint64_t>(c.frames - 4);
    }
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}

// A note, its note-off at sample 1000 and, once its short release is over, a second note that
// starts the same voice again (the pool has one voice), all rendered in blocks of 100.
Audio playStreamScript(SoundRig& rig, int key)
{
    const int blockSize = 100;
    Audio out;
    for (int block = 0; block < 32; ++block)
    {
        if (block == 0)
            rig.noteOn(key);
        if (block == 10)
            rig.noteOff(key, 0);
        if (block == 16)
            rig.noteOn(key + 2, 110, 37);
        out.append(rig.render(blockSize));
    }
    return out;
}

double peak(const Audio& audio, std::size_t from)
{
    double p = 0.0;
    for (const auto& channel : audio.channels)
        for (std::size_t i = from; i < channel.size(); ++i)
            p = std::max(p, double(std::abs(channel[i])));
    return p;
}
} // namespace

TEST(Streaming, SoundsTheSameAsPlayingFromMemory)
{
    const StreamCase cases[] = {
        {"unlooped at the root key", 2000, 1, loopNone, 0, 0, 0, 64, 60},
        {"unlooped a fifth up", 2000, 1, loopNone, 0, 0, 0, 64, 67},
        {"unlooped 19 semitones up", 3000, 1, loopNone, 0, 0, 0, 64, 79},
        {"unlooped below the root", 2000, 1, loopNone, 0, 0, 0, 128, 53},
        {"unlooped from a later start", 2000, 1, loopNone, 0, 0, 37, 64, 65},
        {"a loop longer than a buffer", 3000, 1, loopForward, 300, 1100, 0, 128, 65},
        {"a loop shorter than a buffer", 1200, 1, loopForward, 400, 460, 0, 256, 62},
        {"the first refill starts inside the loop", 600, 1, loopForward, 100, 300, 0, 400, 63},
        {"a loop at high pitch", 1500, 1, loopForward, 500, 900, 0, 64, 79},
        {"a loop of one frame", 800, 1, loopForward, 500, 501, 0, 64, 61},
        {"float samples", 3000, 1, loopForward, 300, 1100, 0, 128, 65, false},
        {"stereo", 2000, 2, loopForward, 700, 1500, 0, 128, 64},
        {"stereo below the root", 2000, 2, loopNone, 0, 0, 0, 64, 55},
        {"mid quality", 3000, 1, loopForward, 300, 1100, 0, 128, 66, true, false, qualityMid},
        {"low quality", 3000, 1, loopForward, 300, 1100, 0, 64, 58, true, false, qualityLow},
        {"embedded", 1200, 1, loopForward, 400, 460, 0, 256, 62, true, true},
        {"embedded floats", 3000, 1, loopForward, 300, 1100, 0, 128, 65, false, true},
        {"embedded stereo at high pitch", 2500, 2, loopNone, 0, 0, 0, 64, 78, true, true},
        // Loop modes above 2 are not loops, for streams as for voices: both play through.
        {"loop mode 3 plays through", 2000, 1, 3, 300, 700, 0, 64, 62},
        {"loop mode 3 in a sample held whole", 200, 1, 3, 50, 120, 0, 256, 62},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundRig memory;
        ASSERT_TRUE(memory.load(streamInstrument(memory, c, false)));
        const Audio reference = playStreamScript(memory, c.key);

        SoundRig disk;
        ASSERT_TRUE(disk.load(streamInstrument(disk, c, true)));
        ASSERT_NE(dynamic_cast<QDSVoice*>(disk.instrument.voice(0)), nullptr);
        disk.instrument.setOfflineStreaming(true);
        const Audio streamed = playStreamScript(disk, c.key);

        ASSERT_GT(peak(reference, 1700), 0.05) << "the second note sounds";
        for (std::size_t ch = 0; ch < reference.channels.size(); ++ch)
            EXPECT_TRUE(samplesNear(streamed[ch], reference[ch], 1e-6)) << "channel " << ch;
        EXPECT_EQ(disk.instrument.streamUnderrunCount(), 0u);
    }
}

namespace
{
struct ShortLoopCase
{
    const char* what;
    int channels;
    std::int32_t quality;
    bool sixteenBit;
    std::uint64_t loopStart, loopEnd;
    int key = 63; // root 60
};

// A streaming instrument of one looping zone: a sample of `frames` frames whose first loopEnd
// are `loop` and the rest noise of their own (`seed`), so that two of them differ only after
// loopEnd.
qse::Instrument shortLoopInstrument(SoundRig& rig, const ShortLoopCase& c,
                                    const std::vector<std::int32_t>& loop, int frames,
                                    std::uint32_t seed)
{
    std::vector<std::int32_t> values = loop;
    const auto after = noiseValues(frames * c.channels, 20000, seed);
    values.insert(values.end(), after.begin() + static_cast<std::ptrdiff_t>(loop.size()),
                  after.end());
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = 1;
    spec.settings.streamFrames = 256;
    spec.settings.sixteenBit = c.sixteenBit ? 1 : 0;
    spec.settings.quality = c.quality;
    spec.settings.voiceCount = 1;
    qse::Zone zone;
    zone.samplePath = rig.sample("loop.wav", wav16(values, c.channels));
    zone.record.release = 5.0f;
    zone.record.loopMode = loopForward;
    zone.record.loopStart = c.loopStart;
    zone.record.loopEnd = c.loopEnd;
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}
} // namespace

// A looping sample no longer than the stream length is held whole, and still sounds as it would
// streamed: across each wrap, interpolation reads the loop's first frames after its last and its
// last before its first (as a stream's buffers hold them), not the frames after loopEnd or before
// loopStart. The reference is a sample long enough to stream, with the same frames up to loopEnd
// and other ones after it; neither is a loop made to be seamless.
TEST(Streaming, ShortLoopedSamplesSoundAsStreamedOnes)
{
    const ShortLoopCase cases[] = {
        {"high quality", 1, qualityHigh, true, 100, 160},
        {"mid quality, stereo", 2, qualityMid, true, 100, 160},
        {"low quality, float samples", 1, qualityLow, false, 100, 160},
        {"the loop ends on the sample's last frame", 1, qualityHigh, true, 100, 199},
        {"a loop of one frame, below the root", 1, qualityMid, true, 100, 101, 57},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::int32_t> loop =
            noiseValues(static_cast<int>(c.loopEnd) * c.channels, 20000, 99);

        SoundRig streamed;
        ASSERT_TRUE(streamed.load(shortLoopInstrument(streamed, c, loop, 1000, 5)));
        ASSERT_TRUE(streamed.instrument.group(0)->zone(0)->streams());
        streamed.instrument.setOfflineStreaming(true);
        const Audio reference = playStreamScript(streamed, c.key);

        SoundRig held;
        ASSERT_TRUE(held.load(shortLoopInstrument(held, c, loop, 200, 6)));
        ASSERT_FALSE(held.instrument.group(0)->zone(0)->streams());
        held.instrument.setOfflineStreaming(true);
        const Audio played = playStreamScript(held, c.key);

        ASSERT_GT(peak(reference, 1700), 0.05) << "the second note sounds";
        for (std::size_t ch = 0; ch < reference.channels.size(); ++ch)
            EXPECT_TRUE(samplesNear(played[ch], reference[ch], 1e-6)) << "channel " << ch;
    }
}

// Named for the thread-sanitizer run, which picks the threaded tests by name.
TEST(StreamingWorkerThread, KeepsAVoiceFedWhileItPlays)
{
    // The real-time path: requests go to the engine's worker thread. Before each block the test
    // waits (bounded) until the worker has served every request; a block moves a voice on by
    // less than one buffer, so the buffer it enters next is always filled by then.
    const StreamCase c{"looped, worker", 6000, 2, loopForward, 2000, 5000, 0, 128, 62};
    SoundRig memory;
    ASSERT_TRUE(memory.load(streamInstrument(memory, c, false)));
    SoundRig disk;
    ASSERT_TRUE(disk.load(streamInstrument(disk, c, true)));
    disk.instrument.setOfflineStreaming(false);
    auto* voice = dynamic_cast<QDSVoice*>(disk.instrument.voice(0));
    ASSERT_NE(voice, nullptr);

    memory.noteOn(c.key);
    disk.noteOn(c.key);
    Audio reference, streamed;
    for (int block = 0; block < 100; ++block)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (voice->pendingRequestCount() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(voice->pendingRequestCount(), 0) << "the worker served nothing for 10 s";
        reference.append(memory.render(64));
        streamed.append(disk.render(64));
    }
    ASSERT_GT(peak(reference, 0), 0.05);
    EXPECT_TRUE(samplesNear(streamed[0], reference[0], 1e-6));
    EXPECT_TRUE(samplesNear(streamed[1], reference[1], 1e-6));
    EXPECT_EQ(disk.instrument.streamUnderrunCount(), 0u);
}

namespace
{
// A streaming instrument of one zone on a long stereo sample, with streams of the shortest
// length, so that a held note asks the worker for a refill every few blocks.
qse::Instrument longStreams(int voices)
{
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = 1;
    spec.settings.streamFrames = QInstrument::minStreamFrames;
    spec.settings.voiceCount = voices;
    qse::Zone zone = fullZone("long.wav");
    zone.record.release = 5.0f;
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}

// Waits (bounded) until the worker has served every request of every voice.
bool workerCaughtUp(QInstrument& instrument)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int v = 0; v < instrument.voiceCount(); ++v)
        if (auto* voice = dynamic_cast<QDSVoice*>(instrument.voice(v)))
            while (voice->pendingRequestCount() > 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    return true;
}
} // namespace

// Every voice that leaves a buffer asks for its refill, several times a block here (eight voices
// at or above the root, 64-frame streams, 512-frame blocks); the worker is woken once per block
// for all of them, as the render call ends.
TEST(StreamingWorkerThread, WakesTheWorkerOncePerBlock)
{
    SoundRig rig;
    rig.sample("long.wav", wav16(noiseValues(100000, 12000, 5), 2));
    ASSERT_TRUE(rig.load(longStreams(8)));
    rig.instrument.setOfflineStreaming(false);
    for (int k = 0; k < 8; ++k)
        rig.noteOn(60 + k, 100, k * 50);

    for (int block = 0; block < 40; ++block)
    {
        SCOPED_TRACE(block);
        ASSERT_TRUE(workerCaughtUp(rig.instrument));
        const auto before = QEngine::wakeCount();
        rig.render(512);
        EXPECT_EQ(QEngine::wakeCount() - before, 1u);
    }
    ASSERT_TRUE(workerCaughtUp(rig.instrument));
    const auto before = QEngine::wakeCount();
    rig.render(512, 2);
    rig.instrument.setSuspended(true);
    rig.render(512);
    EXPECT_EQ(QEngine::wakeCount() - before, 1u) << "a suspended instrument asks nothing";
    rig.instrument.setSuspended(false);
}

// A sample file removed, replaced or cut while a voice streams from it: the worker stops reading
// it and the voice goes silent where its buffers can no longer be filled, the worker serving
// every request still, with no crash and nothing but finite values.
TEST(StreamingWorkerThread, PlaysOnWhenItsFileIsRemovedOrReplaced)
{
    struct Change
    {
        const char* what;
        std::function<void(const std::string& path)> apply;
        bool gone = false; // nothing is left at the path to keep open
    };
    const auto overwrite = [](const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    const Change changes[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, true},
        {"replaced by a mono sample",
         [&](const std::string& path) { overwrite(path, wav16(noiseValues(3000, 100, 9))); }},
        {"replaced by a file that is not a WAV",
         [&](const std::string& path) {
             overwrite(path, {'n', 'o', 'p', 'e'});
         }},
        {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 5000); }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        SoundRig rig;
        rig.sample("long.wav", wav16(noiseValues(100000, 12000, 6), 2));
        const std::string instrumentPath = rig.write(longStreams(2));
        const std::string samplePath =
            (std::filesystem::path(instrumentPath).parent_path() / "long.wav").string();
        ASSERT_TRUE(rig.instrument.load(instrumentPath));
        rig.instrument.setOfflineStreaming(false);
        rig.noteOn(60);
        rig.noteOn(64);

        bool finite = true;
        for (int block = 0; block < 120; ++block)
        {
            if (block == 40)
                change.apply(samplePath);
            ASSERT_TRUE(workerCaughtUp(rig.instrument)) << "the worker served nothing for 10 s";
            for (const auto& channel : rig.render(256).channels)
                for (const float v : channel)
                    finite = finite && std::isfinite(v) && std::abs(v) <= 2.0f;
        }
        EXPECT_TRUE(finite);
        EXPECT_EQ(rig.unreleased().size(), 2u) << "both voices still sound";
        if (change.gone)
            EXPECT_FALSE(sharedFilePool().isOpen(samplePath));
    }
}

// A note asks for its first buffer only within half a buffer of needing it, and for its second
// likewise: a note that ends within its head reads nothing from the file, and a longer one
// still never waits for its buffers.
TEST(StreamingWorkerThread, AsksForTheFirstBuffersOnlyWhenTheyAreNear)
{
    constexpr int streamFrames = 4096, callFrames = 64;
    const StreamCase c{"long streams", 20000, 2, loopNone, 0, 0, 0, streamFrames, 60};
    SoundRig memory;
    ASSERT_TRUE(memory.load(streamInstrument(memory, c, false)));
    SoundRig disk;
    ASSERT_TRUE(disk.load(streamInstrument(disk, c, true)));
    disk.instrument.setOfflineStreaming(false);

    memory.noteOn(c.key);
    disk.noteOn(c.key);
    Audio reference, streamed;
    int firstWakeCall = -1, wakes = 0;
    for (int call = 0; call < 3 * streamFrames / callFrames; ++call)
    {
        ASSERT_TRUE(workerCaughtUp(disk.instrument));
        const auto before = QEngine::wakeCount();
        reference.append(memory.render(callFrames));
        streamed.append(disk.render(callFrames));
        if (QEngine::wakeCount() != before)
        {
            ++wakes;
            if (firstWakeCall < 0)
                firstWakeCall = call;
        }
    }
    // At the root key a call plays 64 frames: buffer A (needed from frame 4094 on) is asked for
    // in the call that begins within 2048 frames of it, B likewise within 2048 frames of 8190;
    // every later request comes as the voice leaves a buffer: A at frame 8192, B at 12288.
    EXPECT_EQ(firstWakeCall, (streamFrames - 2 - streamFrames / 2 + callFrames - 1) / callFrames);
    EXPECT_EQ(wakes, 4) << "A, B, then each again as the voice leaves it";
    EXPECT_TRUE(samplesNear(streamed[0], reference[0], 1e-6));
    EXPECT_TRUE(samplesNear(streamed[1], reference[1], 1e-6));
    EXPECT_EQ(disk.instrument.streamUnderrunCount(), 0u);
}

namespace
{
// Holds the worker at the start of its pass (it serves its clients in the order they came, and
// this one comes first) until opened, so a test sees which requests its renders post before any
// is served. Open it before an instrument made after it goes: the worker holds the registry.
class WorkerGate : public QSEThreadClient
{
public:
    WorkerGate() { QEngine::attach(*this); }
    ~WorkerGate()
    {
        open();
        QEngine::detach(*this);
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            opened = true;
        }
        changed.notify_all();
    }
    void serviceStreams() override
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
};
} // namespace

// A request posted in one render call is served by the worker while the next call's period
// runs, so the buffer it fills may be entered two calls later at the soonest, whatever the
// pitch. 31 semitones up, a 512-frame call plays 3,072 of a buffer's 8,192 frames, so two calls
// are more than the half buffer a note's first requests are otherwise posted ahead by.
TEST(StreamingWorkerThread, AsksForEachBufferTwoCallsBeforeEnteringIt)
{
    constexpr int streamFrames = 8192, callFrames = 512;
    for (const int semitones : {12, 31})
    {
        SCOPED_TRACE(semitones);
        const StreamCase c{"high", 120000, 2, loopNone, 0, 0, 0, streamFrames, 60 + semitones};
        WorkerGate gate;
        {
            SoundRig disk;
            ASSERT_TRUE(disk.load(streamInstrument(disk, c, true)));
            disk.instrument.setOfflineStreaming(false);
            disk.noteOn(c.key);
            std::vector<int> askedAt, enteredAt; // per request, per buffer entered
            for (int call = 0; call < 20; ++call)
            {
                disk.render(callFrames);
                const auto* voice = dynamic_cast<const QDSVoice*>(disk.instrument.voice(0));
                ASSERT_NE(voice, nullptr);
                while (static_cast<int>(askedAt.size()) < voice->pendingRequestCount())
                    askedAt.push_back(call);
                if (voice->getPlayingBuffer() == static_cast<int>(enteredAt.size()))
                    enteredAt.push_back(call);
            }
            ASSERT_EQ(enteredAt.size(), 2u) << "the voice reached buffer B";
            ASSERT_GE(askedAt.size(), 2u);
            for (int b = 0; b < 2; ++b)
                EXPECT_GE(enteredAt[b] - askedAt[b], 2) << "buffer " << b;
            gate.open();
        }
    }
}
