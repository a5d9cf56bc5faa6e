// Rendering N held notes at N distinct pitches from one stereo 16-bit 44.1 kHz sample, in
// 512-frame blocks, for N = 16, 64 and 256, each quality, streaming off and on; beside it the
// same workload through juce::Synthesiser with juce::SamplerVoice. The counter "voices/core"
// is the number of such voices one core renders in real time.
#include "QInstrument.h"
#include "RenderWorkload.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace workload;

constexpr int blocksPerRun = 86; // about one second of audio per iteration

Files& files()
{
    static Files f;
    return f;
}

void report(benchmark::State& state, int voices)
{
    const double voiceSeconds =
        static_cast<double>(voices) * blocksPerRun * blockFrames / sampleRate;
    state.counters["voices/core"] = benchmark::Counter(
        voiceSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["us/voice-s"] =
        benchmark::Counter(voiceSeconds * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Quillon(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const int quality = static_cast<int>(state.range(1));
    const bool streaming = state.range(2) != 0;
    QInstrument instrument;
    instrument.setWideMix(state.range(3) != 0);
    state.SetLabel(instrument.mixKernels().name);
    instrument.setSampleRate(static_cast<float>(sampleRate));
    instrument.setSuspended(true);
    if (!instrument.load(files().instrument(quality, streaming, voices)))
    {
        state.SkipWithError("load failed");
        return;
    }
    instrument.setSuspended(false);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    const int keys = keyCount(voices);
    for (auto _ : state)
    {
        for (int k = 0; k < keys; ++k)
            instrument.postMidiEvent(0x90, 0, firstKey(voices) + k, 100, 0);
        for (int b = 0; b < blocksPerRun; ++b)
            instrument.render(buffer.getArrayOfWritePointers(), 2, blockFrames);
        state.PauseTiming();
        for (int k = 0; k < keys; ++k)
            instrument.postMidiEvent(0x80, 0, firstKey(voices) + k, 0, 0);
        for (int b = 0; b < 4; ++b)
            instrument.render(buffer.getArrayOfWritePointers(), 2, blockFrames);
        state.ResumeTiming();
    }
    report(state, voices);
}

// The baseline: JUCE's own sampler on the same sample, pitches and block size (linear
// interpolation, float data, no streaming).
void BM_JuceSampler(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    juce::Synthesiser synth;
    setUpJuceSampler(synth, files(), voices);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    const juce::MidiBuffer on = juceNotes(voices, true), off = juceNotes(voices, false), none;
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            buffer.clear();
            synth.renderNextBlock(buffer, b == 0 ? on : none, 0, blockFrames);
        }
        state.PauseTiming();
        for (int b = 0; b < 4; ++b)
            synth.renderNextBlock(buffer, b == 0 ? off : none, 0, blockFrames);
        state.ResumeTiming();
    }
    report(state, voices);
}
} // namespace

BENCHMARK(BM_JuceSampler)
    ->ArgName("voices")
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quillon)
    ->ArgNames({"voices", "quality", "streaming", "wide"})
    ->ArgsProduct({{16, 64, 256}, {0, 1, 2}, {0, 1}, {1}})
    // The vector pass at the processor's baseline width, where a wider one runs.
    ->ArgsProduct({{64}, {0, 1, 2}, {0}, {0}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
