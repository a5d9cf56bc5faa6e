/*
 * Tests loading of instrument files into QInstrument, where each file is built from a
 * qse::Instrument spec by qse::make and written into a temporary directory. They cover fields
 * surviving a round trip, refusal of a wrong magic or version, progress and cancelling through a
 * RecordingDelegate, prompts for missing samples, embedded sample blocks, the header reader, and
 * resolveSamplePath on POSIX and Windows. Further tests cover names that are not ASCII or not
 * UTF-8, and damaged or truncated files. Several tests load twice into one QInstrument to check
 * what a refused or later load keeps or replaces.
 */
#include "Fixtures.h"
#include "QFile.h"
#include "QFileSystem.h"
#include "QInstrument.h"
#include "QInstrumentFile.h"
#include "QSoundFile.h"
#include "QZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <cstring>

namespace
{
// Each test gets a fresh TempDir and a default QInstrument; the untouched checks below show that a
// default instrument already holds one group.
class InstrumentFile : public testing::Test
{
protected:
    TempDir dir;
    QInstrument instrument;

    // Serialises the spec and writes it into the temp dir, returning the written path for load.
    // The default name means repeated saves in one test overwrite the same file, which the refusal
    // test reads back through dir.file("inst.qse").
    std::string save(const qse::Instrument& spec, const std::string& name = "inst.qse")
    {
        return dir.write(name, qse::make(spec));
    }
};

// Builds interleaved int16 frames whose value is frame + offset + 1000 * channel. For example, 2
// frames and 2 channels give 0, 1000, 1, 1001, so stereo frame 500 reads as left 500 and right
// 1500.
std::vector<std::int16_t> rampValues(int frames, int channels, int offset = 0)
{
    std::vector<std::int16_t> values;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values.push_back(static_cast<std::int16_t>(f + offset + 1000 * c));
    return values;
}

// The instrument of the cut-file test: embedded samples, a shared path, strings and an image.
qse::Instrument richEmbeddedInstrument()
{
    qse::Instrument spec;
    spec.embedded = true;
    spec.name = "Rich";
    spec.comment = "comment";
    spec.backgroundImage = {0x89, 'P', 'N', 'G', 1, 2, 3};
    spec.layout = "<player/>";
    spec.strings = {"one", "two"};
    spec.settings.voiceCount = 2;
    spec.settings.streamFrames = 64;
    for (int g = 0; g < 2; ++g)
    {
        qse::Group group;
        group.name = "G" + std::to_string(g);
        for (int z = 0; z < 3; ++z)
        {
            qse::Zone zone;
            zone.samplePath = "s" + std::to_string(z % 2) + ".wav"; // s0 and s1, each stored once
            // Zone z gets 40 + z frames and alternates mono and stereo: z=0 is 40 mono frames, z=1
            // is 41 stereo frames and z=2 is 42 mono frames.
            zone.sample = qse::EmbeddedSample::fromInt16(rampValues(40 + z, 1 + z % 2), 1 + z % 2);
            // Gives each zone in a group its own key: 60, 61 and 62.
            zone.record.lowKey = zone.record.highKey = 60 + z;
            group.zones.push_back(zone);
        }
        spec.groups.push_back(group);
    }
    return spec;
}
} // namespace

