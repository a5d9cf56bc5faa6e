// What the plug-in shell adds to the engine's render: one 512-frame block of 16 held voices on
// all 16 stereo outputs, through CQSP::processBlock (MIDI hand-over, the channel table, clearing,
// metering) beside QInstrument::render on the same instrument.
#include "CQSP.h"
#include "InstrumentWriter.h"
#include "WavWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace
{
constexpr int blockFrames = 512;
constexpr double sampleRate = 44100.0;
constexpr int heldNotes = 16;
// Held notes take keys 52 to 67 (52 + 15), so the 16 voices play distinct pitches around the
// zone's root key of 60.
constexpr int firstKey = 52;

struct Fixture
{
    // The random number in the name keeps this run's files apart from another run's; the
    // destructor removes the whole folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("quillon-plugin-bench-" + std::to_string(std::random_device{}()));
    std::string instrument;

    Fixture()
    {
        std::filesystem::create_directories(folder);
        wav::Spec sound;
        sound.channels = 2;
        sound.samples = wav::sine(20 * 44100, 2, 16, 110.0, sampleRate, 0.2);
        writeFileAtomically((folder / "s.wav").string(), wav::make(sound));
        qse::Instrument spec;
        spec.settings.voiceCount = 64;
        qse::Group group;
        group.name = "G";
        group.record.active = 1;
        qse::Zone zone;
        zone.samplePath = "s.wav";
        zone.record.rootKey = 60;
        // Looped, so the held voices sound for as long as the benchmark runs.
        zone.record.loopMode = loopForward;
        // Both loop points lie inside the 20-second sample (20 × 44100 frames), so the loop runs
        // from 1 s to 19 s.
        zone.record.loopStart = 44100;
        zone.record.loopEnd = 19 * 44100;
        group.zones.push_back(zone);
        spec.groups.push_back(group);
        instrument = (folder / "bench.qse").string();
        writeFileAtomically(instrument, qse::make(spec));
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture()
{
    // Built on first use and shared by both benchmarks, so the WAV and the instrument are written
    // once per program run.
    static Fixture f;
    return f;
}

bool load(CQSP& processor)
{
    // The rate and block size are set and prepared before the load, and the load runs between the
    // suspend and resume calls.
    processor.setRateAndBufferSizeDetails(sampleRate, blockFrames);
    processor.prepareToPlay(sampleRate, blockFrames);
    processor.suspendInstrument();
    const bool ok = processor.getInstrument().load(fixture().instrument);
    processor.resumeInstrument();
    return ok;
}

void processBlock(benchmark::State& state)
{
    CQSP processor;
    if (!load(processor))
    {
        state.SkipWithError("load failed");
        return;
    }
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), blockFrames);
    juce::MidiBuffer midi;
    // Each note-on sits at sample offset k of the first block, the same offsets that engineRender
    // posts.
    for (int k = 0; k < heldNotes; ++k)
        midi.addEvent(juce::MidiMessage::noteOn(1, firstKey + k, static_cast<juce::uint8>(100)), k);
    // This untimed first block starts the 16 notes, so every timed block renders voices that are
    // already held.
    processor.processBlock(buffer, midi);
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi); // midi is empty after the first block
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    // Items are frames, so items per second compares directly with engineRender's.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * blockFrames);
    state.counters["voices"] = processor.getInstrument().peakVoiceCount();
}

void engineRender(benchmark::State& state)
{
    CQSP processor; // the same instrument, rendered without the shell
    if (!load(processor))
    {
        state.SkipWithError("load failed");
        return;
    }
    auto& instrument = processor.getInstrument();
    juce::AudioBuffer<float> buffer(CQSP::numOutputChannels, blockFrames);
    for (int k = 0; k < heldNotes; ++k)
        instrument.postMidiEvent(0x90, 0, firstKey + k, 100, k);
    for (auto _ : state)
    {
        // The render writes into the buffer without the shell's MIDI hand-over, clearing or
        // metering, which isolates the engine's share of processBlock.
        instrument.render(buffer.getArrayOfWritePointers(), CQSP::numOutputChannels, blockFrames);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * blockFrames);
    state.counters["voices"] = instrument.peakVoiceCount();
}
} // namespace

BENCHMARK(processBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(engineRender)->Unit(benchmark::kMicrosecond);
