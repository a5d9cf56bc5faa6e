// quillon waveform: a WAV file drawn as a PNG, one lane per channel, each column covering the
// span of its samples.
#include "CliRun.h"
#include "Fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

namespace
{
// Casts each char to unsigned char before widening so bytes of 0x80 and above don't sign-extend
// into the higher bits.
std::uint32_t bigEndian(const std::string& b, std::size_t at)
{
    const auto u = [&](std::size_t i)
    { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return u(at) << 24 | u(at + 1) << 16 | u(at + 2) << 8 | u(at + 3);
}

// The pixels of an 8-bit RGBA PNG without interlace whose rows all use filter 0 (as ours do),
// as 0xRRGGBBAA words.
std::vector<std::vector<std::uint32_t>> pixelsOf(const std::string& file, int& width, int& height)
{
    // The IHDR data starts at byte 16: after the 8-byte PNG signature and IHDR's 4-byte length and
    // 4-byte type, width comes first, then height.
    width = static_cast<int>(bigEndian(file, 16));
    height = static_cast<int>(bigEndian(file, 20));
    std::string packed;
    // Walks chunks from just past the signature; each takes 12 bytes (length, type, CRC) plus its
    // data, and all IDAT data is joined into one zlib stream.
    for (std::size_t at = 8; at + 12 <= file.size();)
    {
        const std::uint32_t length = bigEndian(file, at);
        if (file.compare(at + 4, 4, "IDAT") == 0)
            packed += file.substr(at + 8, length);
        at += 12 + length;
    }
    // Each row is one filter byte plus 4 bytes per pixel, so the 100×40 image below inflates to 40
    // × 401 = 16040 bytes.
    std::vector<unsigned char> raw(static_cast<std::size_t>(height) * (1 + 4 * width));
    // uncompress reads this as the buffer's capacity and overwrites it with the count of bytes it
    // produced.
    uLongf size = raw.size();
    EXPECT_EQ(
        uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
        Z_OK);
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* row = raw.data() + static_cast<std::size_t>(y) * (1 + 4 * width);
        // With filter 0 the bytes are the pixels themselves; any other filter would need undoing
        // before the words below mean anything.
        EXPECT_EQ(row[0], 0) << "filter type of row " << y;
        for (int x = 0; x < width; ++x)
        {
            const unsigned char* p = row + 1 + 4 * x;
            rows[static_cast<std::size_t>(y)].push_back(std::uint32_t{p[0]} << 24 |
                                                        std::uint32_t{p[1]} << 16 |
                                                        std::uint32_t{p[2]} << 8 | p[3]);
        }
    }
    return rows;
}
} // namespace

TEST(QuillonWaveform, DrawsEachChannelsSpanPerColumn)
{
    TempDir dir;
    // Left: 500 silent frames, then 500 alternating between full scale up and down. Right: silent.
    wav::Spec spec;
    spec.channels = 2;
    // Samples are interleaved per frame, left then right.
    for (int f = 0; f < 1000; ++f)
    {
        // From frame 500 even frames hit 32767 and odd frames -32768, so every column there spans
        // full scale.
        spec.samples.push_back(f < 500 ? 0 : (f % 2 == 0 ? 32767 : -32768));
        spec.samples.push_back(0);
    }
    dir.write("in.wav", wav::make(spec));
    const CliRun run = runQuillon(dir, {"waveform", dir.file("in.wav"), "-o", dir.file("w.png"),
                                        "--width", "100", "--height", "40"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int width = 0, height = 0;
    const auto rows = pixelsOf(slurp(dir.file("w.png")), width, height);
    ASSERT_EQ(width, 100);
    ASSERT_EQ(height, 40);
    // Column 0 is silent and row 0 sits away from its lane's centre, so this pixel is unlit.
    const std::uint32_t background = rows[0][0]; // the top of a silent column
    // Each channel's lane is 20 rows; a silent column lights only its centre row, a full-scale
    // one the whole lane.
    for (int x = 0; x < width; ++x)
    {
        int left = 0, right = 0;
        for (int y = 0; y < 20; ++y)
        {
            left += rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != background;
            right +=
                rows[static_cast<std::size_t>(y + 20)][static_cast<std::size_t>(x)] != background;
        }
        SCOPED_TRACE("column " + std::to_string(x));
        // 1000 frames over 100 columns gives 10 frames each, so columns 0–49 hold only silent
        // frames and 50–99 only alternating ones.
        EXPECT_EQ(left, x < 50 ? 1 : 20);
        EXPECT_EQ(right, 1);
    }
}

TEST(QuillonWaveform, RefusesWhatItCannotDraw)
{
    TempDir dir;
    // Six bytes: a RIFF tag with nothing usable after it.
    dir.write("not.wav", {'R', 'I', 'F', 'F', 0, 0});
    dir.write("in.wav", rampWav(100));
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks unreadable input, 1 bad arguments and 3 a failed write; a width of 8 is
    // refused.
    const Case cases[] = {
        {{"waveform", dir.file("not.wav"), "-o", dir.file("w.png")}, 2, "not a WAV file"},
        {{"waveform", dir.file("absent.wav"), "-o", dir.file("w.png")}, 2, "cannot open"},
        {{"waveform", dir.file("in.wav")}, 1, "no output given"},
        {{"waveform", dir.file("in.wav"), "-o", dir.file("w.png"), "--width", "8"}, 1, "--width"},
        {{"waveform", dir.file("in.wav"), "-o", dir.file("no/dir/w.png")}, 3, "cannot write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const CliRun run = runQuillon(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Checked after every case, so a PNG left by any failure also fails the cases after it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("w.png")));
    }
}
