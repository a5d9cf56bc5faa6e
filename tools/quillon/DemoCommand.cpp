#include "DemoCommand.h"

#include "Cli.h"
#include "DemoInstrument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int runDemo(const std::vector<std::string>& args)
{
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-'))
        return cli::usage("demo: give one output folder (quillon demo FOLDER)");
    errno = 0;
    const std::string path = writeDemoInstrument(args[0]);
    if (path.empty())
        return cli::fail(cli::outputNotWritten,
                         "cannot write the demo into '" + args[0] +
                             "': " + (errno != 0 ? std::strerror(errno) : "write failed"));
    std::printf("%s\n", path.c_str());
    return cli::done;
}
