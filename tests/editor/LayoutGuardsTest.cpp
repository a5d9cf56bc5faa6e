#include "BlockText.h"
#include "CLayoutGuards.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace CLayoutGuards;

namespace
{
std::string repeat(const std::string& s, int times)
{
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

std::string nested(int depth)
{
    return repeat("<a>", depth) + repeat("</a>", depth);
}

std::vector<std::uint8_t> bytesOf(const juce::MemoryOutputStream& out)
{
    const auto* p = static_cast<const std::uint8_t*>(out.getData());
    return {p, p + out.getDataSize()};
}

std::vector<std::uint8_t> encoded(juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::MemoryOutputStream out;
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return bytesOf(out);
}

std::vector<std::uint8_t> png(int width, int height)
{
    juce::PNGImageFormat format;
    return encoded(format, width, height);
}

void putBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A real 1 x 1 PNG whose IHDR then claims another size (its checksum no longer matches, which
// only a decoder would notice).
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height)
{
    auto bytes = png(1, 1);
    putBigEndian32(bytes, 16, width);
    putBigEndian32(bytes, 20, height);
    return bytes;
}

// A one-frame GIF of w x h logical screen whose single frame is fw x fh: header, screen
// descriptor with a two-colour palette, a graphic-control extension, the frame and its data.
std::vector<std::uint8_t> gif(int w, int h, int fw, int fh)
{
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xff); };
    const auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xff); };
    return {'G',  'I',  'F',  '8',  '9',  'a',    lo(w),  hi(w),  lo(h),  hi(h),
            0x80, 0,    0,    0xff, 0xff, 0xff,   0,      0,      0,         // palette
            '!',  0xf9, 4,    1,    0,    0,      0,      0,                 // graphic control
            ',',  0,    0,    0,    0,    lo(fw), hi(fw), lo(fh), hi(fh), 0, // frame
            2,    2,    0x44, 1,    0,    ';'};
}

juce::String blockText(const std::vector<std::uint8_t>& bytes)
{
    return juce::String(memoryBlockText(bytes));
}
} // namespace

// ------------------------------------------------------------------------------------ text

TEST(LayoutTextCheck, AcceptsOrdinaryLayouts)
{
    const char* const layouts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player width=\"10\"><images/>"
        "<label 8=\"a &amp; b &lt;&gt; &quot;c&quot; &#65;&#x42;\" x='1'/></player>",
        "<?xml version=\"1.0\"?><?style x?><player><!-- <a><a><a> --><![CDATA[<b><b>]]>"
        "<knob 8=\"/>\"/></player>",
        "<player>text &apos; more</player>",
        "<player><images><4>12.abcd</4></images></player>",
        "not xml at all", // the parser's own error then says what is wrong
    };
    for (const auto* layout : layouts)
        EXPECT_EQ(checkLayoutText(layout), "") << layout;
}

TEST(LayoutTextCheck, RefusesDeclarationsEntitiesAndAmbiguousTags)
{
    const std::string layouts[] = {
        "<!DOCTYPE player [<!ENTITY a \"x&a;\">]><player width=\"&a;\"/>",
        "<!doctype player><player/>",
        "<player><!ENTITY x 'y'></player>",
        "<player width=\"&a;\"/>",           // an entity only a DTD could define
        "<player>&#;</player>",              // malformed character reference
        "<player>&#1234567890123;</player>", // longer than the parser reads
        "<player a=\"unterminated/>" + std::string(50, 'x'),
        "<player a=b/>",                 // unquoted value
        "<player a/>",                   // attribute without a value
        "<player \"><a><a><a></player>", // a quote where no value starts
        "<player><!-- unterminated",
        "<player><?pi?>text</player>", // JUCE's parser never returns from this
        "<player><label <?pi?> x=\"1\"/></player>",
    };
    for (const auto& layout : layouts)
        EXPECT_NE(checkLayoutText(juce::String(layout)), "") << layout;
}

