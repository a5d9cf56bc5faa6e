#include "BuildCommand.h"

#include "Authoring.h"
#include "Cli.h"
#include "Manifest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

int runBuild(const std::vector<std::string>& args)
{
    std::string manifest, output;
    bool embed = false;
    int sampleFormat = -1; // -1 as the manifest says, 1 sixteen-bit, 0 float
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "--output")
        {
            if (i + 1 >= args.size())
                return cli::usage("build: " + arg + " needs a file name");
            output = args[++i];
        }
        else if (arg == "--embed")
            embed = true;
        else if (arg == "--sixteen-bit" || arg == "--float")
        {
            const int format = arg == "--float" ? 0 : 1;
            if (sampleFormat >= 0 && sampleFormat != format)
                return cli::usage("build: give only one of --sixteen-bit and --float");
            sampleFormat = format;
        }
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            return cli::usage("build: unknown option '" + arg + "'");
        else if (manifest.empty())
            manifest = arg;
        else
            return cli::usage("build: more than one manifest given");
    }
    if (manifest.empty())
        return cli::usage("build: no manifest given (quillon build MANIFEST.json -o OUT.qse)");
    if (output.empty())
        return cli::usage("build: no output given (-o OUT.qse)");

    errno = 0;
    std::ifstream in(manifest, std::ios::binary);
    std::error_code ec;
    if (!in || std::filesystem::is_directory(manifest, ec))
        return cli::fail(cli::inputRefused,
                         "cannot open '" + manifest +
                             "': " + (errno != 0 ? std::strerror(errno) : "not a readable file"));
    std::ostringstream text;
    text << in.rdbuf();

    const std::string manifestAbsolute = cli::absolutePath(manifest);
    ManifestResult result =
        readManifest(text.str(), std::filesystem::path(manifestAbsolute).parent_path().string(),
                     cli::absolutePath(output));
    if (!result.error.empty())
        return cli::fail(cli::inputRefused, manifest + ": " + result.error);

    qse::Instrument& instrument = result.instrument;
    if (sampleFormat >= 0)
        instrument.settings.sixteenBit = sampleFormat;
    if (embed)
    {
        instrument.embedded = true;
        std::string error;
        if (!authoring::embedSamples(instrument, result.sampleFiles, cli::stderrIsTerminal(),
                                     error))
            return cli::fail(cli::inputRefused, error);
    }
    return authoring::writeInstrument(instrument, output);
}
