// quillon-snapshot: opens an instrument in the plug-in's own processor, opens its editor and
// writes a picture of the editor. No display is needed: the editor is drawn into an image.
#include "CQSP.h"
#include "CQSPGUI.h"
#include "CUserFolders.h"
#include "PngFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// JUCE's own plug-in wrappers on Linux run the message loop with this; the public
// runDispatchLoopUntil is compiled out here (modal loops are switched off project-wide).
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
const char* const help = R"(Usage: quillon-snapshot [--scale FACTOR] [--menu] INSTRUMENT.qse OUT.png
       quillon-snapshot --help

Loads the instrument as the plug-in does (in the background, through its
loading flow), opens the plug-in's editor on it and writes a picture of the
whole editor to OUT.png (8-bit RGBA), which appears only once complete.
scripts/snapshots.sh uses it to draw the pictures in docs/images.

Options:
  --scale FACTOR  draw the editor as a host that scales it by FACTOR shows it
                  (0.25 to 4; default 1): the picture is FACTOR times as large
  --menu          draw the instrument menu instead, as the instrument's name
                  opens it, with its Zoom sub-menu open; it lists the
                  instruments in the instrument's own folder

Exit codes:
  0  done
  1  bad usage
  2  instrument refused, unreadable, or not loaded within 60 seconds
  3  picture not written
)";

enum ExitCode
{
    done = 0,
    badUsage = 1,
    inputRefused = 2,
    outputNotWritten = 3,
};

constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 512;
constexpr int loadTimeoutMs = 60000;
// How long the editor runs before the picture: its first timer ticks and any rebuild it posts.
constexpr int settleMs = 500;
// A load may start on the message thread after selectInstrument returns; this long with no load
// in progress and the file not loaded means none is coming.
constexpr int loadStartGraceMs = 2000;
constexpr double minScale = 0.25, maxScale = 4.0;

int fail(ExitCode code, const juce::String& message)
{
    std::fprintf(stderr, "quillon-snapshot: %s\n", message.toRawUTF8());
    if (code == badUsage)
        std::fprintf(stderr, "Run 'quillon-snapshot --help' for usage.\n");
    return code;
}

// Delivers messages (timers, async updates, the loader's progress) until done() is true or
// timeoutMs has passed; returns done().
template <typename Done> bool runMessagesUntil(Done done, int timeoutMs)
{
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    }
    return true;
}

void runMessagesFor(int ms)
{
    runMessagesUntil([] { return false; }, ms);
}

// Loads through the processor's loading flow and waits for it on this, the message thread.
int load(CQSP& processor, const juce::File& instrument)
{
    const auto path = instrument.getFullPathName();
    processor.selectInstrument(-1, path, {}, false);
    const auto started = juce::Time::getMillisecondCounter();
    const bool finished = runMessagesUntil(
        [&]
        {
            if (processor.isLoadInProgress())
                return false;
            if (processor.getLoadedPath() == path || !processor.didLastLoadSucceed())
                return true;
            return juce::Time::getMillisecondCounter() - started > loadStartGraceMs;
        },
        loadTimeoutMs);
    if (!finished)
        return fail(inputRefused, "'" + path + "' did not load within 60 seconds");
    if (!processor.didLastLoadSucceed() || processor.getLoadedPath() != path)
        return fail(inputRefused, "cannot load '" + path + "'");
    return done;
}

// The editor as a window that holds it shows it: with the editor's transform (its scale).
juce::Image pictureInWindow(juce::Component& editor)
{
    juce::Component window;
    const auto shown = editor.getBoundsInParent();
    window.setSize(shown.getRight(), shown.getBottom());
    window.addAndMakeVisible(editor);
    const auto image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    window.removeChildComponent(&editor);
    return image;
}

// One pop-up menu's items one under the other, as JUCE's menu window lays them out and draws
// them with the look and feel; the item titled highlighted is drawn highlighted.
juce::Image drawMenuColumn(const juce::PopupMenu& menu, const juce::String& highlighted,
                           int& highlightedY)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const juce::PopupMenu::Options options;
    const int border = lf.getPopupMenuBorderSizeWithOptions(options);
    std::vector<std::pair<juce::PopupMenu::Item, juce::Rectangle<int>>> items;
    int width = 0, y = border;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSizeWithOptions(item.text, item.isSeparator,
                                                options.getStandardItemHeight(), w, h, options);
        items.emplace_back(item, juce::Rectangle<int>(border, y, 0, h));
        width = std::max(width, w);
        y += h;
    }
    juce::Image image(juce::Image::ARGB, width + 2 * border, y + border, true);
    juce::Graphics g(image);
    lf.drawPopupMenuBackgroundWithOptions(g, image.getWidth(), image.getHeight(), options);
    for (auto& [item, area] : items)
    {
        const bool lit = item.text == highlighted && item.subMenu != nullptr;
        if (lit)
            highlightedY = area.getY();
        lf.drawPopupMenuItemWithOptions(g, area.withWidth(width), lit, item, options);
    }
    return image;
}