TEST(LayoutTextCheck, AcceptsOnlyStrictUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::optional<std::size_t> invalidAt;
    };
    const Case cases[] = {
        {"ASCII", "abc", std::nullopt},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", std::nullopt},
        {"the edges of each range",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80"
         "\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         std::nullopt},
        {"a lone continuation byte", "ab\x80", 2},
        {"overlong '<' in two bytes", "a\xc0\xbc", 1},
        {"overlong '>' in two bytes", "\xc1\xbe", 0},
        {"overlong '<' in three bytes", "\xe0\x80\xbc", 0},
        {"overlong in four bytes", "\xf0\x80\x80\xbc", 0},
        {"a surrogate", "x\xed\xa0\x80", 1},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"leads that start nothing", "\xf5\x80\x80\x80", 0},
        {"0xFF", "ok\xff", 2},
        {"a lead byte at the end", "ab\xf0", 2},
        {"a sequence cut short", "\xe2\x82", 0},
        {"a sequence broken by ASCII", "\xe2\x82<", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findInvalidUtf8(c.bytes), c.invalidAt);
        EXPECT_EQ(checkLayoutBytes("<player 8=\"" + c.bytes + "\"/>").isEmpty(),
                  !c.invalidAt.has_value());
    }
}

TEST(LayoutTextCheck, RefusesTheLenientDecodersTraps)
{
    // Bad lead bytes at the end of the text, where JUCE's parser steps past the terminator, at
    // every alignment of the string's allocation; and overlong '<' and '>' around a processing
    // instruction after the root, which JUCE's parser then skips for ever.
    std::vector<std::string> layouts;
    for (int pad = 0; pad < 4; ++pad)
    {
        layouts.push_back("<player>" + std::string(static_cast<std::size_t>(pad), 'a') + "\xf7");
        layouts.push_back("<player>" + std::string(static_cast<std::size_t>(pad), 'a') + "\xff");
    }
    // (The blanks after them: a count of the bytes by JUCE's lenient decoding comes out short.)
    layouts.push_back("<player><label/>\xc0\xbc?pi?\xc0\xbetext</player>    ");
    layouts.push_back("<player>\xe0\x80\xbc?pi?\xe0\x80\xbetext</player>        ");
    for (const auto& layout : layouts)
    {
        EXPECT_NE(checkLayoutBytes(layout), "") << layout;
        EXPECT_NE(
            checkLayoutText(juce::String::fromUTF8(layout.data(), static_cast<int>(layout.size()))),
            "")
            << layout;
    }
    // The text ends at its first zero byte, as it does for the parser.
    EXPECT_EQ(checkLayoutBytes(std::string("<player/>\0\xff", 11)), "");
}

