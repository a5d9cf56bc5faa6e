/*
 * Tests the PNG, JPEG and GIF decoders by building files in memory with the PNG and GIF writers
 * and JUCE's JPEG encoder, decoding them under a pixel budget, and checking their sizes and
 * pixels. They also check that damaged, truncated, foreign or over-budget files come back as
 * invalid images. Most of these cases run through each decoder directly and again through
 * CLayoutGuards::decodeImage, so both routes refuse the same inputs. The helpers in the anonymous
 * namespace only build inputs and compare colours.
 */
#include "CImageDecoders.h"
#include "CLayoutGuards.h"
#include "GifWriter.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace CImageDecoders;

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Decoder = std::function<juce::Image(const void*, std::size_t, std::int64_t)>;

// The largest budget the guards allow, so tests that are not about the budget never fail on size.
const std::int64_t anySize = CLayoutGuards::maxImagePixels;

Bytes bytesOf(const juce::MemoryOutputStream& out)
{
    // Copies the stream's bytes out, so the file outlives the stream.
    const auto* p = static_cast<const std::uint8_t*>(out.getData());
    return {p, p + out.getDataSize()};
}

Bytes jpeg(const juce::Image& image)
{
    juce::JPEGImageFormat format;
    // Highest quality keeps the lossy error small, which the tolerance of 4 in the JPEG tests
    // relies on.
    format.setQuality(1.0f);
    juce::MemoryOutputStream out;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return bytesOf(out);
}

juce::Image solid(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    image.clear(image.getBounds(), colour);
    return image;
}

// The JPEG without its segments of the given marker codes (before the scan).
Bytes withoutSegments(const Bytes& file, std::initializer_list<int> markers)
{
    // Each segment after SOI is 0xFF, a marker byte and a big-endian length that counts its own
    // two bytes but not the marker. A segment at 2 with length 16 therefore spans bytes 2 to 19,
    // and the next starts at 20.
    Bytes out(file.begin(), file.begin() + 2); // SOI
    std::size_t at = 2;
    // Needs four bytes to read the marker and its length.
    while (at + 4 <= file.size())
    {
        const int marker = file[at + 1];
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        // The scan's entropy-coded data carries no length, so it and everything after it are
        // copied whole.
        if (marker == 0xda) // the scan and all after it
        {
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
            break;
        }
        const bool drop = std::find(markers.begin(), markers.end(), marker) != markers.end();
        if (!drop)
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        // Skips the segment whether it was kept or dropped.
        at += 2 + length;
    }
    return out;
}

// A frame of width x height whose pixel (x, y) has index (x + y) % colours.
gif::File gifFile(int width, int height, int colours = 4)
{
    gif::File file;
    file.screenWidth = width;
    file.screenHeight = height;
    for (int i = 0; i < colours; ++i)
        file.palette.push_back(static_cast<std::uint32_t>(0x102030 * (i + 1)));
    gif::Frame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(static_cast<std::uint8_t>((x + y) % colours));
    file.frames.push_back(frame);
    return file;
}

juce::Colour opaque(std::uint32_t rgb)
{
    // Palette entries are plain RGB, and full alpha turns one into the colour a decoded opaque
    // pixel equals.
    return juce::Colour(0xff000000u | rgb);
}

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha must match exactly; only the colour channels may differ by the tolerance.
    return a.getAlpha() == b.getAlpha() && std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST(ImageDecoders, PngGivesItsPixelsWithTheirAlpha)
{
    png::Image picture(2, 2);
    picture.at(0, 0) = 0xff102030;
    picture.at(1, 0) = 0x80ff0000;
    picture.at(0, 1) = 0x00000000;
    picture.at(1, 1) = 0x40ffffff;
    const auto file = png::make(picture);
    const auto image = decodePng(file.data(), file.size(), anySize);
    ASSERT_TRUE(image.isValid());
    // ARGB keeps the per-pixel alpha that the checks below need.
    EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colour(0xff102030));
    // Stored premultiplied, so a translucent colour comes back within rounding.
    EXPECT_TRUE(near(image.getPixelAt(1, 0), juce::Colour(0x80ff0000), 2));
    // Premultiplying a zero alpha loses the colour channels, so only the alpha is compared.
    EXPECT_EQ(image.getPixelAt(0, 1).getAlpha(), 0);
    EXPECT_TRUE(near(image.getPixelAt(1, 1), juce::Colour(0x40ffffff), 4));
}

