#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Checks a player layout passes before any of it reaches JUCE's parser, allocator or image
// decoders. A layout comes from an instrument file, which is outside input: it must never crash
// the host, exhaust its memory or stall its message thread. Pure functions, any thread.
namespace CLayoutGuards
{
// --- layout text
// JUCE's XML parser recurses once per nesting level and expands DTD entities recursively.
constexpr int maxNestingDepth = 16;
constexpr int maxElementCount = 10000;

// The place of the first byte that is not strict UTF-8 (an invalid lead or continuation byte, a
// sequence cut short, an overlong form, a surrogate or a value past U+10FFFF); nothing when every
// byte is. JUCE decodes UTF-8 leniently: an overlong form reads as the ASCII character it
// encodes (an overlong '<' is a '<' to the parser, never to a check of the bytes), and a bad lead
// byte makes it step over the continuation bytes it announces, past the end of the text.
std::optional<std::size_t> findInvalidUtf8(std::string_view bytes) noexcept;

// Linear passes over layout text: empty when the text may be handed to juce::XmlDocument,
// otherwise why it may not (text that is not strict UTF-8, any DTD or entity declaration, a
// character reference to no Unicode character, nesting deeper than maxNestingDepth, more than
// maxElementCount elements). The text ends at its first zero byte, as it does for the parser.
// Malformed XML the parser itself rejects passes.
juce::String checkLayoutBytes(std::string_view text);
juce::String checkLayoutText(const juce::String& text);

// --- images in juce::MemoryBlock text form: "<byte count>.<six-bit characters>"
constexpr std::size_t maxImageFileBytes = std::size_t{64} << 20;

// The byte count the text declares when it can be believed: 0 < count <= 6 * chars / 8 + 3
// (chars: the characters after the '.') and count <= maxImageFileBytes. Nothing otherwise,
// before anything is allocated.
std::optional<std::size_t> checkedBlockTextSize(const juce::String& text);
// Decodes the text into out; false (out emptied) when its count is refused.
bool decodeBlockText(const juce::String& text, juce::MemoryBlock& out);

// --- image headers
constexpr int maxImageSidePx = 8192;
constexpr std::int64_t maxImagePixels = std::int64_t{32} << 20;
// All images of one layout together (the area of the largest panel).
constexpr std::int64_t maxLayoutImagePixels = std::int64_t{64} << 20;

struct ImageSize
{
    int width = 0, height = 0;
};
// Width and height of the picture a PNG (IHDR), JPEG (first SOF marker) or GIF (its first frame,
// which is the picture it makes) header declares; nothing when the data is none of these or the
// header is cut.
std::optional<ImageSize> readImageSize(const void* data, std::size_t size);
// True for sizes a decoder may be trusted with: 1 ... maxImageSidePx a side and at most
// maxImagePixels in all.
bool isAcceptableImageSize(const ImageSize& size) noexcept;
// Decodes PNG, JPEG or GIF bytes (CImageDecoders, never JUCE's loaders nor its image cache,
// which keys on the data's address) after checking the declared size; an invalid image when the
// header is refused, the picture has more than maxPixels or decoding fails.
juce::Image decodeImage(const void* data, std::size_t size,
                        std::int64_t maxPixels = maxImagePixels);

// --- numbers
// Layout numbers are read here, never by JUCE's number readers (whose exponent overflows) nor by
// the C library's (which follow the host's locale). Only ASCII characters count; blanks are those
// of the C locale.
constexpr int maxPanelSidePx = 8192;
constexpr int maxCoordinatePx = 16384;
constexpr int maxSizePx = 16384;
constexpr float minFontHeight = 0.1f, maxFontHeight = 10000.0f;

// The leading decimal integer of text (after blanks, with an optional sign), clamped to
// lo ... hi; fallback when the text has no digits there. Never undefined, whatever the size.
int readInt(const juce::String& text, int fallback, int lo, int hi) noexcept;
// As C atoi of text but clamped to the int range instead of undefined; 0 without digits.
int atoiClamped(const juce::String& text) noexcept;
// The leading decimal number of text ("12", "-.5", "1.5e3"), clamped to lo ... hi; fallback when
// the text does not start with a finite number. Any exponent, however long, is read safely.
float readFloat(const juce::String& text, float fallback, float lo, float hi) noexcept;
// Every hexadecimal digit of text in turn, shifted in from the right, as 32 bits (so "#80ff0000"
// and "80ff0000" are 0x80ff0000, and only the last eight digits count); 0 without digits.
juce::uint32 readHex32(const juce::String& text) noexcept;
// Every decimal digit of text in turn, as one unsigned number of any size (other characters,
// a sign among them, are skipped: "-5" is 5). Linear in the number of digits times its bits.
juce::BigInteger readDecimalDigits(const juce::String& text);
} // namespace CLayoutGuards
