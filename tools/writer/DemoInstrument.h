#pragma once
#include <string>

// Writes the demo instrument into folder: "Demo Keys.qse" with synthesised 16-bit WAV samples in
// folder/Samples and a panel of its own (filmstrip knobs, a fader, meters, note buttons). Groups:
// "Keys" (three roots, two velocity layers, keys 0-83), "Bells" (three round-robin strikes, keys
// 84-127), "Key release" (a release-trigger thump under the keys) and "Pad" (a looped pad that
// the panel's Pad button switches on). Returns the instrument's path, or an empty string when a
// file could not be written (errno tells why).
std::string writeDemoInstrument(const std::string& folder);
