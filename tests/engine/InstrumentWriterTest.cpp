// tests/engine/InstrumentWriterTest.cpp
#include "InstrumentWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// Every offset below is summed from the stored field sizes, never read back from the writer.
namespace
{
using Bytes = std::vector<std::uint8_t>;

// These are the fixed sizes of each stored record. Changing a record's size in the writer means
// changing its constant here, or every offset below moves.
constexpr std::size_t magicBytes = 4;
constexpr std::size_t int32Bytes = 4;
constexpr std::size_t flagBytes = 1;
constexpr std::size_t settingsBytes = 592;
constexpr std::size_t groupRecordBytes = 580;
constexpr std::size_t zoneRecordBytes = 608;
constexpr std::size_t blockHeaderBytes = 24; // three uint32, four unused bytes, one uint64

// A string field: its bytes and the terminating zero.
std::size_t textBytes(const std::string& s)
{
    // Strings are stored zero-terminated with no length prefix, so an empty string costs one byte.
    return s.size() + 1;
}

// Little-endian reads assembled byte by byte, independent of how the writer stores values.
std::uint64_t readLE(const Bytes& b, std::size_t at, int size)
{
    // The bytes are read from the highest address down: bytes 01 02 03 04 give 0x04030201. b.at
    // throws on a short file instead of reading past its end.
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

std::int32_t i32At(const Bytes& b, std::size_t at)
{
    // Going through uint32 keeps the bit pattern, so bytes FF FF FF FF read as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(readLE(b, at, 4)));
}

std::uint32_t u32At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(readLE(b, at, 4));
}

std::uint64_t u64At(const Bytes& b, std::size_t at)
{
    return readLE(b, at, 8);
}

float f32At(const Bytes& b, std::size_t at)
{
    // bit_cast reinterprets the 32 bits unchanged, so a stored float can be compared exactly.
    return std::bit_cast<float>(u32At(b, at));
}

std::string textAt(const Bytes& b, std::size_t at, std::size_t size)
{
    // The bytes are copied raw, embedded zeros included, so the checks can see each terminator.
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

qse::Zone zone(const std::string& path)
{
    // Every field other than the path keeps its default.
    qse::Zone z;
    z.samplePath = path;
    return z;
}

// Where the settings record starts: magic, version, flag, name, vendor.
std::size_t settingsOffset(const qse::Instrument& in)
{
    // For name "A" and vendor "B", this is 4 + 4 + 1 + 2 + 2 = 13, the same as settingsAt in the
    // first test.
    return magicBytes + int32Bytes + flagBytes + textBytes(in.name) + textBytes(in.vendor);
}
} // namespace

TEST(InstrumentWriter, PutsEveryFieldAtTheOffsetItsPredecessorsAddUpTo)
{
    qse::Instrument in;
    in.version = 201;
    in.name = "A";
    in.vendor = "B";
    in.settings.colour = 0xFF112233u;
    in.comment = "C";
    in.backgroundImage = {0x89, 0x50, 0x4E};
    in.layout = "L";
    in.strings = {"x", "yz"};
    qse::Group g;
    g.name = "G";
    g.record.tune = -12.0f;
    g.zones.push_back(zone("s\\a.wav"));
    g.zones.back().record.chokeGroup = 7;
    in.groups.push_back(g);

    const Bytes file = qse::make(in);

    const std::size_t versionAt = magicBytes;                 // 4
    const std::size_t flagAt = versionAt + int32Bytes;        // 8
    const std::size_t nameAt = flagAt + flagBytes;            // 9
    // The name is at 9 and takes 2 bytes, so the vendor starts at 11.
    const std::size_t vendorAt = nameAt + 2;                  // "A\0"
    const std::size_t settingsAt = vendorAt + 2;              // "B\0", 13
    // 13 + 592 = 605.
    const std::size_t commentAt = settingsAt + settingsBytes; // 605
    const std::size_t backgroundLengthAt = commentAt + 2;     // "C\0"
    const std::size_t backgroundAt = backgroundLengthAt + int32Bytes;
    const std::size_t layoutAt = backgroundAt + 3;
    const std::size_t stringCountAt = layoutAt + 2;                      // "L\0"
    const std::size_t groupCountAt = stringCountAt + int32Bytes + 2 + 3; // "x\0" "yz\0"
    const std::size_t groupNameAt = groupCountAt + int32Bytes;
    const std::size_t groupRecordAt = groupNameAt + 2; // "G\0"
    const std::size_t zoneCountAt = groupRecordAt + groupRecordBytes;
    const std::size_t pathAt = zoneCountAt + int32Bytes;
    // The backslash is a single byte, so the 7-character path plus its terminator takes 8 bytes.
    // The zone record starts at 1223.
    const std::size_t zoneRecordAt = pathAt + 8;            // "s\a.wav\0"
    const std::size_t end = zoneRecordAt + zoneRecordBytes; // 1831 bytes in all

    // Any extra or missing byte anywhere in the file changes the size away from 1831.
    ASSERT_EQ(file.size(), end);
    EXPECT_EQ(textAt(file, 0, 4), "QSE ");
    EXPECT_EQ(i32At(file, versionAt), 201);
    // The flag byte is 0 because the instrument is not embedded by default.
    EXPECT_EQ(file[flagAt], 0);
    // Name and vendor are read as one run, so each one's terminator is checked.
    EXPECT_EQ(textAt(file, nameAt, 4), std::string("A\0B\0", 4));
    EXPECT_EQ(u32At(file, settingsAt + 100), 0xFF112233u); // colour
    EXPECT_EQ(i32At(file, settingsAt + 104), 1);           // clipOutput, a default
    EXPECT_EQ(textAt(file, commentAt, 2), std::string("C\0", 2));
    EXPECT_EQ(i32At(file, backgroundLengthAt), 3);
    // The three image bytes are written raw, with no terminator.
    EXPECT_EQ(textAt(file, backgroundAt, 3), "\x89PN");
    EXPECT_EQ(textAt(file, layoutAt, 2), std::string("L\0", 2));
    EXPECT_EQ(i32At(file, stringCountAt), 2);
    // The strings follow the count back to back, each ended by a zero and none with its own
    // length.
    EXPECT_EQ(textAt(file, stringCountAt + int32Bytes, 5), std::string("x\0yz\0", 5));
    EXPECT_EQ(i32At(file, groupCountAt), 1);
    EXPECT_EQ(textAt(file, groupNameAt, 2), std::string("G\0", 2));
    // An untouched group record still carries its defaults, such as a triggerController of 1.
    EXPECT_EQ(i32At(file, groupRecordAt + 12), 1);      // triggerController default
    EXPECT_EQ(f32At(file, groupRecordAt + 92), -12.0f); // tune
    EXPECT_EQ(i32At(file, zoneCountAt), 1);
    EXPECT_EQ(textAt(file, pathAt, 8), std::string("s\\a.wav\0", 8));
    EXPECT_EQ(i32At(file, zoneRecordAt + 92), 7); // chokeGroup
}

TEST(InstrumentWriter, DefaultZoneCoversEveryKeyAndVelocityAndTheWholeSample)
{
    qse::Instrument in;
    in.name = "";
    in.vendor = "";
    qse::Group g;
    g.name = "";
    g.zones.push_back(zone(""));
    in.groups.push_back(g);

    const Bytes file = qse::make(in);

    // Empty texts are one zero byte each; the layout, comment and image are empty too.
    const std::size_t zoneRecordAt = settingsOffset(in) + settingsBytes + 1 + int32Bytes + 1 +
                                     int32Bytes + int32Bytes + 1 + groupRecordBytes + int32Bytes +
                                     1;
    // The record's offset sums these parts: a one-byte comment, a 4-byte image length, a one-byte
    // layout, the 4-byte string and group counts, a one-byte group name, the group record, a
    // 4-byte zone count and a one-byte path.
    ASSERT_EQ(file.size(), zoneRecordAt + zoneRecordBytes);

    const std::uint64_t wholeSample = std::numeric_limits<std::uint64_t>::max();
    // A default zone covers keys 0 to 127 and velocities 0 to 127, and runs from start 0 to the
    // largest uint64 for both its end and its loop end.
    EXPECT_EQ(i32At(file, zoneRecordAt + 0), 60);   // rootKey: middle C
    EXPECT_EQ(i32At(file, zoneRecordAt + 4), 0);    // lowKey
    EXPECT_EQ(i32At(file, zoneRecordAt + 8), 127);  // highKey
    EXPECT_EQ(i32At(file, zoneRecordAt + 12), 127); // highVelocity, stored before the low one
    EXPECT_EQ(i32At(file, zoneRecordAt + 16), 0);   // lowVelocity
    EXPECT_EQ(i32At(file, zoneRecordAt + 20), 0);   // no loop
    EXPECT_EQ(u64At(file, zoneRecordAt + 24), 0u);  // start
    EXPECT_EQ(u64At(file, zoneRecordAt + 32), wholeSample);
    EXPECT_EQ(u64At(file, zoneRecordAt + 48), wholeSample); // loopEnd
    EXPECT_EQ(f32At(file, zoneRecordAt + 76), 100.0f);      // release, ms
    // Every byte from offset 80 to the end of the record must be zero, which pins the default of
    // each later field.
    for (std::size_t at = zoneRecordAt + 80; at < zoneRecordAt + zoneRecordBytes; ++at)
        ASSERT_EQ(file[at], 0) << "at record offset " << at - zoneRecordAt;
}

TEST(InstrumentWriter, CountsAreFollowedByExactlyTheirEntries)
{
    qse::Instrument in;
    in.name = "N";
    in.vendor = "V";
    qse::Group first;
    first.name = "one";
    first.zones = {zone("a.wav"), zone("bb.wav")};
    qse::Group second;
    second.name = "two";
    in.groups = {first, second};

    const Bytes file = qse::make(in);

    // The empty comment takes 1 byte, the image length 4, and the empty layout 1.
    const std::size_t stringCountAt = settingsOffset(in) + settingsBytes + 1 + int32Bytes + 1;
    const std::size_t groupCountAt = stringCountAt + int32Bytes; // no strings follow a count of 0
    // The group name "one\0" takes 4 bytes.
    const std::size_t firstZoneCountAt = groupCountAt + int32Bytes + 4 + groupRecordBytes;
    // The path "a.wav\0" takes 6 bytes, followed by its zone record.
    const std::size_t secondZoneAt = firstZoneCountAt + int32Bytes + 6 + zoneRecordBytes;
    // The path "bb.wav\0" takes 7 bytes.
    const std::size_t secondGroupAt = secondZoneAt + 7 + zoneRecordBytes;
    const std::size_t secondZoneCountAt = secondGroupAt + 4 + groupRecordBytes;

    // The file ends right after the second group's zone count of 0, with nothing after the last
    // group.
    ASSERT_EQ(file.size(), secondZoneCountAt + int32Bytes);
    EXPECT_EQ(i32At(file, stringCountAt), 0);
    EXPECT_EQ(i32At(file, groupCountAt), 2);
    EXPECT_EQ(i32At(file, firstZoneCountAt), 2);
    EXPECT_EQ(textAt(file, secondZoneAt, 7), std::string("bb.wav\0", 7));
    EXPECT_EQ(textAt(file, secondGroupAt, 4), std::string("two\0", 4));
    EXPECT_EQ(i32At(file, secondZoneCountAt), 0);
}

namespace
{
struct BlockCase
{
    const char* what;
    bool embedded;
    const char* firstPath;
    const char* secondPath;
    bool firstHasData, secondHasData;
    bool sameGroup; // otherwise each zone has a group of its own
    // The expected number of sample blocks the writer adds for this case's pair of zones.
    int blocksExpected;
};

// A repeated path, whether in one group or across groups, is written once, and matching is
// case-sensitive. An instrument that is not embedded writes no blocks. A path first seen without
// data writes no block even when a later zone with that path has data, while a different path
// still gets its own block.
const BlockCase blockCases[] = {
    {"distinct paths", true, "a.wav", "b.wav", true, true, true, 2},
    {"same path in one group", true, "x\\a.wav", "x\\a.wav", true, true, true, 1},
    {"same path across groups", true, "x\\a.wav", "x\\a.wav", true, true, false, 1},
    {"paths differing only in case", true, "a.wav", "A.wav", true, true, false, 2},
    {"not embedded", false, "a.wav", "b.wav", true, true, false, 0},
    {"path first seen without data", true, "a.wav", "a.wav", false, true, false, 0},
    {"new path after one without data", true, "a.wav", "b.wav", false, true, false, 1},
};
} // namespace

TEST(InstrumentWriter, WritesOneSampleBlockPerDistinctPathOfAnEmbeddedInstrument)
{
    // Three mono 16-bit frames: D = 2 bytes x 1 channel x 3 frames.
    const auto sample = qse::EmbeddedSample::fromInt16({100, -100, 7}, 1);
    // Each block is 24 + 6 = 30 bytes.
    const std::size_t blockBytes = blockHeaderBytes + 2 * 1 * 3;

    for (const auto& c : blockCases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument in;
        in.embedded = c.embedded;
        qse::Zone first = zone(c.firstPath);
        qse::Zone second = zone(c.secondPath);
        if (c.firstHasData)
            first.sample = sample;
        if (c.secondHasData)
            second.sample = sample;
        in.groups.resize(c.sameGroup ? 1 : 2);
        in.groups.front().zones.push_back(first);
        in.groups.back().zones.push_back(second);

        // The same instrument without data in any zone: everything but the blocks.
        qse::Instrument bare = in;
        for (auto& g : bare.groups)
            for (auto& z : g.zones)
                z.sample.reset();

        const Bytes file = qse::make(in);
        EXPECT_EQ(file.size(),
                  qse::make(bare).size() + static_cast<std::size_t>(c.blocksExpected) * blockBytes);
        // The byte at offset 8 is 1 only for an embedded instrument.
        EXPECT_EQ(file[magicBytes + int32Bytes], c.embedded ? 1 : 0);
    }
}

namespace
{
struct SampleCase
{
    const char* what;
    qse::EmbeddedSample sample;
    std::uint32_t bytesPerSample, rate, channels;
    std::uint64_t frames;
    Bytes data; // each value little-endian, interleaved as given
};

// Four stereo values make 2 frames, with -2 written as FE FF and -32768 as 00 80. Three stereo
// values make 1 frame and the 7 is dropped. When no rate is given, it is 44100.
const SampleCase sampleCases[] = {
    {"stereo 16-bit",
     qse::EmbeddedSample::fromInt16({1, -2, 0x1234, -32768}, 2, 48000),
     2,
     48000,
     2,
     2,
     {0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80}},
    // 1.0 is 0x3F800000 and -0.5 is 0xBF000000 in IEEE single precision.
    {"mono float",
     qse::EmbeddedSample::fromFloat({1.0f, -0.5f}, 1),
     4,
     44100,
     1,
     2,
     {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}},
    {"stereo, partial last frame dropped",
     qse::EmbeddedSample::fromInt16({5, 6, 7}, 2),
     2,
     44100,
     2,
     1,
     {0x05, 0x00, 0x06, 0x00}},
};
} // namespace

TEST(InstrumentWriter, SampleBlockFollowsItsPathWithHeaderThenData)
{
    for (const auto& c : sampleCases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument in;
        in.embedded = true;
        in.name = "E";
        in.vendor = "";
        qse::Group g;
        g.name = "";
        g.zones.push_back(zone("p"));
        g.zones.back().sample = c.sample;
        g.zones.back().record.rootKey = 48;
        in.groups.push_back(g);

        const Bytes file = qse::make(in);

        // Empty comment, no image, empty layout, no strings, one group "" of one zone "p".
        const std::size_t pathAt = settingsOffset(in) + settingsBytes + 1 + int32Bytes + 1 +
                                   int32Bytes + int32Bytes + 1 + groupRecordBytes + int32Bytes;
        // The path "p\0" takes 2 bytes, and its sample block comes right after it, before the zone
        // record.
        const std::size_t blockAt = pathAt + 2;
        const std::size_t dataAt = blockAt + blockHeaderBytes;
        const std::size_t zoneRecordAt = dataAt + c.data.size();

        ASSERT_EQ(file.size(), zoneRecordAt + zoneRecordBytes);
        EXPECT_EQ(u32At(file, blockAt + 0), c.bytesPerSample);
        EXPECT_EQ(u32At(file, blockAt + 4), c.rate);
        EXPECT_EQ(u32At(file, blockAt + 8), c.channels);
        // The four bytes after the channel count are written as zero.
        EXPECT_EQ(u32At(file, blockAt + 12), 0u);
        EXPECT_EQ(u64At(file, blockAt + 16), c.frames);
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(dataAt),
                        file.begin() + static_cast<std::ptrdiff_t>(zoneRecordAt)),
                  c.data);
        // The root key is the first field, so reading 48 here shows that the zone record starts
        // right after the data.
        EXPECT_EQ(i32At(file, zoneRecordAt), 48);
    }
}

