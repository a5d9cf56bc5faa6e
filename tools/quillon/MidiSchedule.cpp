#include "MidiSchedule.h"

#include "MidiFileReader.h"
#include "QFile.h"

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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(pathFromUtf8(path), "rb"),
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

// Far past the render limit, and still an exact 64-bit sample index at any rate.
constexpr double maxSampleIndex = 1.0e15;
} // namespace

bool scheduleMidiFile(const std::uint8_t* data, std::size_t size, double sampleRate,
                      MidiSchedule& schedule, std::string& reason)
{
    MidiFileContent file;
    if (!readMidiFile(data, size, file, reason))
        return false;
    if (file.fileType != 0 && file.fileType != 1)
    {
        reason = "is a type " + std::to_string(file.fileType) +
                 " MIDI file (independent sequences); only types 0 and 1 can be rendered";
        return false;
    }

    schedule = {};
    schedule.fileType = file.fileType;
    schedule.trackCount = file.trackCount;
    // The reader gives the events in file order, track by track; the stable sort keeps that
    // order among events that fall on the same sample, so a note-on and its own note-off on
    // one tick start and release the note, and track 0's events come before track 1's.
    schedule.events.reserve(file.events.size());
    for (const MidiFileEvent& e : file.events)
    {
        const double seconds = std::max(0.0, e.seconds);
        schedule.events.push_back({std::llround(std::min(seconds * sampleRate, maxSampleIndex)),
                                   e.status, e.data1, e.data2});
        schedule.lastEventSeconds = std::max(schedule.lastEventSeconds, seconds);
    }
    std::stable_sort(schedule.events.begin(), schedule.events.end(),
                     [](const ScheduledEvent& a, const ScheduledEvent& b)
                     { return a.sample < b.sample; });
    return true;
}

bool readMidiSchedule(const std::string& path, double sampleRate, MidiSchedule& schedule,
                      std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, error))
        return false;
    std::string reason;
    if (scheduleMidiFile(bytes.data(), bytes.size(), sampleRate, schedule, reason))
        return true;
    error = "'" + path + "' " + reason;
    return false;
}
