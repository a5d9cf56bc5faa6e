#include "QSemaphore.h"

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
    current.notify_one();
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
        current.wait(0, std::memory_order_acquire);
        value = current.load(std::memory_order_acquire);
    }
}
