#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reads sample files that the player's own WAV reader refuses (WAVE_FORMAT_EXTENSIBLE, float WAV,
// FLAC, ...), so that an import can convert them into WAV files it reads. The import's core is
// JUCE-free: the tool gives it a decoder built on JUCE's audio formats; without one such files
// are refused.
struct DecodedSample
{
    int channels = 0, sampleRate = 0;
    int bitsPerSample = 0; // of the source, as it stores its values
    bool floatingPoint = false;
    std::vector<float> samples; // interleaved, full scale is 1
    std::optional<int> rootKey; // from a "smpl" chunk
    // The first loop as a "smpl" chunk stores it: start and last frame.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;
};

class SampleDecoder
{
public:
    // Sources with more values than this (frames times channels) are refused, so that a hostile
    // header cannot ask for unbounded memory: 2^28 values, 1 GiB of floats.
    static constexpr std::uint64_t maxValues = std::uint64_t{1} << 28;

    virtual ~SampleDecoder() = default;
    // False, with why in error, when the file cannot be decoded.
    virtual bool decode(const std::string& path, DecodedSample& out, std::string& error) const = 0;
};
