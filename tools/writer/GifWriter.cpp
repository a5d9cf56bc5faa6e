/*
 * Builds a GIF89a file in memory. make writes the header and the logical screen descriptor, then
 * for each frame an optional graphics control block, an image descriptor, a palette, and LZW data
 * split into sub-blocks. The descriptors and putPalette both use sizeField, so the size bits in a
 * descriptor match the number of entries written after it. lzw never builds a string table: it
 * sends every pixel as a literal code between clear codes, and BitPacker packs them at a fixed
 * width of codeSize + 1.
 */
#include "GifWriter.h"

#include <algorithm>

namespace gif
{
namespace
{
void putLittleEndian16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

// The palette size field: the table holds 2 << field entries.
int sizeField(std::size_t colours)
{
    // Finds the smallest field, capped at 7 (256 entries), whose table holds every colour. For 5
    // colours the sizes tried are 2 and 4, then 8 at field 2. An empty palette gives field 0.
    int field = 0;
    while ((std::size_t{2} << field) < colours && field < 7)
        ++field;
    return field;
}

void putPalette(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& palette)
{
    // Pads the table with black up to 2 << field entries; colours past the 256th are not written.
    const std::size_t entries = std::size_t{2} << sizeField(palette.size());
    for (std::size_t i = 0; i < entries; ++i)
    {
        const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb));
    }
}

// Codes of a fixed width, packed from the lowest bit of each byte up.
class BitPacker
{
public:
    void put(int code, int width)
    {
        for (int b = 0; b < width; ++b)
        {
            // Starts a zero byte at every eighth bit, so the unused high bits of a trailing
            // partial byte stay zero.
            if (bitCount % 8 == 0)
                bytes.push_back(0);
            if (((code >> b) & 1) != 0)
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1 << (bitCount % 8)));
            ++bitCount;
        }
    }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t bitCount = 0;
};

std::vector<std::uint8_t> lzw(const std::vector<std::uint8_t>& indices, int codeSize)
{
    const int clear = 1 << codeSize, end = clear + 1, width = codeSize + 1;
    // After a clear code the first pixel adds no table entry and each later one adds one; the
    // width would grow once the entries reach 1 << width, so a clear comes first.
    const std::size_t run = static_cast<std::size_t>(clear - 2);
    BitPacker packer;
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        if (i % run == 0)
            packer.put(clear, width);
        // Masking keeps every value below the clear code, so a pixel is never sent as a clear or
        // end code: with codeSize 2, index 5 is sent as 1.
        packer.put(indices[i] & (clear - 1), width);
    }
    // An empty frame yields only the end code, with no clear before it.
    packer.put(end, width);
    return packer.bytes;
}

std::vector<std::uint8_t> interlacedRows(const Frame& frame)
{
    std::vector<std::uint8_t> out;
    const auto row = [&](int y)
    {
        const auto from = frame.indices.begin() + static_cast<std::ptrdiff_t>(y) * frame.width;
        out.insert(out.end(), from, from + frame.width);
    };
    // The four interlace passes are every eighth row from 0, every eighth row from 4, every fourth
    // row from 2 and every second row from 1. A height of 5 gives rows 0, 4, 2, 1, 3.
    constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < frame.height; y += steps[pass])
            row(y);
    return out;
}
} // namespace

std::vector<std::uint8_t> make(const File& file)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putLittleEndian16(out, file.screenWidth);
    putLittleEndian16(out, file.screenHeight);
    const bool global = !file.palette.empty();
    // 0x80 flags a global table, 0x70 sets the colour resolution field to its largest value, and
    // the low bits give the table size.
    out.push_back(
        static_cast<std::uint8_t>(global ? 0x80 | 0x70 | sizeField(file.palette.size()) : 0x70));
    out.push_back(0); // background colour
    out.push_back(0); // aspect ratio
    if (global)
        putPalette(out, file.palette);

    for (const auto& frame : file.frames)
    {
        // Graphics control extension: block size 4, flags 1 (only the transparent-colour bit), a
        // zero delay, the index, then the block terminator.
        if (frame.transparentIndex >= 0)
            out.insert(out.end(), {'!', 0xf9, 4, 1, 0, 0,
                                   static_cast<std::uint8_t>(frame.transparentIndex), 0});
        out.push_back(',');
        putLittleEndian16(out, frame.left);
        putLittleEndian16(out, frame.top);
        putLittleEndian16(out, frame.width);
        putLittleEndian16(out, frame.height);
        const bool local = !frame.palette.empty();
        out.push_back(static_cast<std::uint8_t>(
            (local ? 0x80 | sizeField(frame.palette.size()) : 0) | (frame.interlaced ? 0x40 : 0)));
        if (local)
            putPalette(out, frame.palette);

        const auto& palette = local ? frame.palette : file.palette;
        // Without an override, the code size is one more than the palette's size field and at
        // least 2. For example, 16 colours give field 3 and size 4, and 2 colours give 2. The
        // frame's local palette is used when present, else the global one, and two empty palettes
        // give 2.
        const int codeSize = file.codeSizeByte > 0 ? std::min(file.codeSizeByte, 8)
                                                   : std::max(2, sizeField(palette.size()) + 1);
        out.push_back(
            static_cast<std::uint8_t>(file.codeSizeByte > 0 ? file.codeSizeByte : codeSize));
        const auto data =
            lzw(frame.interlaced ? interlacedRows(frame) : frame.indices, std::max(2, codeSize));
        // Sends the data in sub-blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero byte after them ends the image data.
        for (std::size_t at = 0; at < data.size(); at += 255)
        {
            const auto n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(';');
    return out;
}
} // namespace gif
