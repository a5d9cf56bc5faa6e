/*
 * Writes a WAV file through JUCE's WAV writer into a SafeFile, which reaches its target path only
 * through commit. open creates the file and the writer, wrapping the file's stream in FileStream;
 * write passes float blocks straight on and converts 16- and 24-bit blocks through a scratch
 * buffer; commit lets the writer finish the header, flushes and commits the file. Failures along
 * the way, and destruction before commit, go through discard.
 */
#include "WavOutput.h"

#include "QFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

// The SafeFile's stream as JUCE's WAV writer wants one: it writes, and it seeks back to finish
// the header. A failed write or seek is remembered with the system's reason.
class WavOutput::FileStream final : public juce::OutputStream
{
public:
    explicit FileStream(std::FILE* f) : file(f) {}
    void flush() override
    {
        if (std::fflush(file) != 0)
            fail();
    }
    bool setPosition(juce::int64 position) override
    {
        const bool moved = seekFile(file, position);
        if (!moved)
            fail();
        return moved;
    }
    juce::int64 getPosition() override { return tellFile(file); }
    bool write(const void* data, size_t bytes) override
    {
        if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes)
        {
            fail();
            return false;
        }
        return true;
    }
    bool failed() const noexcept { return failure != 0; }
    std::string reason() const { return failure != 0 ? std::strerror(failure) : ""; }

private:
    // Only the first failure is kept; errno 0 becomes EIO, so reason is never empty after a
    // failure.
    void fail() noexcept
    {
        if (failure == 0)
            failure = errno != 0 ? errno : EIO;
    }

    std::FILE* file;
    int failure = 0;
};

WavOutput::WavOutput() = default;

WavOutput::~WavOutput()
{
    discard();
}

std::string WavOutput::failure(const std::string& what) const
{
    return "cannot write '" + targetPath + "': " + (what.empty() ? "write failed" : what);
}

void WavOutput::discard() noexcept
{
    // The writer goes first because it owns and deletes the stream; the raw pointer is then
    // cleared so nothing reaches the deleted object.
    writer.reset(); // lets go of the stream
    stream = nullptr;
    file.discard();
}

bool WavOutput::open(const std::string& path, int sampleRate, int channels, WavSampleFormat format,
                     std::string& error)
{
    discard();
    targetPath = path;
    channelCount = channels;
    sampleFormat = format;

    // Cleared first so that a value left by earlier calls is not reported as this failure.
    errno = 0;
    if (!file.create(path))
    {
        error = failure(std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    auto fileStream = std::make_unique<FileStream>(file.stream());

    const int bits = format == WavSampleFormat::int16   ? 16
                     : format == WavSampleFormat::int24 ? 24
                                                        : 32; // JUCE writes 32 bits as float
    const auto layout = channels == 2 ? juce::AudioChannelSet::stereo()
                                      : juce::AudioChannelSet::discreteChannels(channels);
    juce::WavAudioFormat wav;
    juce::AudioFormatWriter* created =
        wav.createWriterFor(fileStream.get(), sampleRate, layout, bits, {}, 0);
    if (created == nullptr)
    {
        // The stream is still owned here, not by a writer, so it is deleted before discard drops
        // the file.
        fileStream.reset();
        discard();
        error = failure("the WAV writer refused " + std::to_string(channels) + " channels of " +
                        std::to_string(bits) + " bits at " + std::to_string(sampleRate) + " Hz");
        return false;
    }
    stream = fileStream.release(); // the writer owns it from here
    writer.reset(created);
    // Creating the writer may already have written to the stream, so a failure there is caught
    // before any frames.
    if (stream->failed())
    {
        error = failure(stream->reason());
        discard();
        return false;
    }
    // One entry per channel plus a last one that stays null, ending the list of channel pointers
    // handed to the writer.
    scratchChannels.assign(static_cast<std::size_t>(channels) + 1, nullptr);
    return true;
}

// Example at 16 bits, scale 32768: 0.5 gives 16384, -1.0 gives -32768, 1.0 and above clip to
// 32767. Infinities clip the same way; NaN gives 0.
std::int32_t WavOutput::toInteger(float sample, int bits) noexcept
{
    if (std::isnan(sample))
        return 0;
    const double scale = std::ldexp(1.0, bits - 1);
    const double value =
        std::clamp(std::round(static_cast<double>(sample) * scale), -scale, scale - 1.0);
    return static_cast<std::int32_t>(value);
}

bool WavOutput::write(const float* const* channels, int frames, std::string& error)
{
    if (!writer)
    {
        error = failure("not open");
        return false;
    }
    bool written;
    if (sampleFormat == WavSampleFormat::float32)
    {
        written = writer->writeFromFloatArrays(channels, channelCount, frames);
    }
    else
    {
        // JUCE keeps the top bits of integers left-aligned in 32 bits.
        const int bits = sampleFormat == WavSampleFormat::int16 ? 16 : 24;
        const auto length = static_cast<std::size_t>(frames);
        // Resized per call, so one buffer serves every block size and channel c's frames start at
        // c × frames.
        scratch.resize(static_cast<std::size_t>(channelCount) * length);
        for (int c = 0; c < channelCount; ++c)
        {
            int* out = scratch.data() + static_cast<std::size_t>(c) * length;
            for (int i = 0; i < frames; ++i)
                out[i] = toInteger(channels[c][i], bits) << (32 - bits);
            scratchChannels[static_cast<std::size_t>(c)] = out;
        }
        written = writer->write(scratchChannels.data(), frames);
    }
    // The stream's own failure is checked too, as the writer's result alone may not show a failed
    // fwrite.
    if (!written || stream->failed())
    {
        error = failure(stream->reason());
        return false;
    }
    return true;
}

bool WavOutput::commit(std::string& error)
{
    if (!writer)
    {
        error = failure("not open");
        return false;
    }
    // The header with the final lengths, then everything out of the stream's buffer.
    const bool flushed = writer->flush();
    stream->flush();
    if (!flushed || stream->failed())
    {
        error = failure(stream->reason());
        discard();
        return false;
    }
    // Writer and stream are gone before the file is committed, and a later write or commit then
    // reports "not open".
    writer.reset();
    stream = nullptr;
    errno = 0;
    if (!file.commit())
    {
        error = failure(std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}
