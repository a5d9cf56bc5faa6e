// Writes the seed inputs of the layout and image fuzzers into the folder named on the command
// line: layout/ (the built-in layout, the demo's, and layouts that use every element, attribute
// and kind of markup the reader knows) and images/ (PNG, JPEG and GIF files of the kinds their
// decoders read). Made in code at build time, so no binary seed is kept in the repository.
#include "BlockText.h"
#include "DemoPanel.h"
#include "GifWriter.h"
#include "PngWriter.h"
#include "QDefaultLayout.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Opens with truncation, so an earlier file of that name is replaced. The result is the stream's
// state after the write, so a failed open or a short write both give false, which main folds into
// its exit status.
bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// A small picture with some of everything: a gradient, an edge and translucent corners.
png::Image picture(int width, int height)
{
    png::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The max(1, …) keeps a one-pixel side from dividing by zero: width 1 gives divisor 1
            // and red 0. For width 12, red runs 255*x/11, so x=0 gives 0 and x=11 gives 255.
            const auto r = static_cast<std::uint32_t>(255 * x / std::max(1, width - 1));
            const auto g = static_cast<std::uint32_t>(255 * y / std::max(1, height - 1));
            // Alpha is 0x40 wherever (x+y)%5 is zero, for example at (0,0) and (2,3), and opaque
            // elsewhere.
            const std::uint32_t a = (x + y) % 5 == 0 ? 0x40 : 0xff;
            // Packed as ARGB with alpha in the top byte. Blue jumps from 0x10 to 0xc0 past the
            // middle column: for width 12, that is from x=7 on.
            image.at(x, y) = (a << 24) | (r << 16) | (g << 8) | (x > width / 2 ? 0xc0u : 0x10u);
        }
    return image;
}

// PNG through libpng's simplified writer, in one of its formats (grey, RGB, palette, 16-bit).
Bytes pngAs(const png::Image& source, png_uint_32 format, bool withColourMap)
{
    // The RGBA file read back by libpng in the wanted format, then written again.
    const Bytes rgbaFile = png::make(source);
    // Zero-initialised, with the version set before begin_read as libpng's simplified API
    // requires. Any libpng failure below returns an empty vector, which main counts as a seed it
    // could not write.
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&reader, rgbaFile.data(), rgbaFile.size()) == 0)
        return {};
    // The format is set after begin_read, so finish_read converts the decoded RGBA into it.
    // PNG_IMAGE_SIZE depends on that format, so the pixel buffer is sized only afterwards.
    reader.format = format;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(reader));
    // A colour-map buffer is made only for colour-mapped formats. Otherwise a null map is passed
    // to both the read and the writes.
    std::vector<std::uint8_t> colourMap(withColourMap ? PNG_IMAGE_COLORMAP_SIZE(reader) : 0);
    // A row stride of 0 lets libpng use the packed stride for the width and format.
    if (png_image_finish_read(&reader, nullptr, pixels.data(), 0,
                              withColourMap ? colourMap.data() : nullptr) == 0)
        return {};
    // Two passes: the call with a null buffer only stores the needed size in size. The second call
    // writes into a buffer of that size, and resize trims it to the bytes actually written.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&reader, nullptr, &size, 0, pixels.data(), 0,
                                  withColourMap ? colourMap.data() : nullptr) == 0)
        return {};
    Bytes out(size);
    if (png_image_write_to_memory(&reader, out.data(), &size, 0, pixels.data(), 0,
                                  withColourMap ? colourMap.data() : nullptr) == 0)
        return {};
    out.resize(size);
    return out;
}

Bytes jpeg(const png::Image& source, int subsampling, int flags)
{
    // Alpha is dropped: each ARGB pixel gives its low three bytes in red, green, blue order.
    std::vector<std::uint8_t> rgb;
    for (const auto argb : source.argb)
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                    static_cast<std::uint8_t>(argb)});
    tjhandle compressor = tjInitCompress();
    if (compressor == nullptr)
        return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Bytes out;
    // A pitch of 0 makes turbojpeg take width*3, matching the packed RGB buffer; the quality is
    // 80. On failure out stays empty.
    if (tjCompress2(compressor, rgb.data(), source.width, 0, source.height, TJPF_RGB, &buffer,
                    &size, subsampling, 80, flags) == 0)
        out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(compressor);
    return out;
}

