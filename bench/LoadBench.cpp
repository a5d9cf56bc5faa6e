// Loading an instrument of 500 WAV zones (16-bit stereo, 2 s each) from the page cache, with
// streaming off (whole samples) and on (heads only), beside a raw read of the same files.
#include "InstrumentWriter.h"
#include "QInstrument.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace
{
constexpr int zoneCount = 500;
constexpr int framesPerZone = 2 * 44100;

struct Fixture
{
    std::filesystem::path folder;
    std::string withStreaming, withoutStreaming;
    std::vector<std::string> samples;
    std::int64_t sampleBytes = 0;

    Fixture()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("quillon-load-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder / "Samples");
        wav::Spec spec;
        spec.channels = 2;
        spec.samples = wav::sine(framesPerZone, 2, 16, 220.0, 44100.0);
        const auto bytes = wav::make(spec);
        qse::Instrument instrument;
        qse::Group group;
        for (int z = 0; z < zoneCount; ++z)
        {
            const std::string name = "z" + std::to_string(z) + ".wav";
            samples.push_back((folder / "Samples" / name).string());
            writeFileAtomically(samples.back(), bytes);
            sampleBytes += static_cast<std::int64_t>(spec.samples.size() * 2);
            qse::Zone zone;
            zone.samplePath = "Samples\\" + name;
            zone.record.lowKey = zone.record.highKey = z % 128;
            group.zones.push_back(zone);
        }
        instrument.groups.push_back(group);
        instrument.settings.diskStreaming = 0;
        withoutStreaming = (folder / "whole.qse").string();
        writeFileAtomically(withoutStreaming, qse::make(instrument));
        instrument.settings.diskStreaming = 1;
        withStreaming = (folder / "streaming.qse").string();
        writeFileAtomically(withStreaming, qse::make(instrument));
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Loads one of the two instruments again and again; bytes are the sample data each load reads.
void loadRepeatedly(benchmark::State& state, const std::string& path, std::int64_t bytesPerLoad)
{
    QInstrument instrument;
    instrument.setSuspended(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(instrument.load(path));
    state.SetBytesProcessed(state.iterations() * bytesPerLoad);
}

void BM_LoadWholeSamples(benchmark::State& state)
{
    loadRepeatedly(state, fixture().withoutStreaming, fixture().sampleBytes);
}

void BM_LoadStreamingHeads(benchmark::State& state)
{
    // Each zone reads its head of streamFrames (44100) stereo 16-bit frames.
    loadRepeatedly(state, fixture().withStreaming, std::int64_t{zoneCount} * 44100 * 4);
}

// The baseline: the same WAV files read whole with fread into one buffer.
void BM_RawReadOfTheSameFiles(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state)
    {
        for (const auto& path : f.samples)
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            while (std::fread(buffer.data(), 1, buffer.size(), file) > 0)
            {
            }
            std::fclose(file);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.sampleBytes);
}
} // namespace

BENCHMARK(BM_RawReadOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadWholeSamples)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStreamingHeads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
