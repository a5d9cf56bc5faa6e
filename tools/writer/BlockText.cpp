#include "BlockText.h"

std::string memoryBlockText(const std::vector<std::uint8_t>& bytes)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const std::size_t bits = bytes.size() * 8;
    std::string text = std::to_string(bytes.size()) + ".";
    text.reserve(text.size() + (bits + 5) / 6);
    for (std::size_t first = 0; first < bits; first += 6)
    {
        // Six bits starting at bit `first`, counting each byte from its lowest bit; bits past
        // the end read as zero.
        unsigned value = 0;
        for (std::size_t b = 0; b < 6 && first + b < bits; ++b)
            value |= ((bytes[(first + b) / 8] >> ((first + b) % 8)) & 1u) << b;
        text += table[value];
    }
    return text;
}