namespace
{
struct BackgroundCase
{
    const char* what;
    std::size_t imageBytes;
    std::optional<std::int32_t> lengthOverride;
    std::int32_t lengthExpected;
};

// The override is written as the length verbatim, even when it is larger than the image, negative,
// or given without any image.
const BackgroundCase backgroundCases[] = {
    {"no image", 0, std::nullopt, 0},
    {"image, true length", 5, std::nullopt, 5},
    {"length says more than follows", 5, 1000, 1000},
    {"negative length", 5, -1, -1},
    {"length without an image", 0, 16, 16},
};
} // namespace

TEST(InstrumentWriter, BackgroundLengthIsTheOverrideButTheImageIsWrittenWhole)
{
    for (const auto& c : backgroundCases)
    {
        SCOPED_TRACE(c.what);
        qse::Instrument in;
        in.name = "";
        in.vendor = "";
        in.comment = "";
        in.backgroundImage.assign(c.imageBytes, 0xAB);
        in.backgroundLengthOverride = c.lengthOverride;
        in.layout = "<L/>";

        const Bytes file = qse::make(in);

        const std::size_t lengthAt = settingsOffset(in) + settingsBytes + 1;
        // The layout is found past the image bytes actually written, not past the length field, so
        // the image is always written in full.
        const std::size_t layoutAt = lengthAt + int32Bytes + c.imageBytes;
        // layout, empty string list, no groups
        ASSERT_EQ(file.size(), layoutAt + 5 + int32Bytes + int32Bytes);
        // Without an override, the length is the image's size.
        EXPECT_EQ(i32At(file, lengthAt), c.lengthExpected);
        EXPECT_EQ(textAt(file, layoutAt, 5), std::string("<L/>\0", 5));
    }
}

