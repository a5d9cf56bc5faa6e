/*
 * Gives the engine's time in milliseconds: an installed QClockSource when one is set, otherwise
 * the platform's monotonic clock. The pointer is atomic, so any thread may install or read it.
 */
#include "QClock.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <chrono>
#endif

namespace
{
std::atomic<const QClockSource*> installed{nullptr};
} // namespace

double monotonicNowMs() noexcept
{
#ifdef _WIN32
    // The performance counter: monotonic, and finer than timeGetTime's millisecond.
    static const double ticksPerMs = []
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMs;
#else
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
#endif
}

double engineNowMs() noexcept
{
    // Acquire pairs with the release in setEngineClock. The clock is not owned here.
    const QClockSource* clock = installed.load(std::memory_order_acquire);
    return clock != nullptr ? clock->nowMs() : monotonicNowMs();
}

void setEngineClock(const QClockSource* clock) noexcept
{
    installed.store(clock, std::memory_order_release);
}

void QSampleClock::setRate(double rate) noexcept
{
    // !(rate > 0.0) also rejects NaN. An unchanged rate keeps the current origin and count.
    if (!(rate > 0.0) || rate == sampleRate.load(std::memory_order_relaxed))
        return;
    // The origin is taken from nowMs() before the new rate is stored.
    originMs.store(nowMs(), std::memory_order_relaxed);
    samples.store(0, std::memory_order_relaxed);
    sampleRate.store(rate, std::memory_order_relaxed);
}
