#include "QMemory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

void populateForWriting(void* block, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + pageBytes - 1) / pageBytes * pageBytes;
    const std::uintptr_t end = (start + bytes) / pageBytes * pageBytes;
    // Kernels before 5.14 refuse the advice (EINVAL): the pages then fault in as before.
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    static_cast<void>(block);
    static_cast<void>(bytes);
#endif
}

namespace
{
// A run let go while a reuse scope lives: its first bytes say how long it is and which comes
// next, so keeping it takes no memory besides its own.
struct SpareRun
{
    SpareRun* next;
    std::size_t size;
};

struct Spares
{
    std::mutex lock;
    SpareRun* first = nullptr;
    int scopes = 0;
};

Spares& spares()
{
    static Spares s;
    return s;
}

std::byte* mapRun(std::size_t size) noexcept
{
#if defined(_WIN32)
    // VirtualAlloc's blocks start on 64 KiB; Windows gives large pages only to privileged
    // processes, so small ones it is.
    return static_cast<std::byte*>(
        ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    // Mapped with room to spare, then cut down to an aligned run: a huge page covers only an
    // aligned 2 MiB of the address space.
    const std::size_t mapped = size + bulkAlignment;
    void* start =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (from + bulkAlignment - 1) / bulkAlignment * bulkAlignment;
    if (aligned > from)
        ::munmap(start, aligned - from);
    if (from + mapped > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), from + mapped - (aligned + size));
    auto* run = reinterpret_cast<std::byte*>(aligned);
#if defined(MADV_HUGEPAGE)
    ::madvise(run, size, MADV_HUGEPAGE);
#endif
    return run;
#endif
}

void unmapRun(std::byte* run, std::size_t size) noexcept
{
#if defined(_WIN32)
    static_cast<void>(size);
    ::VirtualFree(run, 0, MEM_RELEASE);
#else
    ::munmap(run, size);
#endif
}

// A spare run of at least `size` bytes and at most a quarter more, unlinked; null when none.
SpareRun* takeSpare(Spares& s, std::size_t size) noexcept
{
    SpareRun** best = nullptr;
    for (SpareRun** at = &s.first; *at != nullptr; at = &(*at)->next)
        if ((*at)->size >= size && (*at)->size - size <= size / 4 &&
            (best == nullptr || (*at)->size < (*best)->size))
            best = at;
    if (best == nullptr)
        return nullptr;
    SpareRun* run = *best;
    *best = run->next;
    return run;
}

void letGo(std::byte* run, std::size_t size) noexcept
{
    Spares& s = spares();
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        if (s.scopes > 0)
        {
            s.first = new (run) SpareRun{s.first, size};
            return;
        }
    }
    unmapRun(run, size);
}
} // namespace

QBulkMemoryReuse::QBulkMemoryReuse() noexcept
{
    Spares& s = spares();
    const std::lock_guard<std::mutex> hold(s.lock);
    ++s.scopes;
}

QBulkMemoryReuse::~QBulkMemoryReuse()
{
    Spares& s = spares();
    SpareRun* left = nullptr;
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        if (--s.scopes == 0)
        {
            left = s.first;
            s.first = nullptr;
        }
    }
    while (left != nullptr)
    {
        SpareRun* next = left->next;
        unmapRun(reinterpret_cast<std::byte*>(left), left->size);
        left = next;
    }
}

std::shared_ptr<std::byte> mapBulkMemory(std::size_t bytes, bool* fresh) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX / 2 - bulkAlignment)
        return nullptr;
    std::size_t size = (bytes + bulkAlignment - 1) / bulkAlignment * bulkAlignment;
    std::byte* run = nullptr;
    {
        Spares& s = spares();
        const std::lock_guard<std::mutex> hold(s.lock);
        if (SpareRun* spare = takeSpare(s, size))
        {
            size = spare->size;
            spare->~SpareRun();
            run = reinterpret_cast<std::byte*>(spare);
        }
    }
    if (fresh != nullptr)
        *fresh = run == nullptr;
    if (run == nullptr)
        run = mapRun(size);
    if (run == nullptr)
        return nullptr;
    try
    {
        return std::shared_ptr<std::byte>(run, [size](std::byte* b) { letGo(b, size); });
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // the deleter ran: the run is let go
    }
}

namespace
{
std::atomic<std::size_t> liveCounted{0};
std::atomic<std::size_t> peakCounted{0};
} // namespace

std::shared_ptr<std::byte> countedBlock(std::shared_ptr<std::byte> block,
                                        std::size_t bytes) noexcept
{
    if (!block)
        return nullptr;
    const std::size_t live = liveCounted.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = peakCounted.load(std::memory_order_relaxed);
    while (live > peak && !peakCounted.compare_exchange_weak(peak, live))
    {
    }
    std::byte* const start = block.get();
    try
    {
        return std::shared_ptr<std::byte>(start,
                                          [held = std::move(block), bytes](std::byte*) mutable
                                          {
                                              liveCounted.fetch_sub(bytes,
                                                                    std::memory_order_relaxed);
                                              held.reset();
                                          });
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // the deleter ran: the count is back and the block let go
    }
}

std::size_t countedBlocks::liveBytes() noexcept
{
    return liveCounted.load(std::memory_order_relaxed);
}

std::size_t countedBlocks::peakBytes() noexcept
{
    return peakCounted.load(std::memory_order_relaxed);
}

void countedBlocks::resetPeak() noexcept
{
    peakCounted.store(liveCounted.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
