#pragma once
#include "TempDir.h"

#include <string>
#include <vector>

// The quillon binary run as a user would, with stdout and stderr captured.
struct CliRun
{
    int exitCode;
    std::string out, err;
};

// Runs quillon with args; its output goes to files in dir (never a folder a test inspects).
CliRun runQuillon(const TempDir& dir, const std::vector<std::string>& args);
std::string slurp(const std::string& path);