TEST(ImageDecoders, JpegGivesAnOpaquePicture)
{
    const auto colour = juce::Colour(0xffc86432);
    const auto file = jpeg(solid(16, 8, colour));
    const auto image = decodeJpeg(file.data(), file.size(), anySize);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 16);
    EXPECT_EQ(image.getHeight(), 8);
    // Two opposite corners and the centre.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 7}, std::pair{8, 4}})
        EXPECT_TRUE(near(image.getPixelAt(x, y), colour, 4)) << x << ", " << y;
}

TEST(ImageDecoders, GifGivesItsFirstFrameThroughItsPalette)
{
    struct Case
    {
        const char* what;
        std::function<void(gif::File&)> change;
    };
    // Each case changes the file's layout but none of its colours. The swap moves the palette into
    // the frame and leaves the global one empty. Growing it to 256 entries keeps the first four.
    // The 3 x 3 second frame must not change the first frame's image.
    const Case cases[] = {
        {"plain", [](gif::File&) {}},
        {"interlaced", [](gif::File& f) { f.frames[0].interlaced = true; }},
        {"a local palette", [](gif::File& f) { std::swap(f.palette, f.frames[0].palette); }},
        {"a 256-colour palette", [](gif::File& f) { f.palette.resize(256, 0xabcdef); }},
        {"a second frame", [](gif::File& f) { f.frames.push_back(gifFile(3, 3).frames[0]); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto file = gifFile(5, 11);
        c.change(file);
        const auto bytes = gif::make(file);
        const auto image = decodeGif(bytes.data(), bytes.size(), anySize);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), 5);
        ASSERT_EQ(image.getHeight(), 11);
        // Pixel (4, 10) has index 14 % 4 = 2, so it expects 3 * 0x102030 = 0x306090.
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(image.getPixelAt(x, y),
                          opaque(static_cast<std::uint32_t>(0x102030 * ((x + y) % 4 + 1))))
                    << x << ", " << y;
    }
}

TEST(ImageDecoders, GifFrameIsItsOwnSizeWithItsTransparentColour)
{
    // The 3 x 2 frame sits at (7, 9) on a 40 x 30 screen. The decoded image takes the frame's size
    // and ignores its offset.
    auto file = gifFile(3, 2);
    file.screenWidth = 40;
    file.screenHeight = 30;
    file.frames[0].left = 7;
    file.frames[0].top = 9;
    file.frames[0].transparentIndex = 1;
    const auto bytes = gif::make(file);
    const auto image = decodeGif(bytes.data(), bytes.size(), anySize);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 3, 2));
    EXPECT_EQ(image.getPixelAt(0, 0), opaque(0x102030));
    // Pixels (1, 0) and (0, 1) both have index (x + y) % 4 = 1, the transparent one.
    EXPECT_EQ(image.getPixelAt(1, 0).getAlpha(), 0); // index 1
    EXPECT_EQ(image.getPixelAt(0, 1).getAlpha(), 0);
    // The header reader must agree with the decoder and report the frame's size, not the screen's.
    const auto size = CLayoutGuards::readImageSize(bytes.data(), bytes.size());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 3);
    EXPECT_EQ(size->height, 2);
}

TEST(ImageDecoders, GifCutShortKeepsTheRowsItHas)
{
    // Four sub-blocks of image data; the cut falls inside the third.
    auto bytes = gif::make(gifFile(40, 40));
    // Keeps the first two-thirds of the bytes, so the first rows survive and the last ones do not.
    bytes.resize(bytes.size() * 2 / 3);
    const auto image = decodeGif(bytes.data(), bytes.size(), anySize);
    ASSERT_TRUE(image.isValid());
    // Pixel (1, 0) has index 1, and so colour 0x102030 * 2.
    EXPECT_EQ(image.getPixelAt(1, 0), opaque(0x102030 * 2));
    EXPECT_EQ(image.getPixelAt(0, 39).getAlpha(), 0); // never read
}

TEST(ImageDecoders, PngWithABadEndChecksumStillShows)
{
    // JUCE 7.0.5's PNG loader crashed on it (its error handler returns where libpng forbids
    // it). The pixels are all there and sound: only the checksum of the empty end chunk is off.
    auto badIend = png::make(png::Image(3, 3, 0xff00ff00));
    // The last byte of a PNG belongs to the IEND chunk's checksum.
    badIend.back() ^= 0xff;
    for (const auto& image : {decodePng(badIend.data(), badIend.size(), anySize),
                              CLayoutGuards::decodeImage(badIend.data(), badIend.size())})
    {
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 3, 3));
        EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xff00ff00));
    }
}