TEST_F(InstrumentFile, LoadsEveryFieldItStores)
{
    // A 500-frame stereo ramp beside the instrument; the stored path uses '\' and must still
    // resolve relative to the instrument's folder.
    dir.write("Samples/a.wav", rampWav(500, 2));
    qse::Instrument spec = oneGroupInstrument({"Samples\\a.wav"});
    spec.name = "Strings";
    spec.vendor = "Orvell";
    spec.comment = "note";
    spec.backgroundImage = {1, 2, 3, 4, 5};
    spec.layout = "<player width=\"10\"/>";
    spec.strings = {"x", "", "zz"};
    spec.settings.volume = -4.5f;
    spec.settings.colour = 0xff102030u;
    spec.settings.voiceCount = 3;
    spec.settings.diskStreaming = 0;
    spec.groups[0].record.tune = 2.0f;
    spec.groups[0].record.outputBus = 5;
    QZoneRecord& zone = spec.groups[0].zones[0].record;
    zone.rootKey = 48;
    zone.start = 10;
    zone.end = 100000; // beyond the sample: clamped
    zone.loopMode = loopForward;
    zone.loopStart = 20;
    zone.loopEnd = 300;
    zone.fineTune = -12.0f;

    ASSERT_TRUE(instrument.load(save(spec)));
    EXPECT_EQ(instrument.name, "Strings");
    EXPECT_EQ(instrument.vendor, "Orvell");
    EXPECT_EQ(instrument.comment, "note");
    EXPECT_EQ(instrument.backgroundImage, spec.backgroundImage);
    EXPECT_EQ(instrument.layout, spec.layout);
    EXPECT_EQ(instrument.strings, spec.strings);
    EXPECT_FLOAT_EQ(instrument.settings.volume, -4.5f);
    EXPECT_EQ(instrument.settings.colour, 0xff102030u);
    EXPECT_EQ(instrument.voiceCount(), 3);
    EXPECT_FALSE(instrument.hasEmbeddedSamples());
    // The volume in decibels becomes a linear gain on load: 10^(-4.5/20) is about 0.596.
    EXPECT_FLOAT_EQ(instrument.targetGain, float(std::pow(10.0, -4.5 / 20.0)))
        << "settings derived";

    ASSERT_EQ(instrument.groupCount(), 1);
    QGroup& group = *instrument.group(0);
    // This test sets no group name, so "Main" comes from oneGroupInstrument.
    EXPECT_EQ(group.name, "Main");
    EXPECT_FLOAT_EQ(group.record.tune, 2.0f);
    EXPECT_EQ(group.record.outputBus, 5);
    EXPECT_EQ(group.record.active, 1) << "no group was active, so the first one is";
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0);
    ASSERT_EQ(group.zoneCount(), 1);
    const QZoneRecord& loaded = group.zone(0)->record;
    EXPECT_EQ(loaded.rootKey, 48);
    EXPECT_EQ(loaded.start, 10u);
    // The end of 100000 is clamped to the last frame index of the 500-frame sample, which is 499.
    EXPECT_EQ(loaded.end, 499u);
    EXPECT_EQ(loaded.loopStart, 20u);
    EXPECT_EQ(loaded.loopEnd, 300u);
    EXPECT_FLOAT_EQ(loaded.fineTune, -12.0f);
    EXPECT_TRUE(instrument.getMissingSamples().empty());

    float left, right;
    group.zone(0)->frameAt(123, left, right);
    // The ramp's frame 123 holds 123 in both channels, read back scaled by 1/32768.
    EXPECT_FLOAT_EQ(left, 123.0f / 32768.0f);
    EXPECT_FLOAT_EQ(right, 123.0f / 32768.0f);
}

// With keepStoredCopies the file carries stored pool values, and on load these replace the active
// ones, so voiceCount() follows the stored 4 rather than 50.
TEST_F(InstrumentFile, StoredPoolSettingsReplaceTheActiveOnes)
{
    qse::Instrument spec;
    spec.keepStoredCopies = true;
    spec.settings.voiceCount = 50;
    spec.settings.storedVoiceCount = 4;
    spec.settings.diskStreaming = 1;
    spec.settings.storedDiskStreaming = 0;
    spec.settings.streamFrames = 9;
    spec.settings.storedStreamFrames = 1000;
    ASSERT_TRUE(instrument.load(save(spec)));
    EXPECT_EQ(instrument.settings.voiceCount, 4);
    EXPECT_EQ(instrument.settings.diskStreaming, 0);
    EXPECT_EQ(instrument.settings.streamFrames, 1000);
    EXPECT_EQ(instrument.voiceCount(), 4);
}

TEST_F(InstrumentFile, RefusesWhatIsNotAnInstrument)
{
    struct Case
    {
        const char* what;
        char magic[4];
        std::int32_t version;
    };
    const Case cases[] = {
        {"version 199", {'Q', 'S', 'E', ' '}, 199},
        {"wrong magic", {'Q', 'S', 'E', 'X'}, 200},
        {"negative version", {'Q', 'S', 'E', ' '}, -1},
    };
    // Neither a.wav nor b.wav exists; this load only puts the instrument into a known state before
    // each refused load.
    ASSERT_TRUE(instrument.load(save(oneGroupInstrument({"a.wav", "b.wav"}))));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument spec = oneGroupInstrument({});
        std::memcpy(spec.magic, c.magic, 4);
        spec.version = c.version;
        EXPECT_FALSE(instrument.load(save(spec)));
        ASSERT_EQ(instrument.groupCount(), 1) << "a refused file leaves the instrument as it was";
        // The sum stays 2 whether each sample ended up as a loaded zone or a missing one, so only
        // a refused load that altered state would change it.
        EXPECT_EQ(static_cast<std::size_t>(instrument.group(0)->zoneCount()) +
                      instrument.getMissingSamples().size(),
                  2u);
        std::string text = "unchanged";
        // The header reader is checked on the same file; it returns the colour, which is 0 here.
        EXPECT_EQ(readInstrumentHeader(dir.file("inst.qse"), false, text), 0);
        const bool rightMagic = std::memcmp(c.magic, "QSE ", 4) == 0;
        // With the right magic, a wrong version still yields the fixture's name, so
        // readInstrumentHeader does not check the version the way load does.
        EXPECT_EQ(text, rightMagic ? "Fixture" : "unchanged")
            << "the header reader checks only the magic";
    }

    QInstrument untouched;
    EXPECT_FALSE(untouched.load(dir.file("missing.qse")));
    EXPECT_EQ(untouched.groupCount(), 1) << "a file that cannot be opened changes nothing";
    // A directory path is refused as well, again leaving the default group in place.
    EXPECT_FALSE(untouched.load(dir.path().string())) << "a folder is not a file";
}

