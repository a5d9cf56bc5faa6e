#pragma once
#include <juce_graphics/juce_graphics.h>

// Writes image as a PNG file beside target first and then renames it over target, so a failed
// run never leaves a half-written picture behind.
juce::Result writePngFile(const juce::Image& image, const juce::File& target);
