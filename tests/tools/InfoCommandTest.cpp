/*
 * Runs the quillon binary through runQuillon and checks exit code, stdout and stderr, first for
 * the command-line rules shared by all verbs and then for info. Instruments are built in memory
 * with qse::make from oneGroupInstrument and written into a TempDir, so every path the output
 * names can be predicted with TempDir::file. The same fixtures are read in text and --json form.
 * --strict is tried on a whole file, a cut one and one whose sample is missing.
 */
#include "CliRun.h"
#include "Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{
// It forwards unchanged to runQuillon, so the tests here read as calls of the tool itself.
CliRun quillon(const TempDir& dir, const std::vector<std::string>& args)
{
    return runQuillon(dir, args);
}
} // namespace

TEST(QuillonCli, FollowsTheCommandLineConventions)
{
    TempDir dir;
    // A file that opens fine but holds only a RIFF tag, for the case that is not an instrument.
    dir.write("not.qse", {'R', 'I', 'F', 'F'});
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* stdoutHas;
        std::string stderrHas;
    };
    // Help and version exit with 0, faults in the arguments with 1, and inputs that cannot be
    // opened or read with 2. Names such as a.qse never exist, yet those cases still exit with 1,
    // so argument faults are found before any file is opened.
    const Case cases[] = {
        {{"--help"}, 0, "Exit codes:", ""},
        {{"info", "--help"}, 0, "Usage:", ""},
        {{"--version"}, 0, "quillon 2.8.4", ""},
        {{}, 1, "", "--help"},
        {{"frobnicate"}, 1, "", "unknown command 'frobnicate'"},
        {{"info"}, 1, "", "no instrument given"},
        {{"info", "a.qse", "--jsn"}, 1, "", "unknown option '--jsn'"},
        {{"info", dir.file("absent.qse")},
         2,
         "",
         "cannot open '" + dir.file("absent.qse") + "': No such file or directory"},
        {{"info", dir.file("not.qse")}, 2, "", "is not an instrument file"},
        {{"demo"}, 1, "", "one output folder"},
        {{"build", "--help"}, 0, "build MANIFEST.json", ""},
        {{"import-sfz", "--help"}, 0, "import-sfz FILE.sfz", ""},
        {{"build", "a.json"}, 1, "", "no output given"},
        {{"import-sfz", "a.sfz", "b.sfz", "-o", "x.qse"}, 1, "", "more than one SFZ file"},
        // One grammar for every verb: --name=value, flags without values, missing values.
        {{"info", "a.qse", "--json=yes"}, 1, "", "info: --json takes no value"},
        {{"waveform", "a.wav", "-o"}, 1, "", "waveform: -o needs a value"},
        {{"waveform", "a.wav", "--output=x.png", "--width=8"}, 1, "", "--width '8'"},
        {{"build", "a.json", "--output=x.qse", "--fast=1"}, 1, "", "unknown option '--fast=1'"},
        {{"import-sfz", "a.sfz", "--output"}, 1, "", "import-sfz: --output needs a value"},
        {{"demo", "--bogus"}, 1, "", "demo: unknown option '--bogus'"},
        // One way to open inputs: a folder is refused with the system's reason, named as given.
        {{"info", dir.file("")}, 2, "", "Is a directory"},
        {{"build", dir.file(""), "-o", dir.file("x.qse")}, 2, "", "Is a directory"},
        {{"render", dir.file("not.qse"), dir.file(""), "-o", dir.file("x.wav")},
         2,
         "",
         "Is a directory"},
        {{"waveform", dir.file(""), "-o", dir.file("x.png")}, 2, "", "Is a directory"},
    };
    // An empty stdoutHas or stderrHas always matches, because finding an empty string returns 0.
    for (const auto& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const CliRun run = quillon(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        if (c.exitCode != 0)
            EXPECT_EQ(run.out, "") << "errors never go to stdout";
    }
}

