// tests/engine/WaveFileTest.cpp
#include "QWaveFile.h"

#include "TempDir.h"
#include "WavWriter.h"

#include "ReadSentinels.h"
#include "SparseFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

wav::Spec pcm(int bits, int channels, std::vector<std::int32_t> samples)
{
    wav::Spec s;
    s.bitsPerSample = bits;
    s.channels = channels;
    s.samples = std::move(samples);
    return s;
}

wav::RawChunk rawChunk(const char* id, Bytes bytes, std::optional<std::int32_t> declaredSize = {})
{
    wav::RawChunk c;
    std::copy(id, id + 4, c.id.begin());
    c.bytes = std::move(bytes);
    c.declaredSize = declaredSize;
    return c;
}

void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Position of the first chunk with this id, stepping over whole chunks (header, body, pad) of
// a well-formed file; ids inside bodies (a cue point names "data") are not chunks.
std::size_t find(const Bytes& b, const char* id)
{
    for (std::size_t at = 12; at + 8 <= b.size();)
    {
        if (std::memcmp(&b[at], id, 4) == 0)
            return at;
        const std::size_t size =
            b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (std::size_t{b[at + 7]} << 24);
        at += 8 + size + size % 2;
    }
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

// The conversion rules written out per depth: 8-bit values are unsigned around 128, the others
// signed; int16 keeps the top 16 bits rounding toward zero, float divides by 2^(bits - 1).
std::int16_t expectedInt16(int bits, std::int32_t v)
{
    switch (bits)
    {
    case 8:
        return static_cast<std::int16_t>((v - 128) * 256);
    case 16:
        return static_cast<std::int16_t>(v);
    case 24:
        return static_cast<std::int16_t>(v / 256);
    default:
        return static_cast<std::int16_t>(v / 65536);
    }
}

float expectedFloat(int bits, std::int32_t v)
{
    if (bits == 8)
        return static_cast<float>((v - 128) / 128.0);
    return static_cast<float>(v / std::ldexp(1.0, bits - 1));
}

// A value pattern that differs from frame to frame and channel to channel in every byte, so a
// frame read from a wrong offset shows.
std::vector<std::int32_t> pattern(std::size_t values, int bits)
{
    std::vector<std::int32_t> out(values);
    for (std::size_t k = 0; k < values; ++k)
    {
        const std::uint32_t mixed = static_cast<std::uint32_t>(k) * 2654435761u;
        if (bits == 8)
            out[k] = static_cast<std::int32_t>(mixed >> 24);
        else
            out[k] = static_cast<std::int32_t>(mixed) >> (32 - bits);
    }
    return out;
}

struct Read
{
    std::uint64_t frames = 0;
    std::vector<std::int16_t> ints;
    std::vector<float> floats;
};

// Reads `frames` frames from `first` as int16 and then as float, into destinations with room for
// `room` frames filled with sentinels.
Read readBoth(QWaveFile& f, std::uint64_t first, std::uint64_t frames, std::uint64_t room)
{
    const auto values =
        static_cast<std::size_t>(room) * static_cast<std::size_t>(f.getNumChannels());
    Read r;
    r.ints.assign(values, int16Sentinel);
    r.floats.assign(values, floatSentinel);
    f.seek(first);
    r.frames = f.readInt16(r.ints.data(), frames);
    f.seek(first);
    EXPECT_EQ(f.readFloat(r.floats.data(), frames), r.frames);
    return r;
}

class WaveFileTest : public ::testing::Test
{
protected:
    std::string write(const Bytes& bytes, const std::string& name = "sample.wav")
    {
        return dir.write(name, bytes);
    }

    TempDir dir;
};
} // namespace

// The fixtures have to be right for the reader's tests to mean anything: sizes are summed here
// from the RIFF rules (8-byte chunk headers, a pad byte after every odd body).
TEST(WavWriter, PadsOddChunksAndCountsTheRiffSize)
{
    wav::Spec s = pcm(8, 1, {129, 130, 131});
    s.instChunk = true;
    s.chunksBeforeData.push_back(rawChunk("LIST", {1, 2, 3, 4, 5}));
    const Bytes b = wav::make(s);

    const std::size_t expected = 12 + (8 + 16) + (8 + 7 + 1) + (8 + 5 + 1) + (8 + 3 + 1);
    ASSERT_EQ(b.size(), expected);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24), static_cast<int>(expected - 8));
    const std::size_t data = find(b, "data");
    EXPECT_EQ(data, expected - (8 + 3 + 1));
    EXPECT_EQ(b[data + 4], 3); // the size field counts no pad byte
    EXPECT_EQ(b[data + 8], 129);
    EXPECT_EQ(b.back(), 0);
}