gif::File gifOf(int width, int height)
{
    gif::File file;
    file.screenWidth = width;
    file.screenHeight = height;
    // A six-entry global palette, so every index made below, being taken mod 6, names an entry of
    // it.
    file.palette = {0x000000, 0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
    gif::Frame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(static_cast<std::uint8_t>((x / 2 + y) % 6));
    file.frames.push_back(frame);
    return file;
}

std::vector<std::pair<std::string, Bytes>> images()
{
    const auto small = picture(12, 9);
    std::vector<std::pair<std::string, Bytes>> out = {
        {"rgba.png", png::make(small)},
        {"one-pixel.png", png::make(png::Image(1, 1, 0xff336699))},
        {"grey.png", pngAs(small, PNG_FORMAT_GRAY, false)},
        {"grey-alpha.png", pngAs(small, PNG_FORMAT_GA, false)},
        {"rgb.png", pngAs(small, PNG_FORMAT_RGB, false)},
        {"palette.png", pngAs(small, PNG_FORMAT_RGBA_COLORMAP, true)},
        {"sixteen-bit.png", pngAs(small, PNG_FORMAT_LINEAR_RGB_ALPHA, false)},
        {"420.jpg", jpeg(small, TJSAMP_420, 0)},
        {"444.jpg", jpeg(small, TJSAMP_444, 0)},
        {"grey.jpg", jpeg(small, TJSAMP_GRAY, 0)},
        {"progressive.jpg", jpeg(small, TJSAMP_420, TJFLAG_PROGRESSIVE)},
    };
    // Each GIF variant changes one thing from gifOf: interlacing, a transparent index of 1, a
    // frame palette in place of the global one, or a second 3-by-3 frame placed two pixels in from
    // the left of the 8-by-8 screen.
    auto plain = gifOf(7, 5);
    auto interlaced = gifOf(5, 19);
    interlaced.frames[0].interlaced = true;
    auto transparent = gifOf(6, 6);
    transparent.frames[0].transparentIndex = 1;
    auto local = gifOf(4, 4);
    local.frames[0].palette = {0x123456, 0x654321, 0xabcdef};
    local.palette.clear();
    auto frames = gifOf(8, 8);
    frames.frames.push_back(gifOf(3, 3).frames[0]);
    frames.frames[1].left = 2;
    // Each gif::File is copied into the initializer list, and the names are deduced as const
    // char*.
    for (const auto& [name, file] :
         {std::pair{"plain.gif", plain}, std::pair{"interlaced.gif", interlaced},
          std::pair{"transparent.gif", transparent}, std::pair{"local-palette.gif", local},
          std::pair{"two-frames.gif", frames}})
        out.emplace_back(name, gif::make(file));
    return out;
}

std::string imageElement(int number, const Bytes& file)
{
    const auto name = std::to_string(number);
    // The element is named by the number itself, so number 3 wraps the file's block text in <3>
    // and </3>.
    return "<" + name + ">" + memoryBlockText(file) + "</" + name + ">";
}

std::vector<std::pair<std::string, std::string>> layouts()
{
    const auto small = picture(8, 6);
    // Four embedded pictures, one each from the PNG, JPEG and GIF writers plus a second PNG,
    // inside one images element.
    const std::string images = "<images>" + imageElement(1, png::make(picture(16, 4))) +
                               imageElement(2, jpeg(small, TJSAMP_420, 0)) +
                               imageElement(3, gif::make(gifOf(6, 4))) +
                               imageElement(4, png::make(small)) + "</images>\n";
    // Beside elements and attributes, the label text carries a named and a numeric character
    // reference and raw UTF-8 bytes. Attributes named by numbers are kept as they stand.
    const std::string everything =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<player width=\"400\" height=\"300\" website=\"https://example.com/\">\n" +
        images +
        "<label x=\"1\" y=\"2\" width=\"100\" height=\"20\" 2=\"1\" 5=\"36\" 6=\"DejaVu Sans\" "
        "7=\"14.5\" 8=\"Name &amp; &#x263A; caf\xc3\xa9\" 16777957=\"#ffffffff\"/>\n"
        "<label 2=\"2\" 9=\"5\"/><label 2=\"3\"/>\n"
        "<knob x=\"10\" y=\"30\" 2=\"101\" 16782198=\"66dfc4c4\" 16782197=\"7fdadadc\"/>\n"
        "<knob 1=\"1\" 2=\"274\" 9=\"3\"/>\n"
        "<combo x=\"50\" 2=\"1\" 16779876=\"ff000000\" 16780132=\"ffeeeeee\"/>"
        "<combo 2=\"102\" 9=\"-1\"/>\n"
        "<button 2=\"9\" 1=\"0\"/><button 2=\"10\" 1=\"4\" 3=\"yes\" 10=\"61\"/>"
        "<button 2=\"-1 https://example.com/\" 8=\"Web\" 16777572=\"ff202020\"/>\n"
        "<fader 1=\"3\" 2=\"2\" height=\"120\"/><fader 2=\"1\"/>\n"
        "<meter 1=\"2\" 2=\"1\" 3=\"1\"/><meter 2=\"34\"/>\n"
        "<keyboard x=\"0\" y=\"200\" width=\"400\" height=\"60\" 2=\"3\" 3=\"1\" 4=\"36,95\" "
        "16797796=\"ffffffff\"/>\n"
        "</player>\n";
    // Mixed-case names, single-quoted values, the five named entities and both numeric forms, text
    // and CDATA between elements, comments and CDATA holding element-like text, and an unknown
    // element with a child.
    const std::string markup =
        "<?xml version=\"1.0\"?>\n<!-- a comment <knob/> -->\n"
        "<Player width='200' HEIGHT='9'><Label 8='a &lt;b&gt; &quot;c&quot; &apos;d&apos; "
        "&#65;&#x42;'/>text &amp; more<![CDATA[<knob/>]]><unknown a=\"1\"><nested/></unknown>"
        "<!-- --><KNOB/></Player>";
    return {
        {"default.xml", std::string(defaultLayoutText())},
        {"demo.xml", makeDemoPanel(3).layout},
        {"everything.xml", everything},
        {"markup.xml", markup},
        {"empty.xml", ""},
        {"another-root.xml", "<panel/>"},
    };
}
} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    // Failures to create a folder are dropped into error. A folder that could not be made shows up
    // as failed writes below.
    std::filesystem::create_directories(folder / "layout", error);
    std::filesystem::create_directories(folder / "images", error);
    bool ok = true;
    for (const auto& [name, text] : layouts())
        ok = writeFile(folder / "layout" / name, text.data(), text.size()) && ok;
    for (const auto& [name, bytes] : images())
        ok =
            !bytes.empty() && writeFile(folder / "images" / name, bytes.data(), bytes.size()) && ok;
    if (!ok)
        std::fprintf(stderr, "%s: could not write every seed into '%s'\n", argv[0], argv[1]);
    // Exit 3 for write failures keeps them apart from the usage error's 1.
    return ok ? 0 : 3;
}
