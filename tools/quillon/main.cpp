// quillon: the command-line tool of the Quillon Sampler Player.
#include "BuildCommand.h"
#include "Cli.h"
#include "DemoCommand.h"
#include "ImportSfzCommand.h"
#include "InfoCommand.h"
#include "RenderCommand.h"
#include "WaveformCommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char* const help = R"(Usage: quillon COMMAND [ARGS]
       quillon --help | --version

Commands:
  info INSTRUMENT.qse [--json]
      Load an instrument as the player does and show its texts, settings, groups
      and zones (with the sample paths as stored and as resolved), and a key map
      per group: keys across, velocity layers down, a mark for the zone that
      answers. Missing samples are listed on stderr and given up. --json prints
      one JSON object for machines; keys are stable.

  demo FOLDER
      Write the demo instrument into FOLDER: synthesised samples (two velocity
      layers, round-robin bells, a release-trigger group, a pad), its own panel
      (filmstrip knobs, a fader, meters, note buttons) and demo.mid, a short
      phrase to render through it. Prints the path of the instrument's .qse file.

  build MANIFEST.json -o OUT.qse [--embed] [--sixteen-bit|--float]
      Make an instrument from a JSON manifest (see docs/manifest.md): texts,
      settings, layout and background files, strings, groups and zones, with
      fields named as `info --json` names them. Zones may leave out end, loop
      points and rootKey to take them from the sample. Sample paths are stored
      relative to OUT.qse. Any fault (unknown field, wrong type, value out of
      range, unreadable sample) is reported with its place in the manifest and
      nothing is written.
        --embed         carry the samples inside OUT.qse, once per file
        --sixteen-bit   store embedded samples as 16-bit (sets sixteenBit)
        --float         store them as 32-bit floats (clears sixteenBit)

  import-sfz FILE.sfz -o OUT.qse [--embed]
      Make an instrument from an SFZ file (see docs/sfz-import.md for what is
      mapped and how). Opcodes the player has no place for are listed once on
      stderr, with how often they occur; unreadable samples are errors.

  render INSTRUMENT.qse SONG.mid -o OUT.wav [OPTIONS]
      Play a Standard MIDI File (type 0 or 1, timed by its tempo map) through
      the instrument offline and write a WAV file. Only channel messages are
      played (notes, pressure, controllers, program changes, pitch bend); the
      render lasts until the last of them plus the tail, rounded to whole
      samples. The same inputs and options give the same file, bit for bit.
      Missing samples are listed on stderr and given up.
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
      A progress bar is drawn on stderr when it is a terminal.

  waveform SOUND.wav -o PICTURE.png [--width 1200] [--height 300]
      Draw a WAV file (integer or float) as a PNG picture: one lane per channel,
      each pixel column showing the span of its samples and, lighter, their RMS.

Exit codes:
  0  done
  1  bad usage
  2  input refused or unreadable
  3  output not written
)";
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return cli::usage("no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(help, stdout);
        return cli::done;
    }
    if (command == "--version")
    {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return cli::done;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& arg : rest)
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(help, stdout);
            return cli::done;
        }
    if (command == "info")
        return runInfo(rest);
    if (command == "demo")
        return runDemo(rest);
    if (command == "render")
        return runRender(rest);
    if (command == "build")
        return runBuild(rest);
    if (command == "import-sfz")
        return runImportSfz(rest);
    if (command == "waveform")
        return runWaveform(rest);
    return cli::usage("unknown command '" + command + "'");
}
