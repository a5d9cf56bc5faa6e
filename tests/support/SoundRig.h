#pragma once
#include "Fixtures.h"
#include "QClock.h"
#include "QInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A clock the test moves by hand, so that note-on times and steals never depend on the machine.
// Thread-safe: the worker reads the engine clock while it streams.
class ManualClock : public QClockSource
{
public:
    double nowMs() const noexcept override { return ms.load(std::memory_order_relaxed); }
    void set(double t) noexcept { ms.store(t, std::memory_order_relaxed); }
    void advance(double d) noexcept { set(nowMs() + d); }

private:
    std::atomic<double> ms{1000.0};
};

// The one test clock, installed as the engine clock while at least one ScopedTestClock lives
// (several rigs may live at once); the monotonic clock comes back after the last one.
class ScopedTestClock
{
public:
    ScopedTestClock();
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    ManualClock& clock() const noexcept;
};

// One render call's output, channels[c][i].
struct Audio
{
    std::vector<std::vector<float>> channels;
    const std::vector<float>& operator[](std::size_t c) const { return channels[c]; }
    std::size_t size() const { return channels.empty() ? 0 : channels[0].size(); }
    // Appends another call's output, channel by channel.
    void append(const Audio& more);
};

constexpr std::int32_t halfScale = 16384; // a 16-bit value that reads as exactly 0.5

// Values for wav16: a constant, and a deterministic noise of the given peak.
std::vector<std::int32_t> constantValues(int frames, std::int32_t value);
std::vector<std::int32_t> noiseValues(int frames, std::int32_t peak, std::uint32_t seed);

// A 16-bit WAV of interleaved values at a sample rate.
std::vector<std::uint8_t> wav16(const std::vector<std::int32_t>& values, int channels = 1,
                                int sampleRate = 44100);

// Settings for quick sound tests: 8 voices, samples in memory, 256-frame streams when streaming.
qse::Instrument soundInstrument();
// A zone playing the sample at path on every key and velocity: root 60, no loop, instant attack,
// sustain at 0 dB, release 100 ms, unit gains.
qse::Zone fullZone(const std::string& path);
// A group of the given zones with the default record.
qse::Group groupOf(const std::string& name, const std::vector<qse::Zone>& zones);

// True when every sample is within tolerance of the expected one; otherwise names the first that
// is not and counts how many are off.
testing::AssertionResult samplesNear(const std::vector<float>& actual,
                                     const std::vector<float>& expected, double tolerance);

// One sounding voice: which group and zone it plays (indices into the instrument), its key and
// its state.
struct Sounding
{
    int voice = -1, group = -1, zone = -1, key = -1;
    bool released = false, held = false;
};

// A loaded instrument in a temp folder, with the test clock installed.
class SoundRig
{
public:
    SoundRig();
    ~SoundRig();

    // Writes the file (and any WAVs already written with sample()) and loads it at 44.1 kHz.
    bool load(const qse::Instrument& spec);
    // Writes the file beside the samples, under a new name, and returns its path.
    std::string write(const qse::Instrument& spec);
    // One group of one zone playing the given WAV (see fullZone); edit shapes the records first.
    using Edit = std::function<void(qse::Instrument&, qse::Group&, qse::Zone&)>;
    bool loadOneZone(const std::vector<std::uint8_t>& wavBytes, const Edit& edit = {});
    // Writes a sample file beside the instrument and returns its stored path.
    std::string sample(const std::string& name, const std::vector<std::uint8_t>& bytes);

    Audio render(int samples, int channels = 2);
    // Renders `samples` in calls of `blockSize`, joined.
    Audio renderInBlocks(int samples, int blockSize, int channels = 2);

    void noteOn(int key, int velocity = 127, int offset = 0, int channel = 0);
    void noteOff(int key, int offset = 0, int channel = 0);
    void controller(int number, int value, int offset = 0, int channel = 0);

    std::vector<Sounding> sounding() const;
    // Sounding voices that are not released.
    std::vector<Sounding> unreleased() const;
    ManualClock& clock() const noexcept { return testClock.clock(); }
    std::int64_t samplesRendered() const noexcept { return rendered; }

private:
    ScopedTestClock testClock; // outlives the instrument
    TempDir folder;

public:
    QInstrument instrument;

private:
    std::int64_t rendered = 0;
    int loads = 0;
};
