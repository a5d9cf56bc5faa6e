// Rendering N held notes at N distinct pitches from one stereo 16-bit 44.1 kHz sample, in
// 512-frame blocks, for N = 16, 64 and 256, each quality, streaming off and on; beside it the
// same workload through juce::Synthesiser with juce::SamplerVoice. Keys: the same notes with a
// sample for each key (copies of the one), so that memory playback reads as many samples as
// streaming does rather than one the processor's cache holds. Two more workloads at 256
// voices: Held, notes held on a looping sample with short streams, so that every streaming voice
// refills all the time; Churn, every note restarted every few blocks, so that new voices take
// new heads and new streams all the time. Rows with cached:0 drop the sample from the page
// cache before each iteration (see PageCache.h).
//
// Time is the process's CPU time: the rendering thread and the engine's worker, which refills
// the streams, together, as a host pays for them. Counters:
//   voices/core   voices one core renders in real time (from that CPU time)
//   us/voice-s    CPU microseconds per second of one voice
//   wall-ms/s     wall-clock milliseconds per second of audio, waits for the worker included
//   underruns     streaming rows: buffers entered before their refill was served; a run with
//                 any fails, as its figures would leave out the reads it skipped
#include "QDSVoice.h"
#include "QInstrument.h"
#include "RenderWorkload.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace workload;
using Clock = std::chrono::steady_clock;

constexpr int blocksPerRun = 86;   // about one second of audio per iteration
constexpr int churnLifeBlocks = 8; // a Churn note sounds this many blocks, then restarts
constexpr int shortStreamFrames = 8192;

Files& files()
{
    static Files f;
    return f;
}