// The menu the instrument's name opens, with its Zoom sub-menu open beside it. A real menu
// window needs a display; this draws the same items with the same look and feel.
juce::Image pictureOfMenu(CQSP& processor, int zoomPercent)
{
    const auto menu = CInstrumentBrowser::menuWithCommands(processor.getInstrumentFiles(),
                                                           processor.getInstrumentNames(),
                                                           processor.getLoadedPath(), zoomPercent);
    int zoomY = 0, unused = 0;
    const auto main = drawMenuColumn(menu, "Zoom", zoomY);
    juce::Image sub;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == "Zoom")
            sub = drawMenuColumn(*it.getItem().subMenu, {}, unused);
    juce::Image image(juce::Image::ARGB, main.getWidth() + sub.getWidth(),
                      std::max(main.getHeight(), zoomY + sub.getHeight()), true);
    juce::Graphics g(image);
    g.drawImageAt(main, 0, 0);
    g.drawImageAt(sub, main.getWidth(), zoomY);
    return image;
}

int snapshot(const juce::File& instrument, const juce::File& picture, float scale, bool menu)
{
    auto processor = std::make_unique<CQSP>();
    processor->setRateAndBufferSizeDetails(sampleRate, blockFrames);
    processor->prepareToPlay(sampleRate, blockFrames);
    if (menu)
        processor->scanInstrumentFolder(instrument.getParentDirectory().getFullPathName());
    if (const int loaded = load(*processor, instrument); loaded != done)
        return loaded;

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    if (editor == nullptr)
        return fail(outputNotWritten, "the processor made no editor");
    editor->setScaleFactor(scale);
    runMessagesFor(settleMs);
    const auto* gui = dynamic_cast<const CQSPGUI*>(editor.get());
    const auto image = menu ? pictureOfMenu(*processor, gui != nullptr ? gui->getZoom() : 100)
                            : pictureInWindow(*editor);
    // Closed as a host closes it: the processor hears of it before the editor goes.
    processor->editorBeingDeleted(editor.get());
    editor.reset();
    processor->releaseResources();

    if (!image.isValid())
        return fail(outputNotWritten, "the editor has no size to draw");
    if (const auto written = writePngFile(image, picture); written.failed())
        return fail(outputNotWritten, "cannot write '" + picture.getFullPathName() +
                                          "': " + written.getErrorMessage());
    return done;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
    {
        std::fputs(help, stdout);
        return done;
    }
    double scale = 1.0;
    bool menu = false;
    std::vector<juce::String> arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8(argv[i]);
        if (argument[0] != '-')
        {
            arguments.push_back(argument);
            continue;
        }
        if (argument == "--menu")
        {
            menu = true;
            continue;
        }
        const bool joined = argument.startsWith("--scale=");
        if (argument != "--scale" && !joined)
            return fail(badUsage, "unknown option '" + argument + "'");
        if (!joined && i + 1 == argc)
            return fail(badUsage, "--scale needs a value");
        const auto value = joined ? argument.fromFirstOccurrenceOf("=", false, false)
                                  : juce::String::fromUTF8(argv[++i]);
        // Only a plain decimal number: getDoubleValue reads "2x" as 2 and "x" as 0.
        const bool number = value.isNotEmpty() && value.containsOnly("0123456789.") &&
                            value.indexOfChar('.') == value.lastIndexOfChar('.');
        scale = value.getDoubleValue();
        if (!number || scale < minScale || scale > maxScale)
            return fail(badUsage, "--scale takes a number from 0.25 to 4, not '" + value + "'");
    }
    if (arguments.size() != 2)
        return fail(badUsage, "expected two arguments, the instrument and the picture");

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto instrument = here.getChildFile(arguments[0]);
    const auto picture = here.getChildFile(arguments[1]);
    if (!instrument.existsAsFile())
        return fail(inputRefused,
                    "cannot open '" + instrument.getFullPathName() + "': no such file");

    // The processor keeps its settings file, and finds its default instrument folder, in a folder
    // of this run: the user's own instruments are never scanned or loaded, and the user's
    // settings never change.
    const juce::TemporaryFile settingsFolder;
    if (!settingsFolder.getFile().createDirectory())
        return fail(outputNotWritten, "cannot make a temporary folder");
    CUserFolders::keepPlayerFilesIn(settingsFolder.getFile());

    // The editor needs JUCE's message manager and desktop; with no display JUCE says so on
    // stderr and carries on.
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const int result = snapshot(instrument, picture, static_cast<float>(scale), menu);
    settingsFolder.getFile().deleteRecursively();
    return result;
}
