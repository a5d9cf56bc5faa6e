/*
 * One process-wide state, advanced atomically by engineRandom, yields 15 bits per draw;
 * seedEngineRandomByOwner raises the owner flag before storing the seed, and seedEngineRandom
 * alone leaves the flag unset.
 */
#include "QRandom.h"

#include <atomic>

namespace
{
std::atomic<std::uint32_t> state{1};
std::atomic<bool> ownerSeeded{false};
} // namespace

int engineRandom() noexcept
{
    // A compare-exchange loop keeps the sequence intact if two threads ever draw at once.
    std::uint32_t current = state.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = current * 214013u + 2531011u;
    while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    // From state 1, next is 2745024, and shifting right by 16 gives 41.
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

void seedEngineRandom(std::uint32_t seed) noexcept
{
    state.store(seed, std::memory_order_relaxed);
}

bool engineRandomSeededByOwner() noexcept
{
    return ownerSeeded.load(std::memory_order_relaxed);
}

void seedEngineRandomByOwner(std::uint32_t seed) noexcept
{
    ownerSeeded.store(true, std::memory_order_relaxed);
    seedEngineRandom(seed);
}
