// quillon build, run as a user would: a manifest comes back out of `info --json` as written,
// zones take what they leave out from their samples, embedding stores each sample once, and every
// fault names its place in the manifest and writes nothing.
#include "CliRun.h"
#include "Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using Json = nlohmann::json;

namespace
{
// Each char becomes one byte with no terminator or encoding step, so manifests and layout text
// reach disk exactly as written.
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A 16-bit WAV of `frames` frames with a root key and one loop in its "smpl" chunk.
std::vector<std::uint8_t> loopedWav(int frames, int channels, std::uint32_t root,
                                    std::uint32_t loopStart, std::uint32_t loopEnd)
{
    wav::Spec spec;
    spec.channels = channels;
    spec.samples = wav::sine(frames, channels, 16, 441.0, 44100.0);
    // The root key and single loop in the sampler info are what
    // ZonesTakeWhatTheyLeaveOutFromTheirSample expects a zone without its own rootKey, loopStart
    // and loopEnd to inherit.
    spec.sampler = wav::SamplerInfo{root, {{loopStart, loopEnd}}};
    return wav::make(spec);
}

// A manifest that sets fields of every kind (int32, uint32, uint64, float) at every level.
Json fullManifest()
{
    // The first zone's bounds here (keys 40 to 55, end 900, loop 100 to 800) are the limits the
    // fault cases push past, and voiceCount 48 is checked against storedVoiceCount later.
    return Json::parse(R"({
        "name": "Glass Harp",
        "vendor": "Orvell",
        "comment": "built by hand",
        "settings": {"voiceCount": 48, "sixteenBit": 1, "quality": 1, "volume": -3.5,
                     "pan": 0.25, "lfoRate": 0.1, "colour": 4279312947, "velocityFloor": -30},
        "layout": "panel.xml",
        "background": "art/back.png",
        "strings": ["first", "second"],
        "groups": [
            {"name": "Soft", "zoneOrder": 1, "attackScale": 0.5, "lowVelocity": 0,
             "highVelocity": 80, "active": 1,
             "zones": [
                {"sample": "samples/ramp.wav", "rootKey": 48, "lowKey": 40, "highKey": 55,
                 "start": 10, "end": 900, "loopMode": 2, "loopStart": 100, "loopEnd": 800,
                 "volume": -6, "pan": -0.5, "attack": 5, "decay": 250, "sustain": -12,
                 "release": 400, "fineTune": -3.5, "fixedPitch": 1, "ignoreVelocity": 1,
                 "chokeGroup": 7}
             ]},
            {"name": "Release", "releaseTrigger": 1, "releaseDecayTime": 250, "outputBus": 3,
             "triggerMode": 2, "triggerKey": 24, "tune": -12,
             "zones": [{"sample": "samples/looped.wav"}]}
        ]
    })");
}

// The files land under src, beside where the tests write the manifest, so its relative names such
// as panel.xml and samples/ramp.wav resolve against the manifest's own folder.
void writeFullFixture(const TempDir& dir)
{
    dir.write("src/panel.xml", bytesOf("<player width=\"300\"/>"));
    // Only the first bytes resemble a PNG signature, and the build still has to succeed with it as
    // the background.
    dir.write("src/art/back.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    // 1000 frames and no smpl chunk, so a zone on it ends at frame 999 and takes the engine's root
    // 60.
    dir.write("src/samples/ramp.wav", rampWav(1000));
    // 2000 stereo frames with root key 64 and a loop from 300 to 1700.
    dir.write("src/samples/looped.wav", loopedWav(2000, 2, 64, 300, 1700));
}

// Every field the manifest gives at this level shows in the instrument's JSON with its value.
void expectSameFields(const Json& manifest, const Json& shown, const std::string& where)
{
    // Only keys the manifest sets are walked, so defaults filled in by the build are not compared;
    // zones are compared by the caller one level down, and a zone's sample shows up as samplePath
    // and resolvedPath instead.
    for (const auto& [key, value] : manifest.items())
    {
        if (key == "zones" || key == "sample")
            continue;
        // The trace names the field being checked, for example settings.pan or groups[1].tune, in
        // every failure below it.
        SCOPED_TRACE(where + "." + key);
        // A fatal assertion inside a helper returns from this helper only, so the calling test
        // goes on with the next field list.
        ASSERT_TRUE(shown.contains(key));
        // Float fields are compared within float precision, since values such as lfoRate are held
        // as float; strings, integers and arrays must compare equal as JSON.
        if (value.is_number_float())
            EXPECT_FLOAT_EQ(shown[key].get<float>(), value.get<float>());
        else
            EXPECT_EQ(shown[key], value);
    }
}
} // namespace

