#include "QClock.h"

#include <atomic>
#include <chrono>

namespace
{
std::atomic<const QClockSource*> installed{nullptr};
} // namespace

double monotonicNowMs() noexcept
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double engineNowMs() noexcept
{
    const QClockSource* clock = installed.load(std::memory_order_acquire);
    return clock != nullptr ? clock->nowMs() : monotonicNowMs();
}

void setEngineClock(const QClockSource* clock) noexcept
{
    installed.store(clock, std::memory_order_release);
}

void QSampleClock::setRate(double rate) noexcept
{
    if (!(rate > 0.0) || rate == sampleRate.load(std::memory_order_relaxed))
        return;
    originMs.store(nowMs(), std::memory_order_relaxed);
    samples.store(0, std::memory_order_relaxed);
    sampleRate.store(rate, std::memory_order_relaxed);
}
