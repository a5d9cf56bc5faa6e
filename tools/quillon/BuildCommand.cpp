/*
 * Runs `build`: checks the options, reads the JSON manifest whole, and lets readManifest turn it
 * into an instrument, given the manifest's folder and the output's absolute path. A sample-format
 * flag then overrides the manifest's setting, --embed reads the sample data into the instrument,
 * and writeInstrument writes the result. Bad arguments return a usage code; an unreadable
 * manifest, a manifest error or an unreadable sample returns inputRefused after printing why.
 */
#include "BuildCommand.h"

#include "Authoring.h"
#include "Cli.h"
#include "Manifest.h"
#include "Options.h"
#include "QFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

int runBuild(const std::vector<std::string>& args)
{
    static const cli::Option options[] = {{"--output", "-o", true},
                                          {"--embed", nullptr, false},
                                          {"--sixteen-bit", nullptr, false},
                                          {"--float", nullptr, false}};
    cli::Arguments parsed;
    // A returned code means parsing already ended the command, so it is passed on unchanged.
    if (const auto code = cli::parseArguments("build", args, options, parsed))
        return *code;
    if (parsed.has("--sixteen-bit") && parsed.has("--float"))
        return cli::usage("build: give only one of --sixteen-bit and --float");
    if (parsed.positional.size() > 1)
        return cli::usage("build: more than one manifest given");
    const std::string manifest = parsed.positional.empty() ? "" : parsed.positional[0];
    const std::string output = parsed.value("--output").value_or("");
    const bool embed = parsed.has("--embed");
    // -1 as the manifest says, 1 sixteen-bit, 0 float
    const int sampleFormat = parsed.has("--float") ? 0 : parsed.has("--sixteen-bit") ? 1 : -1;
    if (manifest.empty())
        return cli::usage("build: no manifest given (quillon build MANIFEST.json -o OUT.qse)");
    if (output.empty())
        return cli::usage("build: no output given (-o OUT.qse)");

    const std::string manifestAbsolute = cli::absolutePath(manifest);
    // Refuses folders and files that cannot be opened, with its own message, before the stream is
    // tried.
    if (const int refused = cli::checkReadable(manifest, manifestAbsolute); refused != cli::done)
        return refused;
    // Cleared so that strerror reports the ifstream's own failure and not an older error.
    errno = 0;
    std::ifstream in(pathFromUtf8(manifestAbsolute), std::ios::binary);
    if (!in)
        return cli::fail(cli::inputRefused,
                         "cannot open '" + manifest +
                             "': " + (errno != 0 ? std::strerror(errno) : "not a readable file"));
    std::ostringstream text;
    text << in.rdbuf();

    ManifestResult result =
        readManifest(text.str(), pathToUtf8(pathFromUtf8(manifestAbsolute).parent_path()),
                     cli::absolutePath(output));
    if (!result.error.empty())
        return cli::fail(cli::inputRefused, manifest + ": " + result.error);

    qse::Instrument& instrument = result.instrument;
    if (sampleFormat >= 0)
        instrument.settings.sixteenBit = sampleFormat;
    if (embed)
    {
        // Set before reading samples; when one cannot be read the command returns and nothing is
        // written.
        instrument.embedded = true;
        std::string error;
        if (!authoring::embedSamples(instrument, result.sampleFiles, cli::stderrIsTerminal(),
                                     error))
            return cli::fail(cli::inputRefused, error);
    }
    return authoring::writeInstrument(instrument, output);
}
