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
CliRun quillon(const TempDir& dir, const std::vector<std::string>& args)
{
    return runQuillon(dir, args);
}
} // namespace

TEST(QuillonCli, FollowsTheCommandLineConventions)
{
    TempDir dir;
    dir.write("not.qse", {'R', 'I', 'F', 'F'});
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* stdoutHas;
        const char* stderrHas;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Exit codes:", ""},
        {{"info", "--help"}, 0, "Usage:", ""},
        {{"--version"}, 0, "quillon 2.8.4", ""},
        {{}, 1, "", "--help"},
        {{"frobnicate"}, 1, "", "unknown command 'frobnicate'"},
        {{"info"}, 1, "", "no instrument given"},
        {{"info", "a.qse", "--jsn"}, 1, "", "unknown option '--jsn'"},
        {{"info", dir.file("absent.qse")}, 2, "", "No such file or directory"},
        {{"info", dir.file("not.qse")}, 2, "", "is not an instrument file"},
        {{"demo"}, 1, "", "one output folder"},
    };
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
    dir.write("Samples/a.wav", rampWav(1000, 2));
    qse::Instrument spec = oneGroupInstrument({"Samples\\a.wav", "Samples\\gone.wav"});
    spec.vendor = "Orvell";
    spec.comment = "c";
    spec.strings = {"alpha", "beta"};
    spec.settings.lfoRate = 0.1f;
    spec.settings.colour = 0xff112233u;
    spec.groups[0].record.zoneOrder = orderRoundRobin;
    spec.groups[0].zones[0].record.end = 5000; // past the sample: shown clamped
    spec.groups[0].zones[0].record.fineTune = -3.5f;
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
    EXPECT_NE(text.out.find("\"Second\""), std::string::npos);
    EXPECT_NE(text.out.find("fineTune              -3.5"), std::string::npos) << text.out;
}

TEST(QuillonDemo, WritesAnInstrumentThatLoadsWhole)
{
    TempDir dir;
    const CliRun run = quillon(dir, {"demo", dir.file("demo")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string path = run.out.substr(0, run.out.find('\n'));
    const CliRun info = quillon(dir, {"info", path, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const auto json = nlohmann::json::parse(info.out);
    EXPECT_TRUE(json["missingSamples"].empty());
    EXPECT_EQ(json["groups"][0]["zones"].size(), 6u);
}
