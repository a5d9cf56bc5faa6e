// Rendering N held notes at N distinct pitches from one stereo 16-bit 44.1 kHz sample, in
// 512-frame blocks, for N = 16, 64 and 256, each quality, streaming off and on; beside it the
// same workload through juce::Synthesiser with juce::SamplerVoice. The counter "voices/core"
// is the number of such voices one core renders in real time.
#include "InstrumentWriter.h"
#include "QInstrument.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace
{
constexpr int blockFrames = 512;
constexpr double sampleRate = 44100.0;
constexpr int blocksPerRun = 86; // about one second of audio per iteration
constexpr int detunes = 4;       // four groups (or sounds) a quarter semitone apart
constexpr int rootKey = 60;
constexpr int sampleSeconds = 12;

std::vector<std::uint8_t> sampleWav()
{
    wav::Spec spec;
    spec.channels = 2;
    spec.samples = wav::sine(sampleSeconds * 44100, 2, 16, 110.0, sampleRate, 0.2);
    return wav::make(spec);
}

// keys used for n voices: n / detunes keys around the root, each played by every detuned group
int firstKey(int voices)
{
    return rootKey - voices / detunes / 2;
}

struct Files
{
    std::filesystem::path folder;
    std::vector<std::uint8_t> wavBytes = sampleWav();
    Files()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("quillon-render-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        writeFileAtomically((folder / "s.wav").string(), wavBytes);
    }
    ~Files() { std::filesystem::remove_all(folder); }

    std::string instrument(int quality, bool streaming, int voices)
    {
        qse::Instrument spec;
        spec.settings.quality = quality;
        spec.settings.diskStreaming = streaming ? 1 : 0;
        spec.settings.voiceCount = voices;
        for (int d = 0; d < detunes; ++d)
        {
            qse::Group group;
            group.name = "G" + std::to_string(d);
            group.record.active = 1;
            group.record.tune = 0.25f * static_cast<float>(d);
            qse::Zone zone;
            zone.samplePath = "s.wav";
            zone.record.rootKey = rootKey;
            zone.record.release = 1.0f;
            group.zones.push_back(zone);
            spec.groups.push_back(group);
        }
        const auto path = folder / ("q" + std::to_string(quality) + (streaming ? "s" : "m") +
                                    std::to_string(voices) + ".qse");
        writeFileAtomically(path.string(), qse::make(spec));
        return path.string();
    }
};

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
    instrument.setSampleRate(static_cast<float>(sampleRate));
    instrument.setSuspended(true);
    if (!instrument.load(files().instrument(quality, streaming, voices)))
    {
        state.SkipWithError("load failed");
        return;
    }
    instrument.setSuspended(false);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    const int keys = voices / detunes;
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
    juce::WavAudioFormat format;
    juce::Synthesiser synth;
    synth.setCurrentPlaybackSampleRate(sampleRate);
    for (int v = 0; v < voices; ++v)
        synth.addVoice(new juce::SamplerVoice());
    juce::BigInteger notes;
    notes.setRange(0, 128, true);
    for (int d = 0; d < detunes; ++d)
    {
        // A quarter semitone apart through the source rate, as the groups' tune does.
        auto* stream =
            new juce::MemoryInputStream(files().wavBytes.data(), files().wavBytes.size(), false);
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream, true));
        reader->sampleRate = sampleRate * std::pow(2.0, 0.25 * d / 12.0);
        synth.addSound(new juce::SamplerSound("s" + juce::String(d), *reader, notes, rootKey, 0.0,
                                              0.001, sampleSeconds));
    }
    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer on, off, none;
    const int keys = voices / detunes;
    for (int k = 0; k < keys; ++k)
    {
        on.addEvent(
            juce::MidiMessage::noteOn(1, firstKey(voices) + k, static_cast<juce::uint8>(100)), 0);
        off.addEvent(juce::MidiMessage::noteOff(1, firstKey(voices) + k), 0);
    }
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
    ->ArgNames({"voices", "quality", "streaming"})
    ->ArgsProduct({{16, 64, 256}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
