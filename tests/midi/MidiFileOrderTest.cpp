// Standard MIDI Files as the renderer schedules them: events on one tick keep the order the
// file gives them, tracks keep theirs, and the tempo map times every tick.
#include "MidiBytes.h"
#include "MidiFileReader.h"
#include "MidiSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace smf;

namespace
{
// The sample rate for every schedule in these tests: one second is 44100 samples.
constexpr double rate = 44100.0;
// Note-on and note-off status bytes on the first channel. listed prints any other status as off.
constexpr std::uint8_t on = 0x90, off = 0x80;

// One event a case expects in the schedule: its sample, its status and its key.
struct Expected
{
    std::int64_t sample;
    std::uint8_t status, key;
};

// Renders a schedule as text for failure messages, such as "on 60 @0; off 60 @22050; ".
std::string listed(const std::vector<ScheduledEvent>& events)
{
    std::string text;
    for (const auto& e : events)
        text += std::string(e.status == on ? "on" : "off") + " " + std::to_string(e.data1) + " @" +
                std::to_string(e.sample) + "; ";
    return text;
}

// A named case: a file built with midiFile, and the channel events its schedule must hold, in
// order.
struct OrderCase
{
    const char* what;
    Bytes file;
    std::vector<Expected> expected; // every channel message, in the order it is played
};
} // namespace

TEST(MidiFileOrder, EventsOnOneTickKeepTheFilesOrder)
{
    // 480 ticks a quarter at 120 bpm: tick 480 is 0.5 s, sample 22050.
    const OrderCase cases[] = {
        {"on and off of one key on one tick: it starts and releases at once",
         midiFile(0, 480, {{noteOn(0, 60), noteOff(0, 60)}}),
         {{0, on, 60}, {0, off, 60}}},
        {"off then on of a repeated key on one tick",
         midiFile(0, 480, {{noteOn(0, 60), noteOff(480, 60), noteOn(0, 60), noteOff(480, 60)}}),
         {{0, on, 60}, {22050, off, 60}, {22050, on, 60}, {44100, off, 60}}},
        {"on then off of a repeated key on one tick",
         midiFile(0, 480, {{noteOn(0, 60), noteOn(480, 60), noteOff(0, 60), noteOff(480, 60)}}),
         {{0, on, 60}, {22050, on, 60}, {22050, off, 60}, {44100, off, 60}}},
        {"a note-on in track 1 before a note-off in track 2 on one tick",
         midiFile(1, 480, {{noteOn(0, 60)}, {noteOn(480, 60)}, {noteOff(480, 60)}}),
         {{0, on, 60}, {22050, on, 60}, {22050, off, 60}}},
        {"a note-off in track 1 before a note-on in track 2 on one tick",
         midiFile(1, 480, {{noteOn(0, 60), noteOff(480, 60)}, {noteOn(480, 60)}}),
         {{0, on, 60}, {22050, off, 60}, {22050, on, 60}}},
        {"a tempo change on a note's tick times only what comes after it",
         midiFile(1, 480,
                  {{tempo(0, 500000), tempo(480, 250000)},
                   {noteOn(480, 60), noteOff(480, 60)}}), // 0.5 s, then 0.5 + 0.25 s
         {{22050, on, 60}, {33075, off, 60}}},
        {"the last of two tempos on one tick counts",
         midiFile(0, 480, {{tempo(0, 1000000), tempo(0, 250000), noteOn(480, 60)}}),
         {{11025, on, 60}}},
        {"SMPTE time: 25 frames of 40 ticks a second",
         midiFile(0, 0xE728, {{noteOn(0, 60), noteOff(500, 60)}}),
         {{0, on, 60}, {22050, off, 60}}},
    };
    // A failed ASSERT on the event count ends the whole test at that case, before the loop below
    // can index past the end of the schedule. The scoped trace names the case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiSchedule schedule;
        std::string reason;
        // The reader's reason is printed when a file meant to be valid is refused.
        ASSERT_TRUE(scheduleMidiFile(c.file.data(), c.file.size(), rate, schedule, reason))
            << reason;
        ASSERT_EQ(schedule.events.size(), c.expected.size()) << listed(schedule.events);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(schedule.events[i].sample, c.expected[i].sample) << listed(schedule.events);
            EXPECT_EQ(schedule.events[i].status, c.expected[i].status) << listed(schedule.events);
            EXPECT_EQ(schedule.events[i].data1, c.expected[i].key) << listed(schedule.events);
        }
    }
}

