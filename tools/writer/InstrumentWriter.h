#pragma once
#include "QRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes .qse instrument files: texts, settings, background image, layout, strings, groups and
// zones, with WAV references or embedded sample blocks. The engine only reads these files; this
// is the one place that writes them.
namespace qse
{
// The data of an embedded sample block as it follows the 24-byte header.
struct EmbeddedSample
{
    std::uint32_t bytesPerSample = 2; // header field; the reader sizes the block from sixteenBit
    std::uint32_t sampleRate = 44100;
    std::uint32_t channels = 1;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> data; // frames * channels values, little-endian, as stored

    // Frames are the values divided by channels; a trailing partial frame is dropped.
    static EmbeddedSample fromInt16(const std::vector<std::int16_t>& interleaved,
                                    std::uint32_t channels, std::uint32_t sampleRate = 44100);
    static EmbeddedSample fromFloat(const std::vector<float>& interleaved, std::uint32_t channels,
                                    std::uint32_t sampleRate = 44100);
};

struct Zone
{
    std::string samplePath; // as stored: '\' separators, relative to the instrument or absolute
    QZoneRecord record = defaultZoneRecord();
    // With an embedded instrument: the block written after the path the first time this path
    // occurs (later zones with the same path get none, as the format requires).
    std::optional<EmbeddedSample> sample;

    // Every key and velocity, no loop, the whole sample, 100 ms release.
    static QZoneRecord defaultZoneRecord() noexcept;
};

struct Group
{
    std::string name = "Group";
    QGroupRecord record = defaultGroupRecord();
    std::vector<Zone> zones;
};

struct Instrument
{
    char magic[4] = {'Q', 'S', 'E', ' '};
    std::int32_t version = 200;
    bool embedded = false;
    std::string name = "Untitled";
    std::string vendor = "Brellick";
    QInstrumentSettings settings = defaultSettings();
    // make() writes the four stored copies (streamFrames, sixteenBit, diskStreaming, voiceCount)
    // from the active ones unless this is set, so setting the active value is enough.
    bool keepStoredCopies = false;
    std::string comment;
    std::vector<std::uint8_t> backgroundImage;
    std::optional<std::int32_t> backgroundLengthOverride; // for broken files
    std::string layout;
    std::vector<std::string> strings;
    std::vector<Group> groups;
};

// The whole file as bytes. Strings are written with their zero byte; counts as the vectors say.
std::vector<std::uint8_t> make(const Instrument& instrument);
} // namespace qse
