#pragma once
#include <string>
#include <vector>

// quillon render INSTRUMENT.qse SONG.mid -o OUT.wav [options]
int runRender(const std::vector<std::string>& args);
extern const char* const renderUsage;
