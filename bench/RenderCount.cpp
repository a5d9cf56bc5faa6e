// The render workload once, for counting instructions under callgrind (bench/callgrind.sh):
// 32 held notes at 32 distinct pitches from one stereo 16-bit 44.1 kHz sample, in 512-frame
// blocks for 2 s. Collection is on only around the render calls, so the rendering thread's total
// is the cost of rendering; with streaming the engine's worker refills on its own thread, which
// callgrind.sh counts apart (its passes over the streams). The program prints the voice-frames it
// rendered, to divide the totals by.
//
//   render_count quillon QUALITY STREAMING [baseline]   (QUALITY 0, 1, 2; STREAMING 0 or 1)
//   render_count juce
//
// "baseline" renders with the vector pass at the processor's baseline width where a wider one
// runs (QInstrument::setWideMix); the program prints the pass it used ("mix NAME LANES").
#include "QInstrument.h"
#include "RenderWorkload.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUILLON_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define QUILLON_COLLECT()
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
using namespace workload;

constexpr int voices = 32;
constexpr int blocks = (2 * 44100 + blockFrames - 1) / blockFrames; // 2 s

int usage()
{
    std::fprintf(stderr,
                 "usage: render_count quillon QUALITY STREAMING [baseline] | render_count juce\n");
    return 1;
}

bool renderQuillon(Files& files, int quality, bool streaming, bool wide)
{
    QInstrument instrument;
    instrument.setWideMix(wide);
    std::printf("mix %s %d\n", instrument.mixKernels().name, instrument.mixKernels().lanes);
    instrument.setSampleRate(static_cast<float>(sampleRate));
    instrument.setSuspended(true);
    if (!instrument.load(files.instrument(quality, streaming, voices)))
        return false;
    instrument.setSuspended(false);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    for (int k = 0; k < keyCount(voices); ++k)
        instrument.postMidiEvent(0x90, 0, firstKey(voices) + k, 100, 0);
    for (int b = 0; b < blocks; ++b)
    {
        QUILLON_COLLECT();
        instrument.render(buffer.getArrayOfWritePointers(), 2, blockFrames);
        QUILLON_COLLECT();
        // Time for the worker to refill what the block asked for, as it has in a real-time
        // host: valgrind runs one thread at a time, so it would fall behind a render loop.
        if (streaming)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (instrument.streamUnderrunCount() != 0)
        std::fprintf(stderr, "render_count: %d stream underruns\n",
                     static_cast<int>(instrument.streamUnderrunCount()));
    return instrument.peakVoiceCount() == voices;
}

void renderJuce(Files& files)
{
    juce::Synthesiser synth;
    setUpJuceSampler(synth, files, voices);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    const juce::MidiBuffer on = juceNotes(voices, true), none;
    for (int b = 0; b < blocks; ++b)
    {
        QUILLON_COLLECT();
        buffer.clear();
        synth.renderNextBlock(buffer, b == 0 ? on : none, 0, blockFrames);
        QUILLON_COLLECT();
    }
}
} // namespace

int main(int argc, char** argv)
{
    Files files;
    const bool baseline = argc == 5 && std::strcmp(argv[4], "baseline") == 0;
    if ((argc == 4 || baseline) && std::strcmp(argv[1], "quillon") == 0)
    {
        const int quality = std::atoi(argv[2]);
        if (quality < 0 || quality > 2 ||
            !renderQuillon(files, quality, std::atoi(argv[3]) != 0, !baseline))
        {
            std::fprintf(stderr, "render_count: the instrument did not play %d voices\n", voices);
            return 2;
        }
    }
    else if (argc == 2 && std::strcmp(argv[1], "juce") == 0)
    {
        renderJuce(files);
    }
    else
    {
        return usage();
    }
    std::printf("voice-frames %lld\n", static_cast<long long>(voices) * blocks * blockFrames);
    return 0;
}
