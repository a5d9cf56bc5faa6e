#pragma once
#include <cstddef>

// Counts calls of the global operator new and delete made by the current thread while armed.
// The engine tests replace the global operators (AllocationCounter.cpp) so that a render can be
// proved allocation-free; other threads (the worker, the test runner) are never counted.
namespace allocationCounter
{
void arm() noexcept;
void disarm() noexcept;
std::size_t allocations() noexcept;   // since the last arm on this thread
std::size_t deallocations() noexcept; // likewise

// Bytes the program holds through operator new, on every thread, always counted: the live total
// and its highest value since the last resetPeak (which sets it to the live total).
std::size_t liveBytes() noexcept;
std::size_t peakBytes() noexcept;
void resetPeak() noexcept;
} // namespace allocationCounter

// Arms the counter on this thread for its lifetime.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept { allocationCounter::arm(); }
    ~ScopedAllocationCount() { allocationCounter::disarm(); }
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;
    // Stops counting; the counts stay readable.
    void stop() noexcept { allocationCounter::disarm(); }
};
