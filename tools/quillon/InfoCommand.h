#pragma once
#include <string>
#include <vector>

// quillon info INSTRUMENT.qse [--json]
int runInfo(const std::vector<std::string>& args);
extern const char* const infoUsage;