namespace
{
struct ConversionCase
{
    const char* what;
    int bits, channels;
    std::vector<std::int32_t> stored;
    std::vector<std::int16_t> asInt16;
    std::vector<float> asFloat;
};

constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

const ConversionCase conversionCases[] = {
    {"8-bit stereo: 128 is silence, 255 is 127/128",
     8,
     2,
     {128, 255, 0, 1},
     {0, 32512, -32768, -32512},
     {0.0f, 0.9921875f, -1.0f, -127.0f / 128.0f}},
    {"8-bit mono, one step either side of silence",
     8,
     1,
     {129, 127},
     {256, -256},
     {1.0f / 128.0f, -1.0f / 128.0f}},
    {"16-bit",
     16,
     1,
     {-32768, -1, 0, 1, 32767},
     {-32768, -1, 0, 1, 32767},
     {-1.0f, -1.0f / 32768.0f, 0.0f, 1.0f / 32768.0f, 32767.0f / 32768.0f}},
    {"16-bit stereo keeps the interleaving",
     16,
     2,
     {100, -200, 300, -400},
     {100, -200, 300, -400},
     {100.0f / 32768.0f, -200.0f / 32768.0f, 300.0f / 32768.0f, -400.0f / 32768.0f}},
    {"24-bit rounds toward zero",
     24,
     1,
     {-1, 1, 255, 256, -256, -257, -8388608, 8388607},
     {0, 0, 0, 1, -1, -1, -32768, 32767},
     {-1.0f / 8388608.0f, 1.0f / 8388608.0f, 255.0f / 8388608.0f, 256.0f / 8388608.0f,
      -256.0f / 8388608.0f, -257.0f / 8388608.0f, -1.0f, 8388607.0f / 8388608.0f}},
    {"24-bit stereo",
     24,
     2,
     {256000, -256255, 0x123456, -0x123456},
     {1000, -1000, 0x1234, -0x1234},
     {256000.0f / 8388608.0f, -256255.0f / 8388608.0f, 0x123456 / 8388608.0f,
      -0x123456 / 8388608.0f}},
    // 2^31 - 1 needs 31 significant bits; the nearest float is 2^31, so it reads as exactly 1.
    {"32-bit rounds toward zero",
     32,
     1,
     {int32Min, -1, 65535, 65536, -65537, int32Max},
     {-32768, 0, 0, 1, -1, 32767},
     {-1.0f, -1.0f / 2147483648.0f, 65535.0f / 2147483648.0f, 1.0f / 32768.0f,
      -65537.0f / 2147483648.0f, 1.0f}},
    {"32-bit stereo",
     32,
     2,
     {32767 * 65536, -32767 * 65536},
     {32767, -32767},
     {32767.0f / 32768.0f, -32767.0f / 32768.0f}},
};
} // namespace

TEST_F(WaveFileTest, ConvertsEveryDepthToInt16AndFloat)
{
    for (const auto& c : conversionCases)
    {
        SCOPED_TRACE(c.what);
        QWaveFile f;
        ASSERT_TRUE(f.open(write(wav::make(pcm(c.bits, c.channels, c.stored))), nullptr, 0));
        const std::uint64_t frames = c.stored.size() / static_cast<std::size_t>(c.channels);
        EXPECT_EQ(f.getNumChannels(), c.channels);
        EXPECT_EQ(f.getBytesPerSample(), c.bits / 8);
        EXPECT_EQ(f.getSampleRate(), 44100);
        ASSERT_EQ(f.getLength(), frames);

        const Read r = readBoth(f, 0, frames, frames);
        EXPECT_EQ(r.frames, frames);
        EXPECT_EQ(r.ints, c.asInt16);
        EXPECT_EQ(r.floats, c.asFloat);
    }
}

TEST_F(WaveFileTest, SeeksToAFrame)
{
    const int depths[] = {8, 16, 24, 32};
    for (const int bits : depths)
    {
        for (int channels = 1; channels <= 2; ++channels)
        {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const auto stored = pattern(10 * static_cast<std::size_t>(channels), bits);
            QWaveFile f;
            ASSERT_TRUE(f.open(write(wav::make(pcm(bits, channels, stored))), nullptr, 0));

            const Read r = readBoth(f, 7, 2, 2);
            ASSERT_EQ(r.frames, 2u);
            for (std::size_t i = 0; i < r.ints.size(); ++i)
            {
                const std::int32_t v = stored[7 * static_cast<std::size_t>(channels) + i];
                EXPECT_EQ(r.ints[i], expectedInt16(bits, v)) << i;
                EXPECT_EQ(r.floats[i], expectedFloat(bits, v)) << i;
            }
        }
    }
}

