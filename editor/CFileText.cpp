#include "CFileText.h"

#include "CLayoutGuards.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace CFileText
{
namespace
{
// Windows-1252 from 0x80 to 0x9F; the bytes from 0xA0 up are the code points of their value, as
// in Latin-1. The undefined ones map to themselves.
constexpr std::array<char32_t, 32> windows1252High = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, // 80 ... 87
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f, // 88 ... 8F
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, // 90 ... 97
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178, // 98 ... 9F
};

char32_t windows1252(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : char32_t{byte};
}

// Every code point of the table lies below U+10000: one to three bytes.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}
} // namespace

std::string toUtf8(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!CLayoutGuards::findInvalidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char byte : bytes)
        appendUtf8(out, windows1252(static_cast<unsigned char>(byte)));
    return out;
}

juce::String toString(std::string_view bytes)
{
    const auto utf8 = toUtf8(bytes);
    // Our texts are far shorter; a longer one is cut (JUCE keeps whole characters of it).
    const auto size = std::min<std::size_t>(utf8.size(), INT_MAX);
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(size));
}
} // namespace CFileText
