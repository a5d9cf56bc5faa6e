// quillon render, run as a user would: its refusals and exit codes, the WAV it writes (format
// and length) and the reproducibility of a render.
#include "CliRun.h"
#include "Fixtures.h"
#include "MidiBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs the tool inside dir and hands back what it did: exitCode, what it wrote to stdout as out
// and what it wrote to stderr as err.
CliRun quillon(const TempDir& dir, const std::vector<std::string>& args)
{
    return runQuillon(dir, args);
}

// Lists the bare file names in folder, in no set order. The error_code overload makes a folder
// that cannot be opened come back as an empty list instead of throwing.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

using smf::Bytes;
using smf::midiFile;
using smf::noteOff;
using smf::noteOn;
using smf::tempo;
using smf::text;
using smf::TrackEvent;

// Type 1 at 480 ticks a quarter: track 0 holds 120 bpm, then 240 bpm from tick 960 (1 s);
// track 1 plays a chord from tick 0 to tick 1920, that is 1 s + 960 ticks at 0.25 s a quarter
// = 1.5 s.
Bytes tempoMapSong()
{
    // Both note-offs fall on tick 1920, because the second has a delta of 0. The tempo change at
    // tick 960 then makes the song 1.5 s long, not 2 s.
    return midiFile(1, 480,
                    {{tempo(0, 500000), tempo(960, 250000)},
                     {noteOn(0, 60), noteOn(0, 64), noteOff(1920, 60), noteOff(0, 64)}});
}

// --- WAV headers, read from the bytes

struct WavHeader
{
    // When the fmt chunk is shorter than 16 bytes or is never found, every field stays 0.
    int formatTag = 0; // 1 integer PCM, 3 IEEE float (the sub-format's when extensible)
    int channels = 0;
    int sampleRate = 0;
    int byteRate = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    // The byte count the data chunk declares, kept even when the file is shorter than that.
    std::uint64_t dataBytes = 0;
    // True only when a data chunk was found and all the bytes it declares are in the file.
    bool hasData = false;
};

// Reads size bytes from at as a little-endian unsigned value. It walks from the last byte down, so
// bytes 44 AC 00 00 (hex) give 0xAC44 = 44100. The caller must make sure at + size is within
// bytes, and size must be at most 4.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Walks the RIFF chunks after the 12-byte "RIFF", size, "WAVE" preamble. It fills the format
// fields from "fmt " and stops at the first "data" chunk. Anything that is not RIFF/WAVE comes
// back as a default header with hasData false.
WavHeader readWavHeader(const std::string& bytes)
{
    WavHeader h;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return h;
    // Each chunk needs 8 bytes of id and size, so a trailing fragment shorter than that ends the
    // walk.
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        // A fmt chunk is read only if it has at least the 16 bytes of the basic format and all of
        // it lies within the file.
        if (id == "fmt " && size >= 16 && body + size <= bytes.size())
        {
            h.formatTag = static_cast<int>(littleEndian(bytes, body, 2));
            h.channels = static_cast<int>(littleEndian(bytes, body + 2, 2));
            h.sampleRate = static_cast<int>(littleEndian(bytes, body + 4, 4));
            h.byteRate = static_cast<int>(littleEndian(bytes, body + 8, 4));
            h.blockAlign = static_cast<int>(littleEndian(bytes, body + 12, 2));
            h.bitsPerSample = static_cast<int>(littleEndian(bytes, body + 14, 2));
            // In the extensible layout, the sub-format GUID starts at body + 24, and its first two
            // bytes hold the real format tag.
            if (h.formatTag == 0xFFFE && size >= 40) // WAVE_FORMAT_EXTENSIBLE: the sub-format
                h.formatTag = static_cast<int>(littleEndian(bytes, body + 24, 2));
        }
        if (id == "data")
        {
            h.dataBytes = size;
            h.hasData = body + size <= bytes.size();
            break;
        }
        // RIFF pads a chunk with an odd size to an even length. A chunk of size 25 therefore
        // advances 8 + 25 + 1 = 34 bytes.
        at = body + size + (size & 1);
    }
    return h;
}

