#pragma once
#include <cstdint>
#include <vector>

// Writes GIF files (GIF89a) of indexed frames, enough for test pictures and fuzz seeds. The
// image data is valid LZW that never lets the code table grow: a clear code every few pixels.
namespace gif
{
struct Frame
{
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // width * height palette indices, rows top to bottom
    std::vector<std::uint32_t> palette; // a local palette (0xRRGGBB) when not empty
    bool interlaced = false;            // rows stored in the four passes of an interlaced frame
    int transparentIndex = -1;          // a graphics control block names it when >= 0
};

struct File
{
    int screenWidth = 0, screenHeight = 0;
    std::vector<std::uint32_t> palette; // the global palette (0xRRGGBB), none when empty
    std::vector<Frame> frames;
    // The LZW minimum code size byte of every frame; 0 takes the one its palette needs. A value
    // past 8 (which no decoder may accept) is written as it is, the data then made for 8.
    int codeSizeByte = 0;
};

// The whole file as bytes.
std::vector<std::uint8_t> make(const File& file);
} // namespace gif