TEST(LayoutTextCheck, AcceptsCharacterReferencesToCharactersOnly)
{
    struct Case
    {
        const char* reference;
        bool accepted;
    };
    const Case cases[] = {
        {"&#65;", true},
        {"&#x10FFFF;", true},
        {"&#xD7FF;", true},
        {"&#xE000;", true},
        {"&#0000000065;", true},
        {"&#0;", false},
        {"&#x0;", false},
        {"&#xD800;", false},
        {"&#xDFFF;", false},
        {"&#x110000;", false},
        {"&#1114112;", false},
        {"&#xFFFFFFFF;", false},
        {"&#999999999999;", false},
        {"&#4294967361;", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(checkLayoutText("<player 8=\"" + juce::String(c.reference) + "\"/>").isEmpty(),
                  c.accepted);
        EXPECT_EQ(checkLayoutText("<player>" + juce::String(c.reference) + "</player>").isEmpty(),
                  c.accepted);
    }
}

TEST(LayoutTextCheck, LimitsNestingToSixteenLevels)
{
    EXPECT_EQ(checkLayoutText(nested(maxNestingDepth)), "");
    EXPECT_NE(checkLayoutText(nested(maxNestingDepth + 1)), "");
    // Self-closing and closed elements do not add up.
    EXPECT_EQ(checkLayoutText("<player>" + repeat("<a/><b></b>", 100) + "</player>"), "");
    // Enough levels to overflow the parser's stack: refused at once.
    EXPECT_NE(checkLayoutText(juce::String(repeat("<a>", 100000))), "");
}

TEST(LayoutTextCheck, LimitsTheNumberOfElements)
{
    const auto flat = [](int children)
    { return juce::String("<player>" + repeat("<k/>", children) + "</player>"); };
    EXPECT_EQ(checkLayoutText(flat(maxElementCount - 1)), ""); // the root counts too
    EXPECT_NE(checkLayoutText(flat(maxElementCount)), "");
    EXPECT_NE(checkLayoutText(flat(400000)), "");
}

// ------------------------------------------------------------------------------------ block text

TEST(BlockText, DecodesWhatJuceEncodes)
{
    for (const int size : {1, 2, 3, 4, 5, 6, 7, 100, 4099})
    {
        SCOPED_TRACE(size);
        juce::MemoryBlock original(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            original[i] = static_cast<char>((i * 37 + 11) & 0xff);
        juce::MemoryBlock decoded;
        ASSERT_TRUE(decodeBlockText(original.toBase64Encoding(), decoded));
        EXPECT_EQ(decoded, original);
    }
}

TEST(BlockText, RefusesCountsTheTextCannotHold)
{
    // Six bits a character: "abcd" holds 3 bytes, and up to 3 more are forgiven.
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"3.abcd", true},
        {"6.abcd", true},
        {"7.abcd", false},
        {"0.abcd", false},
        {"-5.abcd", false},
        {"2000000000.abcd", false},
        {"99999999999999999999999999.ab", false},
        {"abcd", false},
        {".abcd", false},
        {"3abcd", false},
        {"", false},
        {" 3.abcd", true},
        {"+3.abcd", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::MemoryBlock out;
        EXPECT_EQ(decodeBlockText(c.text, out), c.accepted);
        EXPECT_EQ(checkedBlockTextSize(c.text).has_value(), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(out.getSize(), 0u);
    }
}

TEST(BlockText, CapsTheCountEvenWhenTheTextIsLongEnough)
{
    // A count just over the cap, with text long enough to hold it, is still refused.
    const auto over = maxImageFileBytes + 1;
    const auto chars = static_cast<int>((over * 8 + 5) / 6);
    const juce::String text = juce::String(static_cast<juce::int64>(over)) + "." +
                              juce::String::repeatedString("A", chars);
    EXPECT_FALSE(checkedBlockTextSize(text).has_value());
}

namespace
{
// The string's own bytes, then more in its buffer after the terminating zero, which no reader of
// the string may see. JUCE steps over the continuation bytes a lead byte announces without
// looking, so a lead byte just before the zero took a reader past it.
juce::String withBytesPastTheEnd(const std::string& text, const std::string& after)
{
    juce::String s;
    s.preallocateBytes(text.size() + after.size() + 2);
    auto* buffer = const_cast<char*>(s.toRawUTF8());
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    std::memcpy(buffer + text.size() + 1, after.c_str(), after.size() + 1);
    return s;
}
} // namespace

TEST(BlockText, ReadsNothingPastTheEndOfTextThatIsNotUtf8)
{
    for (const std::string text : {"4.AB\xf7", "4.AB\xf0", "4.AB\xe9", "3.\xc3", "2.A\xff\x42"})
    {
        SCOPED_TRACE(text);
        const auto planted = withBytesPastTheEnd(text, "CDEFGHIJKLMNOPQRSTUVWXYZ");
        ASSERT_EQ(std::string(planted.toRawUTF8()), text);
        // Only the alphabet counts: the bytes that are not UTF-8 carry nothing.
        std::string alphabetOnly;
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x80)
                alphabetOnly += c;
        juce::MemoryBlock expected, decoded;
        ASSERT_TRUE(decodeBlockText(juce::String(alphabetOnly), expected));
        EXPECT_TRUE(decodeBlockText(planted, decoded));
        EXPECT_EQ(decoded, expected);
        EXPECT_EQ(checkedBlockTextSize(planted), expected.getSize());
    }
}

// ------------------------------------------------------------------------------------ images

TEST(ImageHeaders, ReadTheDeclaredSize)
{
    juce::JPEGImageFormat jpeg;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int width, height;
    };
    const Case cases[] = {
        {"png", png(37, 5), 37, 5},
        {"jpeg", encoded(jpeg, 21, 9), 21, 9},
        {"gif", gif(3, 2, 3, 2), 3, 2},
        {"gif frame larger than its screen", gif(3, 2, 300, 200), 300, 200},
        {"png claiming 30000 x 30000", pngClaiming(30000, 30000), 30000, 30000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto size = readImageSize(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(ImageHeaders, CutOrForeignDataHasNoSize)
{
    const auto whole = png(4, 4);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{23}})
        EXPECT_FALSE(readImageSize(whole.data(), cut).has_value()) << cut;
    const std::uint8_t text[] = "hello, this is no picture at all";
    EXPECT_FALSE(readImageSize(text, sizeof(text)).has_value());
    const std::uint8_t jpegWithoutFrame[] = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xd9};
    EXPECT_FALSE(readImageSize(jpegWithoutFrame, sizeof(jpegWithoutFrame)).has_value());
    EXPECT_FALSE(readImageSize(nullptr, 100).has_value());
}

TEST(ImageHeaders, LimitSidesAndPixels)
{
    struct Case
    {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, true},        {8192, 4096, true},
        {8192, 4097, false}, {8193, 1, false},
        {1, 8193, false},    {0, 10, false},
        {10, 0, false},      {30000, 30000, false},
        {5792, 5792, true},  {INT_MAX, INT_MAX, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAcceptableImageSize({c.width, c.height}), c.accepted)
            << c.width << " x " << c.height;
}

TEST(ImageHeaders, DecodeOnlyWhatTheyAccept)
{
    const auto small = png(6, 3);
    const auto image = decodeImage(small.data(), small.size());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 6);
    EXPECT_EQ(image.getHeight(), 3);

    const auto smallGif = gif(2, 2, 2, 2);
    EXPECT_TRUE(decodeImage(smallGif.data(), smallGif.size()).isValid());

    const auto bomb = pngClaiming(30000, 30000);
    EXPECT_FALSE(decodeImage(bomb.data(), bomb.size()).isValid());
    const auto gifBomb = gif(2, 2, 60000, 60000);
    EXPECT_FALSE(decodeImage(gifBomb.data(), gifBomb.size()).isValid());
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(decodeImage(junk, sizeof(junk)).isValid());
}

