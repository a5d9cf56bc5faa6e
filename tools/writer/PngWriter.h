#pragma once
#include <cstdint>
#include <vector>

// Writes 8-bit RGBA PNG files (no interlace, filter 0 on every row, zlib-compressed), enough for
// panel artwork made in code.
namespace png
{
struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb; // width * height pixels, 0xAARRGGBB, rows top to bottom

    Image() = default;
    Image(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)
    {
    }
    std::uint32_t& at(int x, int y)
    {
        return argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    }
};

// The whole file as bytes; empty when the image is empty or compression fails.
std::vector<std::uint8_t> make(const Image& image);
} // namespace png
