#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A channel message of a Standard MIDI File, where the file puts it.
struct MidiFileEvent
{
    std::int64_t tick = 0;   // from the start of its track
    double seconds = 0.0;    // through the file's tempo map
    int track = 0;           // index among the file's MTrk chunks
    std::uint8_t status = 0; // 0x80 … 0xEF
    std::uint8_t data1 = 0;  // 0 where the message has no such byte
    std::uint8_t data2 = 0;
};

struct MidiFileContent
{
    int fileType = 0;   // 0, 1 or 2
    int trackCount = 0; // MTrk chunks read
    int division = 0;   // the header's time division, as stored (negative: SMPTE)
    // Channel messages in file order: track by track, each track in its own order (never sorted,
    // so a note-on and its note-off on one tick stay in the order the file gives them).
    std::vector<MidiFileEvent> events;
};

// Reads a Standard MIDI File (also inside a RIFF "RMID" wrapper) from memory: delta times,
// running status, meta events (the tempo map is read from every track, as sequencers write it
// into any), system exclusive messages, and both kinds of time division. No JUCE, no allocation
// beyond the result. Returns false with a reason that completes "'file.mid' ...", for example
// "is cut short (track 2 ends inside an event)".
bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiFileContent& content,
                  std::string& reason);
