// The audio thread never allocates: the render loop, with voices that play, stream through the
// worker, get stolen and follow every controller, makes no call of operator new or delete.
#include "AllocationCounter.h"
#include "QDSVoice.h"
#include "QEngine.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// Only the arming thread may be counted: the other thread allocates and frees while the count is
// armed, yet exactly the one allocation and one free made here are expected.
TEST(AllocationCounter, CountsOnlyTheArmedThread)
{
    // Holds the other thread until counting is armed, so its allocation surely falls inside the
    // counted window and would show up if the counter were not per thread.
    std::atomic<bool> go{false};
    std::thread other(
        [&go]
        {
            while (!go.load())
                std::this_thread::yield();
            // Both this allocation and its free at the end of the lambda happen on the other
            // thread while counting is armed, and must not be counted.
            auto elsewhere = std::make_unique<int>(2);
        });
    {
        ScopedAllocationCount count;
        auto here = std::make_unique<int>(1);
        go.store(true);
        other.join();
        // Freed before stop(), so the single deallocation falls inside the window and matches the
        // expected count of 1.
        here.reset();
        count.stop();
        EXPECT_EQ(allocationCounter::allocations(), 1u);
        EXPECT_EQ(allocationCounter::deallocations(), 1u);
    }
}

namespace
{
// One scripted message: the block it is posted in, the status byte, two data bytes and the sample
// offset within that block, where -1 asks for "now".
struct Event
{
    int block, status, data1, data2, offset;
};

// Notes beyond the pool (steals), the pedal, every controller with an effect, bend, pressure,
// program, reset of all controllers and both all-off controllers, some for "now" (-1).
const Event script[] = {
    {0, 0x90, 60, 100, 0},    {0, 0x90, 62, 90, 10},  {0, 0x90, 64, 80, 20},
    {2, 0x90, 65, 100, 5},    {2, 0x90, 67, 100, 6},  {2, 0x90, 69, 100, -1},
    {4, 0xB0, 64, 127, 0},    {4, 0x80, 60, 0, 3},    {4, 0x90, 62, 0, 4},
    {6, 0xB0, 7, 100, 0},     {6, 0xB0, 10, 30, 1},   {6, 0xB0, 8, 90, 2},
    {6, 0xB0, 11, 90, 3},     {6, 0xB0, 1, 64, 4},    {6, 0xE0, 0, 100, 5},
    {6, 0xB0, 6, 12, 6},      {7, 0xE0, 127, 127, 0}, {8, 0xB0, 72, 80, 0},
    {8, 0xB0, 73, 20, 1},     {8, 0xB0, 74, 90, 2},   {8, 0xB0, 75, 50, 3},
    {8, 0xB0, 76, 100, 4},    {8, 0xB0, 91, 60, 5},   {10, 0xB0, 64, 0, 0},
    {12, 0xC0, 3, 0, 0},      {12, 0xA0, 64, 70, 1},  {12, 0xB0, 121, 0, 2},
    {14, 0x90, 70, 127, 0},   {14, 0x90, 72, 127, 0}, {14, 0x90, 74, 127, 1},
    {14, 0x90, 76, 127, 2},   {14, 0x90, 77, 127, 3}, {15, 0x90, 79, 127, 0},
    {16, 0x80, 79, 0, 0},     {20, 0xB0, 120, 0, 0},  {22, 0x90, 48, 127, 0},
    {22, 0x90, 50, 100, 30},  {24, 0xB0, 123, 0, 0},  {26, 0x90, 84, 127, 0},
    {26, 0x90, 86, 127, 500},
};

// Builds an instrument that drives most render paths at once: four voices, so the script's notes
// must steal; a low pass, reverb and a pitch LFO; a looped zone, a zone capped at key 70 and a
// second group on bus 1. With streaming on, samples reach the voices through the worker in refills
// of 64 frames.
qse::Instrument busyInstrument(SoundRig& rig, bool streaming)
{
    std::vector<std::int32_t> values = noiseValues(3000, 12000, 3);
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = streaming ? 1 : 0;
    spec.settings.voiceCount = 4;
    spec.settings.streamFrames = 64;
    spec.settings.filterType = filterLowPass;
    spec.settings.filterCutoff = 0.4f;
    spec.settings.reverbLevel = 0.3f;
    spec.settings.lfoTarget = lfoTargetPitch;
    spec.settings.lfoRate = 5.0f;
    qse::Zone looped = fullZone(rig.sample("noise.wav", wav16(values)));
    looped.record.loopMode = loopForward;
    looped.record.loopStart = 500;
    looped.record.loopEnd = 2500;
    qse::Zone once = fullZone("noise.wav");
    once.record.highKey = 70;
    spec.groups.push_back(groupOf("Main", {looped, once}));
    qse::Group side = groupOf("Side", {fullZone("noise.wav")});
    side.record.outputBus = 1;
    side.record.active = 1;
    spec.groups.push_back(side);
    spec.groups[0].record.active = 1;
    return spec;
}
} // namespace

TEST(RealtimeSafety, RenderingAllocatesNothing)
{
    for (const bool streaming : {true, false})
    {
        SCOPED_TRACE(streaming ? "streaming through the worker" : "samples in memory");
        SoundRig rig;
        ASSERT_TRUE(rig.load(busyInstrument(rig, streaming)));
        rig.instrument.setOfflineStreaming(false);

        const int channels = 4, blockSize = 64, blocks = 40;
        // Output buffers and the pointer array are made before counting starts, so their
        // allocations stay out of the count.
        std::vector<std::vector<float>> out(channels, std::vector<float>(blockSize));
        std::vector<float*> pointers;
        for (auto& c : out)
            pointers.push_back(c.data());
        // Largest number of active voices seen after any block; reaching 4 shows the script really
        // filled the pool.
        int peakVoices = 0;
        // Baseline of the engine's wake-up counter, so only wake-ups during these 40 blocks are
        // compared.
        const auto wakesBefore = QEngine::wakeCount();

        // Counting starts only after the rig, the buffers and the instrument exist; everything
        // from here to stop() runs on this thread and must not allocate.
        ScopedAllocationCount count;
        for (int block = 0; block < blocks; ++block)
        {
            // Each block scans the whole script and posts its own events before rendering, so
            // their offsets fall within that block.
            for (const auto& e : script)
                if (e.block == block)
                    rig.instrument.postMidiEvent(e.status, 0, e.data1, e.data2, e.offset);
            rig.instrument.render(pointers.data(), channels, blockSize);
            int voices = 0;
            for (int v = 0; v < rig.instrument.voiceCount(); ++v)
                voices += rig.instrument.voice(v)->isActive() ? 1 : 0;
            peakVoices = std::max(peakVoices, voices);
        }
        count.stop();
        EXPECT_EQ(allocationCounter::allocations(), 0u);
        EXPECT_EQ(allocationCounter::deallocations(), 0u);
        EXPECT_EQ(peakVoices, 4) << "the script fills the pool, so it steals";
        // Refills are gathered: at most one wake-up (a system call) per render call.
        EXPECT_LE(QEngine::wakeCount() - wakesBefore, static_cast<unsigned long long>(blocks));
    }
}
