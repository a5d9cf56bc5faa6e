#include "QSemaphore.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace
{
// The address waits below watch the count's own bytes.
static_assert(std::atomic<int>::is_always_lock_free && sizeof(std::atomic<int>) == sizeof(int));

// Sleeps while the count is zero, waking at a release (or spuriously: the caller checks again).
// On Windows the system's address wait: the standard library's atomic wait there (MinGW's
// libstdc++ 12) checks the value and then sleeps on a condition variable that a notify signals
// without taking its mutex, so a release between the two is lost and the waiter sleeps for good.
void waitWhileZero(std::atomic<int>& count) noexcept
{
#ifdef _WIN32
    int zero = 0;
    WaitOnAddress(&count, &zero, sizeof zero, INFINITE);
#else
    count.wait(0, std::memory_order_acquire);
#endif
}

void wakeOne(std::atomic<int>& count) noexcept
{
#ifdef _WIN32
    WakeByAddressSingle(&count);
#else
    count.notify_one();
#endif
}
} // namespace

QSemaphore::QSemaphore(int initialCount, int maximumCount) noexcept
    : current(initialCount), maximum(maximumCount)
{
}

bool QSemaphore::release() noexcept
{
    int value = current.load(std::memory_order_relaxed);
    do
    {
        if (value >= maximum)
            return false;
    } while (!current.compare_exchange_weak(value, value + 1, std::memory_order_release,
                                            std::memory_order_relaxed));
    wakeOne(current);
    return true;
}

void QSemaphore::acquire() noexcept
{
    int value = current.load(std::memory_order_acquire);
    for (;;)
    {
        if (value > 0)
        {
            if (current.compare_exchange_weak(value, value - 1, std::memory_order_acquire,
                                              std::memory_order_acquire))
                return;
            continue; // value was reloaded by the failed exchange
        }
        waitWhileZero(current);
        value = current.load(std::memory_order_acquire);
    }
}
