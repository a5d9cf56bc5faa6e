#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class QInstrument;

// What the engine harnesses share: a private scratch folder for the input file (the readers open
// paths), and the short performance every loaded instrument plays.
namespace fuzz
{
// A folder of this process's own under the temp folder, created on first use.
const std::string& scratchFolder();
// Writes bytes to name inside the scratch folder and returns the path.
std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size);
// Writes the samples inputs may name beside them: a.wav (16-bit mono, 2000 frames, looped from
// 500 to 1500) and b.wav (24-bit stereo, 1500 frames). Once per process.
void writeSamples();
// Notes across the keyboard and velocities, the sustain pedal, pitch bend at both ends, key
// pressure, the controllers the engine acts on, a program change, note-offs and all-notes-off,
// rendered in short blocks. Traps when any output sample is not finite: hosts treat that as a
// fault. Streaming voices are served on the rendering thread, so every run is the same.
void perform(QInstrument& instrument);
} // namespace fuzz
