// tests/engine/EmbeddedSoundFileTest.cpp
#include "QEmbeddedSoundFile.h"

#include "QFile.h"
#include "TempDir.h"

#include "ReadSentinels.h"
#include "SparseFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t blockHeaderBytes = 24; // three uint32, four unused bytes, one uint64

void appendLE(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename T> void appendValues(Bytes& b, const std::vector<T>& values)
{
    const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
    b.insert(b.end(), raw, raw + values.size() * sizeof(T));
}

// Appends a block header as the instrument file stores it and returns where it starts.
std::uint64_t appendHeader(Bytes& b, std::uint32_t bytesPerSample, std::uint32_t channels,
                           std::uint64_t frames, std::uint32_t sampleRate = 48000)
{
    const std::uint64_t at = b.size();
    appendLE(b, bytesPerSample, 4);
    appendLE(b, sampleRate, 4);
    appendLE(b, channels, 4);
    appendLE(b, 0xDEADBEEF, 4); // unused
    appendLE(b, frames, 8);
    return at;
}

// Value of channel c at frame f: distinct everywhere, so a read from a wrong frame shows.
std::int16_t intAt(std::size_t f, std::size_t c)
{
    return static_cast<std::int16_t>(100 * f + c + 1);
}

float floatAt(std::size_t f, std::size_t c)
{
    return -0.25f * static_cast<float>(f) - 0.125f * static_cast<float>(c) - 0.0625f;
}

std::vector<std::int16_t> intFrames(std::size_t frames, std::size_t channels)
{
    std::vector<std::int16_t> v;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            v.push_back(intAt(f, c));
    return v;
}

std::vector<float> floatFrames(std::size_t frames, std::size_t channels)
{
    std::vector<float> v;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            v.push_back(floatAt(f, c));
    return v;
}

// An instrument file with some bytes in front, a 16-bit mono block of 8 frames, a float stereo
// block of 6 frames, and a few bytes after.
struct TwoBlocks
{
    Bytes bytes;
    std::uint64_t intBlock = 0;
    std::uint64_t floatBlock = 0;

    TwoBlocks()
    {
        bytes.assign(37, 0xEE);
        intBlock = appendHeader(bytes, 2, 1, 8);
        appendValues(bytes, intFrames(8, 1));
        floatBlock = appendHeader(bytes, 4, 2, 6);
        appendValues(bytes, floatFrames(6, 2));
        bytes.insert(bytes.end(), 5, 0xEE);
    }
};

std::shared_ptr<QFile> openShared(const std::string& path)
{
    return std::shared_ptr<QFile>(QFile::openForReading(path));
}

// TwoBlocks written to an instrument file that the sources share.
struct TwoBlocksOnDisk : TwoBlocks
{
    TempDir dir;
    std::shared_ptr<QFile> file = openShared(dir.write("instrument.qse", bytes));
};

// A read that gives nothing: no frames, and the destination left as it was.
void expectReadsNothing(QEmbeddedSoundFile& s, std::size_t frames)
{
    std::vector<std::int16_t> values(frames, int16Sentinel);
    EXPECT_EQ(s.readInt16(values.data(), frames), 0u);
    EXPECT_EQ(values, std::vector<std::int16_t>(frames, int16Sentinel));
}
} // namespace

TEST(EmbeddedSoundFile, OpensBlocksOfSixteenBitIntegersOrFloats)
{
    struct Case
    {
        const char* what;
        std::uint32_t bytesPerSample;
        bool opens;
    };
    const Case cases[] = {{"16-bit", 2, true}, {"float", 4, true},  {"24-bit", 3, false},
                          {"zero", 0, false},  {"8-bit", 1, false}, {"double", 8, false}};
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes b(10, 0);
        const std::uint64_t at = appendHeader(b, c.bytesPerSample, 2, 1000, 22050);
        auto file = openShared(dir.write("instrument.qse", b));
        ASSERT_NE(file, nullptr);

        QEmbeddedSoundFile s;
        EXPECT_EQ(s.open("ignored.wav", file, at), c.opens);
        EXPECT_EQ(s.isOpen(), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(s.getBytesPerSample(), static_cast<int>(c.bytesPerSample));
        EXPECT_EQ(s.getSampleRate(), 22050);
        EXPECT_EQ(s.getNumChannels(), 2);
        EXPECT_EQ(s.getLength(), 1000u);
        EXPECT_EQ(s.getStoredSize(),
                  static_cast<std::int64_t>(1000 * c.bytesPerSample + blockHeaderBytes));
        EXPECT_EQ(s.getPath(), "");
        EXPECT_FALSE(s.hasRootKey());
        EXPECT_FALSE(s.hasLoop());
    }
}

