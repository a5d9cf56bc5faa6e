/*
 * Builds a shell command for the quillon binary, with each argument single-quoted and stdout and
 * stderr redirected into files in dir. It reads stdin from /dev/null, runs the command through
 * std::system, then reads both files back.
 */
#include "CliRun.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{
std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CliRun runQuillon(const TempDir& dir, const std::vector<std::string>& args)
{
    std::string command = shellQuoted(QUILLON_CLI);
    for (const auto& a : args)
        command += " " + shellQuoted(a);
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    command += " >" + shellQuoted(out) + " 2>" + shellQuoted(err) + " </dev/null";
    const int status = std::system(command.c_str());
    // Gives -1 when the process did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}