TEST_F(InstrumentFile, AFifoNamedLikeAnInstrumentIsRefusedAtOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs among its files";
#else
    // Opening a FIFO for reading waits for a writer: a scan of a folder holding one would hang.
    const std::string fifo = dir.file("pipe.qse");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = "unchanged";
    // The header reader returns 0 at once, without blocking and without touching text.
    EXPECT_EQ(readInstrumentHeader(fifo, true, text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(instrument.load(fifo));
    EXPECT_EQ(instrument.groupCount(), 1) << "nothing was read";
    const std::string wav = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(wav.c_str(), 0600), 0);
    QInstrument other;
    // The sample loader refuses a FIFO too: a zone built on one reports not loaded.
    EXPECT_FALSE(QZone(other, wav, nullptr, 0).loaded());
#endif
}

TEST_F(InstrumentFile, NoGroupsMeansNoActiveAndNoCurrentGroup)
{
    // An empty spec loads with zero groups; the current group index then falls back to -1.
    ASSERT_TRUE(instrument.load(save(qse::Instrument{})));
    EXPECT_EQ(instrument.groupCount(), 0);
    EXPECT_TRUE(instrument.getActiveGroups().empty());
    EXPECT_EQ(instrument.getCurrentGroupIndex(), -1);
}

TEST_F(InstrumentFile, ActiveGroupsComeFromTheirRecords)
{
    qse::Instrument spec;
    for (int g = 0; g < 3; ++g)
    {
        qse::Group group;
        group.name = "G" + std::to_string(g);
        // Group 0 is inactive and groups 1 and 2 are active, so the active list must skip the
        // first group and keep file order.
        group.record.active = g == 0 ? 0 : 1;
        spec.groups.push_back(group);
    }
    ASSERT_TRUE(instrument.load(save(spec)));
    ASSERT_EQ(instrument.getActiveGroups().size(), 2u);
    EXPECT_EQ(instrument.getActiveGroups()[0], instrument.group(1));
    EXPECT_EQ(instrument.getActiveGroups()[1], instrument.group(2));
    EXPECT_EQ(instrument.group(0)->record.active, 0);
    // Unlike the active list, the current index is 0 even though group 0 is inactive.
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 0) << "the first group is the current one";
}

TEST_F(InstrumentFile, ReportsProgressPerZoneAcrossGroups)
{
    dir.write("s.wav", rampWav(100));
    qse::Instrument spec;
    for (int g = 0; g < 2; ++g)
    {
        // Two groups of four zones give eight zones, all reading the same 100-frame file.
        qse::Group group = oneGroupInstrument({"s.wav", "s.wav", "s.wav", "s.wav"}).groups[0];
        spec.groups.push_back(group);
    }
    RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.load(save(spec)));
    // Progress is reported before each zone as index / 8, so it runs from 0 to 0.875 and never
    // reaches 1.
    const std::vector<float> expected = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f};
    EXPECT_EQ(delegate.progress, expected);
    // The delegate lives on the stack and dies before the fixture's instrument, so it is detached
    // first.
    instrument.setDelegate(nullptr);
}

TEST_F(InstrumentFile, CancellingKeepsWhatWasRead)
{
    dir.write("s.wav", rampWav(100));
    RecordingDelegate delegate;
    delegate.cancelAfter = 2;
    instrument.setDelegate(&delegate);
    // With cancelAfter set to 2, load reports failure, yet the group and the two zones read before
    // cancelling stay in the instrument.
    EXPECT_FALSE(instrument.load(save(oneGroupInstrument({"s.wav", "s.wav", "s.wav", "s.wav"}))));
    ASSERT_EQ(instrument.groupCount(), 1);
    EXPECT_EQ(instrument.group(0)->zoneCount(), 2);
    instrument.setDelegate(nullptr);
}

