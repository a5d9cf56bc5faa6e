#include "MidiSchedule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// MIDI files are small; anything bigger than this is not one worth reading whole.
constexpr long maxMidiFileBytes = 200L * 1024 * 1024;

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    const auto reason = []
    { return std::string(errno != 0 ? std::strerror(errno) : "read failed"); };
    if (!file)
    {
        error = "cannot open '" + path + "': " + reason();
        return false;
    }
    std::uint8_t chunk[65536];
    for (;;)
    {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > static_cast<std::size_t>(maxMidiFileBytes))
        {
            error = "'" + path + "' is too large for a MIDI file";
            return false;
        }
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()) != 0)
    {
        error = "cannot read '" + path + "': " + reason();
        return false;
    }
    return true;
}

bool isChannelMessage(const juce::MidiMessage& m)
{
    const int size = m.getRawDataSize();
    if (size < 1 || size > 3)
        return false;
    const int status = m.getRawData()[0];
    return status >= 0x80 && status < 0xF0;
}
} // namespace

bool readMidiSchedule(const std::string& path, double sampleRate, MidiSchedule& schedule,
                      std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;

    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    int fileType = -1;
    // No invented note-offs: the instrument gets what the file holds.
    if (!file.readFrom(stream, false, &fileType))
    {
        error = "'" + path + "' is not a Standard MIDI File (or is cut short)";
        return false;
    }
    if (fileType != 0 && fileType != 1)
    {
        error = "'" + path + "' is a type " + std::to_string(fileType) +
                " MIDI file (independent sequences); only types 0 and 1 can be rendered";
        return false;
    }
    if (file.getTimeFormat() == 0)
    {
        error = "'" + path + "' has a time division of 0 ticks";
        return false;
    }
    file.convertTimestampTicksToSeconds();

    schedule = {};
    schedule.fileType = fileType;
    schedule.trackCount = file.getNumTracks();
    // Track by track, each in its own order; the stable sort below then keeps that order among
    // events that fall on the same sample.
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence& track = *file.getTrack(t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const juce::MidiMessage& m = track.getEventPointer(i)->message;
            if (!isChannelMessage(m))
                continue;
            const double seconds = std::max(0.0, m.getTimeStamp());
            const juce::uint8* raw = m.getRawData();
            const int size = m.getRawDataSize();
            schedule.events.push_back({std::llround(seconds * sampleRate), raw[0],
                                       static_cast<std::uint8_t>(size > 1 ? raw[1] : 0),
                                       static_cast<std::uint8_t>(size > 2 ? raw[2] : 0)});
            schedule.lastEventSeconds = std::max(schedule.lastEventSeconds, seconds);
        }
    }
    std::stable_sort(schedule.events.begin(), schedule.events.end(),
                     [](const ScheduledEvent& a, const ScheduledEvent& b)
                     { return a.sample < b.sample; });
    return true;
}
