#include "WavOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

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
    writer.reset(); // closes the stream
    stream = nullptr;
    if (!tempPath.empty())
    {
        std::error_code ignored;
        fs::remove(tempPath, ignored);
        tempPath.clear();
    }
}

bool WavOutput::open(const std::string& path, int sampleRate, int channels, WavSampleFormat format,
                     std::string& error)
{
    discard();
    targetPath = path;
    channelCount = channels;
    sampleFormat = format;

    std::error_code ec;
    const fs::path target = fs::absolute(path, ec).lexically_normal();
    if (ec || !target.has_filename())
    {
        error = failure(ec ? ec.message() : std::strerror(EISDIR));
        return false;
    }
    absoluteTarget = target.string();
    if (fs::is_directory(target, ec))
    {
        error = failure(std::strerror(EISDIR));
        return false;
    }

    // Hidden, beside the target so that the final rename stays within one file system.
    fs::path temp;
    do
    {
        std::string name(1, '.');
        name += target.filename().string();
        name += '.';
        name +=
            juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).toStdString();
        name += ".part";
        temp = target.parent_path() / name;
    } while (fs::exists(temp, ec));

    auto fileStream = std::make_unique<juce::FileOutputStream>(juce::File(temp.string()));
    if (fileStream->failedToOpen())
    {
        error = failure(fileStream->getStatus().getErrorMessage().toStdString());
        return false;
    }
    tempPath = temp.string();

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
        fileStream.reset();
        discard();
        error = failure("the WAV writer refused " + std::to_string(channels) + " channels of " +
                        std::to_string(bits) + " bits at " + std::to_string(sampleRate) + " Hz");
        return false;
    }
    stream = fileStream.release(); // the writer owns it from here
    writer.reset(created);
    if (stream->getStatus().failed())
    {
        error = failure(stream->getStatus().getErrorMessage().toStdString());
        discard();
        return false;
    }
    scratchChannels.assign(static_cast<std::size_t>(channels) + 1, nullptr);
    return true;
}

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
    if (!written || stream->getStatus().failed())
    {
        error = failure(stream->getStatus().getErrorMessage().toStdString());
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
    if (!flushed || stream->getStatus().failed())
    {
        error = failure(stream->getStatus().getErrorMessage().toStdString());
        discard();
        return false;
    }
    writer.reset();
    stream = nullptr;

    std::error_code ec;
    fs::rename(tempPath, absoluteTarget, ec);
    if (ec)
    {
        error = failure(ec.message());
        discard();
        return false;
    }
    tempPath.clear();
    return true;
}
