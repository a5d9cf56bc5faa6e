// quillon-artwork: draws the editor's built-in images into a folder as PNG files.
#include "BuiltInArtwork.h"
#include "PngFile.h"

#include <cstdio>
#include <string>

namespace
{
// Printed for --help or -h; it lists the same exit codes that ExitCode below returns, so the two
// must change together.
const char* const help = R"(Usage: quillon-artwork OUTPUT_FOLDER
       quillon-artwork --help

Draws the player's built-in images and writes them into OUTPUT_FOLDER (made
when missing) as 8-bit RGBA PNG files, each only once complete:
  Background.png  593 x 242  the default panel
  Button.png       34 x 17   the all-notes-off button, at rest and held
  Meter.png         2 x 14   a level meter's five segments
  Icon.png        256 x 256  the Standalone's application icon (installed, not embedded)
`ninja artwork` runs it into resources/images, from where they are embedded.

Exit codes:
  0  done
  1  bad usage
  2  an image not written
)";

// 0 once every image is written, 1 for a wrong command line, 2 when the folder cannot be made or
// an image cannot be written.
enum ExitCode
{
    done = 0,
    badUsage = 1,
    notWritten = 2,
};

// Prints the message on stderr after the tool's name and returns code, so callers can write
// `return fail(...)`; only bad usage adds the hint about --help.
int fail(ExitCode code, const juce::String& message)
{
    std::fprintf(stderr, "quillon-artwork: %s\n", message.toRawUTF8());
    if (code == badUsage)
        std::fprintf(stderr, "Run 'quillon-artwork --help' for usage.\n");
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Help is recognised only as the single argument; "--help" with anything more falls through to
    // the count check and is bad usage.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
    {
        std::fputs(help, stdout);
        return done;
    }
    if (argc != 2)
        return fail(badUsage, "expected one argument, the output folder");
    // Any other argument starting with '-' is taken as an unknown option, so a folder with such a
    // name must be given as "./-name".
    if (argv[1][0] == '-')
        return fail(badUsage, "unknown option '" + juce::String(argv[1]) + "'");

    // A relative folder is resolved against the current working directory; the argument is read as
    // UTF-8.
    const auto folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (const auto made = folder.createDirectory(); made.failed())
        return fail(notWritten,
                    "cannot make '" + folder.getFullPathName() + "': " + made.getErrorMessage());

    // All four images are drawn before any is written; the loop returns at the first failed write,
    // so files before it stay written and later ones are not attempted.
    const std::pair<const char*, juce::Image> images[] = {
        {"Background.png", artwork::drawBackground()},
        {"Button.png", artwork::drawButton()},
        {"Meter.png", artwork::drawMeter()},
        {"Icon.png", artwork::drawIcon()},
    };
    for (const auto& [name, image] : images)
    {
        const auto target = folder.getChildFile(name);
        if (const auto written = writePngFile(image, target); written.failed())
            return fail(notWritten, "cannot write '" + target.getFullPathName() +
                                        "': " + written.getErrorMessage());
    }
    return done;
}