// An instrument of one zone over every key, with its sample beside it.
std::string writeInstrument(const TempDir& dir)
{
    // The sample goes under Samples/ in dir, so the instrument written next can find it.
    dir.write("Samples/a.wav", rampWav(4000, 2));
    // The zone names its sample by a relative path with a backslash separator, not the slash the
    // file was written with.
    return dir.write("inst.qse", qse::make(oneGroupInstrument({"Samples\\a.wav"})));
}

// Joins the arguments with a space after each, trailing one included. It is only used to label
// failures through SCOPED_TRACE.
std::string joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& a : args)
        text += a + " ";
    return text;
}
} // namespace

TEST(QuillonRender, HelpNamesEveryOption)
{
    TempDir dir;
    // Help goes to stdout with exit 0. Each expected string is searched for on its own, so the
    // order of the options does not matter.
    const CliRun run = quillon(dir, {"render", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"render INSTRUMENT.qse SONG.mid -o OUT.wav", "--output", "--sample-rate", "--block-size",
          "--channels", "--tail", "--seed", "--format f32|s16|s24", "--stats"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(QuillonRender, RefusesWhatItCannotUseAndLeavesNoFile)
{
    TempDir dir;
    const std::string inst = writeInstrument(dir);
    const std::string song = dir.write("song.mid", tempoMapSong());
    // A twelve-byte RIFF/WAVE preamble: a real RIFF file, but not a MIDI one.
    dir.write("not.mid", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const Bytes whole = tempoMapSong();
    dir.write("cut.mid", Bytes(whole.begin(), whole.end() - 5)); // the last track cut short
    dir.write("type2.mid", midiFile(2, 480, {{noteOn(0, 60), noteOff(480, 60)}}));
    dir.write("nodivision.mid", midiFile(0, 0, {{noteOn(0, 60), noteOff(480, 60)}}));
    dir.write("not.qse", {'R', 'I', 'F', 'F'});
    dir.write("plain.txt", {'x'});
    // The out folder holds a directory named folder.wav. Writing to it must fail with "Is a
    // directory", and it is the only entry expected in out after every case.
    std::filesystem::create_directory(dir.file("out"));
    std::filesystem::create_directory(dir.file("out/folder.wav"));
    const std::string out = dir.file("out/song.wav");

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* stderrHas;
    };
    const std::vector<std::string> ok = {"render", inst, song, "-o", out};
    // Copies the valid command and appends extra. Each case then differs from a working render by
    // one option only, so that option alone causes the refusal.
    const auto with = [&](std::vector<std::string> extra)
    {
        std::vector<std::string> args = ok;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const Case cases[] = {
        // usage: exit 1, with the hint
        {{"render"}, 1, "give an instrument and a MIDI file"},
        {{"render", inst}, 1, "give an instrument and a MIDI file"},
        {{"render", inst, song}, 1, "no output file given"},
        {{"render", inst, song, "-o"}, 1, "-o needs a value"},
        {{"render", inst, song, song, "-o", out}, 1, "too many files"},
        {with({"--bogus"}), 1, "unknown option '--bogus'"},
        {with({"--channels", "3"}), 1, "even count from 2 to 32"},
        {with({"--channels", "1"}), 1, "even count from 2 to 32"},
        {with({"--channels", "0"}), 1, "even count from 2 to 32"},
        {with({"--channels", "34"}), 1, "even count from 2 to 32"},
        {with({"--channels", "-2"}), 1, "even count from 2 to 32"},
        {with({"--channels", "two"}), 1, "even count from 2 to 32"},
        {with({"--format", "f64"}), 1, "expected f32, s16 or s24"},
        {with({"--format=S16"}), 1, "expected f32, s16 or s24"},
        {with({"--sample-rate", "fast"}), 1, "--sample-rate 'fast'"},
        {with({"--sample-rate", "44100.5"}), 1, "--sample-rate '44100.5'"},
        {with({"--sample-rate", "44100Hz"}), 1, "--sample-rate '44100Hz'"},
        {with({"--sample-rate", "7999"}), 1, "from 8000 to 384000"},
        {with({"--sample-rate", "384001"}), 1, "from 8000 to 384000"},
        {with({"--block-size", "0"}), 1, "1 to 8192 frames"},
        {with({"--block-size", "8193"}), 1, "1 to 8192 frames"},
        {with({"--tail", "-1"}), 1, "0 to 3600 seconds"},
        {with({"--tail", "nan"}), 1, "--tail 'nan'"},
        {with({"--tail", "3600.5"}), 1, "0 to 3600 seconds"},
        {with({"--seed", "-1"}), 1, "0 to 4294967295"},
        {with({"--seed", "4294967296"}), 1, "0 to 4294967295"},
        // inputs: exit 2
        {{"render", inst, dir.file("absent.mid"), "-o", out}, 2, "No such file or directory"},
        {{"render", inst, dir.file("not.mid"), "-o", out}, 2, "is not a Standard MIDI File"},
        {{"render", inst, dir.file("cut.mid"), "-o", out}, 2, "is not a Standard MIDI File"},
        {{"render", inst, dir.file("type2.mid"), "-o", out}, 2, "type 2"},
        {{"render", inst, dir.file("nodivision.mid"), "-o", out}, 2, "time division of 0"},
        {{"render", inst, dir.path().string(), "-o", out}, 2, "Is a directory"},
        {{"render", dir.file("absent.qse"), song, "-o", out}, 2, "No such file or directory"},
        {{"render", dir.file("not.qse"), song, "-o", out}, 2, "is not an instrument file"},
        // output: exit 3
        {{"render", inst, song, "-o", dir.file("out/none/song.wav")},
         3,
         "No such file or directory"},
        {{"render", inst, song, "-o", dir.file("plain.txt/song.wav")}, 3, "Not a directory"},
        {{"render", inst, song, "-o", dir.file("out/folder.wav")}, 3, "Is a directory"},
    };
    for (const auto& c : cases)
    {
        // Labels any failure below with the full command line of the case.
        SCOPED_TRACE(joined(c.args));
        const CliRun run = quillon(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        // One line, and for a usage error the hint to run --help.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.exitCode == 1 ? 2 : 1)
            << run.err;
        // Usage errors (exit 1) are the only ones that must point to --help. That hint is the
        // second stderr line counted just above.
        if (c.exitCode == 1)
            EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "errors never go to stdout";
        // Checked after every case, so no failing run leaves song.wav or a partial file beside
        // folder.wav.
        EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"folder.wav"})
            << "no output and no temporary file is left behind";
    }
}

TEST(QuillonRender, RefusesAFolderItCannotWriteTo)
{
    TempDir dir;
    const std::string inst = writeInstrument(dir);
    const std::string song = dir.write("song.mid", tempoMapSong());
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    // The owner keeps read and execute but loses write, so the folder can be listed but not
    // created in.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    // access reports the folder as writable even so when the user ignores permission bits, as root
    // does. The test then restores the folder and skips.
    if (access(locked.c_str(), W_OK) == 0)
    {
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this user writes into read-only folders (root)";
    }
    const CliRun run = quillon(dir, {"render", inst, song, "-o", locked + "/song.wav"});
    // Full rights come back right after the run and before any check, so the folder does not stay
    // read-only.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    // Neither the output nor any temporary file may appear in the locked folder.
    EXPECT_TRUE(filesIn(locked).empty());
}

TEST(QuillonRender, KeepsAnExistingOutputWhenItFails)
{
    TempDir dir;
    dir.write("not.qse", {'R', 'I', 'F', 'F'});
    const std::string song = dir.write("song.mid", tempoMapSong());
    // An output already on disk, holding three known bytes.
    const std::string previous = dir.write("out/song.wav", {'o', 'l', 'd'});
    // The instrument is the bad input, so the run fails with exit 2 before any sound is written.
    const CliRun run = quillon(dir, {"render", dir.file("not.qse"), song, "-o", previous});
    EXPECT_EQ(run.exitCode, 2);
    // The earlier file must survive byte for byte, and no second file may appear beside it.
    EXPECT_EQ(slurp(previous), "old");
    EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"song.wav"});
}

TEST(QuillonRender, WritesTheAskedFormatForTheLengthOfTheSong)
{
    TempDir dir;
    const std::string inst = writeInstrument(dir);
    dir.write("tempo.mid", tempoMapSong());
    // No tempo event: 120 bpm. At 96 ticks a quarter, tick 1 is 1/192 s.
    dir.write("onetick.mid", midiFile(0, 96, {{noteOn(0, 60), noteOff(1, 60)}}));
    // 25 frames a second of 40 ticks: 1000 ticks a second.
    dir.write("smpte.mid", midiFile(1, 0xE728, {{noteOn(0, 60), noteOff(1234, 60)}}));
    // Meta events after the last note do not lengthen the render.
    dir.write("meta.mid", midiFile(1, 480, {{noteOn(0, 60), noteOff(960, 60), text(9600)}}));
    // The last event can be in any track.
    dir.write("tracks.mid", midiFile(1, 480,
                                     {{tempo(0, 500000)},
                                      {noteOn(0, 60), noteOff(480, 60)},
                                      {noteOn(960, 62), noteOff(480, 62)}}));
    // Nothing to play: the tail alone.
    dir.write("empty.mid", midiFile(1, 480, {{tempo(0, 500000), text(4800)}}));

    constexpr int pcm = 1, ieeeFloat = 3; // WAV format tags
    struct Case
    {
        const char* song;
        int formatTag, bits, channels, sampleRate;
        std::uint64_t frames; // round((last channel event + tail) × rate)
        std::vector<std::string> options;
    };
    // clang-format off
    const Case cases[] = {
        // 1.5 s of song
        {"tempo.mid", ieeeFloat, 32, 2, 44100, 154350, {}}, // 2 s of tail by default
        {"tempo.mid", pcm, 16, 2, 48000, 84000,
         {"--sample-rate", "48000", "--tail", "0.25", "--format", "s16"}},
        {"tempo.mid", pcm, 24, 6, 22050, 33075,
         {"--channels", "6", "--format", "s24", "--sample-rate", "22050", "--tail", "0"}},
        {"tempo.mid", ieeeFloat, 32, 32, 8000, 16000,
         {"--channels=32", "--tail=0.5", "--sample-rate=8000", "--block-size=7"}},
        // 1/192 s: 229.6875 samples at 44.1 kHz, 500 at 96 kHz
        {"onetick.mid", ieeeFloat, 32, 2, 44100, 230, {"--tail", "0"}},
        {"onetick.mid", ieeeFloat, 32, 2, 96000, 500, {"--tail", "0", "--sample-rate", "96000"}},
        // 1.234 s
        {"smpte.mid", ieeeFloat, 32, 2, 8000, 13872, {"--tail", "0.5", "--sample-rate", "8000"}},
        // 1 s
        {"meta.mid", ieeeFloat, 32, 2, 44100, 88200, {"--tail", "1", "--block-size", "1000"}},
        // 1.5 s
        {"tracks.mid", pcm, 16, 2, 44100, 70560, {"--tail", "0.1", "--format", "s16"}},
        // nothing
        {"empty.mid", ieeeFloat, 32, 2, 44100, 22050, {"--tail", "0.5"}},
        {"empty.mid", ieeeFloat, 32, 2, 44100, 0, {"--tail", "0"}},
    };
    // clang-format on
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {"render", inst, dir.file(c.song), "-o",
                                         dir.file("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(joined(args));
        // The earlier case's output is deleted first, so a stale file cannot satisfy this case.
        std::filesystem::remove(dir.file("out.wav"));
        const CliRun run = quillon(dir, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const WavHeader h = readWavHeader(slurp(dir.file("out.wav")));
        ASSERT_TRUE(h.hasData) << "a whole WAV file, its data chunk included";
        EXPECT_EQ(h.formatTag, c.formatTag);
        EXPECT_EQ(h.bitsPerSample, c.bits);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        // For example, 6 channels of 24 bits give 18 bytes a frame, and at 22050 Hz a byte rate of
        // 396900.
        EXPECT_EQ(h.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(h.byteRate, c.sampleRate * h.blockAlign);
        // The data chunk must hold exactly the expected frame count times the frame size.
        EXPECT_EQ(h.dataBytes, c.frames * static_cast<std::uint64_t>(h.blockAlign));
    }
}

TEST(QuillonRender, DeliversDenseEventsWithoutDroppingThem)
{
    TempDir dir;
    const std::string inst = writeInstrument(dir);
    // At 480 ticks a quarter and 60 ms a quarter, a tick is 1/8000 s: one sample at 8 kHz.
    // Two controllers a tick for 9000 ticks put 16384 events into an 8192-sample block, twice
    // what the instrument's queue holds at once.
    std::vector<TrackEvent> dense = {tempo(0, 60000)};
    for (int tick = 0; tick < 9000; ++tick)
    {
        // Controller values cycle through 0..127 to stay within the 7-bit data byte range.
        const auto value = static_cast<std::uint8_t>(tick % 128);
        // A delta of 1 from the second tick on puts tick i at sample i. The second controller
        // below, with a delta of 0, shares that tick.
        dense.push_back({tick == 0 ? 0u : 1u, {0xB0, 1, value}});
        dense.push_back({0, {0xB0, 11, value}});
    }
    dir.write("dense.mid", midiFile(0, 480, {dense}));
    // The same number on a single sample cannot be spread: the queue drops the excess and the
    // tool says so.
    std::vector<TrackEvent> pile;
    // 18000 controller events, all with a delta of 0, so every one lands on tick 0.
    for (int i = 0; i < 18000; ++i)
        pile.push_back({0, {0xB0, 1, static_cast<std::uint8_t>(i % 128)}});
    dir.write("pile.mid", midiFile(0, 480, {pile}));

    const std::vector<std::string> options = {"--sample-rate", "8000",   "--block-size",
                                              "8192",          "--tail", "0"};
    std::vector<std::string> args = {"render", inst, dir.file("dense.mid"), "-o",
                                     dir.file("dense.wav")};
    args.insert(args.end(), options.begin(), options.end());
    // The dense song must render with exit 0 and without the "dropped" report.
    const CliRun spread = quillon(dir, args);
    ASSERT_EQ(spread.exitCode, 0) << spread.err;
    EXPECT_EQ(spread.err.find("dropped"), std::string::npos) << spread.err;
    const WavHeader h = readWavHeader(slurp(dir.file("dense.wav")));
    // The tail is 0, so the file ends at the last event: 8999 frames × 2 channels × 4 bytes of
    // f32.
    EXPECT_EQ(h.dataBytes, 8999u * 2u * 4u) << "the last event at sample 8999";

    // The pile runs at the tool's default rate and block size, with a short tail. It still
    // succeeds, and only reports the loss on stderr.
    args = {"render", inst, dir.file("pile.mid"), "-o", dir.file("pile.wav"), "--tail", "0.1"};
    const CliRun piled = quillon(dir, args);
    EXPECT_EQ(piled.exitCode, 0) << piled.err;
    EXPECT_NE(piled.err.find("MIDI events were dropped"), std::string::npos) << piled.err;
}

TEST(QuillonRender, SameInputsGiveTheSameFile)
{
    TempDir dir;
    const CliRun demo = quillon(dir, {"demo", dir.file("demo")});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    // The first line the demo command prints on stdout is taken as the path of its instrument.
    const std::string inst = demo.out.substr(0, demo.out.find('\n'));
    const CliRun demoSong =
        quillon(dir, {"render", inst, dir.file("demo/demo.mid"), "-o", dir.file("demo.wav")});
    EXPECT_EQ(demoSong.exitCode, 0) << "the demo's own song renders: " << demoSong.err;
    // Overlapping notes on two channels, a sustained chord, pitch bend, a controller sweep,
    // program change and channel pressure, some on the same tick in different tracks.
    std::vector<TrackEvent> first = {
        noteOn(0, 48, 90), {0, {0xB0, 64, 127}}, noteOn(120, 55, 70), {0, {0xE0, 0x00, 0x50}},
        noteOff(240, 48),  {0, {0xB0, 64, 0}},   noteOff(0, 55)};
    // The events on channel 1 are a program change, a note at full velocity, then channel pressure
    // 60 ticks later.
    std::vector<TrackEvent> second = {{0, {0xC1, 3}}, noteOn(0, 72, 127, 1), {60, {0xD1, 80}}};
    // v runs 0, 16, ..., 112, which is eight controller events 10 ticks apart. Track 2 therefore
    // ends at tick 60 + 80 + 200 = 340, before track 1's 360.
    for (std::uint8_t v = 0; v < 128; v += 16)
        second.push_back({10, {0xB1, 1, v}});
    second.push_back(noteOff(200, 72, 1));
    dir.write("song.mid", midiFile(1, 96, {{tempo(0, 400000)}, first, second}));

    const std::vector<std::string> options = {"--seed",     "7",   "--format",     "s24",
                                              "--channels", "4",   "--block-size", "100",
                                              "--tail",     "0.5", "--stats"};
    // Two renders of the same command to different files, compared whole at the end. The seed is
    // fixed, so any difference comes from the render itself.
    std::string files[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string out = dir.file("take" + std::to_string(i) + ".wav");
        std::vector<std::string> args = {"render", inst, dir.file("song.mid"), "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        const CliRun run = quillon(dir, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // --stats prints its figures on stderr, and the run must still exit 0.
        EXPECT_NE(run.err.find("Stream underruns"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Peak voices"), std::string::npos) << run.err;
        files[i] = slurp(out);
    }
    const WavHeader h = readWavHeader(files[0]);
    ASSERT_TRUE(h.hasData);
    // The last event at tick 360, of 96 a quarter at 0.4 s a quarter: 1.5 s, then 0.5 s of
    // tail; 4 channels of 3 bytes.
    EXPECT_EQ(h.dataBytes, 2u * 44100u * 4u * 3u);
    // Compared as whole strings, the WAV header included.
    EXPECT_TRUE(files[0] == files[1]) << "two renders of the same inputs differ";
}

namespace
{
// The largest magnitude of a 32-bit float WAV's samples from frame `from` on.
float peakFrom(const std::string& bytes, int channels, std::size_t from)
{
    // Takes the first occurrence of the bytes "data" as the chunk header. It returns -1 when there
    // is none, which no real peak can equal.
    const auto data = bytes.find("data");
    if (data == std::string::npos)
        return -1.0f;
    float peak = 0.0f;
    // The 8 bytes of chunk id and size are skipped, then from frames of 4-byte floats. With from =
    // 22050 and 2 channels, that is 176400 bytes. Reading runs to the end of the bytes.
    for (std::size_t at = data + 8 + from * channels * 4; at + 4 <= bytes.size(); at += 4)
    {
        float value;
        // memcpy reads the float without relying on the alignment of the string's buffer.
        std::memcpy(&value, bytes.data() + at, 4);
        peak = std::max(peak, std::abs(value));
    }
    return peak;
}
} // namespace

// A note-on and its own note-off on one tick (a zero-length note, as drum and trigger files
// have) start the note and release it at once; the same note-on alone holds the note.
TEST(QuillonRender, ANoteOfNoLengthStartsAndReleasesAtOnce)
{
    TempDir dir;
    wav::Spec sample; // four seconds of a half-scale constant
    sample.sampleRate = 44100;
    sample.channels = 1;
    sample.bitsPerSample = 16;
    // The sample lasts 4 s, so the held note is still playing its sample at the 0.5 s check.
    sample.samples.assign(4 * 44100, 16384);
    dir.write("long.wav", wav::make(sample));
    const std::string inst = dir.write("inst.qse", qse::make(oneGroupInstrument({"long.wav"})));
    // The note-on and note-off share tick 0 through a delta of 0. held.mid has the note-on with no
    // note-off at all.
    dir.write("zero.mid", midiFile(0, 480, {{noteOn(0, 60), noteOff(0, 60)}}));
    dir.write("held.mid", midiFile(0, 480, {{noteOn(0, 60)}}));
    for (const char* song : {"zero", "held"})
    {
        SCOPED_TRACE(song);
        const std::string out = dir.file(std::string(song) + ".wav");
        // Each song gets a 1 s tail, so the file reaches past the half-second mark where the peak
        // is measured.
        const CliRun run = quillon(
            dir, {"render", inst, dir.file(std::string(song) + ".mid"), "-o", out, "--tail=1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Half a second in, long past the 100 ms release.
        const float late = peakFrom(slurp(out), 2, 44100 / 2);
        // A zero-length note must be silent by then, while the held note must still be above 0.1.
        if (std::string(song) == "zero")
            EXPECT_EQ(late, 0.0f) << "the note is over";
        else
            EXPECT_GT(late, 0.1f) << "the note sounds on";
    }
}

// Every sample missing: a render of silence is said so; --strict refuses it, and an instrument
// file that ends early, and writes nothing.
TEST(QuillonRender, StrictRefusesAnIncompleteInstrumentAndWritesNothing)
{
    TempDir dir;
    const std::string song = dir.write("song.mid", tempoMapSong());
    // The zone names x.wav, which is never written, so the instrument loads with its only sample
    // missing.
    const std::string missing = dir.write("missing.qse", qse::make(oneGroupInstrument({"x.wav"})));
    const std::string whole = writeInstrument(dir);
    const std::string wholeBytes = slurp(whole);
    const std::string cut =
        dir.write("cut.qse", std::vector<std::uint8_t>(wholeBytes.begin(), wholeBytes.end() - 30));
    std::filesystem::create_directory(dir.file("out"));
    const std::string out = dir.file("out/song.wav");

    // Without --strict a missing sample is only warned about: exit 0, and a file of silence is
    // written.
    const CliRun silent = quillon(dir, {"render", missing, song, "-o", out});
    EXPECT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_NE(silent.err.find("'" + missing + "' has no zone that can sound"), std::string::npos)
        << silent.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    // The output is removed after each lenient run, so the --strict cases below start from an
    // empty out folder.
    std::filesystem::remove(out);

    const CliRun early = quillon(dir, {"render", cut, song, "-o", out});
    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_NE(early.err.find("ends before everything it announces"), std::string::npos)
        << early.err;
    std::filesystem::remove(out);

    struct Case
    {
        std::string instrument, stderrHas;
    };
    // Each incomplete instrument must be named with its own reason once --strict turns the warning
    // into a refusal.
    const Case cases[] = {{missing, "is incomplete (1 sample is missing; --strict)"},
                          {cut, "is incomplete (the file ends early; --strict)"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.instrument);
        const CliRun run = quillon(dir, {"render", c.instrument, song, "-o", out, "--strict"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        // The refusal comes before anything is written, temporary files included.
        EXPECT_TRUE(filesIn(dir.file("out")).empty()) << "no output and no temporary file";
    }
    // A complete instrument passes --strict, so the refusals above come from the missing parts
    // alone.
    EXPECT_EQ(quillon(dir, {"render", whole, song, "-o", out, "--strict"}).exitCode, 0);
}