TEST(ImageHeaders, DecodeEachBufferAfresh)
{
    // Two different pictures decoded one after the other from the same address: a cache keyed
    // on the address would hand back the first.
    std::vector<std::uint8_t> buffer;
    for (const auto colour : {juce::Colours::red, juce::Colours::blue})
    {
        juce::Image image(juce::Image::ARGB, 2, 2, false);
        image.clear(image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(image, out);
        buffer.assign(static_cast<const std::uint8_t*>(out.getData()),
                      static_cast<const std::uint8_t*>(out.getData()) + out.getDataSize());
        buffer.reserve(4096); // keep the address from one picture to the next
        EXPECT_EQ(decodeImage(buffer.data(), buffer.size()).getPixelAt(0, 0), colour);
    }
}

// ------------------------------------------------------------------------------------ numbers

TEST(LayoutNumbers, ReadLeadingIntegersClamped)
{
    struct Case
    {
        const char* text;
        int expected; // fallback 7, range -100 ... 100
    };
    const Case cases[] = {
        {"42", 42},
        {"  -3", -3},
        {"12abc", 12},
        {"+5", 5},
        {"", 7},
        {"abc", 7},
        {"-", 7},
        {"1000", 100},
        {"-1000", -100},
        {"99999999999999999999999", 100},
        {"-99999999999999999999999", -100},
        {"0x10", 0},
        {"3.9", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readInt(c.text, 7, -100, 100), c.expected) << c.text;

    EXPECT_EQ(atoiClamped("99999999999"), INT_MAX);
    EXPECT_EQ(atoiClamped("-99999999999"), INT_MIN);
    EXPECT_EQ(atoiClamped("https://example.com"), 0);
    EXPECT_EQ(atoiClamped("-5 and text"), -5);
}

TEST(LayoutNumbers, ReadFloatsAndRefuseNonFiniteOnes)
{
    struct Case
    {
        const char* text;
        float expected; // fallback 12, range 0.1 ... 10000
    };
    const Case cases[] = {
        {"14.5", 14.5f},  {"0", 0.1f},    {"-3", 0.1f},   {"1e9", 10000.0f},
        {".5", 0.5f},     {"nan", 12.0f}, {"inf", 12.0f}, {"-inf", 12.0f},
        {"1e999", 12.0f}, {"", 12.0f},    {"big", 12.0f}, {" 20pt", 20.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(readFloat(c.text, 12.0f, 0.1f, 10000.0f), c.expected) << c.text;
}

TEST(LayoutNumbers, ReadFloatsOfAnyLengthWithoutOverflow)
{
    const std::string zeros(400, '0');
    struct Case
    {
        std::string text;
        float expected; // fallback 12, range -100 ... 10000
    };
    const Case cases[] = {
        {"1e99999999999999999999999", 12.0f}, // past every exponent: not finite
        {"1e-99999999999999999999999", 0.0f}, // too small to tell from zero
        {"-1e-99999999999999999999999", 0.0f},
        {"1" + zeros, 12.0f},
        {"1" + zeros + "e-399", 10.0f},
        {"0." + zeros + "25e402", 25.0f},
        {"00000000000000000000000000000025.5", 25.5f},
        {"25.500000000000000000000000000001", 25.5f},
        {"-99.75", -99.75f},
        {"-.5", -0.5f},
        {"+7.", 7.0f},
        {"1e", 1.0f},
        {"2e+2", 200.0f},
        {"3E-1x", 0.3f},
        {".", 12.0f},
        {"-", 12.0f},
        {"e5", 12.0f},
        {"\t\n 8", 8.0f},
        {"1.7976931348623157e308", 10000.0f},
        {"1e309", 12.0f},
        {"4.9e-324", 0.0f},
        {"1e-400", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(readFloat(juce::String(c.text), 12.0f, -100.0f, 10000.0f), c.expected)
            << c.text.substr(0, 40);
}

TEST(LayoutNumbers, ReadHexadecimalColoursDigitByDigit)
{
    struct Case
    {
        const char* text;
        juce::uint32 expected;
    };
    const Case cases[] = {
        {"ffffffff", 0xffffffff},
        {"#80ff0000", 0x80ff0000},
        {"80FF00aa", 0x80ff00aa},
        {"1ffffffff", 0xffffffff},
        {"12345678abc", 0x45678abc},
        {"", 0},
        {"xyz", 0},
        {"0x10", 0x10},
        {"f f", 0xff},
        {"\xc3\xa9"
         "1",
         1}, // no hexadecimal digit hides in UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(readHex32(juce::String::fromUTF8(c.text)), c.expected) << c.text;
}

TEST(LayoutNumbers, ReadDecimalDigitsOfAnyLength)
{
    // Small numbers from their bits; long ones against a power of two written out in decimal.
    EXPECT_EQ(readDecimalDigits("5"), juce::BigInteger(5));
    EXPECT_EQ(readDecimalDigits("-5"), juce::BigInteger(5));
    EXPECT_EQ(readDecimalDigits(" 1x2y3 "), juce::BigInteger(123));
    EXPECT_TRUE(readDecimalDigits("").isZero());
    EXPECT_TRUE(readDecimalDigits("0000").isZero());

    juce::BigInteger twoTo100;
    twoTo100.setBit(100);
    EXPECT_EQ(readDecimalDigits("1267650600228229401496703205376"), twoTo100);
    juce::BigInteger allOnes; // 2^64 - 1
    allOnes.setRange(0, 64, true);
    EXPECT_EQ(readDecimalDigits("18446744073709551615"), allOnes);

    // 4096 nines: 10^4096 - 1, whose highest bit is floor(4096 log2 10).
    const auto nines = readDecimalDigits(juce::String::repeatedString("9", 4096));
    EXPECT_EQ(nines.getHighestBit(), 13606);
}

namespace
{
int depthOf(const juce::XmlElement& e, int& elements)
{
    ++elements;
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        if (!child->isTextElement()) // text is no level of the parser's recursion
            deepest = juce::jmax(deepest, depthOf(*child, elements));
    return deepest + 1;
}
} // namespace

TEST(LayoutTextCheck, WhatItPassesTheParserReadsWithinTheLimits)
{
    // Layouts 15 levels deep with fragments of markup spliced in at random: whenever the check
    // passes one, the tree JUCE's parser builds from it keeps to the limits.
    const char* const fragments[] = {
        "<a>",   "</a>",         "<a/>",      "\"",    "'",     "<!--", "-->", "/>",     ">",
        "&amp;", "&#65;",        "<![CDATA[", "]]>",   "<?",    "?>",   "=",   " ",      "<a b=\"",
        "&",     "<a b='x>'>",   "<",         "<a\n>", "<?x?>", "text", "]]",  "&#x41;", "&lt;",
        "&#0;",  "&#xFFFFFFFF;", "\r",
    };
    const std::string base = "<?xml version=\"1.0\"?><player w=\"1\">" + nested(14) +
                             "<label 8=\"a/>b\"/>" + "</player>";
    juce::Random random(20261213);
    int passed = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::string text = base;
        const int splices = 1 + random.nextInt(4);
        for (int i = 0; i < splices; ++i)
        {
            const auto& fragment = fragments[random.nextInt(std::size(fragments))];
            text.insert(static_cast<std::size_t>(random.nextInt(static_cast<int>(text.size()))),
                        fragment);
        }
        if (checkLayoutText(juce::String(text)).isNotEmpty())
            continue;
        ++passed;
        juce::XmlDocument document{juce::String(text)};
        if (const auto root = document.getDocumentElement())
        {
            int elements = 0;
            EXPECT_LE(depthOf(*root, elements), maxNestingDepth) << text;
            EXPECT_LE(elements, maxElementCount) << text;
        }
    }
    EXPECT_GT(passed, 0);
}
