#pragma once
#include <cstdint>
#include <vector>

// Standard MIDI Files written byte by byte, so a test says exactly what the file holds and in
// which order.
namespace smf
{
using Bytes = std::vector<std::uint8_t>;

struct TrackEvent
{
    std::uint32_t deltaTicks;
    Bytes message; // status byte first; meta events as FF type length data
};

// A file of the given type and raw time division (ticks per quarter note, or a negative SMPTE
// frame rate in the high byte and ticks per frame in the low byte). Each track gets its
// end-of-track event right after its last event.
Bytes midiFile(int type, std::uint16_t division,
               const std::vector<std::vector<TrackEvent>>& tracks);

TrackEvent noteOn(std::uint32_t delta, int key, int velocity = 100, int channel = 0);
TrackEvent noteOff(std::uint32_t delta, int key, int channel = 0);
TrackEvent tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter);
TrackEvent text(std::uint32_t delta); // a text meta event
} // namespace smf