namespace
{
// Opens the file at path into f and checks that it holds exactly these frames (as int16).
void expectFrames(QWaveFile& f, const std::string& path, const std::vector<std::int16_t>& expected)
{
    ASSERT_TRUE(f.open(path, nullptr, 0));
    ASSERT_EQ(f.getLength(), expected.size());
    std::vector<std::int16_t> got(expected.size(), int16Sentinel);
    f.seek(0);
    EXPECT_EQ(f.readInt16(got.data(), got.size()), got.size());
    EXPECT_EQ(got, expected);
}

const std::vector<std::int32_t> marker = {0x1234, -0x5678, 0x0102, -2, 0x7F01}; // 16-bit mono

wav::Spec marked()
{
    return pcm(16, 1, marker);
}

struct LayoutCase
{
    const char* what;
    std::function<void(wav::Spec&)> change; // to the marked 16-bit mono file
    std::function<void(Bytes&)> patch;      // to its bytes; may be empty
    int rootKey;                            // -1: no "smpl" read
};

const LayoutCase layoutCases[] = {
    {"16-byte fmt", [](wav::Spec&) {}, {}, -1},
    {"18-byte fmt", [](wav::Spec& s) { s.fmtChunkSize = 18; }, {}, -1},
    {"40-byte fmt", [](wav::Spec& s) { s.fmtChunkSize = 40; }, {}, -1},
    {"17-byte fmt and its pad", [](wav::Spec& s) { s.fmtChunkSize = 17; }, {}, -1},
    {"odd chunk before fmt",
     [](wav::Spec& s) {
         s.chunksBeforeFmt.push_back(rawChunk("JUNK", {9, 9, 9}));
     },
     {},
     -1},
    {"odd LIST chunk before data",
     [](wav::Spec& s) {
         s.chunksBeforeData.push_back(rawChunk("LIST", {1, 2, 3, 4, 5}));
     },
     {},
     -1},
    {"7-byte inst before data", [](wav::Spec& s) { s.instChunk = true; }, {}, -1},
    {"cue with three points", [](wav::Spec& s) { s.cuePoints = 3; }, {}, -1},
    {"cue whose count claims more points than it holds",
     [](wav::Spec& s)
     {
         Bytes cue(4 + 24, 0);
         putU32(cue, 0, 1000);
         s.chunksBeforeData.push_back(rawChunk("cue ", cue));
     },
     {},
     -1},
    {"smpl after the data",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{64, {}};
     },
     {},
     64},
    {"RIFF size larger than the file walks to its end",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{70, {}};
     },
     [](Bytes& b) { putU32(b, 4, 0xFFFFFFF0u); }, 70},
    {"RIFF size ending before smpl stops the walk there",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{70, {}};
     },
     [](Bytes& b) { putU32(b, 4, static_cast<std::uint32_t>(find(b, "smpl") - 8)); }, -1},
};
} // namespace

TEST_F(WaveFileTest, FindsTheDataWhateverChunksSurroundIt)
{
    const std::vector<std::int16_t> expected(marker.begin(), marker.end());
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE(c.what);
        wav::Spec s = marked();
        c.change(s);
        Bytes bytes = wav::make(s);
        if (c.patch)
            c.patch(bytes);
        QWaveFile f;
        expectFrames(f, write(bytes), expected);
        EXPECT_EQ(f.hasRootKey(), c.rootKey >= 0);
        if (c.rootKey >= 0)
        {
            EXPECT_EQ(f.getRootKey(), c.rootKey);
        }
    }
}

// Three bytes of 8-bit mono data end on an odd byte: the chunk after them starts past the pad.
TEST_F(WaveFileTest, FindsTheChunkAfterAnOddDataChunk)
{
    wav::Spec s = pcm(8, 1, {129, 130, 131});
    s.sampler = wav::SamplerInfo{64, {{0, 2}}};
    QWaveFile f;
    ASSERT_TRUE(f.open(write(wav::make(s)), nullptr, 0));
    EXPECT_EQ(f.getLength(), 3u);
    EXPECT_TRUE(f.hasRootKey());
    EXPECT_EQ(f.getRootKey(), 64);
    EXPECT_TRUE(f.hasLoop());
    EXPECT_EQ(f.getLoopEnd(), 2u);

    std::int16_t got[3] = {};
    f.seek(0);
    ASSERT_EQ(f.readInt16(got, 3), 3u);
    EXPECT_EQ(got[0], (129 - 128) * 256);
    EXPECT_EQ(got[2], (131 - 128) * 256);
}

