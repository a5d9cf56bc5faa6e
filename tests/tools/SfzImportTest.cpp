// quillon import-sfz on SFZ files written the way sample libraries write them: nested includes,
// defines, Windows paths, comments, odd spacing, inheritance across <global>, <master>, <group>
// and <region>, with the result read back through `info --json`.
#include "CliRun.h"
#include "Fixtures.h"
#include "QVelocityCurves.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>

using Json = nlohmann::json;

namespace
{
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

const char* const pianoSfz = R"(// Demo piano, as a library would ship it
/* Regions inside a comment are not regions:
   <region> sample=ghost.wav
*/
#define $VEL_SPLIT 80
#include "inc/defs.sfzh"

<control>
default_path=Samples\   // Windows separators, and a comment after them

<global> ampeg_release=0.5   amp_veltrack=100
<curve> curve_index=1 v000=0
<group> lovel=1 hivel=$VEL_SPLIT  cutoff=1200
<region> sample=Piano C4 soft.wav   lokey=c3 hikey=B4 pitch_keycenter=c4 volume=$SOFT
<region>
   sample=Piano C4 hard.wav
   lokey=48 hikey=71
   pitch_keycenter=60 lovel=81 hivel=127 volume=-3 pan=-50 tune=-12
<group> trigger=release volume=-12 ampeg_attack=0.01 ampeg_decay=0.2 ampeg_sustain=50 cutoff=900
<region> sample=rel.wav key=72 amp_veltrack=0
<group>seq_length=2   lokey=36   hikey=47	pitch_keycenter=40
<region>seq_position=2 sample=rr2.wav
<region>seq_position=1 sample=rr1.wav offset=100 end=1500 loop_mode=loop_continuous loop_start=200 loop_end=1199
<master> sw_lokey=c1 sw_hikey=d1 sw_default=25
<group> sw_last=24 <region> sample=KS\legato.wav lokey=84 hikey=95 output=1 transpose=1
<group> sw_last=25 <region> sample=ks/STACC.wav lokey=84 hikey=95 loop_mode=one_shot pitch=5
<global>
<group> group=1 off_by=2 <region> sample=hat_open.wav key=$HAT ampeg_hold=0.1
<group> group=2 <region> sample=hat_closed.wav key=42 pan=300
)";

// Writes the piano library into dir/lib and returns the .sfz file's path.
std::string writePiano(const TempDir& dir)
{
    dir.write("lib/Piano.sfz", bytesOf(pianoSfz));
    dir.write("lib/inc/defs.sfzh", bytesOf("#define $SOFT -2\r\n#include \"inc/env.sfzh\"\r\n"));
    dir.write("lib/inc/env.sfzh", bytesOf("// the hi-hat key\n#define $HAT 46\n"));
    for (const char* name :
         {"Piano C4 soft.wav", "Piano C4 hard.wav", "rel.wav", "rr1.wav", "rr2.wav",
          "KS/legato.wav", "KS/stacc.wav", "hat_open.wav", "hat_closed.wav"})
        dir.write(std::string("lib/Samples/") + name, rampWav(2000));
    return dir.file("lib/Piano.sfz");
}

Json importAndShow(const TempDir& dir, const std::string& sfz, CliRun& run,
                   std::vector<std::string> extra = {})
{
    std::filesystem::create_directories(dir.file("out"));
    std::vector<std::string> args = {"import-sfz", sfz, "-o", dir.file("out/piano.qse")};
    args.insert(args.end(), extra.begin(), extra.end());
    run = runQuillon(dir, args);
    if (run.exitCode != 0)
        return {};
    return Json::parse(runQuillon(dir, {"info", dir.file("out/piano.qse"), "--json"}).out);
}

// The file name of the sample each sounding voice on key plays.
std::vector<std::string> samplesSounding(const SoundRig& rig, int key)
{
    std::vector<std::string> names;
    for (const auto& s : rig.sounding())
        if (s.key == key)
            names.push_back(
                std::filesystem::path(rig.instrument.group(s.group)->zone(s.zone)->resolvedPath)
                    .filename()
                    .string());
    return names;
}

// An SFZ text imported beside the samples a test writes into dir, and loaded into rig.
class QuillonImportSfzPlays : public testing::Test
{
protected:
    TempDir dir;
    SoundRig rig;
    CliRun run; // the import, with its report on stderr

    // Imports text as dir/kit.sfz to dir/kit.qse and loads that into the rig.
    bool load(const std::string& text)
    {
        dir.write("kit.sfz", bytesOf(text));
        run = runQuillon(dir, {"import-sfz", dir.file("kit.sfz"), "-o", dir.file("kit.qse")});
        if (run.exitCode != 0)
            return false;
        rig.instrument.setSampleRate(44100.0f);
        return rig.instrument.load(dir.file("kit.qse"));
    }
};