TEST_F(InstrumentFile, AsksForThreeMissingSamplesThenGivesUpSilently)
{
    dir.write("found/real.wav", rampWav(100));
    RecordingDelegate delegate;
    // One answer is used per question. An empty answer gives that sample up, a path to an existing
    // file replaces it, and a path to a file that does not exist counts as another miss.
    delegate.answers = {"", dir.file("found/real.wav"), dir.file("found/nothing.wav"), ""};
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.load(
        save(oneGroupInstrument({"m1.wav", "m2.wav", "m3.wav", "m4.wav", "m5.wav", "m6.wav"}))));
    // m1 given up, m2 found elsewhere, m3 answered with another missing file, m4 given up:
    // three misses, so m5 and m6 are not asked about.
    ASSERT_EQ(delegate.asked.size(), 4u);
    EXPECT_EQ(delegate.asked[0], dir.file("m1.wav"));
    EXPECT_EQ(instrument.group(0)->zoneCount(), 1);
    const auto& missing = instrument.getMissingSamples();
    // The five samples that did not load, in stored order: m1, m3, m4, m5 and m6.
    ASSERT_EQ(missing.size(), 5u);
    EXPECT_EQ(missing[0].storedPath, "m1.wav");
    // resolvedPath is the stored path resolved beside the instrument, here inside the temp dir.
    EXPECT_EQ(missing[0].resolvedPath, dir.file("m1.wav"));
    EXPECT_EQ(missing[4].storedPath, "m6.wav");
    instrument.setDelegate(nullptr);

    // Without a delegate nothing is asked and every missing zone is skipped.
    ASSERT_TRUE(instrument.load(save(oneGroupInstrument({"m1.wav", "found\\real.wav"}))));
    EXPECT_EQ(instrument.group(0)->zoneCount(), 1);
    EXPECT_EQ(instrument.getMissingSamples().size(), 1u);
}

TEST_F(InstrumentFile, EmbeddedSamplesAreStoredOncePerPathAndShared)
{
    for (const bool sixteenBit : {true, false})
    {
        SCOPED_TRACE(sixteenBit ? "16-bit blocks" : "float blocks");
        qse::Instrument spec = oneGroupInstrument({"a.wav", "b.wav", "a.wav"});
        spec.embedded = true;
        spec.settings.sixteenBit = sixteenBit ? 1 : 0;
        spec.settings.diskStreaming = 0;
        const auto values = rampValues(1000, 2);
        // The float data is the same ramp divided by 32768, so both block formats must read back
        // identical values.
        std::vector<float> floats(values.begin(), values.end());
        for (float& f : floats)
            f /= 32768.0f;
        // Every zone first gets the 1000-frame stereo ramp; zones 0 and 2 share a.wav.
        for (auto& zone : spec.groups[0].zones)
            zone.sample = sixteenBit ? qse::EmbeddedSample::fromInt16(values, 2)
                                     : qse::EmbeddedSample::fromFloat(floats, 2);
        // Zone 1 (b.wav) is given shorter mono data, so a mix-up between paths shows in its length
        // and channel count.
        spec.groups[0].zones[1].sample =
            sixteenBit ? qse::EmbeddedSample::fromInt16(rampValues(10, 1, 7), 1)
                       : qse::EmbeddedSample::fromFloat(std::vector<float>(10, 0.25f), 1);
        ASSERT_TRUE(instrument.load(save(spec)));
        EXPECT_TRUE(instrument.hasEmbeddedSamples());
        QGroup& group = *instrument.group(0);
        ASSERT_EQ(group.zoneCount(), 3);
        for (int z : {0, 2})
        {
            EXPECT_EQ(group.zone(z)->sourceLength(), 1000u);
            float left, right;
            group.zone(z)->frameAt(500, left, right);
            EXPECT_FLOAT_EQ(left, 500.0f / 32768.0f);
            // Frame 500 of the stereo ramp: left 500 and right 500 + 1000, both scaled by 1/32768.
            EXPECT_FLOAT_EQ(right, 1500.0f / 32768.0f);
        }
        EXPECT_TRUE(group.zone(1)->mono());
        EXPECT_EQ(group.zone(1)->sourceLength(), 10u);
    }
}

