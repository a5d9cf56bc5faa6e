/*
 * Renders a MIDI file through an instrument into a WAV file. runRender reads and checks the
 * options, times the MIDI events into a sample schedule and checks the render length. It opens the
 * output, then seeds the engine and installs a sample clock before loading the instrument. It then
 * renders block by block, posting each block's events into the instrument's queue and writing the
 * block out. The output is committed only after the last block, so every earlier return, whether
 * from a refusal, a write error or Ctrl-C, leaves no finished file behind.
 */
#include "RenderCommand.h"

#include "Cli.h"
#include "MidiSchedule.h"
#include "Options.h"
#include "QClock.h"
#include "QFile.h"
#include "QInstrument.h"
#include "QRandom.h"
#include "WavOutput.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

const char* const renderUsage = "quillon render INSTRUMENT.qse SONG.mid -o OUT.wav [options]";

namespace
{
constexpr int minSampleRate = 8000, maxSampleRate = 384000;
constexpr int maxBlockSize = 8192;
// Must also be even; --channels enforces this.
constexpr int maxChannels = 32;
constexpr double maxTailSeconds = 3600.0;
// A file whose events run past this is refused rather than filling the disk.
constexpr double maxRenderSeconds = 24.0 * 3600.0;
// Renders that finish sooner than this never draw a progress bar.
constexpr double progressDelaySeconds = 1.0;

// Defaults apply to any option that is not given: 44100 Hz, 512-frame blocks, stereo, a 2-second
// tail, seed 1, 32-bit float samples. The output path has no default and is required.
struct RenderOptions
{
    std::string instrumentPath, midiPath, outputPath;
    int sampleRate = 44100;
    int blockSize = 512;
    int channels = 2;
    double tailSeconds = 2.0;
    std::uint32_t seed = 1;
    WavSampleFormat format = WavSampleFormat::float32;
    bool stats = false;
    bool strict = false;
};

// The whole text must be a number: from_chars accepts no leading '+' or spaces, and trailing text
// leaves ptr short of end. It also reports out-of-range values, so "4294967296" is refused for
// std::uint32_t. A minus sign is refused for unsigned types.
template <typename Integer> std::optional<Integer> parseInteger(const std::string& text)
{
    Integer value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// from_chars also reads "inf" and "nan", which isfinite then rejects. Forms such as "1.5" and
// "2e1" are accepted.
std::optional<double> parseSeconds(const std::string& text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Only --output has a short name; the two flags take no value.
const cli::Option renderOptions[] = {
    {"--output", "-o", true},        {"--sample-rate", nullptr, true},
    {"--block-size", nullptr, true}, {"--channels", nullptr, true},
    {"--tail", nullptr, true},       {"--seed", nullptr, true},
    {"--format", nullptr, true},     {"--stats", nullptr, false},
    {"--strict", nullptr, false},
};

// Reads the command line into options; returns an exit code when it is not usable.
std::optional<int> parseOptions(const std::vector<std::string>& args, RenderOptions& o)
{
    cli::Arguments parsed;
    if (const auto code = cli::parseArguments("render", args, renderOptions, parsed))
        return code;
    // Options are applied in command-line order. A later valid value overwrites an earlier one,
    // but an invalid value anywhere fails the command, even when a valid one follows it.
    for (const auto& [name, value] : parsed.options)
    {
        const auto bad = [&](const char* expected)
        { return cli::usage("render: " + name + " '" + value + "': " + expected); };
        if (name == "--stats")
            o.stats = true;
        else if (name == "--strict")
            o.strict = true;
        else if (name == "--output")
        {
            if (value.empty())
                return bad("give a file name");
            o.outputPath = value;
        }
        else if (name == "--sample-rate")
        {
            const auto rate = parseInteger<int>(value);
            if (!rate || *rate < minSampleRate || *rate > maxSampleRate)
                return bad("expected whole hertz from 8000 to 384000");
            o.sampleRate = *rate;
        }
        else if (name == "--block-size")
        {
            const auto size = parseInteger<int>(value);
            if (!size || *size < 1 || *size > maxBlockSize)
                return bad("expected 1 to 8192 frames");
            o.blockSize = *size;
        }
        else if (name == "--channels")
        {
            const auto count = parseInteger<int>(value);
            if (!count || *count < 2 || *count > maxChannels || *count % 2 != 0)
                return bad("expected an even count from 2 to 32");
            o.channels = *count;
        }
        else if (name == "--tail")
        {
            const auto seconds = parseSeconds(value);
            if (!seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
                return bad("expected 0 to 3600 seconds");
            o.tailSeconds = *seconds;
        }
        else if (name == "--seed")
        {
            const auto seed = parseInteger<std::uint32_t>(value);
            if (!seed)
                return bad("expected a whole number from 0 to 4294967295");
            o.seed = *seed;
        }
        else if (name == "--format")
        {
            if (value == "f32")
                o.format = WavSampleFormat::float32;
            else if (value == "s16")
                o.format = WavSampleFormat::int16;
            else if (value == "s24")
                o.format = WavSampleFormat::int24;
            else
                return bad("expected f32, s16 or s24");
        }
    }
    const std::vector<std::string>& positional = parsed.positional;
    // Exactly two files, the instrument first and then the MIDI file, in that order.
    if (positional.size() != 2)
        return cli::usage(std::string(positional.size() < 2 ? "render: give an instrument and a "
                                                              "MIDI file ("
                                                            : "render: too many files (") +
                          renderUsage + ")");
    if (o.outputPath.empty())
        return cli::usage(std::string("render: no output file given (") + renderUsage + ")");
    o.instrumentPath = positional[0];
    o.midiPath = positional[1];
    return std::nullopt;
}

// Installs a clock for the lifetime of the guard.
class InstalledClock
{
public:
    // Only the clock's address is kept, so the clock must outlive the guard. In runRender the
    // guard is declared after the clock and is therefore destroyed first.
    explicit InstalledClock(const QClockSource& clock) noexcept { setEngineClock(&clock); }
    ~InstalledClock() { setEngineClock(nullptr); }
    InstalledClock(const InstalledClock&) = delete;
    InstalledClock& operator=(const InstalledClock&) = delete;
};

// Ctrl-C (or a termination request) during a render: the render stops at the next block and
// the temporary file is removed, instead of the process dying and leaving it behind.
volatile std::sig_atomic_t interruptSignal = 0;

// Only records which signal arrived. The render loop and the load delegate poll the value.
extern "C" void noteInterrupt(int signalNumber)
{
    interruptSignal = signalNumber;
}

class InterruptCatcher
{
public:
    InterruptCatcher()
    {
        // Cleared so that a signal caught by an earlier catcher does not count as an interruption
        // now.
        interruptSignal = 0;
        previousInt = std::signal(SIGINT, noteInterrupt);
        previousTerm = std::signal(SIGTERM, noteInterrupt);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previousInt == SIG_IGN)
            std::signal(SIGINT, SIG_IGN);
        if (previousTerm == SIG_IGN)
            std::signal(SIGTERM, SIG_IGN);
    }
    // Puts back whatever handlers were installed before, including ignored ones.
    ~InterruptCatcher()
    {
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
    }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;
    static bool interrupted() noexcept { return interruptSignal != 0; }

private:
    void (*previousInt)(int);
    void (*previousTerm)(int);
};

// Loads with the console's progress, and cancels the load once interrupted.
class RenderLoadDelegate final : public cli::ConsoleDelegate
{
public:
    using ConsoleDelegate::ConsoleDelegate;
    // Returning false cancels the load. Both the console's own answer and an interruption can stop
    // it.
    bool loadProgress(float progress, const char* groupName, const char* sampleName) override
    {
        return ConsoleDelegate::loadProgress(progress, groupName, sampleName) &&
               !InterruptCatcher::interrupted();
    }
};

// Rounds to whole seconds; for example, 86401.6 prints as "86402 s".
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", seconds);
    return text;
}

int loadedZoneCount(const QInstrument& instrument)
{
    int zones = 0;
    for (int g = 0; g < instrument.groupCount(); ++g)
        zones += instrument.group(g)->zoneCount();
    return zones;
}
} // namespace

int runRender(const std::vector<std::string>& args)
{
    RenderOptions o;
    if (const auto code = parseOptions(args, o))
        return *code;
    const double rate = o.sampleRate;

    // Inputs first, the cheap checks before the load.
    if (const int refused = cli::checkReadable(o.midiPath, cli::absolutePath(o.midiPath));
        refused != cli::done)
        return refused;
    MidiSchedule schedule;
    std::string error;
    if (!readMidiSchedule(o.midiPath, rate, schedule, error))
        return cli::fail(cli::inputRefused, error);
    // For example, a last event at 10 s plus the default 2 s tail gives 12 s. At 44100 Hz that is
    // 529200 frames.
    const double renderSeconds = schedule.lastEventSeconds + o.tailSeconds;
    // Checked before the frame count is computed, so an oversized file is refused without any
    // rendering.
    if (renderSeconds > maxRenderSeconds)
        return cli::fail(cli::inputRefused, "'" + o.midiPath + "' would render " +
                                                secondsText(renderSeconds) +
                                                ", more than the 24-hour limit");
    const std::int64_t totalFrames = std::llround(renderSeconds * rate);

    const std::string instrumentPath = cli::absolutePath(o.instrumentPath);
    if (const int refused = cli::checkReadable(o.instrumentPath, instrumentPath);
        refused != cli::done)
        return refused;

    // The output is opened before the load so that a bad path fails at once, not after it.
    WavOutput output;
    if (!output.open(o.outputPath, o.sampleRate, o.channels, o.format, error))
        return cli::fail(cli::outputNotWritten, error);
    // From here on, SIGINT and SIGTERM are noted instead of ending the process. The same failure
    // message serves an interruption during the load and one during the render.
    const InterruptCatcher interrupts;
    const auto interruptedFailure = [&] {
        return cli::fail(cli::outputNotWritten,
                         "interrupted; '" + o.outputPath + "' was not written");
    };

    // Reproducible from here: the random generator is seeded before the instrument exists, and
    // the engine's time is the time of the sample being rendered.
    seedEngineRandomByOwner(o.seed);
    QSampleClock clock(rate);
    const InstalledClock installed(clock);

    QInstrument instrument;
    instrument.setSampleRate(static_cast<float>(rate));
    instrument.setOfflineStreaming(true);
    RenderLoadDelegate delegate(cli::stderrIsTerminal());
    const bool loaded = cli::loadInstrument(instrument, delegate, instrumentPath);
    // Tested before the load result, so a load cancelled by Ctrl-C is reported as an interruption,
    // not as a refused instrument.
    if (InterruptCatcher::interrupted())
        return interruptedFailure();
    if (!loaded)
        return cli::refusedInstrument(o.instrumentPath);
    if (const int refused = cli::checkComplete(instrument, o.instrumentPath, o.strict);
        refused != cli::done)
        return refused; // the temporary output goes with `output`
    // A warning only: the render still runs and writes silence.
    if (loadedZoneCount(instrument) == 0)
        std::fprintf(stderr, "quillon: '%s' has no zone that can sound; the render is silence\n",
                     o.instrumentPath.c_str());

    // One buffer of blockSize floats per output channel. The buffers are never resized afterwards,
    // so the pointers gathered below stay valid for the whole render.
    std::vector<std::vector<float>> buffers(
        static_cast<std::size_t>(o.channels),
        std::vector<float>(static_cast<std::size_t>(o.blockSize)));
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back(b.data());

    cli::ProgressBar progress(cli::stderrIsTerminal(), "Rendering", progressDelaySeconds);
    const auto& events = schedule.events;
    std::size_t next = 0;
    // next is the first event not yet posted; it carries over from block to block because the
    // events are sorted by sample.
    for (std::int64_t start = 0; start < totalFrames;)
    {
        if (InterruptCatcher::interrupted())
        {
            progress.finish();
            return interruptedFailure();
        }
        // Only the last block is shorter. For example, 529200 frames in 512-frame blocks gives
        // 1033 full blocks and a final block of 304.
        std::int64_t length = std::min<std::int64_t>(o.blockSize, totalFrames - start);
        // The instrument's queue holds eventCapacity events, some perhaps taken already (the
        // load posts controller resets): a block that would receive more ends early, at the
        // first event that does not fit, unless that one falls on the block's first sample,
        // where nothing can move and the queue drops and counts.
        const std::size_t room = static_cast<std::size_t>(
            std::max(QInstrument::eventCapacity - instrument.pendingEventCount(), 0));
        // If the event room places past next falls inside this block after its first sample, the
        // block ends just before it. With room 3, next 10 and event 13 at start + 100, the block
        // is 100 frames long and events 10 to 12 are posted. With room 0, the block runs up to the
        // next event and posts nothing.
        if (next + room < events.size() && events[next + room].sample < start + length &&
            events[next + room].sample > start)
            length = events[next + room].sample - start;

        // The engine's time is set to the block's first sample before any event of the block is
        // posted.
        clock.moveTo(start);
        for (; next < events.size() && events[next].sample < start + length; ++next)
        {
            const ScheduledEvent& e = events[next];
            // The status byte is split into message type (high nibble) and channel (low nibble).
            // The event's position is given as an offset from the block's first sample, floored at
            // 0.
            instrument.postMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2,
                                     static_cast<int>(std::max<std::int64_t>(e.sample - start, 0)));
        }
        // length never exceeds blockSize (at most 8192), so it fits in an int.
        const int frames = static_cast<int>(length);
        instrument.render(channels.data(), o.channels, frames);
        // A write error returns before the commit, so no finished file is left behind.
        if (!output.write(channels.data(), frames, error))
            return cli::fail(cli::outputNotWritten, error);
        start += length;
        progress.update(start, totalFrames);
    }
    progress.finish();
    // The output is committed only once every frame up to totalFrames has been written.
    if (!output.commit(error))
        return cli::fail(cli::outputNotWritten, error);

    // Reported after the commit, since the file is still complete. The events were dropped at the
    // instrument's queue.
    if (const auto dropped = instrument.droppedEventCount(); dropped > 0)
        std::fprintf(stderr,
                     "quillon: %llu MIDI events were dropped (more than %d on one sample)\n",
                     static_cast<unsigned long long>(dropped), QInstrument::eventCapacity);
    // Printed to stderr, like the other reports, so standard output stays free.
    if (o.stats)
        std::fprintf(stderr, "Stream underruns  %llu\nPeak voices       %d\n",
                     static_cast<unsigned long long>(instrument.streamUnderrunCount()),
                     instrument.peakVoiceCount());
    return cli::done;
}
