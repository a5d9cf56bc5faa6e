#pragma once
#include <string>
#include <vector>

// quillon demo FOLDER
int runDemo(const std::vector<std::string>& args);
