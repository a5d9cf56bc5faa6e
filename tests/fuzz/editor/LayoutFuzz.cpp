// The layout guard and the panel build on a layout text from an instrument file: the input is the
// layout text. The panel is built headless, once per input; its images go through the same
// decoders as in the plug-in. The readers of layout text also read the input as it stands, whatever
// its bytes: inside a panel build they only see text that was made strict UTF-8 first, but they
// must not depend on that.
#include "CLayoutGuards.h"
#include "CPlayerGUI.h"
#include "PngWriter.h"
#include "QInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// JUCE's message manager and desktop, without a display: this thread is the message thread.
// They live to the end of the process: shutting JUCE down from a static destructor would meet
// JUCE's own statics already gone.
juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
// One instrument for every input, whose background is a one-pixel picture (the built-in one
// would take most of the time). It goes before static destruction, as a host deletes its
// plug-ins, so the engine's worker stops with it.
QInstrument* instrument = nullptr;

void deleteInstrument()
{
    delete instrument;
    instrument = nullptr;
}

constexpr std::size_t maxRawBytes = std::size_t{1} << 24;
constexpr std::size_t textPastTheEnd = 16;

// A string holding the bytes as they are (up to the first zero, as for every reader), followed
// in its buffer by a zero and then by filler characters.
juce::String withTextPastTheEnd(const std::uint8_t* data, std::size_t size, char filler)
{
    juce::String s;
    s.preallocateBytes(size + 1 + textPastTheEnd);
    auto* buffer = const_cast<char*>(s.toRawUTF8());
    if (size > 0)
        std::memcpy(buffer, data, size);
    buffer[size] = 0;
    std::memset(buffer + size + 1, filler, textPastTheEnd - 1);
    buffer[size + textPastTheEnd] = 0;
    return s;
}

// MemoryBlock's own comparison hands memcmp the null data of an empty block.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As in a host running in a UTF-8 locale, where JUCE's parser takes every Unicode blank for
    // a blank and every Unicode letter for a name character.
    std::setlocale(LC_ALL, "C.UTF-8");
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    instrument = new QInstrument();
    instrument->backgroundImage = png::make(png::Image(1, 1, 0xff000000));
    std::atexit(deleteInstrument);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    instrument->layout.assign(reinterpret_cast<const char*>(data), size);
    // A new panel for every input, as every editor builds its own.
    CPlayerGUI panel(instrument, nullptr);
    panel.onLayoutError = [](const juce::String&, const juce::String&) {};
    panel.rebuildLayout();

    // What the build made keeps to the panel's limits.
    if (panel.getWidth() > CLayoutGuards::maxPanelSidePx ||
        panel.getHeight() > CLayoutGuards::maxPanelSidePx)
        __builtin_trap();
    for (const auto& image : panel.getImages())
        if (!CLayoutGuards::isAcceptableImageSize({image.getWidth(), image.getHeight()}))
            __builtin_trap();

    // The input's bytes twice, each string followed in its buffer by other text past its
    // terminating zero: what a reader makes of them must not depend on what lies there.
    if (size < maxRawBytes)
    {
        const auto first = withTextPastTheEnd(data, size, 'A');
        const auto second = withTextPastTheEnd(data, size, 'z');
        juce::MemoryBlock firstBlock, secondBlock;
        const bool decoded = CLayoutGuards::decodeBlockText(first, firstBlock);
        if (decoded != CLayoutGuards::checkedBlockTextSize(first).has_value() ||
            decoded != CLayoutGuards::decodeBlockText(second, secondBlock) ||
            !sameBytes(firstBlock, secondBlock))
            __builtin_trap();
        if (CLayoutGuards::checkLayoutText(first) != CLayoutGuards::checkLayoutText(second))
            __builtin_trap();
    }
    return 0;
}