TEST_F(InstrumentFile, EmbeddedBlocksAreSizedByTheInstrumentsFormat)
{
    // A 16-bit instrument holding a block whose header claims floats: the block is still skipped
    // as 16-bit data, so the next zone is found; the mismatched zone reads nothing.
    qse::Instrument spec = oneGroupInstrument({"a.wav", "b.wav"});
    spec.embedded = true;
    spec.settings.diskStreaming = 0;
    spec.groups[0].zones[0].sample = qse::EmbeddedSample::fromInt16(rampValues(100, 1), 1);
    // Only the block header changes to claim 4 bytes per sample; the data written stays 16-bit.
    spec.groups[0].zones[0].sample->bytesPerSample = 4;
    spec.groups[0].zones[1].sample = qse::EmbeddedSample::fromInt16(rampValues(100, 1, 5), 1);
    ASSERT_TRUE(instrument.load(save(spec)));
    ASSERT_EQ(instrument.group(0)->zoneCount(), 2);
    float left, right;
    instrument.group(0)->zone(0)->frameAt(50, left, right);
    // The zone with the mismatched block reads silence at frame 50.
    EXPECT_EQ(left, 0.0f);
    instrument.group(0)->zone(1)->frameAt(50, left, right);
    // The next zone's ramp is offset by 5, so frame 50 holds 55, which proves the block before it
    // was skipped by the right size.
    EXPECT_FLOAT_EQ(left, 55.0f / 32768.0f);
}

TEST_F(InstrumentFile, HeaderReaderGivesNameOrVendorAndColour)
{
    qse::Instrument spec;
    spec.name = "Piano";
    spec.vendor = "Maker";
    spec.settings.colour = 0x80ff0000u;
    const std::string path = save(spec);
    std::string text;
    // true selects the vendor and false selects the name; both calls return the colour, compared
    // here as unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(readInstrumentHeader(path, true, text)), 0x80ff0000u);
    EXPECT_EQ(text, "Maker");
    EXPECT_EQ(static_cast<std::uint32_t>(readInstrumentHeader(path, false, text)), 0x80ff0000u);
    EXPECT_EQ(text, "Piano");

    // Cut inside the settings: the colour reads as 0 there, the name is still found.
    auto bytes = qse::make(spec);
    // Keeps only the first 71 bytes of the file, which the comment above places inside the
    // settings.
    bytes.resize(4 + 4 + 1 + 6 + 6 + 50);
    EXPECT_EQ(readInstrumentHeader(dir.write("cut.qse", bytes), false, text), 0);
    EXPECT_EQ(text, "Piano");
}

// One resolveSamplePath case: the path stored in the instrument, the instrument file's path, and
// the result expected.
struct PathCase
{
    const char* stored;
    const char* instrument;
    const char* expected;
};

// Each case runs under a trace naming both inputs, so a failure shows which pair broke.
void expectResolved(const std::vector<PathCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " beside " << c.instrument);
        EXPECT_EQ(resolveSamplePath(c.stored, c.instrument), c.expected);
    }
}

// Each system with its own expectations: POSIX paths come out with '/', Windows paths with '\'.
TEST(ResolveSamplePath, FollowsTheStoredPathRules)
{
    // posixFileSystem picks which of the two tests runs; each skips on the other system.
    if (!posixFileSystem)
        GTEST_SKIP() << "POSIX paths: WindowsPathsFollowTheStoredPathRules covers this system";
    // On POSIX, '\' in stored paths becomes '/' and relative paths join the instrument's folder,
    // with '..' climbing. Drive-letter and UNC paths are kept apart from their separators, an
    // empty path stays empty, and a "." folder is dropped.
    expectResolved({
        {"Samples\\Violin\\C4.wav", "/libs/Strings/Violin.qse",
         "/libs/Strings/Samples/Violin/C4.wav"},
        {"..\\Shared\\A.wav", "/libs/Strings/Violin.qse", "/libs/Shared/A.wav"},
        {"a/b.wav", "/libs/x.qse", "/libs/a/b.wav"},
        {"..\\..\\b.wav", "/a/b/c/x.qse", "/a/b.wav"},
        {"a\\..\\b.wav", "/libs/sub/x.qse", "/libs/b.wav"}, // stored instruments rely on this
        {"..\\..\\..\\..\\b.wav", "/a/x.qse", "/b.wav"},    // climbing stops at the top
        {"D:\\Libs\\A.wav", "/libs/x.qse", "D:/Libs/A.wav"},
        {"\\\\server\\A.wav", "/libs/x.qse", "//server/A.wav"},
        {"/abs/A.wav", "/libs/x.qse", "/abs/A.wav"},
        {"", "/libs/x.qse", ""},
        {"a\\b.wav", "./x.qse", "a/b.wav"},
        {"a.wav", "C:\\Libs\\x.qse", "C:/Libs/a.wav"},
    });
}

