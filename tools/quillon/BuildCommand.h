#pragma once
#include <string>
#include <vector>

// quillon build MANIFEST.json -o OUT.qse [--embed] [--sixteen-bit|--float]
int runBuild(const std::vector<std::string>& args);