// The counters of every row: voices per core and CPU microseconds per voice-second (rates of the
// run's CPU time), and wall-clock milliseconds per second of audio.
void reportRates(benchmark::State& state, int voices, double audioSeconds, double wallSeconds)
{
    const double voiceSeconds = voices * audioSeconds;
    state.counters["voices/core"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
    state.counters["us/voice-s"] =
        benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (audioSeconds > 0.0)
        state.counters["wall-ms/s"] = 1000.0 * wallSeconds / audioSeconds;
}

// Keeps the rendering thread from running ahead of the engine's worker. A real-time host gives
// the worker a block's period for each refill; a loop rendering many times faster than real time
// would instead underrun and skip the very reads being measured. Before each block this sleeps
// until every refill asked for before the previous block is served, so the worker overlaps one
// block of rendering, as in a host.
class WorkerPace
{
public:
    explicit WorkerPace(const QInstrument& instrument)
    {
        for (int v = 0; v < instrument.voiceCount(); ++v)
            if (auto* streamer = dynamic_cast<QDSVoice*>(instrument.voice(v)))
                streamers.push_back(streamer);
        askedAt.assign(streamers.size(), -1);
    }

    // Before block `block` (counted on across the run). False when a refill was not served
    // within the limit (the worker has stopped).
    bool beforeBlock(std::int64_t block) { return wait(block, false); }
    // Waits for every refill asked for so far: at the end of a timed stretch, so that the
    // worker's share of it is timed with it.
    bool drain() { return wait(0, true); }

private:
    static bool waiting(const QDSVoice& v) { return v.isActive() && v.pendingRequestCount() > 0; }

    bool wait(std::int64_t block, bool all)
    {
        for (std::size_t i = 0; i < streamers.size(); ++i)
        {
            if (!waiting(*streamers[i]))
            {
                askedAt[i] = -1;
                continue;
            }
            if (askedAt[i] < 0)
                askedAt[i] = block;
            if (!all && askedAt[i] == block)
                continue;
            const auto limit = Clock::now() + std::chrono::seconds(10);
            while (waiting(*streamers[i]))
            {
                if (Clock::now() > limit)
                    return false;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            askedAt[i] = -1;
        }
        return true;
    }

    std::vector<QDSVoice*> streamers;
    std::vector<std::int64_t> askedAt;
};

// A Quillon row: the instrument, its pace keeper, and what the timed stretches add up to.
class Run
{
public:
    Run(benchmark::State& s, const Setup& setup, bool cachedRun, bool wide = true)
        : state(s), streaming(setup.streaming), cached(cachedRun)
    {
        instrument.setWideMix(wide);
        state.SetLabel(instrument.mixKernels().name);
        instrument.setSampleRate(static_cast<float>(sampleRate));
        instrument.setSuspended(true);
        // A cached row reads the sample from the page cache from its first block on, whatever
        // an uncached row before it dropped.
        if (cached)
            pagecache::warm(files().samplePath());
        loaded = instrument.load(files().instrument(setup));
        instrument.setSuspended(false);
        pace = std::make_unique<WorkerPace>(instrument);
        if (!loaded)
            state.SkipWithError("load failed");
    }

    bool ok() const { return loaded && !failed; }

    void notes(int first, int count, bool on, int step = 1)
    {
        for (int k = 0; k < count; k += step)
            instrument.postMidiEvent(on ? 0x90 : 0x80, 0, first + k, on ? 100 : 0, 0);
    }

    // One block, after the worker has caught up as a host's block period lets it.
    void block()
    {
        if (!pace->beforeBlock(blockIndex++))
            fail("the worker served no refill for 10 s");
        instrument.render(buffer.getArrayOfWritePointers(), 2, blockFrames);
    }

    // Untimed, before each timed stretch of an uncached row: the sample leaves the page cache.
    void dropIfUncached()
    {
        if (!cached && !pagecache::dropUntimed(state, {files().samplePath()}))
            failed = true;
    }
    // Around a timed stretch of `blocks` blocks.
    void begin() { started = Clock::now(); }
    void end(int blocks)
    {
        if (!pace->drain())
            fail("the worker served no refill for 10 s");
        wallSeconds += std::chrono::duration<double>(Clock::now() - started).count();
        timedBlocks += blocks;
    }
    // Untimed: lets the worker finish what untimed blocks asked for.
    void settle()
    {
        if (!pace->drain())
            fail("the worker served no refill for 10 s");
    }

    void report(int voices)
    {
        if (!ok())
            return;
        const double audioSeconds = static_cast<double>(timedBlocks) * blockFrames / sampleRate;
        reportRates(state, voices, audioSeconds, wallSeconds);
        if (!streaming)
            return;
        const auto underruns = instrument.streamUnderrunCount();
        state.counters["underruns"] = static_cast<double>(underruns);
        if (underruns != 0)
            fail(std::to_string(underruns) + " stream underruns");
    }

private:
    void fail(const std::string& why)
    {
        if (!failed)
            state.SkipWithError(why.c_str());
        failed = true;
    }

    benchmark::State& state;
    const bool streaming, cached;
    QInstrument instrument;
    std::unique_ptr<WorkerPace> pace;
    juce::AudioBuffer<float> buffer{2, blockFrames};
    bool loaded = false, failed = false;
    std::int64_t blockIndex = 0, timedBlocks = 0;
    double wallSeconds = 0.0;
    Clock::time_point started;
};

// Notes struck together, held about a second, released; the release and the next strike are
// not timed.
void struckRows(benchmark::State& state, bool samplePerKey)
{
    const int voices = static_cast<int>(state.range(0));
    Setup setup{static_cast<int>(state.range(1)), state.range(2) != 0, voices};
    setup.samplePerKey = samplePerKey;
    Run run(state, setup, state.range(4) != 0, state.range(3) != 0);
    const int keys = keyCount(voices);
    for (auto _ : state)
    {
        if (!run.ok())
            break;
        run.dropIfUncached();
        run.begin();
        run.notes(firstKey(voices), keys, true);
        for (int b = 0; b < blocksPerRun; ++b)
            run.block();
        run.end(blocksPerRun);
        state.PauseTiming();
        run.notes(firstKey(voices), keys, false);
        for (int b = 0; b < 4; ++b)
            run.block();
        run.settle();
        state.ResumeTiming();
    }
    run.report(voices);
}

void BM_Quillon(benchmark::State& state)
{
    struckRows(state, false);
}

// As BM_Quillon, with a sample for each key.
void BM_QuillonKeys(benchmark::State& state)
{
    struckRows(state, true);
}

// The Held and Churn rows (arguments: voices, quality, streaming, stream length, cached).
// Held: notes held through the whole run on a sample that loops, with streams much shorter than
// the sample, so that every streaming voice refills every few blocks for as long as it sounds.
// Churn: every note restarted every churnLifeBlocks blocks, an eighth of them at each block, so
// that voices end and new ones start with new heads and new streams all the time; the pool has
// room for the voices that release (1 ms) while their successors start, so nothing is stolen.
void sustainedRows(benchmark::State& state, bool churn)
{
    const int voices = static_cast<int>(state.range(0));
    const int keys = keyCount(voices);
    Setup setup;
    setup.voices = voices + (churn ? voices / churnLifeBlocks : 0);
    setup.quality = static_cast<int>(state.range(1));
    setup.streaming = state.range(2) != 0;
    setup.streamFrames = static_cast<int>(state.range(3));
    setup.looping = !churn;
    Run run(state, setup, state.range(4) != 0);
    run.notes(firstKey(voices), keys, true);
    run.block();
    run.settle();
    std::int64_t block = 0;
    for (auto _ : state)
    {
        if (!run.ok())
            break;
        run.dropIfUncached();
        run.begin();
        for (int b = 0; b < blocksPerRun; ++b, ++block)
        {
            if (churn)
            {
                const int first = static_cast<int>(block % churnLifeBlocks);
                run.notes(firstKey(voices) + first, keys - first, false, churnLifeBlocks);
                run.notes(firstKey(voices) + first, keys - first, true, churnLifeBlocks);
            }
            run.block();
        }
        run.end(blocksPerRun);
    }
    run.report(voices);
}

void BM_QuillonHeld(benchmark::State& state)
{
    sustainedRows(state, false);
}

void BM_QuillonChurn(benchmark::State& state)
{
    sustainedRows(state, true);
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
    const auto started = Clock::now();
    double pausedSeconds = 0.0;
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            buffer.clear();
            synth.renderNextBlock(buffer, b == 0 ? on : none, 0, blockFrames);
        }
        const auto pausedAt = Clock::now();
        state.PauseTiming();
        for (int b = 0; b < 4; ++b)
            synth.renderNextBlock(buffer, b == 0 ? off : none, 0, blockFrames);
        state.ResumeTiming();
        pausedSeconds += std::chrono::duration<double>(Clock::now() - pausedAt).count();
    }
    const double wallSeconds =
        std::chrono::duration<double>(Clock::now() - started).count() - pausedSeconds;
    const double audioSeconds =
        static_cast<double>(state.iterations()) * blocksPerRun * blockFrames / sampleRate;
    reportRates(state, voices, audioSeconds, wallSeconds);
}
} // namespace