TEST(QuillonBuild, InfoGivesBackWhatTheManifestSaid)
{
    TempDir dir;
    writeFullFixture(dir);
    const Json manifest = fullManifest();
    // The built manifest is the dump of the same object the checks later read from, so both sides
    // start from identical values.
    dir.write("src/inst.json", bytesOf(manifest.dump(2)));
    // The output folder has to exist already, since a missing one fails with exit code 3 in
    // RefusesBrokenJsonAndBadUsage.
    std::filesystem::create_directories(dir.file("out"));
    const CliRun run =
        runQuillon(dir, {"build", dir.file("src/inst.json"), "-o", dir.file("out/inst.qse")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");

    const CliRun info = runQuillon(dir, {"info", dir.file("out/inst.qse"), "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const Json shown = Json::parse(info.out);
    // Both samples exist under src/samples, so nothing may be listed as missing.
    EXPECT_TRUE(shown["missingSamples"].empty());
    // The text fields and the strings array are compared whole; settings and groups go field by
    // field below.
    for (const char* text : {"name", "vendor", "comment", "strings"})
        EXPECT_EQ(shown[text], manifest[text]) << text;
    expectSameFields(manifest["settings"], shown["settings"], "settings");
    // The manifest gives no storedVoiceCount, yet it must hold 48 too; the fault case for a
    // differing stored copy shows the build compares the two when both are given.
    EXPECT_EQ(shown["settings"]["storedVoiceCount"], 48) << "both copies hold the value";
    ASSERT_EQ(shown["groups"].size(), 2u);
    for (std::size_t g = 0; g < 2; ++g)
    {
        const Json& group = manifest["groups"][g];
        expectSameFields(group, shown["groups"][g], "groups[" + std::to_string(g) + "]");
        // The zone counts must match before zones are compared by index.
        ASSERT_EQ(shown["groups"][g]["zones"].size(), group["zones"].size());
        for (std::size_t z = 0; z < group["zones"].size(); ++z)
            expectSameFields(group["zones"][z], shown["groups"][g]["zones"][z], "zone");
    }
    // Sample paths are stored relative to the instrument, with the player's separators.
    EXPECT_EQ(shown["groups"][0]["zones"][0]["samplePath"], "..\\src\\samples\\ramp.wav");
    // The instrument is written into out while the sample lies in src/samples, hence the climb
    // with .. in samplePath; resolvedPath turns it back into the absolute path TempDir::file
    // gives.
    EXPECT_EQ(shown["groups"][0]["zones"][0]["resolvedPath"], dir.file("src/samples/ramp.wav"));
}

TEST(QuillonBuild, ZonesTakeWhatTheyLeaveOutFromTheirSample)
{
    TempDir dir;
    writeFullFixture(dir);
    // The manifest lies at the folder's top, so sample names start with src/; the third zone
    // overrides root key, loop mode and end but leaves the loop points to the sample.
    dir.write("inst.json", bytesOf(R"({"groups": [{"zones": [
        {"sample": "src/samples/looped.wav"},
        {"sample": "src/samples/ramp.wav"},
        {"sample": "src/samples/looped.wav", "rootKey": 70, "loopMode": 0, "end": 1500}]}]})"));
    const CliRun run = runQuillon(dir, {"build", dir.file("inst.json"), "-o", dir.file("i.qse")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the first group's zones are kept from the info output.
    const Json zones = Json::parse(
        runQuillon(dir, {"info", dir.file("i.qse"), "--json"}).out)["groups"][0]["zones"];
    ASSERT_EQ(zones.size(), 3u);

    // One row per zone in manifest order; the unsigned fields are frame positions.
    struct Expected
    {
        const char* what;
        int rootKey, loopMode;
        std::uint64_t end, loopStart, loopEnd;
    };
    const Expected expected[] = {
        // The "smpl" chunk's root and loop, played forward; the last of 2000 frames.
        {"looped sample", 64, 2, 1999, 300, 1700},
        // No "smpl": the engine's root 60, no loop, the loop spanning the whole sample.
        {"plain sample", 60, 0, 999, 0, 999},
        // Given fields win; the sample's loop is cut at the zone's end, as the player cuts it.
        {"overridden", 70, 0, 1500, 300, 1500},
    };
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(zones[i]["rootKey"], expected[i].rootKey);
        EXPECT_EQ(zones[i]["loopMode"], expected[i].loopMode);
        EXPECT_EQ(zones[i]["end"], expected[i].end);
        EXPECT_EQ(zones[i]["loopStart"], expected[i].loopStart);
        EXPECT_EQ(zones[i]["loopEnd"], expected[i].loopEnd);
        // Fields neither the manifest nor the sample supplies take the engine defaults: keys from
        // 0 and velocities up to 127.
        EXPECT_EQ(zones[i]["lowKey"], 0);
        EXPECT_EQ(zones[i]["highVelocity"], 127);
    }
    // Manifest and instrument sit in the same folder, so the stored path is the manifest's own
    // text with backslashes for slashes.
    EXPECT_EQ(zones[0]["samplePath"], "src\\samples\\looped.wav");
}

TEST(QuillonBuild, EmbedsEachSampleOnceInTheChosenFormat)
{
    TempDir dir;
    writeFullFixture(dir);
    // Two zones share the stereo sample of 2000 frames; one zone plays the mono one of 1000.
    dir.write("inst.json", bytesOf(R"({"groups": [{"zones": [
        {"sample": "src/samples/looped.wav"}, {"sample": "src/samples/ramp.wav"},
        {"sample": "src/samples/looped.wav", "lowKey": 10}]}]})"));
    // A build without --embed gives the base size that each embedded build must exceed by exactly
    // its sample blocks.
    ASSERT_EQ(
        runQuillon(dir, {"build", dir.file("inst.json"), "-o", dir.file("plain.qse")}).exitCode, 0);
    const auto plainBytes = std::filesystem::file_size(dir.file("plain.qse"));

    struct Case
    {
        const char* option;
        int sixteenBit;
        std::uint64_t bytesPerValue;
    };
    // Sixteen-bit embedding stores 2 bytes per value and float 4, and the settings' sixteenBit
    // must follow whichever option was chosen.
    for (const Case& c : {Case{"--sixteen-bit", 1, 2}, Case{"--float", 0, 4}})
    {
        SCOPED_TRACE(c.option);
        // Each option writes its own file, embedded--sixteen-bit.qse or embedded--float.qse, so
        // plain.qse stays the size reference.
        const std::string out = dir.file(std::string("embedded") + c.option + ".qse");
        const CliRun run =
            runQuillon(dir, {"build", dir.file("inst.json"), "-o", out, "--embed", c.option});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One 24-byte header and the data per distinct sample, nothing for the repeated one.
        const std::uint64_t blocks =
            (24 + 2000 * 2 * c.bytesPerValue) + (24 + 1000 * c.bytesPerValue);
        EXPECT_EQ(std::filesystem::file_size(out), plainBytes + blocks);

        const Json shown = Json::parse(runQuillon(dir, {"info", out, "--json"}).out);
        EXPECT_EQ(shown["embedded"], true);
        // The manifest sets neither sixteenBit nor its stored copy, yet both must follow the
        // option.
        EXPECT_EQ(shown["settings"]["sixteenBit"], c.sixteenBit);
        EXPECT_EQ(shown["settings"]["storedSixteenBit"], c.sixteenBit);
        // Embedding leaves zones derived from their samples as before: end 1999 of 2000 frames,
        // and the third zone's loop start 300 from the smpl chunk.
        EXPECT_EQ(shown["groups"][0]["zones"][0]["end"], 1999);
        EXPECT_EQ(shown["groups"][0]["zones"][2]["loopStart"], 300);
        EXPECT_TRUE(shown["missingSamples"].empty());
    }
}