TEST(EmbeddedSoundFile, RefusesAMissingFileOrAHeaderCutShort)
{
    TempDir dir;
    Bytes b;
    appendHeader(b, 2, 1, 4);
    b.resize(blockHeaderBytes - 1);
    auto file = openShared(dir.write("cut.qse", b));
    ASSERT_NE(file, nullptr);

    QEmbeddedSoundFile s;
    EXPECT_FALSE(s.open("", nullptr, 0));
    EXPECT_FALSE(s.open("", file, 0));
    EXPECT_FALSE(s.open("", file, 1000)); // past the end of the file
    EXPECT_FALSE(s.open("", file, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_FALSE(s.isOpen());
    expectReadsNothing(s, 1);
}

// Each read starts at the source's own frame and moves it on by the frames read.
TEST(EmbeddedSoundFile, SeeksAndReadsFromItsOwnFramePosition)
{
    const TwoBlocksOnDisk blocks;

    QEmbeddedSoundFile ints;
    ASSERT_TRUE(ints.open("", blocks.file, blocks.intBlock));
    std::vector<std::int16_t> got(3, int16Sentinel);
    ints.seek(3);
    ASSERT_EQ(ints.readInt16(got.data(), 2), 2u);
    EXPECT_EQ(got, (std::vector<std::int16_t>{intAt(3, 0), intAt(4, 0), int16Sentinel}));
    ASSERT_EQ(ints.readInt16(got.data(), 3), 3u);
    EXPECT_EQ(got, (std::vector<std::int16_t>{intAt(5, 0), intAt(6, 0), intAt(7, 0)}));

    QEmbeddedSoundFile floats;
    ASSERT_TRUE(floats.open("", blocks.file, blocks.floatBlock));
    std::vector<float> pair(4, floatSentinel);
    floats.seek(4);
    ASSERT_EQ(floats.readFloat(pair.data(), 2), 2u);
    EXPECT_EQ(pair,
              (std::vector<float>{floatAt(4, 0), floatAt(4, 1), floatAt(5, 0), floatAt(5, 1)}));
    floats.seek(0);
    ASSERT_EQ(floats.readFloat(pair.data(), 1), 1u);
    EXPECT_EQ(pair[0], floatAt(0, 0));
    EXPECT_EQ(pair[1], floatAt(0, 1));
}

// A block in the other format than the one asked for reads as nothing, so its zone is silent.
TEST(EmbeddedSoundFile, ReadsOnlyInTheBlocksOwnFormat)
{
    const TwoBlocksOnDisk blocks;

    QEmbeddedSoundFile ints;
    ASSERT_TRUE(ints.open("", blocks.file, blocks.intBlock));
    float asFloat = floatSentinel;
    EXPECT_EQ(ints.readFloat(&asFloat, 1), 0u);
    EXPECT_EQ(asFloat, floatSentinel);

    QEmbeddedSoundFile floats;
    ASSERT_TRUE(floats.open("", blocks.file, blocks.floatBlock));
    std::int16_t asInt[2] = {int16Sentinel, int16Sentinel};
    EXPECT_EQ(floats.readInt16(asInt, 1), 0u);
    EXPECT_EQ(asInt[0], int16Sentinel);
    EXPECT_EQ(asInt[1], int16Sentinel);
}

TEST(EmbeddedSoundFile, BlockCutShortReadsTheWholeFramesPresent)
{
    TempDir dir;
    Bytes b;
    const std::uint64_t at = appendHeader(b, 2, 2, 10);
    appendValues(b, intFrames(6, 2));
    appendLE(b, 0x7777, 2); // half a frame

    auto file = openShared(dir.write("cut.qse", b));
    QEmbeddedSoundFile s;
    ASSERT_TRUE(s.open("", file, at));
    EXPECT_EQ(s.getLength(), 10u); // as the header says

    std::vector<std::int16_t> got(20, int16Sentinel);
    s.seek(0);
    ASSERT_EQ(s.readInt16(got.data(), 10), 6u);
    std::vector<std::int16_t> expected = intFrames(6, 2);
    expected.resize(20, int16Sentinel);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(s.readInt16(got.data(), 1), 0u); // the position moved on to the end
}

TEST(EmbeddedSoundFile, ZeroChannelsReadNothing)
{
    TempDir dir;
    Bytes b;
    appendHeader(b, 2, 0, 10);
    b.resize(b.size() + 40, 1);
    auto file = openShared(dir.write("odd.qse", b));
    QEmbeddedSoundFile s;
    s.open("", file, 0);
    expectReadsNothing(s, 4);
}

// Zones of one instrument share the file position: a read by one source in between must not
// move another source's frames.
TEST(EmbeddedSoundFile, TwoSourcesOnOneFileKeepTheirOwnPositions)
{
    const TwoBlocksOnDisk blocks;
    QEmbeddedSoundFile ints;
    QEmbeddedSoundFile floats;
    ASSERT_TRUE(ints.open("", blocks.file, blocks.intBlock));
    ASSERT_TRUE(floats.open("", blocks.file, blocks.floatBlock));

    ints.seek(1);
    floats.seek(2);
    std::int16_t i = 0;
    float f[2] = {};
    for (std::size_t step = 0; step < 4; ++step)
    {
        SCOPED_TRACE(step);
        ASSERT_EQ(ints.readInt16(&i, 1), 1u);
        EXPECT_EQ(i, intAt(1 + step, 0));
        ASSERT_EQ(floats.readFloat(f, 1), 1u);
        EXPECT_EQ(f[0], floatAt(2 + step, 0));
        EXPECT_EQ(f[1], floatAt(2 + step, 1));
    }
}

TEST(EmbeddedSoundFile, TwoThreadsReadOneSharedFile)
{
    const TwoBlocksOnDisk blocks;
    QEmbeddedSoundFile ints;
    QEmbeddedSoundFile floats;
    ASSERT_TRUE(ints.open("", blocks.file, blocks.intBlock));
    ASSERT_TRUE(floats.open("", blocks.file, blocks.floatBlock));

    int wrongInts = 0;
    int wrongFloats = 0;
    std::thread intReader(
        [&]
        {
            const auto expected = intFrames(8, 1);
            std::vector<std::int16_t> got(8);
            for (int pass = 0; pass < 2000; ++pass)
            {
                ints.seek(0);
                // Two reads per pass, so the other thread can step in between them.
                const std::uint64_t n =
                    ints.readInt16(got.data(), 3) + ints.readInt16(got.data() + 3, 5);
                wrongInts += n != 8 || got != expected;
            }
        });
    std::thread floatReader(
        [&]
        {
            const auto expected = floatFrames(6, 2);
            std::vector<float> got(12);
            for (int pass = 0; pass < 2000; ++pass)
            {
                floats.seek(0);
                const std::uint64_t n =
                    floats.readFloat(got.data(), 4) + floats.readFloat(got.data() + 8, 2);
                wrongFloats += n != 6 || got != expected;
            }
        });
    intReader.join();
    floatReader.join();
    EXPECT_EQ(wrongInts, 0);
    EXPECT_EQ(wrongFloats, 0);
}

// Frame 2^30 of a float stereo block starts 8 GiB into the block: a 32-bit product would wrap to
// frame 0.
TEST(EmbeddedSoundFile, ReadsFramesPastFourGigabytes)
{
    TempDir dir;
    Bytes b;
    appendHeader(b, 4, 2, 4);
    appendValues(b, floatFrames(4, 2));
    const std::string path = dir.write("huge.qse", b);
    const std::uint64_t frame = 1ull << 30;
    Bytes far;
    appendValues(far, std::vector<float>{0.5f, -0.75f});
    if (!writeSparse(path, static_cast<std::int64_t>(blockHeaderBytes + frame * 8), far))
        GTEST_SKIP() << "no sparse files here";

    auto file = openShared(path);
    QEmbeddedSoundFile s;
    ASSERT_TRUE(s.open("", file, 0));
    float got[2] = {};
    s.seek(frame);
    ASSERT_EQ(s.readFloat(got, 1), 1u);
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(got[1], -0.75f);
}

TEST(EmbeddedSoundFile, FloatValuesThatCannotBeAudioReadAsSilenceOrAtTheLimit)
{
    // A file may hold any bits where floats belong: NaN and infinities read as silence, and
    // values past 24 dB over full scale are held at 16, so that no gain makes them infinite.
    TempDir dir;
    Bytes bytes;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> stored = {
        std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -1.0e30f, 0.5f, -1.5f, 16.0f};
    const std::uint64_t at = appendHeader(bytes, 4, 2, stored.size() / 2);
    appendValues(bytes, stored);
    auto file = openShared(dir.write("instrument.qse", bytes));
    QEmbeddedSoundFile floats;
    ASSERT_TRUE(floats.open("", file, at));
    std::vector<float> got(stored.size(), floatSentinel);
    ASSERT_EQ(floats.readFloat(got.data(), stored.size() / 2), stored.size() / 2);
    EXPECT_EQ(got, (std::vector<float>{0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 0.5f, -1.5f, 16.0f}));
}