namespace
{
// A LIST/INFO chunk body naming the sample, as editors write it: "INFO", then an "INAM" text of
// odd length with its terminator, so the whole body is odd-sized (4 + 8 + 7 = 19 bytes).
Bytes infoList()
{
    Bytes b = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
    appendU32(b, 7);
    for (const char c : std::string("Violin"))
        b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
    return b;
}

struct PadCase
{
    const char* what;
    bool padded;              // a pad byte after the odd LIST chunk
    int frames;               // of 16-bit mono: the data size's low byte follows a missing pad
    std::uint8_t padByte = 0; // what the pad byte holds
};

const PadCase padCases[] = {
    {"padded, as RIFF says", true, 5},
    {"no pad, the id read one byte late is not printable (\"ata\" + 10)", false, 5},
    {"no pad, the id read one byte late is printable (\"ataD\")", false, 34},
    {"no pad, the id read one byte late is printable (\"ata \")", false, 16},
    {"padded, with a size whose low byte is printable", true, 34},
    {"padded with a printable byte (\"xdat\" is no id this reader knows)", true, 5, 'x'},
};
} // namespace

// Some older writers put no pad byte after an odd-sized chunk: those files read as well as the
// padded ones, and the walk keeps finding the chunks after the data.
TEST_F(WaveFileTest, ReadsOddChunksWithOrWithoutTheirPadByte)
{
    for (const auto& c : padCases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::int32_t> values = pattern(static_cast<std::size_t>(c.frames), 16);
        wav::Spec s = pcm(16, 1, values);
        s.chunksBeforeData.push_back(rawChunk("LIST", infoList()));
        s.chunksBeforeData.back().padded = c.padded;
        s.sampler = wav::SamplerInfo{67, {{1, 3}}};
        Bytes bytes = wav::make(s);
        if (c.padByte != 0)
            bytes.at(find(bytes, "LIST") + 8 + infoList().size()) = c.padByte;
        QWaveFile f;
        expectFrames(f, write(bytes), std::vector<std::int16_t>(values.begin(), values.end()));
        EXPECT_TRUE(f.hasRootKey());
        EXPECT_EQ(f.getRootKey(), 67);
        EXPECT_EQ(f.getLoopEnd(), 3u);
    }
}

// Three bytes of 8-bit data with no pad byte after them: the "smpl" chunk follows at once.
TEST_F(WaveFileTest, FindsTheChunkAfterAnOddDataChunkWithoutItsPad)
{
    wav::Spec s = pcm(8, 1, {129, 130, 131});
    s.sampler = wav::SamplerInfo{64, {{0, 2}}};
    Bytes b = wav::make(s);
    const std::size_t pad = find(b, "data") + 8 + 3;
    ASSERT_EQ(b.at(pad), 0);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(pad));
    putU32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    QWaveFile f;
    ASSERT_TRUE(f.open(write(b), nullptr, 0));
    EXPECT_EQ(f.getLength(), 3u);
    EXPECT_TRUE(f.hasRootKey());
    EXPECT_EQ(f.getRootKey(), 64);
    EXPECT_EQ(f.getLoopEnd(), 2u);
}

namespace
{
// A "smpl" body built by hand, for counts that disagree with the records present.
Bytes samplerBody(std::uint32_t unityNote, std::int32_t loopCount,
                  const std::vector<wav::Loop>& records)
{
    Bytes b;
    for (const std::uint32_t field :
         {0u, 0u, 22675u, unityNote, 0u, 0u, 0u, static_cast<std::uint32_t>(loopCount), 0u})
        appendU32(b, field);
    for (const auto& loop : records)
        for (const std::uint32_t field : {0u, 0u, loop.start, loop.end, 0u, 0u})
            appendU32(b, field);
    return b;
}

struct SamplerCase
{
    const char* what;
    std::function<void(wav::Spec&)> add;
    bool rootKeyRead;
    std::uint8_t rootKey;
    bool loop;
    std::uint64_t loopStart, loopEnd;
};

const SamplerCase samplerCases[] = {
    {"two loops: the first counts",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{60, {{1, 3}, {0, 4}}};
     },
     true, 60, true, 1, 3},
    {"no loops: a root key only",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{72, {}};
     },
     true, 72, false, 0, 0},
    {"the root key is the unity note's low byte",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{0x0145, {}};
     },
     true, 0x45, false, 0, 0},
    {"loop points are sign-extended",
     [](wav::Spec& s) {
         s.sampler = wav::SamplerInfo{60, {{0xFFFFFFFEu, 0x7FFFFFFFu}}};
     },
     true, 60, true, 0xFFFFFFFFFFFFFFFEull, 0x7FFFFFFFull},
    {"a count larger than the records present",
     [](wav::Spec& s) {
         s.chunksAfterData.push_back(rawChunk("smpl", samplerBody(61, 5, {{2, 4}})));
     },
     true, 61, true, 2, 4},
    {"a count with no records present",
     [](wav::Spec& s) { s.chunksAfterData.push_back(rawChunk("smpl", samplerBody(62, 2, {}))); },
     true, 62, false, 0, 0},
    {"a chunk too short for its header is ignored",
     [](wav::Spec& s)
     {
         Bytes shortBody = samplerBody(63, 0, {});
         shortBody.resize(20);
         s.chunksAfterData.push_back(rawChunk("smpl", shortBody));
     },
     false, 0, false, 0, 0},
};
} // namespace

