// quillon: the command-line tool of the Quillon Sampler Player.
#include "BuildCommand.h"
#include "Cli.h"
#include "DemoCommand.h"
#include "ImportSfzCommand.h"
#include "InfoCommand.h"
#include "JuceSampleDecoder.h"
#include "QConsole.h"
#include "RenderCommand.h"
#include "WaveformCommand.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Printed first by printHelp, above every command's help text.
const char* const header = R"(Usage: quillon COMMAND [ARGS]
       quillon COMMAND --help
       quillon --help | --version

Options take their value as --name VALUE or --name=VALUE.

Commands:
)";

// Each command's text serves both the full help and that command's own --help, so it starts with
// its two-space indent.
const char* const infoHelp = R"(  info INSTRUMENT.qse [--json] [--strict]
      Load an instrument as the player does and show its texts, settings, groups
      and zones (with the sample paths as stored and as resolved), and a key map
      per group: keys across, velocity layers down, a mark for the zone that
      answers. Missing samples are listed on stderr and given up; a file that
      ends before everything it announces is read as far as it goes and said so.
        --json          print one JSON object for machines; keys are stable
        --strict        exit 2 when samples are missing or the file ends early
)";

const char* const demoHelp = R"(  demo FOLDER
      Write the demo instrument into FOLDER: synthesised samples (two velocity
      layers, round-robin bells, a release-trigger group, a pad), its own panel
      (filmstrip knobs, a fader, meters, note buttons) and demo.mid, a short
      phrase to render through it. Prints the path of the instrument's .qse file.
)";

const char* const buildHelp = R"(  build MANIFEST.json -o OUT.qse [--embed] [--sixteen-bit|--float]
      Make an instrument from a JSON manifest (see docs/manifest.md): texts,
      settings, layout and background files, strings, groups and zones, with
      fields named as `info --json` names them. Zones may leave out end, loop
      points and rootKey to take them from the sample. Sample paths are stored
      relative to OUT.qse. Any fault (unknown field, wrong type, value out of
      range, unreadable sample) is reported with its place in the manifest and
      nothing is written.
        -o, --output OUT.qse   file to write; it appears only once complete
        --embed         carry the samples inside OUT.qse, once per file
        --sixteen-bit   store embedded samples as 16-bit (sets sixteenBit)
        --float         store them as 32-bit floats (clears sixteenBit)
)";

const char* const importSfzHelp = R"(  import-sfz FILE.sfz -o OUT.qse [--embed]
      Make an instrument from an SFZ file (see docs/sfz-import.md for what is
      mapped and how). What is approximated and what the player has no place
      for are listed once on stderr, with how often they occur. Samples the
      player cannot read (FLAC, extensible or float WAV) are converted into WAV
      files in "OUT samples" beside OUT.qse; unreadable samples are errors.
        -o, --output OUT.qse   file to write; it appears only once complete
        --embed         carry the samples inside OUT.qse, once per file
)";

const char* const renderHelp = R"(  render INSTRUMENT.qse SONG.mid -o OUT.wav [OPTIONS]
      Play a Standard MIDI File (type 0 or 1, timed by its tempo map) through
      the instrument offline and write a WAV file. Only channel messages are
      played (notes, pressure, controllers, program changes, pitch bend), in
      the order the file gives them (track by track where they fall on one
      sample); the render lasts until the last of them plus the tail, rounded
      to whole samples. The same inputs and options give the same file, bit
      for bit, whatever the block size. Missing samples, a file that ends early
      and an instrument with nothing to play are reported on stderr.
        -o, --output OUT.wav   file to write; it appears only once complete
        --sample-rate HZ       8000 to 384000 (default 44100)
        --block-size FRAMES    frames per render call, 1 to 8192 (default 512)
        --channels N           even, 2 to 32 (default 2); channels 2k and 2k+1
                               hold the instrument's output pair k
        --tail SECONDS         rendered after the last event, 0 to 3600
                               (default 2)
        --seed N               seed of the engine's random generator, 0 to
                               4294967295 (default 1)
        --format f32|s16|s24   32-bit float (default), or 16- or 24-bit
                               integer (rounded to nearest, clipped)
        --stats                print stream underruns and the peak voice count
                               on stderr afterwards
        --strict               exit 2 and write nothing when samples are
                               missing or the instrument file ends early
      A progress bar is drawn on stderr when it is a terminal.
)";

const char* const waveformHelp =
    R"(  waveform SOUND.wav -o PICTURE.png [--width 1200] [--height 300]
      Draw a WAV file (integer or float) as a PNG picture: one lane per channel,
      each pixel column showing the span of its samples and, lighter, their RMS.
        -o, --output PICTURE.png   file to write; it appears only once complete
        --width PIXELS         16 to 8192 (default 1200)
        --height PIXELS        16 to 4096 (default 300)
)";

// Printed after the full help and after each command's help; starts with its own blank line.
const char* const exitCodes = R"(
Exit codes:
  0  done
  1  bad usage
  2  input refused or unreadable
  3  output not written
)";

// One command: its exact, case-sensitive name, the function given the arguments after it, and its
// help text.
struct Verb
{
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* help;
};

// Order here is the order of the full help, and main scans it in turn for the command.
const Verb verbs[] = {
    {"info", runInfo, infoHelp},       {"demo", runDemo, demoHelp},
    {"build", runBuild, buildHelp},    {"import-sfz", runImportSfzConverting, importSfzHelp},
    {"render", runRender, renderHelp}, {"waveform", runWaveform, waveformHelp},
};

// A blank line separates commands' texts, with none before the first.
void printHelp()
{
    std::fputs(header, stdout);
    for (std::size_t i = 0; i < std::size(verbs); ++i)
        std::printf("%s%s", i == 0 ? "" : "\n", verbs[i].help);
    std::fputs(exitCodes, stdout);
}
} // namespace

// The program name is dropped, then --help, -h, help and --version are recognised only as the
// first argument, before any command lookup. A command gets every argument after its name.
int main(int argc, char** argv)
{
    std::vector<std::string> args = commandLineArguments(argc, argv);
    // Guarded because argc may be 0, leaving no program name to drop.
    if (!args.empty())
        args.erase(args.begin()); // the program's own name
    if (args.empty())
        return cli::usage("no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        printHelp();
        return cli::done;
    }
    if (command == "--version")
    {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return cli::done;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Verb& verb : verbs)
    {
        if (command != verb.name)
            continue;
        // --help or -h anywhere among the command's arguments prints its help and runs nothing,
        // even when other arguments are wrong.
        for (const auto& arg : rest)
        {
            // Arguments after "--" are not scanned, so a literal "--help" there reaches the
            // command untouched.
            if (arg == "--")
                break;
            if (arg == "--help" || arg == "-h")
            {
                std::printf("Usage:\n%s%s", verb.help, exitCodes);
                return cli::done;
            }
        }
        return verb.run(rest);
    }
    // Reached only when no command in verbs has this name.
    return cli::usage("unknown command '" + command + "'");
}
