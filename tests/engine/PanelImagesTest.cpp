// The writer's panel artwork: PNG files a decoder accepts (signature, chunk CRCs, header, pixel
// rows) and the text form layouts carry binary data in.
#include "BlockText.h"
#include "PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace
{
std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct Chunk
{
    std::string type;
    std::vector<std::uint8_t> data;
};

// Splits a PNG into chunks, checking each CRC (over type and data) on the way.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();)
    {
        const std::uint32_t length = bigEndian(file, at);
        Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
                {file.begin() + at + 8, file.begin() + at + 8 + length}};
        const auto crc = crc32(0L, file.data() + at + 4, length + 4);
        EXPECT_EQ(bigEndian(file, at + 8 + length), crc) << c.type;
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}
} // namespace

TEST(PngWriter, WritesRgbaRowsADecoderReads)
{
    png::Image image(3, 2);
    image.at(0, 0) = 0xff102030u;
    image.at(2, 0) = 0x80ffffffu;
    image.at(1, 1) = 0x00abcdefu;
    const auto file = png::make(image);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);

    const auto chunks = chunksOf(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    const std::vector<std::uint8_t> header = {0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, header) << "3 x 2, 8-bit RGBA, no interlace";

    // Each row: filter byte 0, then R, G, B, A of each pixel.
    const std::vector<std::uint8_t> rows = {0,    0x10, 0x20, 0x30, 0xff, 0, 0, 0, 0,
                                            0xff, 0xff, 0xff, 0x80, 0,    0, 0, 0, 0,
                                            0xab, 0xcd, 0xef, 0,    0,    0, 0, 0};
    std::vector<std::uint8_t> inflated(rows.size() + 16);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, chunks[1].data.data(), chunks[1].data.size()),
              Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, rows);
}

TEST(PngWriter, RefusesAnEmptyImage)
{
    EXPECT_TRUE(png::make(png::Image(0, 5)).empty());
}

TEST(MemoryBlockText, CountsBytesThenSixBitsFromTheLowestBitUp)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // Worked by hand: the table is ".A-Za-z0-9+" (index 0 is '.', 63 is '+'); 01 02 03 is the
    // 24-bit number 0x030201, whose six-bit groups from the bottom are 1, 8, 48 and 0.
    const Case cases[] = {
        {"nothing", {}, "0."},
        {"one zero byte", {0x00}, "1..."},
        {"one full byte", {0xff}, "1.+C"},
        {"three bytes", {0x01, 0x02, 0x03}, "3.AHv."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(memoryBlockText(c.bytes), c.text);
    }
}