TEST_F(WaveFileTest, ReadsRootKeyAndFirstLoopFromSmpl)
{
    for (const auto& c : samplerCases)
    {
        SCOPED_TRACE(c.what);
        wav::Spec s = marked();
        c.add(s);
        QWaveFile f;
        ASSERT_TRUE(f.open(write(wav::make(s)), nullptr, 0));
        EXPECT_EQ(f.hasRootKey(), c.rootKeyRead);
        EXPECT_EQ(f.getRootKey(), c.rootKey);
        EXPECT_EQ(f.hasLoop(), c.loop);
        EXPECT_EQ(f.getLoopStart(), c.loopStart);
        EXPECT_EQ(f.getLoopEnd(), c.loopEnd);
        EXPECT_EQ(f.getLength(), marker.size()); // the walk went on past the chunk
    }
}

namespace
{
struct RefusedCase
{
    const char* what;
    std::function<void(wav::Spec&)> change; // to the marked 16-bit mono file; may be empty
    std::function<void(Bytes&)> patch;      // to its bytes; may be empty
};

const RefusedCase refusedCases[] = {
    {"empty file", {}, [](Bytes& b) { b.clear(); }},
    {"header cut short", {}, [](Bytes& b) { b.resize(10); }},
    {"no RIFF", {}, [](Bytes& b) { b[3] = 'X'; }},
    {"no WAVE", {}, [](Bytes& b) { std::memcpy(&b[8], "AVI ", 4); }},
    {"no fmt", {}, [](Bytes& b) { std::memcpy(&b[find(b, "fmt ")], "fmX ", 4); }},
    {"no data", {}, [](Bytes& b) { std::memcpy(&b[find(b, "data")], "datX", 4); }},
    {"float format tag 3", [](wav::Spec& s) { s.formatTag = 3; }, {}},
    {"extensible format tag", [](wav::Spec& s) { s.formatTag = 0xFFFE; }, {}},
    {"3 channels", [](wav::Spec& s) { s.channels = 3; }, {}},
    {"0 channels", [](wav::Spec& s) { s.channels = 0; }, {}},
    {"data before fmt", [](wav::Spec& s) { s.dataBeforeFmt = true; }, {}},
    {"fmt shorter than 16 bytes", [](wav::Spec& s) { s.fmtChunkSize = 14; }, {}},
    {"0 bits and block align 0",
     [](wav::Spec& s)
     {
         s.bitsPerSample = 0;
         s.blockAlignOverride = 0;
     },
     {}},
    {"12 bits", [](wav::Spec& s) { s.bitsPerSample = 12; }, {}},
    {"40 bits", [](wav::Spec& s) { s.bitsPerSample = 40; }, {}},
    {"block align narrower than a frame",
     [](wav::Spec& s)
     {
         s.channels = 2;
         s.samples.resize(6);
         s.blockAlignOverride = 2;
     },
     {}},
    {"zero frames", [](wav::Spec& s) { s.samples.clear(); }, {}},
    {"data shorter than one frame",
     [](wav::Spec& s)
     {
         s.channels = 2;
         s.samples = {1};
     },
     {}},
    {"negative chunk size before fmt",
     [](wav::Spec& s) {
         s.chunksBeforeFmt.push_back(rawChunk("JUNK", {0, 0, 0, 0}, -8));
     },
     {}},
    {"negative chunk size before data",
     [](wav::Spec& s) {
         s.chunksBeforeData.push_back(rawChunk("JUNK", {0, 0, 0, 0}, -4));
     },
     {}},
    {"a chunk before data reaching past the end of the file",
     [](wav::Spec& s) {
         s.chunksBeforeData.push_back(rawChunk("JUNK", {0, 0}, 1 << 30));
     },
     {}},
};
} // namespace

TEST_F(WaveFileTest, RefusesBrokenFiles)
{
    for (const auto& c : refusedCases)
    {
        SCOPED_TRACE(c.what);
        wav::Spec s = marked();
        if (c.change)
            c.change(s);
        Bytes bytes = wav::make(s);
        if (c.patch)
            c.patch(bytes);
        QWaveFile f;
        EXPECT_FALSE(f.open(write(bytes), nullptr, 0));
        EXPECT_FALSE(f.isOpen());
        std::int16_t value = int16Sentinel;
        EXPECT_EQ(f.readInt16(&value, 1), 0u);
        EXPECT_EQ(value, int16Sentinel);
    }
    QWaveFile f;
    EXPECT_FALSE(f.open(dir.file("missing.wav"), nullptr, 0));
    EXPECT_FALSE(f.open(dir.path().string(), nullptr, 0)); // a folder
}

