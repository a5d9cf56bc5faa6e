#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SafeFile.h"

namespace juce
{
class AudioFormatWriter;
} // namespace juce

enum class WavSampleFormat
{
    float32, // IEEE float, written as rendered
    int16,
    int24,
};

// Writes a WAV file without ever leaving half of one, through a SafeFile: a WavOutput destroyed
// before commit removes its temporary file.
class WavOutput
{
public:
    WavOutput();
    ~WavOutput();
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    // Creates the temporary file; channels above 2 are written as discrete channels. False with
    // a one-line reason.
    bool open(const std::string& path, int sampleRate, int channels, WavSampleFormat format,
              std::string& error);
    // Appends frames from one array per channel. Integer formats round to the nearest step and
    // clip at full scale: a sample x becomes round(x × 2^(bits-1)), NaN becomes 0.
    bool write(const float* const* channels, int frames, std::string& error);
    // Finishes the header, flushes and renames the file onto the target.
    bool commit(std::string& error);

    // Integer value of one float sample in a format of `bits` bits (16 or 24).
    static std::int32_t toInteger(float sample, int bits) noexcept;

private:
    std::string failure(const std::string& what) const;
    void discard() noexcept;

    class FileStream; // JUCE's view of the SafeFile's stream

    std::string targetPath;
    SafeFile file;
    int channelCount = 0;
    WavSampleFormat sampleFormat = WavSampleFormat::float32;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    FileStream* stream = nullptr; // owned by the writer
    std::vector<int> scratch;     // integer formats: one block, left-aligned as JUCE takes them
    std::vector<const int*> scratchChannels;
};
