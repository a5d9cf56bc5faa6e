#pragma once
#include <string>
#include <vector>

// What a command-line program gets from the system: its arguments, as UTF-8 on every platform
// (on Windows the wide command line, since the narrow one arrives in the local code page and
// loses every character outside it), and whether its error stream is a terminal.
std::vector<std::string> commandLineArguments(int argc, char** argv);
bool standardErrorIsTerminal() noexcept;