TEST_F(WaveFileTest, DataChunkClaimingMoreThanTheFileHoldsKeepsTheWholeFramesPresent)
{
    struct Case
    {
        const char* what;
        std::size_t cut; // bytes removed from the end of the file
        std::uint64_t frames;
    };
    const Case cases[] = {{"all 10 frames present", 0, 10},
                          {"the last frame cut", 4, 9},
                          {"the last frame cut in half", 2, 9},
                          {"one byte of the last frame cut", 1, 9}};
    const auto stored = pattern(20, 16); // 16-bit stereo: 4 bytes a frame
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes b = wav::make(pcm(16, 2, stored));
        putU32(b, find(b, "data") + 4, 0x7FFFFF00u);
        b.resize(b.size() - c.cut);
        QWaveFile f;
        ASSERT_TRUE(f.open(write(b), nullptr, 0));
        EXPECT_EQ(f.getLength(), c.frames);

        const Read r = readBoth(f, 0, 100, 100);
        ASSERT_EQ(r.frames, c.frames);
        for (std::size_t i = 0; i < r.ints.size(); ++i)
        {
            const bool read = i < c.frames * 2;
            EXPECT_EQ(r.ints[i], read ? stored[i] : int16Sentinel) << i;
            EXPECT_EQ(r.floats[i], read ? static_cast<float>(stored[i]) / 32768.0f : floatSentinel)
                << i;
        }
    }
}

// Voices never play past the zone's end, so the reader does not stop at the data chunk: the bytes
// of a following chunk read as samples, and only the end of the file stops a read.
TEST_F(WaveFileTest, ReadsRunPastTheDataChunkToTheEndOfTheFile)
{
    wav::Spec s = pcm(16, 1, {10, 20, 30, 40});
    s.chunksAfterData.push_back(rawChunk("JUNK", {1, 0, 2, 0}));
    QWaveFile f;
    ASSERT_TRUE(f.open(write(wav::make(s)), nullptr, 0));
    EXPECT_EQ(f.getLength(), 4u);

    std::vector<std::int16_t> got(12, int16Sentinel);
    f.seek(2);
    // 2 data frames, then the next chunk's 8 header bytes and 4 body bytes as 6 more
    ASSERT_EQ(f.readInt16(got.data(), got.size()), 8u);
    const std::int16_t junk = 'J' | ('U' << 8);
    const std::int16_t nk = 'N' | ('K' << 8);
    const std::vector<std::int16_t> expected = {
        30, 40, junk, nk, 4, 0, 1, 2, int16Sentinel, int16Sentinel, int16Sentinel, int16Sentinel};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.readInt16(got.data(), 1), 0u); // at the end of the file
}

TEST_F(WaveFileTest, ClosedFileReadsNothingUntilReopened)
{
    const std::string path = write(wav::make(marked()));
    QWaveFile f;
    ASSERT_TRUE(f.open(path, nullptr, 0));
    EXPECT_EQ(f.getPath(), path);
    f.endAccess();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.getLength(), marker.size()); // the description stays

    std::int16_t value = int16Sentinel;
    f.seek(1);
    EXPECT_EQ(f.readInt16(&value, 1), 0u);
    float asFloat = floatSentinel;
    EXPECT_EQ(f.readFloat(&asFloat, 1), 0u);
    EXPECT_EQ(value, int16Sentinel);
    EXPECT_EQ(asFloat, floatSentinel);

    f.beginAccess();
    ASSERT_TRUE(f.isOpen());
    f.seek(1);
    EXPECT_EQ(f.readInt16(&value, 1), 1u);
    EXPECT_EQ(value, marker[1]);

    f.endAccess();
    std::filesystem::remove(path);
    f.beginAccess();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.readInt16(&value, 1), 0u);
}

