#pragma once
#include <string>
#include <vector>

// quillon waveform SOUND.wav -o PICTURE.png [--width W] [--height H]
int runWaveform(const std::vector<std::string>& args);