// Plays one note on its own: the samples it sounds, after which all sound stops.
std::vector<std::string> strike(SoundRig& rig, int key, int velocity)
{
    rig.noteOn(key, velocity);
    rig.render(16);
    const auto names = samplesSounding(rig, key);
    rig.controller(120, 0);
    rig.render(512);
    return names;
}
} // namespace

TEST(QuillonImportSfz, MapsALibraryOntoGroupsAndZones)
{
    TempDir dir;
    CliRun run;
    const Json shown = importAndShow(dir, writePiano(dir), run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(shown["missingSamples"].empty());
    EXPECT_EQ(shown["name"], "Piano");

    // Regions fall into player groups by what the group record holds, in order of appearance.
    struct GroupExpected
    {
        const char* name;
        int releaseTrigger, zoneOrder, triggerMode, triggerKey, outputBus, active;
        std::size_t zones;
    };
    const GroupExpected groups[] = {
        {"Main", 0, 0, 0, 0, 0, 1, 4},
        {"Release", 1, 0, 0, 0, 0, 1, 1},
        {"Main, round robin C2-B2", 0, 1, 0, 0, 0, 1, 2},
        {"Main, key switch C1, output 2", 0, 0, 2, 24, 1, 0, 1},
        {"Main, key switch C#1", 0, 0, 2, 25, 0, 1, 1}, // sw_default=25
    };
    ASSERT_EQ(shown["groups"].size(), std::size(groups));
    for (std::size_t g = 0; g < std::size(groups); ++g)
    {
        const auto& e = groups[g];
        const Json& group = shown["groups"][g];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(group["name"], e.name);
        EXPECT_EQ(group["releaseTrigger"], e.releaseTrigger);
        EXPECT_EQ(group["zoneOrder"], e.zoneOrder);
        EXPECT_EQ(group["triggerMode"], e.triggerMode);
        EXPECT_EQ(group["triggerKey"], e.triggerKey);
        EXPECT_EQ(group["outputBus"], e.outputBus);
        EXPECT_EQ(group["active"], e.active);
        EXPECT_EQ(group["zones"].size(), e.zones);
    }

    // Where each zone plays: its key range, velocity range, sample and root key (note names read
    // with c4 = 60).
    struct ZonePlace
    {
        const char* what;
        std::size_t group, zone;
        int lowKey, highKey, lowVelocity, highVelocity;
        const char* file;
        int rootKey;
    };
    // clang-format off
    const ZonePlace places[] = {
        // what, group, zone, low and high key, low and high velocity, sample, root key
        {"soft",       0, 0, 48, 71, 1,  80,  "Piano C4 soft.wav", 60},
        {"hard",       0, 1, 48, 71, 81, 127, "Piano C4 hard.wav", 60},
        {"open hat",   0, 2, 46, 46, 0,  127, "hat_open.wav",      46},
        {"closed hat", 0, 3, 42, 42, 0,  127, "hat_closed.wav",    42},
        {"release",    1, 0, 72, 72, 0,  127, "rel.wav",           72},
        // the last position first: the player moves on before its first pick
        {"robin 2",    2, 0, 36, 47, 0,  127, "rr2.wav",           40},
        {"robin 1",    2, 1, 36, 47, 0,  127, "rr1.wav",           40},
        {"legato",     3, 0, 84, 95, 0,  127, "KS\\legato.wav",    60},
        {"staccato",   4, 0, 84, 95, 0,  127, "KS\\stacc.wav",     60},
    };
    // clang-format on
    for (const auto& e : places)
    {
        SCOPED_TRACE(e.what);
        const Json& z = shown["groups"][e.group]["zones"][e.zone];
        EXPECT_EQ(z["samplePath"], std::string("..\\lib\\Samples\\") + e.file);
        EXPECT_EQ(z["lowKey"], e.lowKey);
        EXPECT_EQ(z["highKey"], e.highKey);
        EXPECT_EQ(z["rootKey"], e.rootKey);
        EXPECT_EQ(z["lowVelocity"], e.lowVelocity);
        EXPECT_EQ(z["highVelocity"], e.highVelocity);
    }

    // How each zone sounds: SFZ units turned into the player's (seconds to ms, percent to dB,
    // -100..100 pan to -1..1, an inclusive loop end to an exclusive one).
    struct ZoneSound
    {
        const char* what;
        std::size_t group, zone;
        int loopMode;
        std::uint64_t start, end, loopStart, loopEnd;
        double volume, pan, attack, decay, sustain, release, fineTune;
        int ignoreVelocity, chokeGroup;
    };
    const double halfDb = 20.0 * std::log10(0.5);
    // clang-format off
    const ZoneSound sounds[] = {
        // what, group, zone, loop mode; frames: start, end, loop start, loop end; volume (dB),
        // pan, attack (ms), decay (ms), sustain (dB), release (ms), fine tune (cents), ignore
        // velocity, choke group
        {"soft",       0, 0, 0, 0,   1999, 0,   1999, -2,  0,    0,  0,   0,      500, 0,   0, 0},
        {"hard",       0, 1, 0, 0,   1999, 0,   1999, -3,  -0.5, 0,  0,   0,      500, -12, 0, 0},
        {"open hat",   0, 2, 0, 0,   1999, 0,   1999, 0,   0,    0,  0,   0,      1,   0,   0, 1},
        {"closed hat", 0, 3, 0, 0,   1999, 0,   1999, 0,   0,    0,  0,   0,      1,   0,   0, 1},
        {"release",    1, 0, 0, 0,   1999, 0,   1999, -12, 0,    10, 200, halfDb, 500, 0,   1, 0},
        {"robin 2",    2, 0, 0, 0,   1999, 0,   1999, 0,   0,    0,  0,   0,      500, 0,   0, 0},
        {"robin 1",    2, 1, 2, 100, 1500, 200, 1200, 0,   0,    0,  0,   0,      500, 0,   0, 0},
        {"legato",     3, 0, 0, 0,   1999, 0,   1999, 0,   0,    0,  0,   0,      500, 100, 0, 0},
        {"staccato",   4, 0, 1, 0,   1999, 0,   1999, 0,   0,    0,  0,   0,      500, 5,   0, 0},
    };
    // clang-format on
    for (const auto& e : sounds)
    {
        SCOPED_TRACE(e.what);
        const Json& z = shown["groups"][e.group]["zones"][e.zone];
        EXPECT_EQ(z["loopMode"], e.loopMode);
        EXPECT_EQ(z["start"], e.start);
        EXPECT_EQ(z["end"], e.end);
        EXPECT_EQ(z["loopStart"], e.loopStart);
        EXPECT_EQ(z["loopEnd"], e.loopEnd);
        // At the top of its velocity range a zone plays at SFZ's level: the volume, plus SFZ's
        // default velocity curve (velocity squared) unless it ignores velocity.
        const int top = z["highVelocity"];
        const Json& settings = shown["settings"];
        const double player =
            z["volume"].get<double>() +
            (e.ignoreVelocity != 0 ? 0.0
                                   : settings["velocityFloor"].get<double>() *
                                         (1.0 - velocityCurve(settings["velocityCurve"], top)));
        EXPECT_NEAR(player, e.volume + (e.ignoreVelocity != 0 ? 0 : 40.0 * std::log10(top / 127.0)),
                    1e-4);
        EXPECT_NEAR(z["pan"].get<double>(), e.pan, 1e-6);
        EXPECT_NEAR(z["attack"].get<double>(), e.attack, 1e-4);
        EXPECT_NEAR(z["decay"].get<double>(), e.decay, 1e-4);
        EXPECT_NEAR(z["sustain"].get<double>(), e.sustain, 1e-5);
        EXPECT_NEAR(z["release"].get<double>(), e.release, 1e-4);
        EXPECT_NEAR(z["fineTune"].get<double>(), e.fineTune, 1e-6);
        EXPECT_EQ(z["ignoreVelocity"], e.ignoreVelocity);
        EXPECT_EQ(z["chokeGroup"], e.chokeGroup);
    }
}

TEST(QuillonImportSfz, ListsWhatItLeavesOutOnceWithItsCount)
{
    TempDir dir;
    CliRun run;
    importAndShow(dir, writePiano(dir), run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // cutoff is written twice (on two group lines), each applying to several regions; a pan
    // of 300 is out of SFZ's range and leaves the closed hat centred. The open hat's hold is
    // exact: with a full sustain it changes nothing. The open hat's off_by is approximated.
    for (const char* line :
         {"    2  cutoff (the regions filter differently; the player has one filter)\n",
          "    1  <curve> header", "    1  pan=300 (not a value it takes)\n",
          "    1  off_by another group (the groups cut each other)\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    EXPECT_NE(run.err.find("quillon: warning: 4 SFZ items left out (the player has no place for "
                           "them):\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("ampeg_hold"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ghost"), std::string::npos) << "comments are not read";
    EXPECT_EQ(run.err.find("v000"), std::string::npos) << "a skipped header takes its opcodes";
}

TEST(QuillonImportSfz, EmbedsTheSamples)
{
    TempDir dir;
    CliRun run;
    const std::string sfz = writePiano(dir);
    const Json shown = importAndShow(dir, sfz, run, {"--embed"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(shown["embedded"], true);
    std::filesystem::remove_all(dir.file("lib/Samples"));
    const Json again =
        Json::parse(runQuillon(dir, {"info", dir.file("out/piano.qse"), "--json"}).out);
    EXPECT_TRUE(again["missingSamples"].empty()) << "the samples travel inside the instrument";
    EXPECT_EQ(again["groups"][2]["zones"][1]["loopEnd"], 1200);
}

TEST(QuillonImportSfz, TakesNoteNamesOnlyWithinTheKeyboard)
{
    TempDir dir;
    dir.write("s/a.wav", rampWav(100));
    dir.write("keys.sfz", bytesOf("<region> sample=s/a.wav lokey=c214748364 hikey=g9\n"
                                  "<region> sample=s/a.wav key=c-2147483648\n"));
    CliRun run;
    importAndShow(dir, dir.file("keys.sfz"), run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("lokey=c214748364 (not a key)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("key=c-2147483648 (not a key)"), std::string::npos) << run.err;
}

TEST(QuillonImportSfz, RefusesWhatItCannotRead)
{
    TempDir dir;
    dir.write("s/a.wav", rampWav(100));
    dir.write("s/not.wav", bytesOf("RIFF...."));
    dir.write("missing.sfz", bytesOf("<region> sample=s/a.wav\n\n<region>  sample=s\\gone.wav\n"));
    dir.write("notwav.sfz", bytesOf("<group>\n<region> sample=s/not.wav key=60\n"));
    dir.write("noinclude.sfz", bytesOf("#include \"parts/none.sfzh\"\n<region> sample=s/a.wav\n"));
    dir.write("loop.sfz", bytesOf("#include \"loop.sfz\"\n"));
    dir.write("empty.sfz", bytesOf("// nothing here\n<group> volume=3\n"));
    // Forty defines, each two copies of the next shorter one: 2^40 bytes if expanded.
    std::string bomb = "#define $b x\n";
    for (int n = 2; n <= 40; ++n)
        bomb += "#define $" + std::string(n, 'b') + " $" + std::string(n - 1, 'b') + "$" +
                std::string(n - 1, 'b') + "\n";
    bomb += "<region> sample=s/a.wav lokey=$" + std::string(40, 'b') + "\n";
    dir.write("bomb.sfz", bytesOf(bomb));
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::string out = dir.file("out.qse");
    const Case cases[] = {
        {"missing sample",
         {"import-sfz", dir.file("missing.sfz"), "-o", out},
         2,
         "missing.sfz:3: cannot read sample 's\\gone.wav'"},
        {"not a WAV",
         {"import-sfz", dir.file("notwav.sfz"), "-o", out},
         2,
         "notwav.sfz:2: cannot read sample 's/not.wav'"},
        {"missing include",
         {"import-sfz", dir.file("noinclude.sfz"), "-o", out},
         2,
         "noinclude.sfz:1: cannot include 'parts/none.sfzh': No such file or directory"},
        {"include loop", {"import-sfz", dir.file("loop.sfz"), "-o", out}, 2, "include loop"},
        {"no regions", {"import-sfz", dir.file("empty.sfz"), "-o", out}, 2, "has no region"},
        {"defines that grow without end",
         {"import-sfz", dir.file("bomb.sfz"), "-o", out},
         2,
         "bomb.sfz:41: #define expansion grows too large"},
        {"absent file",
         {"import-sfz", dir.file("absent.sfz"), "-o", out},
         2,
         "cannot open '" + dir.file("absent.sfz") + "': No such file or directory"},
        {"a folder",
         {"import-sfz", dir.file("s"), "-o", out},
         2,
         "cannot open '" + dir.file("s") + "': Is a directory"},
        {"no output", {"import-sfz", dir.file("missing.sfz")}, 1, "no output given"},
        {"unknown option",
         {"import-sfz", dir.file("missing.sfz"), "-o", out, "--x"},
         1,
         "unknown option"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CliRun run = runQuillon(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(QuillonImportSfzPlays, RoundRobinsRunPerKeyFromTheFirstPosition)
{
    for (const char* name : {"kick1", "kick2", "kick3", "snare1", "snare2", "snare3"})
        dir.write(std::string(name) + ".wav", rampWav(4000));
    // Positions written out of order, the two keys' regions interleaved. The snare's velocity
    // curve makes each of its regions several zones (velocity steps), which share the sequence.
    const char* const text =
        "<group> seq_length=3\n"
        "<region> key=36 seq_position=3 sample=kick3.wav\n"
        "<region> key=38 seq_position=2 sample=snare2.wav amp_velcurve_40=0.7\n"
        "<region> key=36 seq_position=1 sample=kick1.wav\n"
        "<region> key=38 seq_position=3 sample=snare3.wav amp_velcurve_40=0.7\n"
        "<region> key=36 seq_position=2 sample=kick2.wav\n"
        "<region> key=38 seq_position=1 sample=snare1.wav amp_velcurve_40=0.7\n";
    ASSERT_TRUE(load(text)) << run.err;

    std::vector<std::string> played;
    for (int velocity : {20, 100, 60, 127})
        for (int key : {36, 38})
        {
            const auto names = strike(rig, key, velocity);
            played.push_back(names.size() == 1 ? names[0]
                                               : "(" + std::to_string(names.size()) + " voices)");
        }
    const std::vector<std::string> expected = {"kick1.wav",  "snare1.wav", "kick2.wav",
                                               "snare2.wav", "kick3.wav",  "snare3.wav",
                                               "kick1.wav",  "snare1.wav"};
    EXPECT_EQ(played, expected);
}

TEST_F(QuillonImportSfzPlays, TakesControllerModulationsAtTheirDefaultValues)
{
    dir.write("a.wav", wav16(constantValues(88200, halfScale)));
    // Line numbers matter: the warnings name the regions' lines.
    const char* const text =
        "<control> set_cc10=64 set_cc20=127 set_hdcc21=0.05 set_cc74=127\n"                   // 1
        "<global> pan=-100 pan_oncc10=200 ampeg_release=0.1 cutoff=1000 cutoff_oncc74=1200\n" // 2
        "<group> ampeg_sustain=0 ampeg_sustain_oncc20=50 ampeg_attack_oncc21=0.2\n"           // 3
        "        ampeg_decaycc21=2\n"                                                         // 4
        "<region> sample=a.wav key=60\n"                                                      // 5
        "<region> sample=a.wav key=62 ampeg_sustain_curvecc20=2 ampeg_hold=0.5\n"             // 6
        "<group> ampeg_sustain=0 ampeg_sustain_oncc30=100 volume_oncc7=-10\n"                 // 7
        "<region> sample=a.wav key=64\n"                                                      // 8
        "<group> amplitude_oncc20=-100 resonance_oncc74=3 pan_oncc131=10\n"                   // 9
        "<region> sample=a.wav key=66\n";                                                     // 10
    ASSERT_TRUE(load(text)) << run.err;
    const Json shown = Json::parse(runQuillon(dir, {"info", dir.file("kit.qse"), "--json"}).out);

    // pan -100 + 200 * 64/127; sustain 0 + 50 % at cc20 = 127 (the inverted curve 2 gives 0);
    // attack 0.2 s and decay 2 s at cc21 = 0.05; a hold added to the decay.
    const double centre = (-100.0 + 200.0 * 64.0 / 127.0) / 100.0;
    const double halfDb = 20.0 * std::log10(0.5);
    struct Expected
    {
        int key;
        double pan, attack, decay, sustain, volume;
    };
    const Expected zones[] = {
        {60, centre, 10, 100, halfDb, 0},
        {62, centre, 10, 600, -144, 0},
        {64, centre, 0, 0, -144, 0},
        {66, centre, 0, 0, 0, -144},
    };
    // The regions share one cutoff, an octave up at cc74 = 127: the instrument's filter.
    EXPECT_EQ(shown["settings"]["filterType"], 1);
    EXPECT_NEAR(shown["settings"]["filterCutoff"].get<double>(), (2000.0 - 20.0) / 19980.0, 1e-6);
    ASSERT_EQ(shown["groups"].size(), 1u);
    const Json& all = shown["groups"][0]["zones"];
    ASSERT_EQ(all.size(), std::size(zones));
    for (std::size_t z = 0; z < std::size(zones); ++z)
    {
        const auto& e = zones[z];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(all[z]["lowKey"], e.key);
        EXPECT_NEAR(all[z]["pan"].get<double>(), e.pan, 1e-6);
        EXPECT_NEAR(all[z]["attack"].get<double>(), e.attack, 1e-3);
        EXPECT_NEAR(all[z]["decay"].get<double>(), e.decay, 1e-3);
        EXPECT_NEAR(all[z]["sustain"].get<double>(), e.sustain, 1e-4);
        EXPECT_NEAR(all[z]["volume"].get<double>(), e.volume, 1e-4);
        EXPECT_NEAR(all[z]["release"].get<double>(), 100, 1e-3);
    }

    // Heard: key 60 sounds in the middle, and settles at half its peak.
    rig.noteOn(60, 127);
    const Audio attack = rig.render(4410);
    const Audio settled = rig.render(44100 - 4410);
    const float peak = *std::max_element(attack[0].begin(), attack[0].end());
    ASSERT_GT(peak, 0.05f);
    EXPECT_NEAR(*std::max_element(attack[1].begin(), attack[1].end()) / peak, 1.0, 0.01)
        << "left and right alike";
    EXPECT_NEAR(settled[0][settled.size() - 1] / peak, 0.5, 0.01);

    for (const char* line :
         {"kit.sfz:8: this <region> can never sound: ampeg_sustain is 0 with no attack, hold or "
          "decay",
          "kit.sfz:10: this <region> can never sound: its volume is at or below -144 dB",
          "    1  ampeg_hold (added to ampeg_decay)\n", "    1  resonance_oncc74\n",
          "    1  cutoff, fil_type (the instrument's one 2-pole filter)\n", "    1  pan_oncc131\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " in\n" << run.err;
    EXPECT_EQ(run.err.find("kit.sfz:5:"), std::string::npos) << run.err;
}

TEST_F(QuillonImportSfzPlays, PlaysAWavLoopThroughItsLastFrame)
{
    // Frames count 0, 1, 2, ...; the "smpl" loop runs from frame 100 through frame 1199.
    wav::Spec spec;
    for (int f = 0; f < 4000; ++f)
        spec.samples.push_back(f);
    spec.sampler = wav::SamplerInfo{60, {{100, 1199}}};
    dir.write("loop.wav", wav::make(spec));
    ASSERT_TRUE(load("<region> sample=loop.wav key=60\n")) << run.err;

    rig.noteOn(60, 127);
    const std::vector<float> out = rig.render(1300)[0];
    // At the root key each output sample is one frame; the first fall by half is the loop's
    // jump.
    std::size_t jump = 1;
    while (jump < out.size() && out[jump] >= 0.5f * out[jump - 1])
        ++jump;
    ASSERT_LT(jump, out.size());
    ASSERT_GT(out[jump], 0.0f);
    EXPECT_NEAR(out[jump - 1] / out[jump], 1199.0 / 100.0, 1e-3) << "frame 1199, then 100";
}

TEST_F(QuillonImportSfzPlays, LeavesTheHeadroomSfzPlayersLeave)
{
    dir.write("a.wav", wav16(constantValues(4000, halfScale)));
    ASSERT_TRUE(load("<region> sample=a.wav key=60\n")) << run.err;
    rig.noteOn(60, 127);
    const Audio out = rig.render(1000);
    // A sample at its root key at full velocity renders itself, 7.35 dB down.
    const double expected = 0.5 * std::pow(10.0, -7.35 / 20.0);
    EXPECT_NEAR(out[0][999], expected, 1e-3);
    EXPECT_NEAR(out[1][999], expected, 1e-3);
}

TEST_F(QuillonImportSfzPlays, SplitsCrossfadedLayersWhereTheirGainsCross)
{
    dir.write("soft.wav", rampWav(4000));
    dir.write("loud.wav", rampWav(4000));
    // Each layer fades over 40..80 into the other; they cross at 60.
    const char* const text = "<group> key=60 amp_veltrack=0\n"
                             "<region> sample=soft.wav hivel=100 xfout_lovel=40 xfout_hivel=80\n"
                             "<region> sample=loud.wav lovel=40 xfin_lovel=40 xfin_hivel=80\n";
    ASSERT_TRUE(load(text)) << run.err;
    const std::pair<int, const char*> played[] = {{1, "soft.wav"},  {40, "soft.wav"},
                                                  {59, "soft.wav"}, {60, "loud.wav"},
                                                  {80, "loud.wav"}, {127, "loud.wav"}};
    for (const auto& [velocity, sample] : played)
    {
        SCOPED_TRACE(velocity);
        EXPECT_EQ(strike(rig, 60, velocity), std::vector<std::string>{sample});
    }
    EXPECT_NE(run.err.find("    1  xfin_lovel, xfin_hivel (split where the layers cross)\n"),
              std::string::npos)
        << run.err;
}

TEST_F(QuillonImportSfzPlays, PlaysEachVelocityLayerAtItsSfzLevel)
{
    dir.write("a.wav", wav16(constantValues(4000, halfScale)));
    // A velocity curve that keeps soft notes loud: 0.7 at velocity 40, joined by straight lines
    // to 0 at velocity 0 and 1 at 127. The soft layer ends at 40.
    const char* const text = "<global> key=62 amp_velcurve_40=0.7\n"
                             "<region> sample=a.wav hivel=40\n"
                             "<region> sample=a.wav lovel=41\n";
    ASSERT_TRUE(load(text)) << run.err;
    const auto sfzGain = [](int v)
    { return v <= 40 ? 0.7 * v / 40.0 : 0.7 + 0.3 * (v - 40) / 87.0; };
    const auto levelAt = [&](int velocity)
    {
        rig.noteOn(62, velocity);
        const float level = rig.render(1000)[0][999];
        rig.controller(120, 0);
        rig.render(512);
        return 20.0 * std::log10(level / (0.5 * std::pow(10.0, -7.35 / 20.0)));
    };
    // Exact at the top of each layer.
    EXPECT_NEAR(levelAt(40), 20.0 * std::log10(0.7), 0.01);
    EXPECT_NEAR(levelAt(127), 0.0, 0.01);
    // In between, within 1 dB: the zones are split into velocity steps where the player's
    // curve strays further.
    for (int v : {10, 20, 30, 50, 64, 80, 100, 120})
    {
        SCOPED_TRACE(v);
        EXPECT_NEAR(levelAt(v), 20.0 * std::log10(sfzGain(v)), 1.01);
    }
}

namespace
{
// A FLAC file of 16-bit mono values at 44.1 kHz, written as plainly as the format allows: one
// frame of verbatim (uncompressed) samples, with the checksums a decoder verifies.
std::vector<std::uint8_t> flacOf(const std::vector<std::int16_t>& values)
{
    const auto crc = [](const std::vector<std::uint8_t>& bytes, std::size_t from, int width,
                        std::uint32_t polynomial)
    {
        const std::uint32_t top = 1u << (width - 1), mask = (top << 1) - 1;
        std::uint32_t sum = 0;
        for (std::size_t i = from; i < bytes.size(); ++i)
        {
            sum ^= static_cast<std::uint32_t>(bytes[i]) << (width - 8);
            for (int bit = 0; bit < 8; ++bit)
                sum = ((sum & top) != 0 ? (sum << 1) ^ polynomial : sum << 1) & mask;
        }
        return sum;
    };
    const auto n = static_cast<std::uint64_t>(values.size());
    std::vector<std::uint8_t> out = {'f',  'L', 'a', 'C',
                                     0x80, 0,   0,   34}; // the last block: 34 bytes
    for (int i = 0; i < 2; ++i)                           // smallest and largest block, in frames
        out.insert(out.end(), {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), 6, 0); // frame sizes unknown
    const std::uint64_t format = (std::uint64_t{44100} << 44) | (std::uint64_t{15} << 36) | n;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(format >> shift));
    out.insert(out.end(), 16, 0); // no MD5 signature

    const std::size_t frame = out.size();
    // Fixed blocks; size from the header's end, 44.1 kHz; mono, 16 bits; frame 0.
    out.insert(out.end(), {0xFF, 0xF8, 0x79, 0x08, 0x00, static_cast<std::uint8_t>((n - 1) >> 8),
                           static_cast<std::uint8_t>(n - 1)});
    out.push_back(static_cast<std::uint8_t>(crc(out, frame, 8, 0x07)));
    out.push_back(0x02); // a verbatim subframe
    for (const std::int16_t v : values)
        out.insert(out.end(), {static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8),
                               static_cast<std::uint8_t>(v)});
    const std::uint32_t sum = crc(out, frame, 16, 0x8005);
    out.insert(out.end(), {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)});
    return out;
}

// The level the rig plays at sample index i, relative to index j: what survives of the values.
double ratioAt(const std::vector<float>& out, std::size_t i, std::size_t j)
{
    return static_cast<double>(out[i]) / static_cast<double>(out[j]);
}
} // namespace

TEST_F(QuillonImportSfzPlays, ConvertsSamplesThePlayerCannotRead)
{
    // 24 bits in an extensible format chunk, with a root key and a loop; 32-bit floats; FLAC.
    // Each holds values whose ratio only survives at its own depth.
    wav::Spec deep;
    deep.bitsPerSample = 24;
    deep.formatTag = 0xFFFE;
    deep.extensibleSubformat = 1;
    deep.samples.assign(2000, 773);
    deep.samples[10] = 256077;
    deep.sampler = wav::SamplerInfo{64, {{100, 1199}}};
    dir.write("deep.wav", wav::make(deep));
    wav::Spec floats;
    floats.bitsPerSample = 32;
    floats.formatTag = 3;
    for (int f = 0; f < 2000; ++f)
    {
        const float x = f == 10 ? 0.75f : 0.0001f;
        floats.samples.push_back(std::bit_cast<std::int32_t>(x));
    }
    dir.write("float.wav", wav::make(floats));
    std::vector<std::int16_t> values(2000, 3);
    values[10] = 30001;
    dir.write("packed.flac", flacOf(values));

    ASSERT_TRUE(load("<region> sample=deep.wav lokey=64 hikey=64 pitch_keycenter=sample\n"
                     "<region> sample=float.wav key=62\n"
                     "<region> sample=packed.flac key=65\n"))
        << run.err;
    EXPECT_NE(run.err.find("quillon: converted 3 samples the player cannot read"),
              std::string::npos)
        << run.err;
    for (const char* name : {"deep.wav", "float.wav", "packed.wav"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("kit samples/") + name))) << name;
    const Json shown = Json::parse(runQuillon(dir, {"info", dir.file("kit.qse"), "--json"}).out);
    EXPECT_EQ(shown["settings"]["sixteenBit"], 0) << "deeper samples are kept as floats";
    const Json& deepZone = shown["groups"][0]["zones"][0];
    EXPECT_EQ(deepZone["samplePath"], "kit samples\\deep.wav");
    EXPECT_EQ(deepZone["rootKey"], 64);
    EXPECT_EQ(deepZone["loopStart"], 100);
    EXPECT_EQ(deepZone["loopEnd"], 1200);

    // Each played at its root key renders its own values (once the instrument's volume has
    // settled).
    rig.render(4096);
    const std::pair<int, double> expected[] = {
        {64, 256077.0 / 773.0}, {62, 0.75 / static_cast<double>(0.0001f)}, {65, 30001.0 / 3.0}};
    for (const auto& [key, ratio] : expected)
    {
        SCOPED_TRACE(key);
        rig.noteOn(key, 127);
        const Audio out = rig.render(20);
        EXPECT_NEAR(ratioAt(out[0], 10, 19) / ratio, 1.0, 1e-5);
        rig.controller(120, 0);
        rig.render(512);
    }
}

TEST(QuillonImportSfz, LeavesNoConvertedFilesWhenItEmbedsOrFails)
{
    TempDir dir;
    std::vector<std::int16_t> values(500, 1000);
    dir.write("a.flac", flacOf(values));
    dir.write("broken.flac", bytesOf("fLaC, but nothing a decoder reads"));
    dir.write("good.sfz", bytesOf("<region> sample=a.flac\n"));
    dir.write("bad.sfz", bytesOf("<region> sample=a.flac key=60\n<region> sample=broken.flac\n"));

    CliRun run =
        runQuillon(dir, {"import-sfz", dir.file("good.sfz"), "-o", dir.file("kit.qse"), "--embed"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("quillon: converted 1 sample the player cannot read (FLAC, "
                           "WAVE_FORMAT_EXTENSIBLE, float WAV, ...) into WAV files, embedded in "
                           "the instrument\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("kit samples")));
    const Json shown = Json::parse(runQuillon(dir, {"info", dir.file("kit.qse"), "--json"}).out);
    EXPECT_EQ(shown["embedded"], true);
    EXPECT_TRUE(shown["missingSamples"].empty());

    run = runQuillon(dir, {"import-sfz", dir.file("bad.sfz"), "-o", dir.file("bad.qse")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("bad.sfz:2: cannot read sample 'broken.flac'"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("converting it:"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.qse")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad samples"))) << "nothing is left behind";
}

TEST(QuillonImportSfz, MovesOnlyAFilterThatIsThere)
{
    TempDir dir;
    dir.write("a.wav", rampWav(100));
    dir.write("none.sfz",
              bytesOf("<control> set_cc74=127\n<region> sample=a.wav cutoff_oncc74=1200\n"));
    dir.write("far.sfz", bytesOf("<control> set_cc74=127\n"
                                 "<region> sample=a.wav cutoff=20000 cutoff_oncc74=900000\n"));
    struct Case
    {
        const char* sfz;
        int filterType;
        double filterCutoff;
        bool reported;
    };
    for (const Case& c : {Case{"none.sfz", 0, 0.0, false}, Case{"far.sfz", 1, 1.0, true}})
    {
        SCOPED_TRACE(c.sfz);
        const CliRun run =
            runQuillon(dir, {"import-sfz", dir.file(c.sfz), "-o", dir.file("out.qse")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("cutoff_onccN") != std::string::npos, c.reported) << run.err;
        const Json shown =
            Json::parse(runQuillon(dir, {"info", dir.file("out.qse"), "--json"}).out);
        EXPECT_EQ(shown["settings"]["filterType"], c.filterType);
        EXPECT_NEAR(shown["settings"]["filterCutoff"].get<double>(), c.filterCutoff, 1e-6);
    }
}