// A source gives its file back to the pool between reads and takes it again without opening or
// parsing it; a second source of the same file shares the open and what its parse found.
TEST_F(WaveFileTest, OpensAndParsesOncePerOpenOfTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the pool keeps no file open (an open file could not be replaced "
                    "or removed there)";
#endif
    const auto stored = pattern(2000, 16);
    const std::string path = write(wav::make(pcm(16, 2, stored)));
    const std::uint64_t opensBefore = sharedFilePool().openTotal();
    QWaveFile f;
    ASSERT_TRUE(f.open(path, nullptr, 0));
    QWaveFile g;
    ASSERT_TRUE(g.open(path, nullptr, 0));
    EXPECT_EQ(g.getLength(), 1000u);
    for (int access = 0; access < 20; ++access)
    {
        f.endAccess();
        f.beginAccess();
        ASSERT_TRUE(f.isOpen());
        const Read r = readBoth(f, static_cast<std::uint64_t>(access) * 10, 1, 1);
        ASSERT_EQ(r.frames, 1u);
        EXPECT_EQ(r.ints[0], stored[static_cast<std::size_t>(access) * 20]);
    }
    EXPECT_EQ(sharedFilePool().openTotal() - opensBefore, 1u);
}

// A file changed under an open source is described again: a source reads it only while it
// keeps the layout the source was opened with, and otherwise reads nothing, as when it is gone.
TEST_F(WaveFileTest, ReadsAChangedFileOnlyWhileItKeepsItsLayout)
{
    const auto first = pattern(200, 16);
    const std::string path = write(wav::make(pcm(16, 2, first)));
    QWaveFile f;
    ASSERT_TRUE(f.open(path, nullptr, 0));
    f.endAccess();

    // The same layout, other values: a file of the same size put in its place.
    std::vector<std::int32_t> second(first.rbegin(), first.rend());
    std::filesystem::rename(write(wav::make(pcm(16, 2, second)), "other.wav"), path);
    f.beginAccess();
    ASSERT_TRUE(f.isOpen());
    const Read r = readBoth(f, 0, 100, 100);
    ASSERT_EQ(r.frames, 100u);
    EXPECT_EQ(r.ints[0], second[0]);
    f.endAccess();

    const Bytes otherLayouts[] = {wav::make(pcm(8, 1, pattern(400, 8))),
                                  wav::make(pcm(16, 2, pattern(100, 16))),
                                  Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'}};
    for (const auto& bytes : otherLayouts)
    {
        write(bytes);
        f.beginAccess();
        EXPECT_FALSE(f.isOpen());
        std::int16_t value = int16Sentinel;
        f.seek(0);
        EXPECT_EQ(f.readInt16(&value, 1), 0u);
        EXPECT_EQ(value, int16Sentinel);
    }
    EXPECT_EQ(f.getLength(), 100u) << "the description stays";
}

TEST_F(WaveFileTest, SeekingPastTheFileReadsNothing)
{
    QWaveFile f;
    ASSERT_TRUE(f.open(write(wav::make(marked())), nullptr, 0));
    const std::uint64_t frames[] = {marker.size(), 1ull << 40, 1ull << 62,
                                    std::numeric_limits<std::uint64_t>::max()};
    for (const std::uint64_t frame : frames)
    {
        SCOPED_TRACE(frame);
        std::int16_t value = int16Sentinel;
        f.seek(frame);
        EXPECT_EQ(f.readInt16(&value, 1), 0u);
        EXPECT_EQ(value, int16Sentinel);
    }
}

// Values are the same whether a read fits one portion of the conversion buffer or spans several,
// and whether it is made at once or in pieces that end mid-portion.
TEST_F(WaveFileTest, ReadsAcrossPortionsOfTheConversionBuffer)
{
    const int depths[] = {8, 16, 24, 32};
    for (const int bits : depths)
    {
        for (int channels = 1; channels <= 2; ++channels)
        {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::size_t frameBytes = static_cast<std::size_t>(bits / 8 * channels);
            const std::size_t frames = 2 * QWaveFile::conversionBufferBytes / frameBytes + 1001;
            const auto stored = pattern(frames * static_cast<std::size_t>(channels), bits);
            QWaveFile f;
            ASSERT_TRUE(f.open(write(wav::make(pcm(bits, channels, stored))), nullptr, 0));

            const Read whole = readBoth(f, 0, frames, frames);
            ASSERT_EQ(whole.frames, frames);
            std::size_t wrongInts = 0;
            std::size_t wrongFloats = 0;
            for (std::size_t i = 0; i < stored.size(); ++i)
            {
                wrongInts += whole.ints[i] != expectedInt16(bits, stored[i]);
                wrongFloats += whole.floats[i] != expectedFloat(bits, stored[i]);
            }
            EXPECT_EQ(wrongInts, 0u);
            EXPECT_EQ(wrongFloats, 0u);

            std::vector<float> pieces(whole.floats.size(), floatSentinel);
            f.seek(0);
            std::uint64_t done = 0;
            while (done < frames)
            {
                const std::uint64_t got = f.readFloat(
                    pieces.data() + done * channels, std::min<std::uint64_t>(44101, frames - done));
                ASSERT_GT(got, 0u);
                done += got;
            }
            EXPECT_TRUE(pieces == whole.floats);
        }
    }
}

// A conversion buffer shared by all readers would mix the portions of two threads.
TEST_F(WaveFileTest, TwoThreadsReadTwoFilesAtOnce)
{
    struct Job
    {
        int bits, channels;
        std::size_t frames;
        std::string path;
        std::vector<float> expected;
        std::size_t wrong = 0;
        bool opened = false;
    };
    Job jobs[] = {{24, 2, 100000, {}, {}}, {8, 1, 500000, {}, {}}};
    for (auto& job : jobs)
    {
        const auto stored = pattern(job.frames * static_cast<std::size_t>(job.channels), job.bits);
        job.path = write(wav::make(pcm(job.bits, job.channels, stored)),
                         std::to_string(job.bits) + ".wav");
        for (const auto v : stored)
            job.expected.push_back(expectedFloat(job.bits, v));
    }

    auto run = [](Job& job)
    {
        QWaveFile f;
        job.opened = f.open(job.path, nullptr, 0);
        std::vector<float> got(job.expected.size());
        for (int pass = 0; pass < 8 && job.opened; ++pass)
        {
            f.seek(0);
            if (f.readFloat(got.data(), job.frames) != job.frames || got != job.expected)
                ++job.wrong;
        }
    };
    std::thread first(run, std::ref(jobs[0]));
    std::thread second(run, std::ref(jobs[1]));
    first.join();
    second.join();
    for (const auto& job : jobs)
    {
        EXPECT_TRUE(job.opened);
        EXPECT_EQ(job.wrong, 0u) << job.bits << " bits";
    }
}

// Frame 2^30 of 32-bit stereo lies 8 GiB past the data: a 32-bit byte offset would wrap to 0.
TEST_F(WaveFileTest, SeeksPastFourGigabytes)
{
    const std::string path = write(wav::make(pcm(32, 2, {1, 2})));
    const std::int64_t dataOffset = 12 + 8 + 16 + 8;
    const std::uint64_t frame = 1ull << 30;
    Bytes far;
    for (const std::int32_t v : {65536 * 7, -65536 * 9})
        appendU32(far, static_cast<std::uint32_t>(v));
    if (!writeSparse(path, dataOffset + static_cast<std::int64_t>(frame * 8), far))
        GTEST_SKIP() << "no sparse files here";

    QWaveFile f;
    ASSERT_TRUE(f.open(path, nullptr, 0));
    std::int16_t got[2] = {};
    f.seek(frame);
    ASSERT_EQ(f.readInt16(got, 1), 1u);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], -9);
}

