#include "AllocationCounter.h"
#include "PluginRig.h"
#include "RecordingEditor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

// JUCE's containers allocate with malloc and realloc, not operator new, so this program counts
// those too, on the armed thread, beside AllocationCounter's operator new: with glibc, and not
// under a sanitizer, which has its own malloc (GCC says so with __SANITIZE_*__, clang with
// __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLON_OWN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLON_OWN_MALLOC 1
#endif
#endif
#if defined(__GLIBC__) && !defined(QUILLON_OWN_MALLOC)
#define QUILLON_COUNT_MALLOC 1
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace
{
thread_local bool mallocArmed = false;
thread_local std::size_t mallocCount = 0;
} // namespace

extern "C" void* malloc(std::size_t size)
{
    if (mallocArmed)
        ++mallocCount;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    if (mallocArmed)
        ++mallocCount;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size)
{
    if (mallocArmed)
        ++mallocCount;
    return __libc_realloc(p, size);
}

namespace
{
struct ScopedMallocCount
{
    ScopedMallocCount() noexcept
    {
        mallocCount = 0;
        mallocArmed = true;
    }
    ~ScopedMallocCount() { mallocArmed = false; }
    std::size_t count() const noexcept { return mallocCount; }
};
} // namespace
#endif

// The blocks a host plays while notes, controllers and pitch bend arrive, an editor shows and
// the meters run: nothing on the audio thread may allocate.
TEST(PluginRealtimeSafety, ProcessBlockAllocatesNothing)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument());
    ScopedEditor editor(rig.processor);
    editor.get()->setVisible(true);

    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer(rig.processor.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    const auto fill = [&](int block)
    {
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, static_cast<juce::uint8>(90)),
                      block % blockSize);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, block % 128), 7);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + block * 10), 99);
        midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 20) % 24), 300);
    };
    // One block first: JUCE and the engine may size things on first use.
    fill(0);
    rig.processor.processBlock(buffer, midi);

#if QUILLON_COUNT_MALLOC
    {
        // The counter sees JUCE's allocations, or the zero below would prove nothing.
        const ScopedMallocCount probe;
        const juce::MemoryBlock block(1000);
        ASSERT_GT(probe.count(), 0u);
    }
#endif

    std::size_t newCalls = 0, mallocCalls = 0;
    for (int block = 1; block < 64; ++block)
    {
        fill(block); // the host's work, not counted
        const ScopedAllocationCount news;
#if QUILLON_COUNT_MALLOC
        const ScopedMallocCount mallocs;
#endif
        rig.processor.processBlock(buffer, midi);
        newCalls += allocationCounter::allocations();
#if QUILLON_COUNT_MALLOC
        mallocCalls += mallocs.count();
#endif
    }
    EXPECT_EQ(newCalls, 0u);
    EXPECT_EQ(mallocCalls, 0u);
    EXPECT_GT(rig.processor.getPeakLevel(CQSP::leftPeak), 0.0f); // it did play
}
