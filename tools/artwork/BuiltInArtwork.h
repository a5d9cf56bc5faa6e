#pragma once
#include <juce_graphics/juce_graphics.h>

// The editor's built-in images, drawn in code so that they can be made again from the repository.
// They are what a layout gets when it names no image of its own, so their sizes are fixed: the
// background fits the default layout's 593 x 242 panel and its captions sit beside and under
// that layout's labels and knobs.
namespace artwork
{
constexpr int backgroundWidth = 593, backgroundHeight = 242;
constexpr int buttonHalf = 17; // the button image is two such squares side by side
constexpr int meterWidth = 2, meterHeight = 14;

juce::Image drawBackground();
// Left half: the button at rest (the whole square at 30 % opacity); right half: held down.
juce::Image drawButton();
// Five segments of two rows, the rows between them nearly clear: the meter lights whole
// segments.
juce::Image drawMeter();
// The Standalone's application icon: the logo of the title bar, iconSize pixels square.
constexpr int iconSize = 256;
juce::Image drawIcon();
} // namespace artwork
