#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The text form of binary data that player layouts carry their images in (that of
// juce::MemoryBlock::toBase64Encoding): the byte count in decimal, a '.', then one character per
// six bits from the table ".A-Za-z0-9+", the bits taken from the lowest of each byte up.
std::string memoryBlockText(const std::vector<std::uint8_t>& bytes);
