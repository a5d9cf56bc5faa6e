/*
 * Assembles a Standard MIDI File as raw bytes: a six-byte MThd header, then one MTrk chunk per
 * track. Each track's events are written as a variable-length delta followed by the message bytes
 * as given. The small event makers build those messages.
 */
#include "MidiBytes.h"

namespace smf
{
namespace
{
void appendBigEndian(Bytes& out, std::uint32_t value, int bytes)
{
    // Most significant byte first: 6 in 4 bytes gives 00 00 00 06.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendVariableLength(Bytes& out, std::uint32_t value)
{
    // Groups of 7 bits, most significant first, with 0x80 on every group except the last: 200
    // gives 0x48, then 1 becomes 0x81 in front, so 81 48.
    Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    out.insert(out.end(), groups.begin(), groups.end());
}
} // namespace

Bytes midiFile(int type, std::uint16_t division, const std::vector<std::vector<TrackEvent>>& tracks)
{
    Bytes out{'M', 'T', 'h', 'd'};
    // The header chunk's length is always 6.
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, static_cast<std::uint32_t>(type), 2);
    appendBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
    appendBigEndian(out, division, 2);
    for (const auto& track : tracks)
    {
        Bytes body;
        for (const auto& e : track)
        {
            appendVariableLength(body, e.deltaTicks);
            body.insert(body.end(), e.message.begin(), e.message.end());
        }
        // End of track: delta 0, then FF 2F 00.
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The chunk length is written only after the body is built, when its size is known.
        appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

TrackEvent noteOn(std::uint32_t delta, int key, int velocity, int channel)
{
    return {delta,
            {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
             static_cast<std::uint8_t>(velocity)}};
}

TrackEvent noteOff(std::uint32_t delta, int key, int channel)
{
    // A note-off with velocity 0.
    return {delta, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0}};
}

TrackEvent tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
{
    // Three bytes, high first: 500000 is 0x07A120, giving 07 A1 20.
    return {delta,
            {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
             static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
             static_cast<std::uint8_t>(microsecondsPerQuarter)}};
}

TrackEvent text(std::uint32_t delta)
{
    return {delta, {0xFF, 0x01, 0x03, 'e', 'n', 'd'}};
}
} // namespace smf
