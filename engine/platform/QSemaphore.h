#pragma once
#include <atomic>

// A counting semaphore whose count never passes its maximum: releases beyond it are dropped.
// The engine's worker sleeps on one; the audio thread releases it. A release takes no lock: an
// atomic increment, and a wake-up of the waiter through the platform's futex or equivalent.
class QSemaphore
{
public:
    QSemaphore(int initialCount, int maximumCount) noexcept;

    // Adds one to the count unless it is at the maximum; returns false when the release was
    // dropped.
    bool release() noexcept;
    // Waits until the count is above zero, then takes one.
    void acquire() noexcept;
    int count() const noexcept { return current.load(std::memory_order_acquire); }

private:
    std::atomic<int> current;
    const int maximum;
};
