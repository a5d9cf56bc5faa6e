#pragma once
#include <cstdint>

// The engine's random generator: the sequence of the classic C runtime rand() of Windows
// (state = state * 214013 + 2531011, result = bits 16..30), so stored instruments that pick
// zones at random behave the same everywhere. One generator per process; the audio thread uses it.
constexpr int engineRandomMax = 0x7FFF;

int engineRandom() noexcept;
void seedEngineRandom(std::uint32_t seed) noexcept;
// True once an owner has seeded the generator; the engine then leaves the seed alone.
bool engineRandomSeededByOwner() noexcept;
void seedEngineRandomByOwner(std::uint32_t seed) noexcept;
