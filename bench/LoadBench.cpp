// Loading an instrument of 500 WAV zones (16-bit stereo, 2 s each) from the page cache, with
// streaming off (whole samples) and on (heads only), beside a raw read of the same files and of
// their heads. Rows with cached:0 drop the files from the page cache before each iteration, so
// that they read from the disk (see PageCache.h; QUILLON_BENCH_DIR picks the disk).
#include "InstrumentWriter.h"
#include "PageCache.h"
#include "QInstrument.h"
#include "WavWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int zoneCount = 500;
constexpr int framesPerZone = 2 * 44100;
constexpr int headFrames = 44100; // the instrument's default stream length
constexpr int wavHeaderBytes = 44;

struct Fixture
{
    std::filesystem::path folder;
    std::string withStreaming, withoutStreaming;
    std::vector<std::string> samples;
    std::vector<std::string> everyFile; // the samples and both instruments
    std::int64_t sampleBytes = 0;

    Fixture()
    {
        folder = pagecache::benchFolder() /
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
        everyFile = samples;
        everyFile.push_back(withStreaming);
        everyFile.push_back(withoutStreaming);
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Untimed, before each iteration of an uncached row: every file leaves the page cache.
bool dropIfUncached(benchmark::State& state, bool cached)
{
    return cached || pagecache::dropUntimed(state, fixture().everyFile);
}

// Untimed, before a cached row: every file is read once, so that its first iteration does not
// read from the disk what the uncached row before it dropped.
void warmIfCached(bool cached)
{
    if (cached)
        for (const auto& path : fixture().everyFile)
            pagecache::warm(path);
}

// Loads one of the two instruments again and again; bytes are the sample data each load reads.
void loadRepeatedly(benchmark::State& state, const std::string& path, std::int64_t bytesPerLoad,
                    bool cached)
{
    QInstrument instrument;
    instrument.setSuspended(true);
    warmIfCached(cached);
    for (auto _ : state)
    {
        if (!dropIfUncached(state, cached))
            break;
        benchmark::DoNotOptimize(instrument.load(path));
    }
    state.SetBytesProcessed(state.iterations() * bytesPerLoad);
}

// Each zone reads its head of headFrames stereo 16-bit frames.
constexpr std::int64_t headBytesPerLoad = std::int64_t{zoneCount} * headFrames * 4;

void BM_LoadWholeSamples(benchmark::State& state)
{
    loadRepeatedly(state, fixture().withoutStreaming, fixture().sampleBytes, state.range(0) != 0);
}

void BM_LoadStreamingHeads(benchmark::State& state)
{
    loadRepeatedly(state, fixture().withStreaming, headBytesPerLoad, state.range(0) != 0);
}

// The baselines: the same WAV files read with fread, each up to `bytesPerFile` (its header and
// its head) or whole (-1). Through one buffer of 1 MiB, which stays in the processor's cache; or
// into place, as a loader must: each file into a new block of its own size, all kept until the
// iteration ends (and freed in it, as a load frees the instrument before it).
void rawRead(benchmark::State& state, std::int64_t bytesPerFile, std::int64_t bytesCounted,
             bool intoPlace)
{
    Fixture& f = fixture();
    const bool cached = state.range(0) != 0;
    std::vector<char> buffer(1 << 20);
    std::vector<std::unique_ptr<char[]>> blocks;
    warmIfCached(cached);
    for (auto _ : state)
    {
        if (!dropIfUncached(state, cached))
            break;
        blocks.clear();
        for (const auto& path : f.samples)
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
            {
                state.SkipWithError("a sample could not be opened");
                return;
            }
            std::int64_t left = bytesPerFile;
            if (left < 0)
            {
                std::fseek(file, 0, SEEK_END);
                left = std::ftell(file);
                std::fseek(file, 0, SEEK_SET);
            }
            char* into = buffer.data();
            std::size_t room = buffer.size();
            if (intoPlace)
            {
                blocks.emplace_back(new char[static_cast<std::size_t>(left)]);
                into = blocks.back().get();
                room = static_cast<std::size_t>(left);
            }
            while (left > 0)
            {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(left, static_cast<std::int64_t>(room)));
                const std::size_t got = std::fread(into, 1, want, file);
                if (got == 0)
                    break;
                left -= static_cast<std::int64_t>(got);
                if (intoPlace)
                {
                    into += got;
                    room -= got;
                }
            }
            std::fclose(file);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytesCounted);
}

void BM_RawReadOfTheSameFiles(benchmark::State& state)
{
    rawRead(state, -1, fixture().sampleBytes, false);
}

void BM_RawReadOfTheHeads(benchmark::State& state)
{
    rawRead(state, wavHeaderBytes + std::int64_t{headFrames} * 4, headBytesPerLoad, false);
}

void BM_RawReadIntoPlace(benchmark::State& state)
{
    rawRead(state, -1, fixture().sampleBytes, true);
}

void BM_RawReadOfTheHeadsIntoPlace(benchmark::State& state)
{
    rawRead(state, wavHeaderBytes + std::int64_t{headFrames} * 4, headBytesPerLoad, true);
}
} // namespace

// cached:1 reads from the page cache, cached:0 from the disk.
BENCHMARK(BM_RawReadOfTheSameFiles)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawReadIntoPlace)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadWholeSamples)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawReadOfTheHeads)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawReadOfTheHeadsIntoPlace)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadStreamingHeads)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
