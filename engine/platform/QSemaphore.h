#pragma once
#include <condition_variable>
#include <mutex>

// A counting semaphore whose count never passes its maximum: releases beyond it are dropped.
// The engine's worker sleeps on one; the audio thread releases it (a short lock, never a wait).
class QSemaphore
{
public:
    QSemaphore(int initialCount, int maximumCount) noexcept;

    // Adds one to the count unless it is at the maximum; returns false when the release was
    // dropped.
    bool release() noexcept;
    // Waits until the count is above zero, then takes one.
    void acquire() noexcept;
    int count() const noexcept;

private:
    mutable std::mutex mutex;
    std::condition_variable available;
    int current;
    const int maximum;
};