TEST(ResolveSamplePath, WindowsPathsFollowTheStoredPathRules)
{
    if (posixFileSystem)
        GTEST_SKIP() << "Windows paths: FollowsTheStoredPathRules covers this system";
    // On Windows the folder part keeps the instrument path's own separators and the stored part is
    // appended with '\'. '..' climbs over either kind of separator.
    expectResolved({
        {"Samples\\Violin\\C4.wav", "D:\\Libs\\Strings\\Violin.qse",
         "D:\\Libs\\Strings\\Samples\\Violin\\C4.wav"},
        {"..\\Shared\\A.wav", "D:\\Libs\\Strings\\Violin.qse", "D:\\Libs\\Shared\\A.wav"},
        {"a/b.wav", "D:\\Libs\\x.qse", "D:\\Libs\\a\\b.wav"},
        {"..\\..\\b.wav", "C:\\a\\b\\c\\x.qse", "C:\\a\\b.wav"},
        {"a\\..\\b.wav", "C:\\libs\\sub\\x.qse", "C:\\libs\\b.wav"},
        {"..\\..\\..\\..\\b.wav", "C:\\a\\x.qse", "C:\\b.wav"}, // climbing stops at the drive
        {"D:\\Libs\\A.wav", "C:\\libs\\x.qse", "D:\\Libs\\A.wav"},
        {"D:/Libs/A.wav", "C:\\libs\\x.qse", "D:/Libs/A.wav"}, // a drive: used as it is
        {"\\\\server\\A.wav", "C:\\libs\\x.qse", "\\\\server\\A.wav"},
        {"", "C:\\libs\\x.qse", ""},
        {"a\\b.wav", ".\\x.qse", "a\\b.wav"},
        // Hosts and file choosers hand over instrument paths with '/' (and sometimes both).
        {"Samples\\C4.wav", "C:/Libs/Strings/x.qse", "C:/Libs/Strings\\Samples\\C4.wav"},
        {"..\\A.wav", "C:/Libs/Strings/x.qse", "C:/Libs\\A.wav"},
        {"..\\A.wav", "C:/Libs\\Strings/x.qse", "C:/Libs\\A.wav"},
        // A leading '/' is not a root here: the system reads the doubled separator as one.
        {"/abs/A.wav", "C:\\libs\\x.qse", "C:\\libs\\\\abs\\A.wav"},
    });
}

TEST_F(InstrumentFile, SamplesAreFoundWhicheverSeparatorsTheInstrumentPathUses)
{
    dir.write("Lib/Samples/a.wav", rampWav(100));
    dir.write("Shared/b.wav", rampWav(100));
    const std::string path =
        save(oneGroupInstrument({"Samples\\a.wav", "..\\Shared\\b.wav"}), "Lib/inst.qse");

    // Hosts and file choosers write "C:/Libs/x.qse" on Windows, where '\\' works as well.
    std::string slashes = path;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    // On POSIX the replace changes nothing, so the same path is tried twice; Windows adds an
    // all-backslash spelling as a third.
    std::vector<std::string> spellings = {path, slashes};
    if (!posixFileSystem)
    {
        std::string backslashes = path;
        std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
        spellings.push_back(backslashes);
    }
    for (const std::string& spelling : spellings)
    {
        SCOPED_TRACE(spelling);
        QInstrument loaded;
        ASSERT_TRUE(loaded.load(spelling));
        ASSERT_EQ(loaded.groupCount(), 1);
        EXPECT_EQ(loaded.group(0)->zoneCount(), 2) << "both samples found";
    }
}

// An instrument made on Windows names its samples in the letter case its author typed; the
// files copied here may be spelled otherwise, folder and file. Each still loads, nothing is asked.
TEST_F(InstrumentFile, SamplesSpelledInAnotherLetterCaseAreFound)
{
    const struct
    {
        const char* stored;
        const char* onDisk;
        int frames; // tells the files apart
    } samples[] = {
        {"Strings\\Violin_A3.WAV", "Lib/strings/violin_a3.wav", 100},
        {"Strings\\Violin_B3.WAV", "Lib/strings/VIOLIN_B3.wav", 150},
        {"..\\SHARED\\cello_c2.Wav", "Shared/Cello_C2.wav", 200},
        {"Strings\\violin_a3.wav", "Lib/strings/violin_a3.wav", 100}, // as on disk
    };
    std::vector<std::string> stored;
    for (const auto& s : samples)
    {
        // Each file is written with its own frame count, and the fourth entry shares the first
        // entry's file.
        dir.write(s.onDisk, rampWav(s.frames));
        stored.push_back(s.stored);
    }
    RecordingDelegate delegate;
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.load(save(oneGroupInstrument(stored), "Lib/inst.qse")));
    instrument.setDelegate(nullptr);
    EXPECT_TRUE(delegate.asked.empty());
    EXPECT_TRUE(instrument.getMissingSamples().empty());
    ASSERT_EQ(instrument.group(0)->zoneCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(samples[i].stored);
        const QZone* zone = instrument.group(0)->zone(i);
        ASSERT_TRUE(zone->loaded());
        // Matching lengths show each zone opened the file meant for it rather than another with a
        // similar name.
        EXPECT_EQ(zone->source()->getLength(), static_cast<std::uint64_t>(samples[i].frames));
        float left = 0, right = 0;
        // Reading the last frame checks the whole file was read: for the cello, frame 199 holds
        // 199/32768.
        zone->frameAt(static_cast<std::uint64_t>(samples[i].frames - 1), left, right);
        EXPECT_EQ(left, static_cast<float>(samples[i].frames - 1) / 32768.0f);
    }
}