// Seven events go in and five channel messages come out. The meta and system exclusive events are
// skipped without being listed, and the bare 64, 80 after them still takes the 0x90 status. Event
// 3's data2 stays 0 because a program change carries only one data byte.
TEST(MidiFileOrder, ReadsRunningStatusMetaAndSystemExclusiveEvents)
{
    // Running status carries on across a meta event and a system exclusive message.
    const Bytes file = midiFile(0, 96,
                                {{noteOn(0, 60),
                                  {0, {62, 90}}, // running status: another note-on
                                  {0, {0xFF, 0x01, 0x02, 'h', 'i'}},
                                  {0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}},
                                  {0, {64, 80}},
                                  {0, {0xC0, 5}}, // a program change: one data byte
                                  {0, {0xB0, 64, 127}}}});
    MidiFileContent content;
    std::string reason;
    ASSERT_TRUE(readMidiFile(file.data(), file.size(), content, reason)) << reason;
    ASSERT_EQ(content.events.size(), 5u);
    EXPECT_EQ(content.events[1].status, 0x90);
    EXPECT_EQ(content.events[1].data1, 62);
    EXPECT_EQ(content.events[2].data1, 64);
    EXPECT_EQ(content.events[3].status, 0xC0);
    EXPECT_EQ(content.events[3].data1, 5);
    EXPECT_EQ(content.events[3].data2, 0);
    EXPECT_EQ(content.events[4].status, 0xB0);
}

TEST(MidiFileOrder, RefusesCutAndMalformedFilesWithAReason)
{
    // The song has two tracks, so cutting five bytes from the end lands inside track 2.
    const Bytes song = midiFile(1, 480, {{tempo(0, 500000)}, {noteOn(0, 60), noteOff(480, 60)}});
    struct Case
    {
        const char* what;
        Bytes file;
        const char* reasonHas;
    };
    // The hand-built files declare a 6-byte header for type 0 with one track at 96 ticks a
    // quarter. The first declares a 3-byte track holding a delta, 0x90 and a key, and ends there
    // with no velocity. In the second, the delta sets the continuation bit on four bytes, so a
    // fifth byte follows. 0xE700 asks for SMPTE time with 0 ticks a frame.
    const Case cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"a WAV file", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no MThd header"},
        {"cut inside the last track", Bytes(song.begin(), song.end() - 5), "track 2 of 2"},
        {"cut inside an event", Bytes{'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0,    0,    1,   0,
                                      96,  'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0x90, 0x3C},
         "cut short inside an event"},
        {"a data byte with no status before it", midiFile(0, 96, {{{0, {60, 100}}}}),
         "a data byte where a status byte belongs"},
        {"a delta time of five bytes",
         Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6,    0,    0,    0,    1,    0,    96,   'M',
               'T', 'r', 'k', 0,   0, 0, 8, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64},
         "delta time longer than four bytes"},
        {"type 0 with two tracks", midiFile(0, 96, {{}, {}}), "type 0 with 2 tracks"},
        {"no ticks per frame", midiFile(0, 0xE700, {{noteOn(0, 60)}}), "time division of 0"},
    };
    // Each case must be refused, and its reason must contain the listed text; the content left by
    // the reader is not checked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiFileContent content;
        std::string reason;
        EXPECT_FALSE(readMidiFile(c.file.data(), c.file.size(), content, reason));
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
    }
}
