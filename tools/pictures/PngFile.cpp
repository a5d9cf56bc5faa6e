/*
 * Writes the PNG into a temporary file beside target, then moves it over target; an open, encode
 * or flush failure returns its reason before target is replaced.
 */
#include "PngFile.h"

juce::Result writePngFile(const juce::Image& image, const juce::File& target)
{
    juce::TemporaryFile temporary(target);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return juce::Result::fail(out.getStatus().getErrorMessage());
        if (!juce::PNGImageFormat().writeImageToStream(image, out))
            return juce::Result::fail("cannot encode the picture");
        // Flushing and then checking the status catches write errors that buffering would
        // otherwise hide until the stream closes at the end of the block.
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot replace it");
    return juce::Result::ok();
}
