/*
 * Implements the waveform command: reads a WAV file with JUCE and draws it as a PNG with one lane
 * per channel. After arguments and the input are checked, the sound is read in blocks of
 * framesPerRead frames and every frame is folded into the Column of its channel and pixel x,
 * tracking lowest, highest and sum of squares. Each lane then gets a centre axis, each column's
 * low-to-high span and, over it, the ±RMS band clipped to that span. The picture goes out through
 * writeFileAtomically; results are cli exit codes.
 */
#include "WaveformCommand.h"

#include "Cli.h"
#include "Options.h"
#include "PngWriter.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace
{
constexpr std::uint32_t backgroundColour = 0xff141a22u;
constexpr std::uint32_t axisColour = 0xff3a4654u;
constexpr std::uint32_t peakColour = 0xff3fb6e8u; // the span between a column's lowest and highest
constexpr std::uint32_t rmsColour = 0xffa8e2f8u;  // the column's RMS, drawn over the peaks
constexpr int framesPerRead = 65536;

// The whole text must be the number, with no sign '+' or spaces, and lie within low to high.
bool readInt(const std::string& text, int low, int high, int& out)
{
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, out);
    return error == std::errc() && end == last && out >= low && out <= high;
}

// Per column of the picture and per channel: lowest, highest and sum of squares.
struct Column
{
    // count stays 0 for a column no frame falls into, as happens when the sound has fewer frames
    // than the picture has columns.
    float low = 0.0f, high = 0.0f;
    double squares = 0.0;
    std::int64_t count = 0;
};
} // namespace

int runWaveform(const std::vector<std::string>& args)
{
    static const cli::Option options[] = {
        {"--output", "-o", true}, {"--width", nullptr, true}, {"--height", nullptr, true}};
    cli::Arguments parsed;
    if (const auto code = cli::parseArguments("waveform", args, options, parsed))
        return *code;
    if (parsed.positional.size() > 1)
        return cli::usage("waveform: more than one sound given");
    const std::string input = parsed.positional.empty() ? "" : parsed.positional[0];
    const std::string output = parsed.value("--output").value_or("");
    int width = 1200, height = 300;
    if (const auto w = parsed.value("--width"); w && !readInt(*w, 16, 8192, width))
        return cli::usage("waveform: --width '" + *w + "': expected 16 to 8192 pixels");
    if (const auto h = parsed.value("--height"); h && !readInt(*h, 16, 4096, height))
        return cli::usage("waveform: --height '" + *h + "': expected 16 to 4096 pixels");
    if (input.empty())
        return cli::usage("waveform: no sound given (quillon waveform SOUND.wav -o PICTURE.png)");
    if (output.empty())
        return cli::usage("waveform: no output given (-o PICTURE.png)");

    const std::string absolute = cli::absolutePath(input);
    if (const int refused = cli::checkReadable(input, absolute); refused != cli::done)
        return refused;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::FileInputStream(juce::File(absolute)), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1)
        return cli::fail(cli::inputRefused, "'" + input + "' is not a WAV file with sound in it");

    // At most 32 channels are read and drawn; the buffer is only that wide.
    const int channels = static_cast<int>(std::min(reader->numChannels, 32u));
    const std::int64_t frames = reader->lengthInSamples;
    std::vector<std::vector<Column>> columns(static_cast<std::size_t>(channels),
                                             std::vector<Column>(static_cast<std::size_t>(width)));
    juce::AudioBuffer<float> buffer(channels, framesPerRead);
    for (std::int64_t start = 0; start < frames; start += framesPerRead)
    {
        const int count = static_cast<int>(std::min<std::int64_t>(framesPerRead, frames - start));
        if (!reader->read(&buffer, 0, count, start, true, true))
            return cli::fail(cli::inputRefused, "cannot read '" + input + "'");
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = buffer.getReadPointer(c);
            for (int f = 0; f < count; ++f)
            {
                // Frame n belongs to column floor(n * width / frames).
                Column& col = columns[static_cast<std::size_t>(c)]
                                     [static_cast<std::size_t>((start + f) * width / frames)];
                const float s = std::isfinite(samples[f]) ? samples[f] : 0.0f;
                // The first frame sets both bounds, so the zero the Column starts with is not
                // counted as a sample.
                if (col.count == 0)
                    col.low = col.high = s;
                col.low = std::min(col.low, s);
                col.high = std::max(col.high, s);
                col.squares += static_cast<double>(s) * s;
                ++col.count;
            }
        }
    }

    // One lane per channel, +1 at its top and -1 at its bottom, the centre line through it.
    png::Image picture(width, height, backgroundColour);
    for (int c = 0; c < channels; ++c)
    {
        // Lanes split the height by integer division: height 300 and two channels give rows 0 to
        // 149 and 150 to 299; for the first, centre and half are 74.5, so +1 is row 0, -1 row 149
        // and 0 row 75.
        const int top = c * height / channels, bottom = (c + 1) * height / channels - 1;
        const double centre = (top + bottom) / 2.0, half = (bottom - top) / 2.0;
        const auto rowOf = [&](double value)
        { return static_cast<int>(std::lround(centre - std::clamp(value, -1.0, 1.0) * half)); };
        for (int x = 0; x < width; ++x)
        {
            // The axis is drawn first, so the peak span painted after it covers it.
            picture.at(x, rowOf(0.0)) = axisColour;
            const Column& col = columns[static_cast<std::size_t>(c)][static_cast<std::size_t>(x)];
            if (col.count == 0)
                continue;
            const double rms = std::sqrt(col.squares / static_cast<double>(col.count));
            // Rows grow downward, so the highest value has the smallest row and the loop runs from
            // it to the lowest.
            for (int y = rowOf(col.high); y <= rowOf(col.low); ++y)
                picture.at(x, y) = peakColour;
            if (rms > 0.0)
                for (int y = rowOf(std::min<double>(rms, col.high));
                     y <= rowOf(std::max<double>(-rms, col.low)); ++y)
                    picture.at(x, y) = rmsColour;
        }
    }
    // Cleared so the message below shows this write's reason, or "write failed" when none was set.
    errno = 0;
    if (!writeFileAtomically(cli::absolutePath(output), png::make(picture)))
        return cli::fail(cli::outputNotWritten,
                         "cannot write '" + output +
                             "': " + (errno != 0 ? std::strerror(errno) : "write failed"));
    return cli::done;
}
