#pragma once
#include <cstdint>
#include <vector>

// File contents built byte by byte, for the tests of the sample readers.
using Bytes = std::vector<std::uint8_t>;

// What a destination holds before a read: a value still there afterwards was not written.
constexpr std::int16_t int16Sentinel = 0x5A5A;
constexpr float floatSentinel = 12345.0f;