TEST(InstrumentWriter, StoredSettingsFollowTheActiveOnesUnlessKept)
{
    struct Pair
    {
        const char* what;
        std::size_t storedAt; // offset of the stored copy in the settings record
        std::int32_t active, stored;
    };
    // The active copies sit four bytes before their stored ones.
    const Pair pairs[] = {
        {"streamFrames", 4, 1000, 44100},
        {"sixteenBit", 12, 0, 1},
        {"diskStreaming", 20, 0, 1},
        {"voiceCount", 28, 8, 32},
    };

    // Without keepStoredCopies, each stored copy is written equal to its active value. With it,
    // the stored copies keep their defaults of 44100, 1, 1 and 32.
    for (const bool keep : {false, true})
    {
        qse::Instrument in;
        in.keepStoredCopies = keep;
        in.settings.streamFrames = 1000;
        in.settings.sixteenBit = 0;
        in.settings.diskStreaming = 0;
        in.settings.voiceCount = 8;

        const Bytes file = qse::make(in);
        const std::size_t settingsAt = settingsOffset(in);
        for (const auto& p : pairs)
        {
            SCOPED_TRACE(std::string(p.what) + (keep ? ", kept" : ", synced"));
            // Each active copy sits four bytes before its stored copy.
            EXPECT_EQ(i32At(file, settingsAt + p.storedAt - 4), p.active);
            EXPECT_EQ(i32At(file, settingsAt + p.storedAt), keep ? p.stored : p.active);
        }
    }
}
