#include "MidiFileReader.h"

#include <algorithm>
#include <string_view>

namespace
{
constexpr int maxLengthBytes = 4;                // a variable-length quantity fits 28 bits
constexpr double defaultSecondsPerQuarter = 0.5; // 120 beats a minute until a tempo event
constexpr std::uint8_t metaEvent = 0xFF, sysExStart = 0xF0, sysExContinue = 0xF7;
constexpr std::uint8_t tempoMeta = 0x51, timeSignatureMeta = 0x58, endOfTrackMeta = 0x2F;

// A bounded cursor over bytes: every read checks what is left.
class Bytes
{
public:
    Bytes(const std::uint8_t* begin, std::size_t size) : at(begin), left(size) {}
    std::size_t remaining() const { return left; }
    const std::uint8_t* position() const { return at; }
    bool byte(std::uint8_t& value)
    {
        if (left < 1)
            return false;
        value = *at++;
        --left;
        return true;
    }
    bool peek(std::uint8_t& value) const
    {
        if (left < 1)
            return false;
        value = *at;
        return true;
    }
    bool bigEndian(int count, std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i)
        {
            std::uint8_t b;
            if (!byte(b))
                return false;
            value = (value << 8) | b;
        }
        return true;
    }
    bool skip(std::size_t count)
    {
        if (left < count)
            return false;
        at += count;
        left -= count;
        return true;
    }
    // False when the bytes end first or the value takes more than four bytes (malformed set).
    bool variableLength(std::uint32_t& value, bool& malformed)
    {
        value = 0;
        malformed = false;
        for (int i = 0; i < maxLengthBytes; ++i)
        {
            std::uint8_t b;
            if (!byte(b))
                return false;
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        malformed = true;
        return false;
    }

private:
    const std::uint8_t* at;
    std::size_t left;
};

bool chunkId(Bytes& in, std::string_view& id)
{
    if (in.remaining() < 4)
        return false;
    id = std::string_view(reinterpret_cast<const char*>(in.position()), 4);
    return in.skip(4);
}

// Data bytes of a channel message by its status.
int channelDataBytes(std::uint8_t status)
{
    const int type = status & 0xF0;
    return type == 0xC0 || type == 0xD0 ? 1 : 2;
}

// Data bytes of a system common or real-time status other than F0, F7 and FF.
int systemDataBytes(std::uint8_t status)
{
    return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
}

// A point of the tempo map: a tempo change, or a time signature, at which the running sum of
// seconds is taken as well (so the sums come out as a sequencer adds them up).
struct TempoPoint
{
    std::int64_t tick;
    double secondsPerQuarter; // negative: a time signature, no change of tempo
};

// The tempo map as stretches: from each tick at which something happens on, the seconds reached
// there and the length of a tick after it.
struct Stretch
{
    std::int64_t tick;
    double seconds;
    double secondsPerTick;
};

std::string trackText(int track)
{
    return "track " + std::to_string(track + 1);
}

std::string notMidi(const std::string& why)
{
    return "is not a Standard MIDI File (" + why + ")";
}

// Reads one MTrk chunk's events: channel messages into content, tempo changes into tempos.
bool readTrack(Bytes in, int track, MidiFileContent& content, std::vector<TempoPoint>& tempos,
               std::string& reason)
{
    std::int64_t tick = 0;
    std::uint8_t runningStatus = 0;
    const auto tooLong = [&](const char* what)
    {
        reason = notMidi(trackText(track) + " has a " + what + " length longer than four bytes");
        return false;
    };
    const auto cut = [&]
    {
        reason = notMidi(trackText(track) + " is cut short inside an event");
        return false;
    };
    while (in.remaining() > 0)
    {
        std::uint32_t delta = 0;
        bool malformed = false;
        if (!in.variableLength(delta, malformed))
        {
            if (!malformed)
                return cut();
            reason = notMidi(trackText(track) + " has a delta time longer than four bytes");
            return false;
        }
        tick += delta;
        std::uint8_t status;
        if (!in.peek(status))
            return cut();
        if (status < 0x80)
        {
            // Running status: the data bytes of another message like the last channel message.
            if (runningStatus == 0)
            {
                reason = notMidi(trackText(track) + " has a data byte where a status byte belongs");
                return false;
            }
            status = runningStatus;
        }
        else
        {
            in.skip(1);
        }

        if (status < 0xF0)
        {
            runningStatus = status;
            std::uint8_t data[2] = {0, 0};
            for (int i = 0; i < channelDataBytes(status); ++i)
                if (!in.byte(data[i]))
                    return cut();
            MidiFileEvent e;
            e.tick = tick;
            e.track = track;
            e.status = status;
            e.data1 = data[0];
            e.data2 = data[1];
            content.events.push_back(e);
            continue;
        }
        // Meta and system exclusive events keep the running status, as most readers do.
        if (status == metaEvent)
        {
            std::uint8_t type;
            std::uint32_t length = 0;
            if (!in.byte(type) || !in.variableLength(length, malformed))
                return malformed ? tooLong("meta event") : cut();
            if (in.remaining() < length)
                return cut();
            if (type == tempoMeta && length >= 3)
            {
                const std::uint8_t* d = in.position();
                const std::uint32_t microseconds =
                    (std::uint32_t{d[0]} << 16) | (std::uint32_t{d[1]} << 8) | d[2];
                tempos.push_back({tick, static_cast<double>(microseconds) / 1000000.0});
            }
            else if (type == timeSignatureMeta && length == 4)
            {
                tempos.push_back({tick, -1.0});
            }
            in.skip(length);
            if (type == endOfTrackMeta)
                return true;
            continue;
        }
        if (status == sysExStart || status == sysExContinue)
        {
            std::uint32_t length = 0;
            if (!in.variableLength(length, malformed))
                return malformed ? tooLong("system exclusive message") : cut();
            if (!in.skip(length))
                return cut();
            continue;
        }
        if (!in.skip(static_cast<std::size_t>(systemDataBytes(status))))
            return cut();
    }
    return true;
}

// The stretches of a tempo map sorted by tick: of several tempos on one tick the last counts.
std::vector<Stretch> stretchesOf(const std::vector<TempoPoint>& points, int division)
{
    const double tickLength = 1.0 / division;
    std::vector<Stretch> stretches;
    double secondsPerTick = defaultSecondsPerQuarter * tickLength;
    double seconds = 0.0;
    std::int64_t lastTick = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const std::int64_t tick = points[i].tick;
        seconds += static_cast<double>(tick - lastTick) * secondsPerTick;
        lastTick = tick;
        for (; i < points.size() && points[i].tick == tick; ++i)
            if (points[i].secondsPerQuarter >= 0.0)
                secondsPerTick = tickLength * points[i].secondsPerQuarter;
        --i;
        stretches.push_back({tick, seconds, secondsPerTick});
    }
    return stretches;
}