TEST(ImageDecoders, RefuseWhatJuceOwnLoadersCrashOn)
{
    // A JPEG without its tables crashed JUCE 7.0.5's JPEG loader (its error handler returns
    // where libjpeg forbids it); a GIF whose LZW code size is past 12 and one whose frame is
    // zero pixels wide made its GIF loader write past its buffers.
    const auto tableless = withoutSegments(jpeg(solid(8, 8, juce::Colours::red)), {0xdb, 0xc4});
    auto bigCodeSize = gifFile(4, 4);
    bigCodeSize.codeSizeByte = 13;
    auto hugeCodeSize = gifFile(4, 4);
    hugeCodeSize.codeSizeByte = 255;
    // Only the frame is zero wide; the screen keeps a width of 2.
    auto zeroWidth = gifFile(0, 2);
    zeroWidth.screenWidth = 2;

    struct Case
    {
        const char* what;
        Bytes bytes;
        Decoder decoder;
    };
    const Case cases[] = {
        {"JPEG without tables", tableless, decodeJpeg},
        {"JPEG without quantisation tables",
         withoutSegments(jpeg(solid(8, 8, juce::Colours::red)), {0xdb}), decodeJpeg},
        {"GIF with LZW code size 13", gif::make(bigCodeSize), decodeGif},
        {"GIF with LZW code size 255", gif::make(hugeCodeSize), decodeGif},
        {"GIF with a zero-width frame", gif::make(zeroWidth), decodeGif},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both the direct decoder and the guarded route must refuse each case.
        EXPECT_FALSE(c.decoder(c.bytes.data(), c.bytes.size(), anySize).isValid());
        EXPECT_FALSE(CLayoutGuards::decodeImage(c.bytes.data(), c.bytes.size()).isValid());
    }
}

TEST(ImageDecoders, RefusePicturesPastTheirPixelBudget)
{
    // 30 x 20 is 600 pixels, so a budget of 600 passes and 599 refuses: the budget is inclusive.
    png::Image picture(30, 20, 0xff000000);
    const Bytes files[] = {png::make(picture), jpeg(solid(30, 20, juce::Colours::red)),
                           gif::make(gifFile(30, 20))};
    const Decoder decoders[] = {decodePng, decodeJpeg, decodeGif};
    for (std::size_t i = 0; i < std::size(files); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(decoders[i](files[i].data(), files[i].size(), 600).isValid());
        EXPECT_FALSE(decoders[i](files[i].data(), files[i].size(), 599).isValid());
        // The guarded route applies the same budget through its third argument.
        EXPECT_FALSE(CLayoutGuards::decodeImage(files[i].data(), files[i].size(), 599).isValid());
        // No decoder takes another's files.
        for (std::size_t j = 0; j < std::size(decoders); ++j)
        {
            if (j != i)
            {
                // Each decoder must refuse the other two formats rather than misread them.
                EXPECT_FALSE(decoders[j](files[i].data(), files[i].size(), anySize).isValid());
            }
        }
    }
}

TEST(ImageDecoders, SurviveFilesCutAtEveryLength)
{
    // Alpha 0x80 makes the PNG carry translucent pixels.
    png::Image picture(9, 7, 0x80402010);
    auto interlaced = gifFile(9, 17);
    interlaced.frames[0].interlaced = true;
    const Bytes files[] = {png::make(picture), jpeg(solid(9, 7, juce::Colours::blue)),
                           gif::make(interlaced)};
    const Decoder decoders[] = {decodePng, decodeJpeg, decodeGif};
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t cut = 0; cut <= files[i].size(); ++cut)
        {
            // Exactly the cut bytes, so a read past them is a read past the allocation.
            const Bytes part(files[i].begin(), files[i].begin() + static_cast<std::ptrdiff_t>(cut));
            const auto image = decoders[i](part.data(), part.size(), anySize);
            // A prefix may still decode in part, as the cut GIF above does. When it does, the
            // image keeps the width from its header.
            if (image.isValid())
            {
                EXPECT_EQ(image.getWidth(), 9);
            }
        }
}
