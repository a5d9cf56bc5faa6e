// quillon-snapshot: opens an instrument in the plug-in's own processor, opens its editor and
// writes a picture of the editor. No display is needed: the editor is drawn into an image.
#include "CQSP.h"
#include "CUserFolders.h"
#include "PngFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// JUCE's own plug-in wrappers on Linux run the message loop with this; the public
// runDispatchLoopUntil is compiled out here (modal loops are switched off project-wide).
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
const char* const help = R"(Usage: quillon-snapshot INSTRUMENT.qse OUT.png
       quillon-snapshot --help

Loads the instrument as the plug-in does (in the background, through its
loading flow), opens the plug-in's editor on it and writes a picture of the
whole editor to OUT.png (8-bit RGBA), which appears only once complete.
scripts/snapshots.sh uses it to draw the pictures in docs/images.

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

int snapshot(const juce::File& instrument, const juce::File& picture)
{
    auto processor = std::make_unique<CQSP>();
    processor->setRateAndBufferSizeDetails(sampleRate, blockFrames);
    processor->prepareToPlay(sampleRate, blockFrames);
    if (const int loaded = load(*processor, instrument); loaded != done)
        return loaded;

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    if (editor == nullptr)
        return fail(outputNotWritten, "the processor made no editor");
    runMessagesFor(settleMs);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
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
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return fail(badUsage, "unknown option '" + juce::String(argv[i]) + "'");
    if (argc != 3)
        return fail(badUsage, "expected two arguments, the instrument and the picture");

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto instrument = here.getChildFile(juce::String::fromUTF8(argv[1]));
    const auto picture = here.getChildFile(juce::String::fromUTF8(argv[2]));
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
    const int result = snapshot(instrument, picture);
    settingsFolder.getFile().deleteRecursively();
    return result;
}