double secondsAt(std::int64_t tick, const std::vector<Stretch>& stretches, int division)
{
    if (division < 0)
    {
        const int framesPerSecond = -(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        return static_cast<double>(tick) / (framesPerSecond * ticksPerFrame);
    }
    // The last stretch that starts before the tick (one on the tick itself starts after it).
    const auto after =
        std::lower_bound(stretches.begin(), stretches.end(), tick,
                         [](const Stretch& s, std::int64_t t) { return s.tick < t; });
    if (after == stretches.begin())
        return static_cast<double>(tick) * (defaultSecondsPerQuarter * (1.0 / division));
    const Stretch& s = *(after - 1);
    return s.seconds + static_cast<double>(tick - s.tick) * s.secondsPerTick;
}
} // namespace

bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiFileContent& content,
                  std::string& reason)
{
    content = {};
    Bytes in(data, size);
    const std::string notMidiFile = notMidi("no MThd header");

    // A RIFF "RMID" file carries the Standard MIDI File in its "data" chunk.
    std::string_view id;
    if (!chunkId(in, id))
        return reason = notMidiFile, false;
    if (id == "RIFF")
    {
        std::uint32_t riffLength;
        std::string_view form;
        if (!in.bigEndian(4, riffLength) || !chunkId(in, form) || form != "RMID")
            return reason = notMidiFile, false;
        // Sub-chunk lengths are little-endian.
        for (;;)
        {
            std::uint8_t l[4];
            if (!chunkId(in, id) || !in.byte(l[0]) || !in.byte(l[1]) || !in.byte(l[2]) ||
                !in.byte(l[3]))
                return reason = notMidiFile, false;
            const std::uint32_t length = l[0] | (std::uint32_t{l[1]} << 8) |
                                         (std::uint32_t{l[2]} << 16) | (std::uint32_t{l[3]} << 24);
            if (id == "data")
            {
                in = Bytes(in.position(), std::min<std::size_t>(length, in.remaining()));
                break;
            }
            if (!in.skip(static_cast<std::size_t>(length) + (length & 1u)))
                return reason = notMidiFile, false;
        }
        if (!chunkId(in, id))
            return reason = notMidiFile, false;
    }
    std::uint32_t headerLength, type, tracks, division;
    if (id != "MThd" || !in.bigEndian(4, headerLength) || headerLength < 6 ||
        in.remaining() < headerLength || !in.bigEndian(2, type) || !in.bigEndian(2, tracks) ||
        !in.bigEndian(2, division) || !in.skip(headerLength - 6))
        return reason = notMidiFile, false;
    if (type > 2)
        return reason = notMidi("unknown type " + std::to_string(type)), false;
    if (type == 0 && tracks != 1)
        return reason = notMidi("type 0 with " + std::to_string(tracks) + " tracks"), false;
    content.fileType = static_cast<int>(type);
    content.division = static_cast<std::int16_t>(division);
    if ((division & 0x8000u) == 0 ? division == 0 : (division & 0xFFu) == 0)
        return reason = "has a time division of 0 ticks", false;

    std::vector<TempoPoint> tempos;
    while (content.trackCount < static_cast<int>(tracks))
    {
        std::uint32_t length;
        if (!chunkId(in, id) || !in.bigEndian(4, length) || in.remaining() < length)
            return reason = notMidi(trackText(content.trackCount) + " of " +
                                    std::to_string(tracks) + " is cut short"),
                   false;
        Bytes chunk(in.position(), length);
        in.skip(length);
        if (id != "MTrk")
            continue; // chunks of other kinds are for other programs
        if (!readTrack(chunk, content.trackCount, content, tempos, reason))
            return false;
        ++content.trackCount;
    }

    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
    const std::vector<Stretch> stretches = stretchesOf(tempos, content.division);
    for (MidiFileEvent& e : content.events)
        e.seconds = secondsAt(e.tick, stretches, content.division);
    return true;
}
