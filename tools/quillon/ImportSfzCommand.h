#pragma once
#include <string>
#include <vector>

// quillon import-sfz FILE.sfz -o OUT.qse [--embed]
int runImportSfz(const std::vector<std::string>& args);