TEST_F(InstrumentFile, NamesOutsideAsciiOpen)
{
    // The folder, the sample, the instrument name and the instrument file name all hold characters
    // outside ASCII.
    dir.write("Klänge/Ré ♪.wav", rampWav(100));
    qse::Instrument spec = oneGroupInstrument({"Klänge\\Ré ♪.wav"});
    spec.name = "Flügel";
    const std::string path = save(spec, "Flügel – 鋼琴.qse");
    std::string text;
    // The returned colour is ignored; only the name is checked.
    readInstrumentHeader(path, false, text);
    EXPECT_EQ(text, "Flügel");
    ASSERT_TRUE(instrument.load(path));
    EXPECT_EQ(instrument.group(0)->zoneCount(), 1) << "the sample beside it opened";
}

// A name that is not UTF-8 (from a damaged state or a hostile file) names nothing that opens:
// the loaders answer with a failure, never an exception.
TEST_F(InstrumentFile, NamesThatAreNotUtf8OpenNothing)
{
    // The last name is split into two literals because a \x escape would otherwise swallow the
    // following 'b' as another hex digit.
    for (const std::string bad : {"\xff\xfe.qse", "Fl\xc3.qse",
                                  "a\xed\xa0\x80"
                                  "b.qse"})
    {
        SCOPED_TRACE(bad);
        // Each bad name is appended to a valid folder path, so only the last component is at
        // fault.
        const std::string path = pathToUtf8(dir.path() / "x") + bad;
        EXPECT_EQ(QFile::openForReading(path), nullptr);
        EXPECT_FALSE(instrument.load(path));
    }
}

TEST_F(InstrumentFile, StringsEndAtTheirMaximumSize)
{
    qse::Instrument spec;
    // 1500 bytes is longer than the 1024-byte text field, so the writer stores the name without a
    // terminating zero inside the field.
    spec.name = std::string(1500, 'n'); // no zero within 1024 bytes
    const std::string path = save(spec);
    auto file = QFile::openForReading(path);
    ASSERT_TRUE(file);
    // Skips to where the name begins, so the following reads walk field by field.
    file->seek(9);
    EXPECT_EQ(readString(*file, qseTextBytes), std::string(1024, 'n'));
    // The read stops after qseTextBytes, and the remaining 1500 - 1024 = 476 bytes are taken as
    // the next field.
    EXPECT_EQ(readString(*file, qseTextBytes), std::string(476, 'n'))
        << "the rest reads as the next field";
    // The third read returns the text that followed the overlong name, so each capped read
    // consumed exactly its field and no more.
    EXPECT_EQ(readString(*file, qseTextBytes), "Brellick");
    ASSERT_TRUE(instrument.load(path));
    // load applies the same cap and keeps the first 1024 bytes of the name.
    EXPECT_EQ(instrument.name.size(), 1024u);
}

// ------------------------------------------------------------------------------ hostile files

TEST_F(InstrumentFile, CountsFromACorruptFileCreateOnlyWhatTheFileHolds)
{
    // A count of 2^31 - 1 groups in a small file: the loader stops at the end of the file.
    qse::Instrument spec;
    auto bytes = qse::make(spec);
    const std::int32_t huge = 0x7fffffff;
    // For an empty spec, the last four bytes of the file are the group count, which is overwritten
    // here with 2^31 - 1.
    std::memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
    // load still succeeds, and it creates no group because no group data follows.
    ASSERT_TRUE(instrument.load(dir.write("groups.qse", bytes)));
    EXPECT_EQ(instrument.groupCount(), 0);

    // The same for zones and strings.
    spec.strings = {"s"};
    spec.groups.push_back(qse::Group{});
    bytes = qse::make(spec);
    // With one empty group and a string table, the last four bytes are that group's zone count.
    std::memcpy(bytes.data() + bytes.size() - 4, &huge, 4); // the zone count
    ASSERT_TRUE(instrument.load(dir.write("zones.qse", bytes)));
    EXPECT_EQ(instrument.groupCount(), 1);
    EXPECT_EQ(instrument.group(0)->zoneCount(), 0);
    // No zone was created, and none is reported missing either.
    EXPECT_EQ(instrument.getMissingSamples().size(), 0u);
}

