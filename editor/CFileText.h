#pragma once
#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

// Texts an instrument file carries (its layout, names, vendor) as the editor reads them. Files
// written by our tools and by most editors hold UTF-8; files written on Windows often hold
// Windows-1252 ("é" as the one byte 0xE9). Text that is strict UTF-8 is read as it is; any other
// text is read, as a whole, as Windows-1252, with the five bytes that code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) standing for the code points of the same value, as Windows reads
// them. Either way the result is strict UTF-8, which JUCE's UTF-8 code needs: it steps over the
// bytes a lead byte announces without looking, past the end of the text. The text ends at its
// first zero byte.
//
// Pure functions, any thread.
namespace CFileText
{
std::string toUtf8(std::string_view bytes);
juce::String toString(std::string_view bytes);
} // namespace CFileText
