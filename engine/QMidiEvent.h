#pragma once
#include <cstdint>

// One MIDI message as posted to an instrument: status (type in the high nibble, channel in the
// low), two data bytes and the sample offset inside the render call at which it takes effect.
struct MidiEvent
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t unused = 0;
    std::int32_t sampleOffset = 0; // -1: at the start of the next render call
};
static_assert(sizeof(MidiEvent) == 8);
