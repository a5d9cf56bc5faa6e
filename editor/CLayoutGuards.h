#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// Checks a player layout passes before any of it reaches JUCE's parser, allocator or image
// decoders. A layout comes from an instrument file, which is outside input: it must never crash
// the host, exhaust its memory or stall its message thread. Pure functions, any thread.
namespace CLayoutGuards
{
// --- layout text
// JUCE's XML parser recurses once per nesting level and expands DTD entities recursively.
constexpr int maxNestingDepth = 16;
constexpr int maxElementCount = 10000;

// One linear pass over layout text: empty when the text may be handed to juce::XmlDocument,
// otherwise why it may not (any DTD or entity declaration, nesting deeper than maxNestingDepth,
// more than maxElementCount elements). Malformed XML the parser itself rejects passes.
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
// Width and height as a PNG (IHDR), JPEG (first SOF marker) or GIF (logical screen and every
// frame) header declares them; nothing when the data is none of these or the header is cut.
std::optional<ImageSize> readImageSize(const void* data, std::size_t size);
// True for sizes a decoder may be trusted with: 1 ... maxImageSidePx a side and at most
// maxImagePixels in all.
bool isAcceptableImageSize(const ImageSize& size) noexcept;
// Decodes PNG, JPEG or GIF bytes without JUCE's image cache (which keys on the data's address),
// after checking the declared size; an invalid image when the header is refused or decoding
// fails.
juce::Image decodeImage(const void* data, std::size_t size);

// --- numbers
constexpr int maxPanelSidePx = 8192;
constexpr int maxCoordinatePx = 16384;
constexpr int maxSizePx = 16384;
constexpr float minFontHeight = 0.1f, maxFontHeight = 10000.0f;

// The leading decimal integer of text (after blanks, with an optional sign), clamped to
// lo ... hi; fallback when the text has no digits there. Never undefined, whatever the size.
int readInt(const juce::String& text, int fallback, int lo, int hi) noexcept;
// As C atoi of text but clamped to the int range instead of undefined; 0 without digits.
int atoiClamped(const juce::String& text) noexcept;
// The leading decimal number of text, clamped to lo ... hi; fallback when the text does not
// start with a finite number.
float readFloat(const juce::String& text, float fallback, float lo, float hi) noexcept;
} // namespace CLayoutGuards
