#pragma once

#include <atomic>
#include <cstdint>

// The engine's clock in milliseconds. By default the operating system's monotonic clock; an
// owner that renders offline installs its own (for example sample time) so that a render never
// depends on the speed of the machine.
class QClockSource
{
public:
    virtual ~QClockSource() = default;
    virtual double nowMs() const noexcept = 0;
};

// Sample time: a count of samples at a rate, read as count × 1000 / rate milliseconds. Its owner
// moves it (a renderer before each block, a plug-in after each block it processed); any thread
// may read it.
class QSampleClock final : public QClockSource
{
public:
    explicit QSampleClock(double rate = 44100.0) noexcept : sampleRate(rate > 0.0 ? rate : 44100.0)
    {
    }
    double nowMs() const noexcept override
    {
        return originMs.load(std::memory_order_relaxed) +
               static_cast<double>(samples.load(std::memory_order_relaxed)) * 1000.0 /
                   sampleRate.load(std::memory_order_relaxed);
    }
    void moveTo(std::int64_t index) noexcept { samples.store(index, std::memory_order_relaxed); }
    void advance(std::int64_t count) noexcept
    {
        samples.fetch_add(count, std::memory_order_relaxed);
    }
    // A new rate counts on from the time reached, so the clock never runs backwards. Not while
    // another thread moves the clock.
    void setRate(double rate) noexcept;

private:
    std::atomic<double> sampleRate;
    std::atomic<double> originMs{0.0};
    std::atomic<std::int64_t> samples{0};
};

double engineNowMs() noexcept;
// Installs a clock, which must outlive its use; null restores the monotonic clock.
void setEngineClock(const QClockSource* clock) noexcept;
double monotonicNowMs() noexcept;
