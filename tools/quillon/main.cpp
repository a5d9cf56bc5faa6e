// quillon: the command-line tool of the Quillon Sampler Player.
#include "Cli.h"
#include "DemoCommand.h"
#include "InfoCommand.h"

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
      and zones (with the sample paths as stored and as resolved). Missing samples
      are listed on stderr and given up. --json prints one JSON object for
      machines; keys are stable.

  demo FOLDER
      Write a small demo instrument (synthesised samples) into FOLDER and print
      the path of its .qse file.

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
    return cli::usage("unknown command '" + command + "'");
}
