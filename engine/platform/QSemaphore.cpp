#include "QSemaphore.h"

QSemaphore::QSemaphore(int initialCount, int maximumCount) noexcept
    : current(initialCount), maximum(maximumCount)
{
}

bool QSemaphore::release() noexcept
{
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (current >= maximum)
            return false;
        ++current;
    }
    available.notify_one();
    return true;
}

void QSemaphore::acquire() noexcept
{
    std::unique_lock<std::mutex> hold(mutex);
    available.wait(hold, [this] { return current > 0; });
    --current;
}

int QSemaphore::count() const noexcept
{
    std::lock_guard<std::mutex> hold(mutex);
    return current;
}
