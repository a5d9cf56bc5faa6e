#pragma once
#include <string>

// Writes a small demo instrument into folder: "Demo Keys.qse" with synthesised 16-bit WAV
// samples in folder/Samples (three roots, two velocity layers, a looped pad group). Returns the
// instrument's path, or an empty string when a file could not be written (errno tells why).
std::string writeDemoInstrument(const std::string& folder);
