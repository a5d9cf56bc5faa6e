/*
 * Encodes an image as an 8-bit RGBA PNG in memory. make lays out unfiltered rows, deflates them
 * with zlib and wraps the result in IHDR, IDAT and IEND chunks through putChunk, which adds each
 * chunk's length and CRC.
 */
#include "PngWriter.h"

#include <zlib.h>

#include <array>
#include <string>

namespace png
{
namespace
{
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// length, type, data, then the CRC of type and data
void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data)
{
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, so it starts at typeAt, recorded
    // before the type was appended.
    const auto crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}
} // namespace

std::vector<std::uint8_t> make(const Image& image)
{
    // A zero or negative size, or a pixel count other than width * height, gives an empty result
    // instead of a file.
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() != static_cast<std::size_t>(image.width) * image.height)
        return {};

    // Each row: filter type 0 (none), then R G B A per pixel.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(image.height) * (1 + 4 * image.width));
    for (int y = 0; y < image.height; ++y)
    {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x)
        {
            const std::uint32_t p = image.argb[static_cast<std::size_t>(y) * image.width + x];
            // Reorders each ARGB pixel into R, G, B, A bytes: 0x80FF0000 becomes FF 00 00 80.
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
            raw.push_back(static_cast<std::uint8_t>(p >> 24));
        }
    }
    // compressBound sizes a buffer that compress2 cannot overrun; packedSize then holds the real
    // length, which trims the buffer. compress2 writes a zlib stream with its header and checksum,
    // the form IDAT holds.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width));
    putBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filter 0, no interlace
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});
    return file;
}
} // namespace png