TEST(QuillonInfo, JsonGivesBackWhatTheFileHolds)
{
    TempDir dir;
    // 1000 stereo frames, so the zone's end of 5000 below is shown as the last frame, 999.
    dir.write("Samples/a.wav", rampWav(1000, 2));
    // The second path names no file, so info reports it on stderr and in missingSamples while
    // still exiting 0, and the zone is left out of the group's zones.
    qse::Instrument spec = oneGroupInstrument({"Samples\\a.wav", "Samples\\gone.wav"});
    spec.vendor = "Orvell";
    spec.comment = "c";
    spec.strings = {"alpha", "beta"};
    spec.settings.lfoRate = 0.1f;
    spec.settings.colour = 0xff112233u;
    spec.groups[0].record.zoneOrder = orderRoundRobin;
    spec.groups[0].zones[0].record.end = 5000; // past the sample: shown clamped
    spec.groups[0].zones[0].record.fineTune = -3.5f;
    // An active group with no zones; activeGroups later lists only its index, 1.
    qse::Group second;
    second.name = "Second";
    second.record.active = 1;
    spec.groups.push_back(second);
    dir.write("inst.qse", qse::make(spec));

    const CliRun run = quillon(dir, {"info", dir.file("inst.qse"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("missing sample 'Samples\\gone.wav'"), std::string::npos) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["name"], "Fixture");
    EXPECT_EQ(json["vendor"], "Orvell");
    EXPECT_EQ(json["comment"], "c");
    EXPECT_EQ(json["version"], 200);
    EXPECT_EQ(json["embedded"], false);
    EXPECT_EQ(json["strings"], nlohmann::json({"alpha", "beta"}));
    EXPECT_EQ(json["settings"]["lfoRate"], 0.1) << "floats print as their shortest text";
    EXPECT_EQ(json["settings"]["colour"], 0xff112233u);
    // Neither voice count is set here, and the stored copy shows 32, the same default the build
    // test expects for voiceCount.
    EXPECT_EQ(json["settings"]["storedVoiceCount"], 32);
    ASSERT_EQ(json["groups"].size(), 2u);
    const auto& group = json["groups"][0];
    EXPECT_EQ(group["name"], "Main");
    EXPECT_EQ(group["zoneOrder"], 1);
    EXPECT_EQ(group["highVelocity"], 127);
    ASSERT_EQ(group["zones"].size(), 1u);
    const auto& zone = group["zones"][0];
    EXPECT_EQ(zone["samplePath"], "Samples\\a.wav");
    EXPECT_EQ(zone["resolvedPath"], dir.file("Samples/a.wav"));
    EXPECT_EQ(zone["end"], 999);
    EXPECT_EQ(zone["fineTune"], -3.5);
    EXPECT_EQ(zone["release"], 100);
    EXPECT_EQ(json["activeGroups"], nlohmann::json({1}));
    EXPECT_EQ(json["currentGroup"], 0);
    ASSERT_EQ(json["missingSamples"].size(), 1u);
    EXPECT_EQ(json["missingSamples"][0]["samplePath"], "Samples\\gone.wav");
    EXPECT_EQ(json["missingSamples"][0]["resolvedPath"], dir.file("Samples/gone.wav"));

    const CliRun text = quillon(dir, {"info", dir.file("inst.qse")});
    ASSERT_EQ(text.exitCode, 0);
    // The text form prints group names in quotes.
    EXPECT_NE(text.out.find("\"Second\""), std::string::npos);
    // The value must line up in a column after the field name.
    EXPECT_NE(text.out.find("fineTune              -3.5"), std::string::npos) << text.out;
    // 32 voices, two buffers of 44100 stereo 16-bit frames each.
    EXPECT_NE(text.out.find("stream buffers 11289600 bytes (at most 268435456)"), std::string::npos)
        << text.out;
}

TEST(QuillonInfo, DrawsAKeyMapPerGroup)
{
    TempDir dir;
    dir.write("a.wav", rampWav(100));
    qse::Instrument spec = oneGroupInstrument({"a.wav", "a.wav", "a.wav"});
    struct Range
    {
        int lowKey, highKey, lowVelocity, highVelocity;
    };
    // A soft zone over keys 11-13; two loud zones stacked on key 12, one reaching on to 14.
    const Range ranges[] = {{11, 13, 0, 63}, {12, 14, 64, 127}, {12, 12, 64, 127}};
    for (std::size_t z = 0; z < 3; ++z)
    {
        auto& r = spec.groups[0].zones[z].record;
        r.lowKey = ranges[z].lowKey;
        r.highKey = ranges[z].highKey;
        r.lowVelocity = ranges[z].lowVelocity;
        r.highVelocity = ranges[z].highVelocity;
    }
    dir.write("inst.qse", qse::make(spec));
    const CliRun run = quillon(dir, {"info", dir.file("inst.qse")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Keys 11 to 14 across (12 is a C, so it is numbered), the loud layer above the soft one.
    const std::string map = "    key map (keys 11 to 14 across";
    // Each cell holds the index of the single zone covering that key and layer, * where zones
    // overlap and . where none does. For example, on key 12 the loud zones 1 and 2 overlap, and
    // zone 1 alone covers keys 13 and 14.
    const std::string rows = "                 12\n"
                             "    vel 64-127  .*11\n"
                             "    vel 0-63    000.\n";
    const auto at = run.out.find(map);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The rows are compared from the line after the heading, for exactly their length.
    EXPECT_EQ(run.out.substr(run.out.find('\n', at) + 1, rows.size()), rows) << run.out;
}

TEST(QuillonCli, EachVerbHasItsOwnHelp)
{
    TempDir dir;
    const char* const verbs[] = {"info", "demo", "build", "import-sfz", "render", "waveform"};
    const CliRun all = quillon(dir, {"--help"});
    ASSERT_EQ(all.exitCode, 0);
    for (const char* verb : verbs)
    {
        SCOPED_TRACE(verb);
        const CliRun run = quillon(dir, {verb, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        // Each verb's usage line names the verb after two spaces.
        EXPECT_NE(run.out.find(std::string("  ") + verb + " "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Exit codes:"), std::string::npos);
        // A verb's help must be under half the length of the full help.
        EXPECT_LT(run.out.size(), all.out.size() / 2) << "only its own usage";
        // No other verb may start a usage line here; a verb whose name contains another's is
        // exempt from that one.
        for (const char* other : verbs)
            if (std::string(other) != verb && std::string(verb).find(other) == std::string::npos)
                EXPECT_EQ(run.out.find(std::string("\n  ") + other + " "), std::string::npos)
                    << other;
        // The 40 characters after the first line of the verb's help must also appear in the full
        // help, so the full help holds each verb's usage.
        EXPECT_NE(all.out.find(run.out.substr(run.out.find('\n') + 1, 40)), std::string::npos)
            << "the whole help holds each verb's";
    }
}

// An instrument file cut short is read as far as it goes, and said so; --strict refuses it, and
// an instrument whose samples are missing.
TEST(QuillonInfo, TellsOfAFileThatEndsEarly)
{
    TempDir dir;
    dir.write("a.wav", rampWav(100));
    const auto whole = qse::make(oneGroupInstrument({"a.wav"}));
    const std::string complete = dir.write("whole.qse", whole);
    // Only the first 100 bytes of a whole instrument, which info still reads while reporting that
    // it ends early.
    const std::string cut =
        dir.write("cut.qse", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100));
    const std::string missing =
        dir.write("missing.qse", qse::make(oneGroupInstrument({"gone.wav"})));

    const CliRun text = quillon(dir, {"info", cut});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Ended early"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("ends before everything it announces"), std::string::npos);
    const CliRun json = quillon(dir, {"info", cut, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["endedEarly"], true);

    // A whole file with its sample present passes --strict with exit code 0.
    const CliRun whole1 = quillon(dir, {"info", complete, "--json", "--strict"});
    ASSERT_EQ(whole1.exitCode, 0) << whole1.err;
    EXPECT_EQ(nlohmann::json::parse(whole1.out)["endedEarly"], false);
    EXPECT_EQ(quillon(dir, {"info", complete}).out.find("Ended early"), std::string::npos);

    const CliRun strictCut = quillon(dir, {"info", cut, "--strict"});
    // Under --strict the early end becomes exit code 2 with nothing on stdout, and the message
    // quotes the file's path.
    EXPECT_EQ(strictCut.exitCode, 2);
    EXPECT_EQ(strictCut.out, "");
    EXPECT_NE(strictCut.err.find("'" + cut + "' is incomplete (the file ends early; --strict)"),
              std::string::npos)
        << strictCut.err;
    // gone.wav does not exist, so --strict refuses the file and counts one missing sample.
    const CliRun strictMissing = quillon(dir, {"info", missing, "--strict"});
    EXPECT_EQ(strictMissing.exitCode, 2);
    EXPECT_NE(strictMissing.err.find("is incomplete (1 sample is missing; --strict)"),
              std::string::npos)
        << strictMissing.err;
}
