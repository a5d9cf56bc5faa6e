/*
 * Every global new and delete form ends in allocate, allocateAligned or release, which take blocks
 * from the system-block helpers and keep two kinds of tally. The first is per-thread call counts,
 * which grow only while that thread is armed. The second is process-wide live and peak byte
 * totals, kept on every call. arm zeroes the counts and must come first; disarm freezes them so
 * they can be read afterwards.
 */
#include "AllocationCounter.h"

#include "QSystemMemory.h"

#include <atomic>
#include <new>

// Replaces every form of the global operator new and delete for the whole test program. They
// forward to the C runtime's malloc and free (which the sanitizers still watch) and count on the
// calling thread.

namespace
{
// Plain thread-locals with constant initialisation: reading them never allocates.
thread_local bool armed = false;
// Grow only while armed on their thread and are zeroed only by arm, so they cover one armed
// window.
thread_local std::size_t newCount = 0;
thread_local std::size_t deleteCount = 0;
// Shared by all threads, hence atomic; sizes come from systemBlockSize, not from the requested
// size.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void held(void* p) noexcept
{
    // fetch_add returns the old total, so the size is added again: live 100 and a 32-byte block
    // give now = 132.
    const std::size_t now = live.fetch_add(systemBlockSize(p)) + systemBlockSize(p);
    std::size_t high = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads high, so the loop ends once this thread stores now or another
    // thread has already raised peak to at least now.
    while (now > high && !peak.compare_exchange_weak(high, now))
    {
    }
}

void* allocate(std::size_t size)
{
    // Counted before the block is taken, so a request that then fails still counts.
    if (armed)
        ++newCount;
    // Plain new gets the max_align_t alignment that unaligned operator new must provide.
    void* p = allocateSystemBlock(size, alignof(std::max_align_t));
    if (p == nullptr)
        throw std::bad_alloc();
    held(p);
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (armed)
        ++newCount;
    // The aligned forms pass the caller's alignment through unchanged.
    void* p = allocateSystemBlock(size, static_cast<std::size_t>(alignment));
    if (p == nullptr)
        throw std::bad_alloc();
    held(p);
    return p;
}

void release(void* p) noexcept
{
    // Deleting null does nothing and is not counted.
    if (p == nullptr)
        return;
    if (armed)
        ++deleteCount;
    // The block's size is read before freeing, while the block can still be queried.
    live.fetch_sub(systemBlockSize(p));
    freeSystemBlock(p);
}
} // namespace

namespace allocationCounter
{
void arm() noexcept
{
    // Zeroing before setting armed makes each arm start a fresh window.
    newCount = 0;
    deleteCount = 0;
    armed = true;
}

void disarm() noexcept
{
    // Leaves the counts as they are, so they stay readable.
    armed = false;
}

std::size_t allocations() noexcept
{
    return newCount;
}

std::size_t deallocations() noexcept
{
    return deleteCount;
}

std::size_t liveBytes() noexcept
{
    return live.load();
}

std::size_t peakBytes() noexcept
{
    return peak.load();
}

void resetPeak() noexcept
{
    // The peak restarts from what is held now, not from zero.
    peak.store(live.load());
}
} // namespace allocationCounter

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn allocate's bad_alloc into a null result.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Each delete form ignores any size or alignment argument; release asks systemBlockSize for the
// size itself.
void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