BENCHMARK(BM_JuceSampler)
    ->ArgName("voices")
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quillon)
    ->ArgNames({"voices", "quality", "streaming", "wide", "cached"})
    ->ArgsProduct({{16, 64, 256}, {0, 1, 2}, {0, 1}, {1}, {1}})
    // The vector pass at the processor's baseline width, where a wider one runs.
    ->ArgsProduct({{64}, {0, 1, 2}, {0}, {0}, {1}})
    // Streaming from the disk rather than the page cache.
    ->ArgsProduct({{256}, {0, 1, 2}, {1}, {1}, {0}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuillonKeys)
    ->ArgNames({"voices", "quality", "streaming", "wide", "cached"})
    ->ArgsProduct({{64, 256}, {0, 1, 2}, {0, 1}, {1}, {1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
// Held and Churn: memory rows, then streaming with short streams and with the default length,
// then short streams from the disk.
void sustainedArgs(benchmark::internal::Benchmark* rows)
{
    rows->ArgNames({"voices", "quality", "streaming", "streamFrames", "cached"})
        ->ArgsProduct({{256}, {0, 1, 2}, {0}, {0}, {1}})
        ->ArgsProduct({{256}, {0, 1, 2}, {1}, {shortStreamFrames, 44100}, {1}})
        ->ArgsProduct({{256}, {0, 1, 2}, {1}, {shortStreamFrames}, {0}})
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_QuillonHeld)->Apply(sustainedArgs);
BENCHMARK(BM_QuillonChurn)->Apply(sustainedArgs);

BENCHMARK_MAIN();
