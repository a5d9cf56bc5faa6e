// quillon demo: a whole instrument from synthesised samples (velocity layers, a round robin, a
// release trigger), a layout of its own whose images decode, and a song that renders through it.
#include "CliRun.h"
#include "Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <set>

using Json = nlohmann::json;

namespace
{
// Reads the layout's image text as the player does: "<byte count>.<six-bit characters>", the
// characters from ".A-Za-z0-9+", each giving the next six bits from the lowest bit up.
std::vector<std::uint8_t> fromBlockText(const std::string& text)
{
    // Each character's position in the table is its six-bit value.
    const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find('.');
    // The digits before the dot give the byte count and size the result.
    const std::size_t size = std::stoul(text.substr(0, dot));
    std::vector<std::uint8_t> bytes(size);
    std::size_t bit = 0;
    // Bit k of the output comes from bit k mod 6 of character k / 6, filling each byte from bit 0
    // up, and bits past size bytes are dropped. Example: "1.A" gives A the value 1, which sets bit
    // 0 of the one byte, so the result is 0x01.
    for (char c : text.substr(dot + 1))
        for (std::size_t value = table.find(c), b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < size && ((value >> b) & 1) != 0)
                bytes[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    return bytes;
}

// PNG stores the IHDR width and height big-endian at bytes 16 and 20, after the 8-byte signature
// and the chunk's length and type.
std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
} // namespace

TEST(QuillonDemo, WritesAWholeInstrumentWithItsOwnPanel)
{
    TempDir dir;
    const CliRun run = runQuillon(dir, {"demo", dir.file("demo")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // demo prints the instrument's path on the first line of stdout.
    const std::string path = run.out.substr(0, run.out.find('\n'));
    const CliRun info = runQuillon(dir, {"info", path, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const Json shown = Json::parse(info.out);
    EXPECT_TRUE(shown["missingSamples"].empty());
    EXPECT_EQ(shown["vendor"], "Orvell Media") << "the plug-in's maker";
    EXPECT_EQ(shown["endedEarly"], false);

    bool layered = false, roundRobin = false, releaseTrigger = false;
    for (const Json& group : shown["groups"])
    {
        std::set<int> layers;
        for (const Json& zone : group["zones"])
            layers.insert(zone["lowVelocity"].get<int>());
        // A group counts as layered when its zones start at two or more different velocities.
        layered |= layers.size() >= 2;
        roundRobin |= group["zoneOrder"] == 1 && group["zones"].size() >= 2;
        releaseTrigger |= group["releaseTrigger"] == 1 && !group["zones"].empty();
    }
    EXPECT_TRUE(layered) << "a group with two velocity layers";
    EXPECT_TRUE(roundRobin) << "a round-robin group";
    EXPECT_TRUE(releaseTrigger) << "a release-trigger group";
    EXPECT_EQ(shown["groups"][0]["zones"].size(), 6u);

    // The layout: controls of every kind the panel shows, each image a PNG.
    const std::string file = slurp(path);
    // The layout is embedded in the instrument as XML text, taken from "<?xml" up to but not
    // including the closing player tag.
    const auto begin = file.find("<?xml"), end = file.find("</player>");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string layout = file.substr(begin, end - begin);
    for (const char* control : {"<knob ", "<fader ", "<meter ", "<keyboard ", "<combo ", "<label "})
        EXPECT_NE(layout.find(control), std::string::npos) << control;
    // Attribute names here are numbers; the pattern only asks for a button with 2="10" and a
    // numeric value for 10.
    EXPECT_TRUE(std::regex_search(layout, std::regex("<button [^>]* 2=\"10\" 10=\"\\d+\"")))
        << "note buttons";
    // An image is an element named by a number whose text is block text; the backreference makes
    // the closing tag match the opening one.
    const std::regex image("<(\\d+)>([0-9]+\\.[^<]*)</\\1>");
    int images = 0;
    bool filmstrip = false;
    for (std::sregex_iterator it(layout.begin(), layout.end(), image), none; it != none; ++it)
    {
        SCOPED_TRACE("image " + (*it)[1].str());
        const auto png = fromBlockText((*it)[2].str());
        // 24 bytes reach the end of the height field, so anything shorter cannot be measured.
        ASSERT_GE(png.size(), 24u);
        // Bytes 1 to 3 of the PNG signature spell PNG.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        const std::uint32_t width = bigEndian(png, 16), height = bigEndian(png, 20);
        // A filmstrip stacks square frames in a column: width 64 and height 320, for example, hold
        // five frames.
        filmstrip |= width > 0 && height >= 2 * width && height % width == 0;
        ++images;
    }
    EXPECT_EQ(images, 4);
    EXPECT_TRUE(filmstrip) << "a knob filmstrip of stacked square frames";
    const auto knobImage = std::regex_search(layout, std::regex("<knob [^>]* 1=\"1\""));
    EXPECT_TRUE(knobImage);

    const CliRun text = runQuillon(dir, {"info", path});
    // The text form must not report an empty background image.
    EXPECT_EQ(text.out.find("background image 0 bytes"), std::string::npos);

    const CliRun render =
        runQuillon(dir, {"render", path, dir.file("demo/demo.mid"), "-o", dir.file("demo.wav")});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("demo.wav")));
}