TEST_F(InstrumentFile, ImpossibleBackgroundLengthsEndOrEmptyTheImage)
{
    struct Case
    {
        const char* what;
        std::int32_t length;
        bool groupsRead;
    };
    // A negative length empties the image but the groups after it are still read. A length past
    // the end empties the image and ends the read there, yet load still succeeds.
    const Case cases[] = {{"negative", -5, true}, {"past the end of the file", 1 << 30, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument spec = oneGroupInstrument({});
        spec.backgroundLengthOverride = c.length;
        ASSERT_TRUE(instrument.load(save(spec)));
        EXPECT_TRUE(instrument.backgroundImage.empty());
        EXPECT_EQ(instrument.groupCount(), c.groupsRead ? 1 : 0);
    }
}

TEST_F(InstrumentFile, ImpossibleEmbeddedBlocksEndTheFile)
{
    struct Case
    {
        const char* what;
        std::uint32_t channels;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {"three channels", 3, 10},
        {"no channels", 0, 10},
        {"negative channels", 0xffffffffu, 10},
        {"frames past the end", 1, 1000000},
        {"frames that overflow", 2, 0x8000000000000001ull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument spec = oneGroupInstrument({"a.wav", "b.wav"});
        spec.embedded = true;
        for (auto& zone : spec.groups[0].zones)
            zone.sample = qse::EmbeddedSample::fromInt16(rampValues(10, 1), 1);
        // Only zone 0's block header is corrupted; zone 1 follows it in the file.
        spec.groups[0].zones[0].sample->channels = c.channels;
        spec.groups[0].zones[0].sample->frames = c.frames;
        ASSERT_TRUE(instrument.load(save(spec)));
        ASSERT_EQ(instrument.groupCount(), 1);
        // Neither zone is created: the bad block ends the read before zone 1 is reached.
        EXPECT_EQ(instrument.group(0)->zoneCount(), 0);
    }
}

// The parameter chooses embedded samples (true) or WAV files beside the instrument (false).
class CutInstrumentFile : public testing::TestWithParam<bool>
{
};

TEST_P(CutInstrumentFile, LoadsEveryCutWithoutFault)
{
    TempDir dir;
    qse::Instrument spec = richEmbeddedInstrument();
    spec.embedded = GetParam();
    if (!spec.embedded)
        for (int z = 0; z < 2; ++z)
            dir.write("s" + std::to_string(z) + ".wav", rampWav(40, 1 + z));
    const auto whole = qse::make(spec);

    QInstrument instrument;
    RecordingDelegate delegate; // answers nothing: missing samples are given up
    instrument.setDelegate(&delegate);
    ASSERT_TRUE(instrument.load(dir.write("whole.qse", whole)));
    ASSERT_EQ(instrument.groupCount(), 2);
    EXPECT_EQ(instrument.group(1)->zoneCount(), 3);
    // The whole file loads with both groups and is not marked as having ended early.
    EXPECT_FALSE(instrument.hasFileEndedEarly());

    const std::string path = dir.file("cut.qse");
    int loaded = 0;
    // Loads every prefix of the file, from empty up to one byte short of the whole.
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
        dir.write("cut.qse", std::vector<std::uint8_t>(whole.begin(),
                                                       whole.begin() + static_cast<long>(length)));
        const bool read = instrument.load(path);
        loaded += read ? 1 : 0;
        // Whatever it kept, the instrument knows its file ended early.
        if (read)
            ASSERT_TRUE(instrument.hasFileEndedEarly()) << "cut to " << length << " bytes";
        // A cut file can only lose groups, never gain them.
        ASSERT_LE(instrument.groupCount(), 2);
        for (int g = 0; g < instrument.groupCount(); ++g)
            for (int z = 0; z < instrument.group(g)->zoneCount(); ++z)
            {
                const QZone& zone = *instrument.group(g)->zone(z);
                // Every zone kept from a cut file must still have a non-empty play range and loop
                // range.
                ASSERT_LT(zone.record.start, zone.record.end);
                ASSERT_LT(zone.record.loopStart, zone.record.loopEnd);
                float left, right;
                // Reading at the end frame must not fault, even for a zone whose data was cut
                // short.
                zone.frameAt(zone.record.end, left, right);
            }
    }
    // Every cut past the version is read as far as it goes.
    EXPECT_EQ(loaded, static_cast<int>(whole.size()) - 8);
    instrument.setDelegate(nullptr);
}

// Runs the cut test once per parameter, naming the runs Embedded and WavFiles.
INSTANTIATE_TEST_SUITE_P(EmbeddedAndWav, CutInstrumentFile, testing::Bool(),
                         [](const auto& info) { return info.param ? "Embedded" : "WavFiles"; });
