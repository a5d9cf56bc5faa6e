// Any bytes as a MIDI file to render: the reader returns a schedule or a reason, never crashes,
// and what it returns is a schedule the renderer can use.
#include "MidiSchedule.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MidiSchedule schedule;
    std::string reason;
    if (!scheduleMidiFile(data, size, 44100.0, schedule, reason))
    {
        if (reason.empty())
            std::abort(); // every refusal says why
        return 0;
    }
    if (!std::isfinite(schedule.lastEventSeconds) || schedule.lastEventSeconds < 0.0)
        std::abort();
    std::int64_t last = 0;
    for (const ScheduledEvent& e : schedule.events)
    {
        if (e.sample < last || e.status < 0x80 || e.status >= 0xF0)
            std::abort(); // in time order, channel messages only
        last = e.sample;
    }
    return 0;
}
