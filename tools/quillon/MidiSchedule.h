#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A channel message of a MIDI file, at the output sample where it takes effect.
struct ScheduledEvent
{
    std::int64_t sample;       // round(seconds × sample rate)
    std::uint8_t status;       // 0x80 … 0xEF: message type in the high nibble, channel in the low
    std::uint8_t data1, data2; // 0 where the message has no such byte
};

struct MidiSchedule
{
    // By sample; events at the same sample stay in file order, track 0's before track 1's.
    std::vector<ScheduledEvent> events;
    double lastEventSeconds = 0.0; // of the last channel message; 0 when there is none
    int fileType = 0;
    int trackCount = 0;
};

// Reads a Standard MIDI File of type 0 or 1 (UTF-8 path) and times its events through the
// file's tempo map. Keeps the channel messages (note on and off, poly and channel pressure,
// controllers, program changes, pitch bend); meta events and system exclusive messages play no
// part, not even in the length. Returns false with a one-line reason.
bool readMidiSchedule(const std::string& path, double sampleRate, MidiSchedule& schedule,
                      std::string& error);
// The same from the file's bytes; the reason completes "'song.mid' ...".
bool scheduleMidiFile(const std::uint8_t* data, std::size_t size, double sampleRate,
                      MidiSchedule& schedule, std::string& reason);
