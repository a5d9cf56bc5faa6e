#include "CLayoutGuards.h"

#include "CImageDecoders.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace CLayoutGuards
{
namespace
{
// ---------------------------------------------------------------- characters
int decimalDigitValue(char c) noexcept
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

int hexDigitValue(char c) noexcept
{
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return decimalDigitValue(c);
}

// The C locale's blanks, whatever locale the host has set.
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::uint64_t lastUnicodeScalar = 0x10ffff;
constexpr std::uint64_t firstSurrogate = 0xd800, lastSurrogate = 0xdfff;

bool isUnicodeScalar(std::uint64_t value) noexcept
{
    return value != 0 && value <= lastUnicodeScalar &&
           (value < firstSurrogate || value > lastSurrogate);
}

// The bytes up to the terminator, counted as bytes: JUCE's own count re-encodes what it decodes
// leniently, and comes out short for text that is not strict UTF-8.
std::string_view bytesOf(const juce::String& text) noexcept
{
    return text.toRawUTF8();
}

std::string_view withoutLeadingBlanks(std::string_view text) noexcept
{
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return text.substr(at);
}

// ---------------------------------------------------------------- layout text
// A scanner that walks layout text the way juce::XmlDocument does, over the UTF-8 bytes, and
// counts elements and nesting. Wherever it could disagree with the parser about where a tag or
// a quoted value ends (an entity it does not know, a stray character in a tag), it refuses the
// text: a layout written by any XML writer never needs those.
class LayoutScanner
{
public:
    explicit LayoutScanner(std::string_view textToScan) : text(textToScan) {}

    juce::String run()
    {
        if (containsDeclaration("<!doctype") || containsDeclaration("<!entity"))
            return "The layout declares a document type or entities, which players do not read.";

        while (pos < text.size() && error.isEmpty())
        {
            if (text[pos] == '<')
                markup();
            else if (text[pos] == '&')
                entity();
            else
                ++pos;
        }
        return error;
    }

private:
    static char lower(char c) noexcept
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    // what is lower case.
    bool matchesIgnoringCase(std::size_t at, std::string_view what) const noexcept
    {
        if (at + what.size() > text.size())
            return false;
        for (std::size_t k = 0; k < what.size(); ++k)
            if (lower(text[at + k]) != what[k])
                return false;
        return true;
    }

    bool containsDeclaration(std::string_view what) const noexcept
    {
        for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
            if (text[i] == '<' && matchesIgnoringCase(i, what))
                return true;
        return false;
    }

    bool startsWithIgnoringCase(std::string_view what) const noexcept
    {
        return matchesIgnoringCase(pos, what);
    }

    bool startsWith(std::string_view what) const noexcept
    {
        return text.substr(pos, what.size()) == what;
    }

    void fail(const char* message)
    {
        if (error.isEmpty())
            error = message;
    }

    // Moves past the end marker; false (and an error) when there is none.
    bool skipPast(std::string_view endMarker, const char* unterminated)
    {
        const auto end = text.find(endMarker, pos);
        if (end == std::string_view::npos)
        {
            fail(unterminated);
            pos = text.size();
            return false;
        }
        pos = end + endMarker.size();
        return true;
    }

    // Whitespace, comments and processing instructions, which the parser skips between tokens.
    void skipBlanks()
    {
        while (pos < text.size() && error.isEmpty())
        {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++pos;
            else if (startsWith("<!--"))
                skipPast("-->", "The layout has an unterminated comment.");
            else if (startsWith("<?"))
                processingInstruction();
            else
                break;
        }
    }

    // Only before the root element (the XML declaration): inside an element, one followed by
    // text sends JUCE's parser round in circles for ever.
    void processingInstruction()
    {
        if (elements > 0)
            return fail("The layout has a processing instruction inside its elements.");
        skipPast("?>", "The layout has an unterminated processing instruction.");
    }

    static bool isNameChar(char ch)
    {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == ':' || c == '.' || c >= 0x80;
    }

    bool skipName()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;
        return pos > start;
    }

    void markup()
    {
        if (startsWith("<!--"))
            skipPast("-->", "The layout has an unterminated comment.");
        else if (startsWith("<?"))
            processingInstruction();
        else if (startsWith("<![CDATA["))
            skipPast("]]>", "The layout has an unterminated CDATA section.");
        else if (startsWith("</"))
        {
            // The parser closes the innermost element at the next '>', whatever its name.
            depth = depth > 0 ? depth - 1 : 0;
            skipPast(">", "The layout has an unterminated closing tag.");
        }
        else
            openTag();
    }

    void openTag()
    {
        ++pos; // '<'
        skipBlanks();
        if (!skipName())
            return fail("The layout has a tag without a name.");
        if (++elements > maxElementCount)
            return fail("The layout has more elements than a player panel can hold.");

        for (;;)
        {
            skipBlanks();
            if (!error.isEmpty())
                return;
            if (pos >= text.size())
                return fail("The layout ends inside a tag.");
            if (startsWith("/>"))
            {
                pos += 2;
                return;
            }
            if (text[pos] == '>')
            {
                ++pos;
                if (++depth > maxNestingDepth)
                    fail("The layout nests its elements too deeply.");
                return;
            }
            if (!skipName())
                return fail("The layout has a character a tag cannot hold.");
            skipBlanks();
            if (pos >= text.size() || text[pos] != '=')
                return fail("The layout has an attribute without a value.");
            ++pos;
            skipBlanks();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return fail("The layout has an attribute value without quotes.");
            quotedValue();
        }
    }

    void quotedValue()
    {
        const char quote = text[pos++];
        while (pos < text.size() && error.isEmpty())
        {
            if (text[pos] == quote)
            {
                ++pos;
                return;
            }
            if (text[pos] == '&')
                entity();
            else
                ++pos;
        }
        fail("The layout has an attribute value without its closing quote.");
    }

    // The five named entities and numeric character references, nothing else.
    void entity()
    {
        ++pos; // '&'
        for (const std::string_view name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            if (startsWithIgnoringCase(name))
            {
                pos += name.size();
                return;
            }
        }

        if (pos < text.size() && text[pos] == '#')
        {
            ++pos;
            const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
            if (hex)
                ++pos;
            const std::size_t maxDigits = hex ? 8 : 12; // what the parser reads before ';'
            std::size_t digits = 0;
            std::uint64_t value = 0; // at most 12 decimal or 8 hexadecimal digits: no overflow
            while (pos < text.size() && digits <= maxDigits)
            {
                const int digit = hex ? hexDigitValue(text[pos]) : decimalDigitValue(text[pos]);
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
                ++pos;
                ++digits;
            }
            if (digits > 0 && digits <= maxDigits && pos < text.size() && text[pos] == ';')
            {
                ++pos;
                // The parser writes the value into its strings as it is: only a Unicode
                // character keeps them valid UTF-8.
                if (!isUnicodeScalar(value))
                    fail("The layout refers to a character that does not exist.");
                return;
            }
        }
        fail("The layout uses an entity players do not read.");
    }

    std::string_view text;
    std::size_t pos = 0;
    int depth = 0, elements = 0;
    juce::String error;
};

// ---------------------------------------------------------------- block text
// juce::MemoryBlock's six-bit alphabet: the value of a character is its place here.
constexpr std::string_view blockAlphabet =
    ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The decoder reads every character from '+' to 'z' (those outside the alphabet as 0) and skips
// all others.
int sixBitValue(char c) noexcept
{
    if (c < '+' || c > 'z')
        return -1;
    const auto at = blockAlphabet.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

bool isUtf8Continuation(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

struct BlockText
{
    std::size_t count = 0;
    std::string_view chars; // after the '.'
};

// Read as bytes up to the terminating zero, never through JUCE's character pointer: a lead byte
// makes that step over the continuation bytes it announces without looking, so text that is
// not strict UTF-8 would take it past the end. Every character of the alphabet is one byte.
std::optional<BlockText> splitBlockText(const juce::String& text)
{
    auto rest = withoutLeadingBlanks(bytesOf(text));
    std::size_t count = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && decimalDigitValue(rest[digits]) >= 0; ++digits)
    {
        count = count * 10 + static_cast<std::size_t>(decimalDigitValue(rest[digits]));
        if (count > maxImageFileBytes)
            return std::nullopt; // no need to read on: it is refused either way
    }
    if (digits == 0 || digits >= rest.size() || rest[digits] != '.')
        return std::nullopt;
    rest.remove_prefix(digits + 1);

    // Each character after the dot carries at most six bits (characters counted by their
    // first bytes).
    const auto chars = static_cast<std::size_t>(
        std::count_if(rest.begin(), rest.end(), [](char c) { return !isUtf8Continuation(c); }));
    if (count == 0 || count > 6 * chars / 8 + 3)
        return std::nullopt;
    return BlockText{count, rest};
}

// ---------------------------------------------------------------- image headers
std::uint32_t bigEndian32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

int bigEndian16(const std::uint8_t* p) noexcept
{
    return (p[0] << 8) | p[1];
}

int littleEndian16(const std::uint8_t* p) noexcept
{
    return p[0] | (p[1] << 8);
}

enum class ImageKind
{
    unknown,
    png,
    jpeg,
    gif
};

ImageKind kindOf(const std::uint8_t* p, std::size_t size) noexcept
{
    static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= sizeof(pngSignature) && std::memcmp(p, pngSignature, sizeof(pngSignature)) == 0)
        return ImageKind::png;
    if (size >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff)
        return ImageKind::jpeg;
    if (size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return ImageKind::gif;
    return ImageKind::unknown;
}

std::optional<ImageSize> pngSize(const std::uint8_t* p, std::size_t size) noexcept
{
    // Signature (8), then the first chunk, which must be IHDR: length (4), type (4), width (4),
    // height (4).
    if (size < 24 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const auto w = bigEndian32(p + 16), h = bigEndian32(p + 20);
    if (w > INT_MAX || h > INT_MAX)
        return ImageSize{INT_MAX, INT_MAX};
    return ImageSize{static_cast<int>(w), static_cast<int>(h)};
}

bool isStartOfFrame(int marker) noexcept
{
    // SOF0 ... SOF15, which are C0 ... CF but for DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<ImageSize> jpegSize(const std::uint8_t* p, std::size_t size) noexcept
{
    std::size_t i = 2; // past SOI
    while (i < size)
    {
        // Markers are 0xff (any number of fill bytes) and a code; the decoder skips bytes
        // between segments that are not markers.
        while (i < size && p[i] != 0xff)
            ++i;
        while (i < size && p[i] == 0xff)
            ++i;
        if (i >= size)
            break;
        const int marker = p[i++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // TEM and RSTn stand alone
        if (marker == 0xd9 || marker == 0xda || marker == 0x00)
            break; // EOI, or scan data before any frame header
        if (i + 2 > size)
            break;
        const int length = bigEndian16(p + i);
        if (isStartOfFrame(marker))
        {
            // Length (2), precision (1), height (2), width (2).
            if (length < 7 || i + 7 > size)
                break;
            return ImageSize{bigEndian16(p + i + 5), bigEndian16(p + i + 3)};
        }
        if (length < 2)
            break;
        i += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

std::optional<ImageSize> gifSize(const std::uint8_t* p, std::size_t size) noexcept
{
    // Walks the blocks to the first image descriptor, whose size is the size of the picture.
    if (size < 13)
        return std::nullopt;
    std::size_t i = 13;
    if ((p[10] & 0x80) != 0)
        i += 3 * (std::size_t{2} << (p[10] & 7));

    const auto skipSubBlocks = [&]
    {
        while (i < size)
        {
            const std::size_t n = p[i++];
            if (n == 0)
                return true;
            i += n;
        }
        return false;
    };

    while (i < size)
    {
        const auto c = p[i++];
        if (c == ';')
            break;
        if (c == '!')
        {
            ++i; // extension label
            if (!skipSubBlocks())
                break;
            continue;
        }
        if (c != ',')
            break; // no other record may stand here
        if (i + 9 > size)
            break;
        return ImageSize{littleEndian16(p + i + 4), littleEndian16(p + i + 6)};
    }
    return std::nullopt;
}
} // namespace

std::optional<std::size_t> findInvalidUtf8(std::string_view bytes) noexcept
{
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The number of continuation bytes, and the range the first of them must lie in: that
        // range is what excludes overlong forms (E0, F0), surrogates (ED) and values past
        // U+10FFFF (F4). C0, C1 and F5 ... FF start nothing; 80 ... BF continue only.
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        }
        else
            return i;

        // Counted against what is left before any of it is read.
        if (extra > bytes.size() - i - 1)
            return i;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < low || next > high)
                return i;
            low = 0x80;
            high = 0xbf;
        }
        i += extra + 1;
    }
    return std::nullopt;
}

juce::String checkLayoutBytes(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    if (const auto at = findInvalidUtf8(text))
        return "The layout is not valid UTF-8 text (byte " +
               juce::String(static_cast<juce::int64>(*at)) + ").";
    return LayoutScanner(text).run();
}

juce::String checkLayoutText(const juce::String& text)
{
    return checkLayoutBytes(bytesOf(text));
}

std::optional<std::size_t> checkedBlockTextSize(const juce::String& text)
{
    if (const auto block = splitBlockText(text))
        return block->count;
    return std::nullopt;
}

bool decodeBlockText(const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const auto block = splitBlockText(text);
    if (!block)
        return false;

    out.setSize(block->count, true);
    auto* dest = static_cast<std::uint8_t*>(out.getData());
    std::size_t written = 0;
    std::uint32_t bits = 0; // pending bits, lowest first
    int bitCount = 0;
    for (const char c : block->chars)
    {
        if (written >= block->count)
            break;
        const int value = sixBitValue(c);
        if (value < 0)
            continue;
        bits |= static_cast<std::uint32_t>(value) << bitCount;
        bitCount += 6;
        while (bitCount >= 8 && written < block->count)
        {
            dest[written++] = static_cast<std::uint8_t>(bits & 0xff);
            bits >>= 8;
            bitCount -= 8;
        }
    }
    if (bitCount > 0 && written < block->count)
        dest[written] = static_cast<std::uint8_t>(bits & 0xff);
    return true;
}

std::optional<ImageSize> readImageSize(const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(data);
    switch (kindOf(p, size))
    {
    case ImageKind::png:
        return pngSize(p, size);
    case ImageKind::jpeg:
        return jpegSize(p, size);
    case ImageKind::gif:
        return gifSize(p, size);
    case ImageKind::unknown:
        break;
    }
    return std::nullopt;
}

bool isAcceptableImageSize(const ImageSize& size) noexcept
{
    return size.width >= 1 && size.height >= 1 && size.width <= maxImageSidePx &&
           size.height <= maxImageSidePx &&
           std::int64_t{size.width} * std::int64_t{size.height} <= maxImagePixels;
}

juce::Image decodeImage(const void* data, std::size_t size, std::int64_t maxPixels)
{
    const auto declared = readImageSize(data, size);
    if (!declared || !isAcceptableImageSize(*declared) ||
        std::int64_t{declared->width} * declared->height > maxPixels)
        return {};

    // The decoder of the format whose header was checked, so no other reads the data. Each
    // checks the size its library reads again before it takes memory for the pixels.
    switch (kindOf(static_cast<const std::uint8_t*>(data), size))
    {
    case ImageKind::png:
        return CImageDecoders::decodePng(data, size, maxPixels);
    case ImageKind::jpeg:
        return CImageDecoders::decodeJpeg(data, size, maxPixels);
    case ImageKind::gif:
        return CImageDecoders::decodeGif(data, size, maxPixels);
    case ImageKind::unknown:
        break;
    }
    return {};
}

int readInt(const juce::String& text, int fallback, int lo, int hi) noexcept
{
    auto rest = withoutLeadingBlanks(bytesOf(text));
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
    {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Past this every int range is left behind, so more digits change nothing.
    constexpr std::int64_t saturated = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    std::size_t digits = 0;
    for (; digits < rest.size(); ++digits)
    {
        const int digit = decimalDigitValue(rest[digits]);
        if (digit < 0)
            break;
        magnitude = std::min(saturated, magnitude * 10 + digit);
    }
    if (digits == 0)
        return fallback;
    return static_cast<int>(juce::jlimit<std::int64_t>(lo, hi, negative ? -magnitude : magnitude));
}

int atoiClamped(const juce::String& text) noexcept
{
    return readInt(text, 0, INT_MIN, INT_MAX);
}

float readFloat(const juce::String& text, float fallback, float lo, float hi) noexcept
{
    auto rest = withoutLeadingBlanks(bytesOf(text));
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
    {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }

    // The significant digits (at most a double's worth and a few more for rounding) and the
    // power of ten they are to be scaled by; everything else is counted, not kept.
    constexpr std::size_t keptDigits = 20;
    constexpr std::int64_t exponentCap = 100000; // far past any double, far within int64
    char digits[keptDigits];
    std::size_t kept = 0;
    std::int64_t scale = 0;
    bool anyDigit = false, point = false;
    std::size_t at = 0;
    for (; at < rest.size(); ++at)
    {
        const char c = rest[at];
        if (c == '.' && !point)
        {
            point = true;
            continue;
        }
        const int digit = decimalDigitValue(c);
        if (digit < 0)
            break;
        anyDigit = true;
        if (kept == 0 && digit == 0)
        {
            scale -= point ? 1 : 0; // a leading zero only moves the point
            continue;
        }
        if (kept < keptDigits)
        {
            digits[kept++] = c;
            scale -= point ? 1 : 0;
        }
        else
            scale += point ? 0 : 1; // a dropped digit before the point is a power of ten
    }
    if (!anyDigit)
        return fallback;

    if (at < rest.size() && (rest[at] == 'e' || rest[at] == 'E'))
    {
        std::size_t e = at + 1;
        bool negativeExponent = false;
        if (e < rest.size() && (rest[e] == '+' || rest[e] == '-'))
            negativeExponent = rest[e++] == '-';
        std::int64_t exponent = 0;
        bool exponentDigits = false;
        for (; e < rest.size() && decimalDigitValue(rest[e]) >= 0; ++e)
        {
            exponentDigits = true;
            exponent = std::min(exponentCap, exponent * 10 + decimalDigitValue(rest[e]));
        }
        // "1e" is the number 1 followed by other text.
        if (exponentDigits)
            scale += negativeExponent ? -exponent : exponent;
    }

    double value = 0.0;
    if (kept > 0)
    {
        // digits x 10^scale: beyond these powers a double is infinite or zero.
        const auto magnitude = scale + static_cast<std::int64_t>(kept);
        if (magnitude > 310)
            return fallback;
        if (magnitude >= -330)
        {
            char number[keptDigits + 16];
            std::memcpy(number, digits, kept);
            const auto written = std::to_chars(number + kept, number + sizeof(number) - 1, scale);
            if (written.ec != std::errc())
                return fallback;
            // Written as "DIGITSE<scale>", which from_chars reads with correct rounding and
            // without the locale.
            std::memmove(number + kept + 1, number + kept,
                         static_cast<std::size_t>(written.ptr - (number + kept)));
            number[kept] = 'e';
            const auto end = written.ptr + 1;
            const auto read = std::from_chars(number, end, value);
            if (read.ec == std::errc::result_out_of_range && magnitude < 0)
                value = 0.0; // smaller than the smallest double
            else if (read.ec != std::errc())
                return fallback;
        }
    }
    if (negative)
        value = -value;
    if (!std::isfinite(value))
        return fallback;
    return static_cast<float>(juce::jlimit<double>(lo, hi, value));
}

juce::uint32 readHex32(const juce::String& text) noexcept
{
    juce::uint32 value = 0;
    for (const char c : bytesOf(text))
        if (const int digit = hexDigitValue(c); digit >= 0)
            value = (value << 4) | static_cast<juce::uint32>(digit);
    return value;
}

juce::BigInteger readDecimalDigits(const juce::String& text)
{
    // Little-endian 32-bit limbs, multiplied by ten and added to digit by digit.
    std::vector<std::uint32_t> limbs;
    for (const char c : bytesOf(text))
    {
        const int digit = decimalDigitValue(c);
        if (digit < 0)
            continue;
        std::uint64_t carry = static_cast<std::uint64_t>(digit);
        for (auto& limb : limbs)
        {
            const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0)
            limbs.push_back(static_cast<std::uint32_t>(carry));
    }

    juce::BigInteger result;
    for (std::size_t i = limbs.size(); i-- > 0;)
        result.setBitRangeAsInt(static_cast<int>(i * 32), 32, limbs[i]);
    return result;
}
} // namespace CLayoutGuards