namespace
{
// A file with odd chunks everywhere, every optional chunk and six 16-bit stereo frames.
const Bytes& cutFixture()
{
    static const Bytes bytes = []
    {
        wav::Spec s = pcm(16, 2, pattern(12, 16));
        s.fmtChunkSize = 18;
        s.chunksBeforeFmt.push_back(rawChunk("JUNK", {1, 2, 3}));
        s.cuePoints = 1;
        s.instChunk = true;
        s.chunksBeforeData.push_back(rawChunk("LIST", {1, 2, 3, 4, 5}));
        s.sampler = wav::SamplerInfo{60, {{1, 4}, {2, 5}}};
        return wav::make(s);
    }();
    return bytes;
}

class WaveFileCut : public ::testing::TestWithParam<std::size_t>
{
protected:
    TempDir dir;
};
} // namespace

// Whatever the length, open either refuses the file or describes the whole frames it holds.
TEST_P(WaveFileCut, NeverReadsPastWhatTheFileHolds)
{
    const Bytes& full = cutFixture();
    const std::size_t length = GetParam();
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const std::size_t dataStart = find(full, "data") + 8;
    const auto stored = pattern(12, 16);

    QWaveFile f;
    const bool opened = f.open(dir.write("cut.wav", cut), nullptr, 0);
    const std::uint64_t framesPresent =
        length >= dataStart ? std::min<std::size_t>(6, (length - dataStart) / 4) : 0;
    ASSERT_EQ(opened, framesPresent > 0);
    if (!opened)
        return;
    EXPECT_EQ(f.getLength(), framesPresent);
    EXPECT_EQ(f.hasLoop(), length == full.size());

    const Read r = readBoth(f, 0, 10, 10);
    ASSERT_GE(r.frames, framesPresent);
    for (std::size_t i = 0; i < framesPresent * 2; ++i)
        EXPECT_EQ(r.ints[i], stored[i]) << i;
    for (std::size_t i = r.frames * 2; i < r.ints.size(); ++i)
    {
        EXPECT_EQ(r.ints[i], int16Sentinel) << i;
        EXPECT_EQ(r.floats[i], floatSentinel) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLength, WaveFileCut,
                         ::testing::Range<std::size_t>(0, cutFixture().size() + 1));