TEST(QuillonBuild, NamesThePlaceOfEachFaultAndWritesNothing)
{
    TempDir dir;
    writeFullFixture(dir);
    struct Case
    {
        const char* what;
        std::string pointer; // JSON pointer into the full manifest ("" replaces it whole)
        Json value;
        const char* message;
    };
    // Each case changes one spot of the otherwise valid full manifest, so the expected message is
    // its only fault. Example: the key case with 18446744073709551615, the largest 64-bit unsigned
    // value, must be reported with the number printed in full. The not-a-WAV case points at
    // panel.xml, which exists, so "cannot use" covers both an absent file and one that is not a
    // WAV.
    const Case cases[] = {
        {"unknown top-level field", "/colour", 3, "colour: unknown field"},
        {"unknown setting", "/settings/voices", 3, "settings.voices: unknown setting"},
        {"unknown zone field", "/groups/1/zones/0/lowKy", 3,
         "groups[1].zones[0].lowKy: unknown zone field"},
        {"string for a number", "/groups/0/zones/0/lowKey", "40",
         "groups[0].zones[0].lowKey: expected an integer, found string"},
        {"fraction for an integer", "/settings/voiceCount", 4.5,
         "settings.voiceCount: expected an integer"},
        {"number for a name", "/name", 7, "name: expected a string"},
        {"key out of range", "/groups/0/zones/0/highKey", 128,
         "groups[0].zones[0].highKey: 128 is out of range (0 to 127)"},
        {"key past any integer", "/groups/0/zones/0/lowKey", 18446744073709551615u,
         "groups[0].zones[0].lowKey: 18446744073709551615 is out of range (0 to 127)"},
        {"negative frame", "/groups/0/zones/0/start", -1,
         "groups[0].zones[0].start: -1 is negative"},
        {"frame past the sample", "/groups/0/zones/0/end", 1000,
         "groups[0].zones[0].end: 1000 is past the sample's last frame (999)"},
        {"loop past the end", "/groups/0/zones/0/loopEnd", 901,
         "groups[0].zones[0].loopEnd: 901 is past end (900)"},
        {"keys reversed", "/groups/0/zones/0/lowKey", 60,
         "groups[0].zones[0].lowKey: 60 is above highKey (55)"},
        {"pan out of range", "/groups/1/pan", 1.5, "groups[1].pan: 1.5 is out of range"},
        {"voice count zero", "/settings/voiceCount", 0, "settings.voiceCount: 0 is out of range"},
        {"bad colour text", "/settings/colour", "#12", "settings.colour: expected a colour"},
        {"missing sample", "/groups/1/zones/0/sample", "samples/gone.wav",
         "groups[1].zones[0].sample: cannot use"},
        {"not a WAV sample", "/groups/1/zones/0/sample", "panel.xml",
         "groups[1].zones[0].sample: cannot use"},
        {"zone without sample", "/groups/1/zones/0", Json::object(),
         "groups[1].zones[0].sample: missing"},
        {"missing layout file", "/layout", "nowhere.xml", "layout: cannot read"},
        {"stored copy disagrees", "/settings/storedVoiceCount", 12,
         "settings.storedVoiceCount: differs from voiceCount"},
        {"groups not a list", "/groups", Json::object(), "groups: expected an array"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Json manifest = fullManifest();
        // Assigning through a JSON pointer creates the member when it is absent, as for /colour or
        // /groups/1/zones/0/lowKy, and overwrites it otherwise.
        manifest[Json::json_pointer(c.pointer)] = c.value;
        // The bad manifest goes into src beside the fixture files, so its relative paths still
        // resolve and the injected fault is the only one.
        dir.write("src/bad.json", bytesOf(manifest.dump(1)));
        const CliRun run =
            runQuillon(dir, {"build", dir.file("src/bad.json"), "-o", dir.file("bad.qse")});
        // Every manifest fault exits with 2, the same as unreadable or broken JSON; faults in the
        // arguments exit with 1.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Exactly one newline on stderr means the whole report is a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        // No failing build may leave an output file behind; since every case uses the name
        // bad.qse, a leftover would also mask later cases.
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.qse")));
    }
}

TEST(QuillonBuild, RefusesBrokenJsonAndBadUsage)
{
    TempDir dir;
    dir.write("broken.json", bytesOf("{\n  \"name\": \"x\",\n  \"vendor\" 3\n}"));
    dir.write("ok.json", bytesOf("{}"));
    // 1e400 is beyond what a double holds, and the expected message places the fault on the
    // number.
    dir.write("huge.json", bytesOf("{\"settings\": {\"volume\": 1e400}}"));
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Faults in the arguments exit with 1, inputs that cannot be opened or parsed with 2, and an
    // output that cannot be written with 3.
    const Case cases[] = {
        {{"build", dir.file("broken.json"), "-o", dir.file("x.qse")}, 2, "at line 3, column 12"},
        {{"build", dir.file("absent.json"), "-o", dir.file("x.qse")}, 2, "cannot open"},
        {{"build", dir.file("huge.json"), "-o", dir.file("x.qse")}, 2, "not valid JSON: number"},
        {{"build", dir.file("ok.json")}, 1, "no output given"},
        {{"build", "-o", dir.file("x.qse")}, 1, "no manifest given"},
        {{"build", dir.file("ok.json"), "-o", dir.file("x.qse"), "--float", "--sixteen-bit"},
         1,
         "only one of"},
        {{"build", dir.file("ok.json"), "-o", dir.file("x.qse"), "--fast"}, 1, "unknown option"},
        {{"build", dir.file("ok.json"), "-o", dir.file("no/such/folder/x.qse")}, 3, "cannot write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const CliRun run = runQuillon(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Most cases name x.qse as output, and none of them may create it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.qse")));
    }
    // An empty manifest is an instrument with the engine's defaults and no groups.
    ASSERT_EQ(runQuillon(dir, {"build", dir.file("ok.json"), "-o", dir.file("x.qse")}).exitCode, 0);
    const Json shown = Json::parse(runQuillon(dir, {"info", dir.file("x.qse"), "--json"}).out);
    // 32 voices is the engine default that an empty manifest falls back to.
    EXPECT_EQ(shown["settings"]["voiceCount"], 32);
    EXPECT_EQ(shown["groups"].size(), 0u);
}
