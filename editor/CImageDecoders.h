#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

// Decoders for the PNG, JPEG and GIF files that instruments and layouts carry, which are outside
// input. Each calls a maintained library through its checked interface (libpng's simplified API,
// TurboJPEG, giflib's record reader), where a fault in the file is an error code and never a
// jump through our frames, checks the size the library read from the header before anything is
// allocated for the pixels, and hands JUCE only finished pixels: a premultiplied ARGB software
// image. JUCE's own loaders never see such a file. Pure functions, any thread.
namespace CImageDecoders
{
// The picture, or an invalid image when the data is not a whole file of that format, or when
// its size is not acceptable (CLayoutGuards::isAcceptableImageSize) or is more than maxPixels.
juce::Image decodePng(const void* data, std::size_t size, std::int64_t maxPixels);
// Without its tables, or cut short, a JPEG is refused; with a damaged scan it may still decode
// (as other viewers show it).
juce::Image decodeJpeg(const void* data, std::size_t size, std::int64_t maxPixels);
// The first frame, at its own size, with its palette (its own, or the file's) and its
// transparent colour; later frames are not read.
juce::Image decodeGif(const void* data, std::size_t size, std::int64_t maxPixels);
} // namespace CImageDecoders
