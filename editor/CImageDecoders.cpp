#include "CImageDecoders.h"

#include "CLayoutGuards.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace CImageDecoders
{
namespace
{
// The size the library read from the header, checked before any pixel memory is taken.
bool fits(std::int64_t width, std::int64_t height, std::int64_t maxPixels) noexcept
{
    const auto side = [](std::int64_t v)
    { return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max())); };
    return CLayoutGuards::isAcceptableImageSize({side(width), side(height)}) &&
           width * height <= maxPixels;
}

// A cleared premultiplied-ARGB image in plain memory, whose rows a decoder may write into.
juce::Image makeImage(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Decoders write straight (unpremultiplied) alpha in JUCE's byte order; JUCE draws premultiplied.
void premultiply(juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        for (int x = 0; x < pixels.width; ++x)
            row[x].premultiply();
    }
}

// ---------------------------------------------------------------- PNG
struct PngImage
{
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// ---------------------------------------------------------------- GIF
struct GifSource
{
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0, position = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* destination, int count)
{
    auto& source = *static_cast<GifSource*>(gif->UserData);
    if (count <= 0)
        return 0;
    const auto wanted = static_cast<std::size_t>(count);
    const auto taken = std::min(wanted, source.size - source.position);
    std::memcpy(destination, source.bytes + source.position, taken);
    source.position += taken;
    return static_cast<int>(taken);
}

struct GifCloser
{
    void operator()(GifFileType* gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// A frame's palette as JUCE pixels (straight alpha); entries the palette does not fill, and the
// transparent one, are transparent.
std::array<juce::PixelARGB, 256> paletteOf(const ColorMapObject& map, int transparentIndex)
{
    std::array<juce::PixelARGB, 256> palette{};
    for (auto& entry : palette)
        entry.setARGB(0, 0, 0, 0);
    const int count = std::clamp(map.ColorCount, 0, 256);
    for (int i = 0; i < count; ++i)
    {
        const auto& colour = map.Colors[i];
        palette[static_cast<std::size_t>(i)].setARGB(0xff, colour.Red, colour.Green, colour.Blue);
    }
    if (transparentIndex >= 0 && transparentIndex < 256)
        palette[static_cast<std::size_t>(transparentIndex)].setARGB(0, 0, 0, 0);
    return palette;
}

// Rows in the order an interlaced frame stores them: every 8th from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced)
    {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            rows.push_back(y);
    return rows;
}

juce::Image readGifFrame(GifFileType& gif, int transparentIndex, std::int64_t maxPixels)
{
    const auto& frame = gif.Image;
    if (!fits(frame.Width, frame.Height, maxPixels))
        return {};
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif.SColorMap;
    if (map == nullptr)
        return {}; // no colours to show
    const auto palette = paletteOf(*map, transparentIndex);

    auto image = makeImage(frame.Width, frame.Height);
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
        // A frame cut short keeps the rows it has (the others stay transparent), as browsers
        // and JUCE's own reader show it.
        for (const int y : rowOrder(frame.Height, frame.Interlace))
        {
            if (DGifGetLine(&gif, line.data(), frame.Width) == GIF_ERROR)
                break;
            auto* row = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
            for (std::size_t x = 0; x < line.size(); ++x)
                row[x] = palette[line[x]];
        }
    }
    premultiply(image);
    return image;
}
} // namespace

juce::Image decodePng(const void* data, std::size_t size, std::int64_t maxPixels)
{
    if (data == nullptr || size == 0)
        return {};
    // libpng's simplified API keeps its error jumps inside libpng and answers with 0.
    PngImage png;
    if (png_image_begin_read_from_memory(&png.image, data, size) == 0)
        return {};
    if (!fits(png.image.width, png.image.height, maxPixels))
        return {};

    png.image.format = PNG_FORMAT_BGRA; // JUCE's pixel order on a little-endian machine
    auto image = makeImage(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        // The row stride counts components, one byte each at eight bits.
        if (png_image_finish_read(&png.image, nullptr, pixels.data, pixels.lineStride, nullptr) ==
            0)
            return {};
    }
    premultiply(image);
    return image;
}

juce::Image decodeJpeg(const void* data, std::size_t size, std::int64_t maxPixels)
{
    // TurboJPEG counts bytes in unsigned long, 32 bits on Windows: a larger file is refused there.
    if (data == nullptr || size == 0 || size > std::numeric_limits<unsigned long>::max())
        return {};
    const auto length = static_cast<unsigned long>(size);
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (decoder == nullptr)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, length, &width, &height, &subsampling,
                            &colourspace) != 0)
        return {};
    if (!fits(width, height, maxPixels))
        return {};

    auto image = makeImage(width, height);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    // BGRA is JUCE's pixel order on a little-endian machine; the alpha comes out opaque. A
    // progressive file may not make the decoder run through more than a sane number of scans.
    if (tjDecompress2(decoder.get(), bytes, length, pixels.data, width, pixels.lineStride, height,
                      TJPF_BGRA, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return {};
    return image;
}

juce::Image decodeGif(const void* data, std::size_t size, std::int64_t maxPixels)
{
    if (data == nullptr || size == 0)
        return {};
    GifSource source{static_cast<const std::uint8_t*>(data), size, 0};
    int error = 0;
    const GifFile gif(DGifOpen(&source, readGifBytes, &error));
    if (gif == nullptr)
        return {};

    // Record by record to the first frame, which is read as soon as giflib has read its
    // descriptor and before any of its pixels; DGifSlurp would read every frame of an
    // animation into memory, however many the file declares.
    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return {};
        if (record == IMAGE_DESC_RECORD_TYPE)
        {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return {};
            return readGifFrame(*gif, transparentIndex, maxPixels);
        }
        if (record != EXTENSION_RECORD_TYPE)
            return {}; // the end of the file, or a record no GIF has

        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
            return {};
        // The graphics control block before a frame names its transparent colour.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
        {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparentIndex = control.TransparentColor;
        }
        while (block != nullptr)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                return {};
    }
}
} // namespace CImageDecoders
