#include "InstrumentWriter.h"

#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

// Sample data and records are written as the machine holds them; QRecords.h already insists on a
// little-endian machine, and floats must be IEEE singles to match the stored sample format.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);

namespace qse
{
namespace
{

// Appends fields to a growing file image. Every put writes exactly the field's stored size.
class ByteSink
{
public:
    explicit ByteSink(std::vector<std::uint8_t>& target) : out(target) {}

    void bytes(const void* data, std::size_t size)
    {
        const auto* first = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), first, first + size);
    }

    void u8(std::uint8_t value) { out.push_back(value); }

    void u32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }

    void u64(std::uint64_t value)
    {
        for (int shift = 0; shift < 64; shift += 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    // The bytes as given (even a zero inside, for broken files), then the terminating zero.
    void text(const std::string& value)
    {
        bytes(value.data(), value.size());
        out.push_back(0);
    }

    // Records are plain little-endian structs without padding (checked in QRecords.h).
    template <typename Record> void record(const Record& value) { bytes(&value, sizeof value); }

private:
    std::vector<std::uint8_t>& out;
};

// The block header: bytes per sample, rate, channels, four unused bytes, frames.
void writeSampleBlock(ByteSink& sink, const EmbeddedSample& sample)
{
    sink.u32(sample.bytesPerSample);
    sink.u32(sample.sampleRate);
    sink.u32(sample.channels);
    sink.u32(0);
    sink.u64(sample.frames);
    sink.bytes(sample.data.data(), sample.data.size());
}

// Counts in the file are int32; vectors large enough to overflow one make no sense here.
std::int32_t countOf(std::size_t size)
{
    return static_cast<std::int32_t>(size);
}

// The value count of whole frames; a trailing partial frame is dropped so that the header's
// frame count always describes the data exactly.
std::size_t wholeFrameValues(std::size_t values, std::uint32_t channels)
{
    return channels == 0 ? 0 : values / channels * channels;
}
} // namespace

namespace
{
// Whole frames of interleaved values, each stored little-endian in the value's own width.
template <typename Value>
EmbeddedSample blockOf(const std::vector<Value>& interleaved, std::uint32_t channels,
                       std::uint32_t sampleRate)
{
    using Bits = std::conditional_t<sizeof(Value) == 2, std::uint16_t, std::uint32_t>;
    EmbeddedSample sample;
    sample.bytesPerSample = sizeof(Value);
    sample.sampleRate = sampleRate;
    sample.channels = channels;
    const std::size_t values = wholeFrameValues(interleaved.size(), channels);
    sample.frames = channels == 0 ? 0 : values / channels;
    sample.data.reserve(values * sizeof(Value));
    for (std::size_t i = 0; i < values; ++i)
    {
        const auto bits = std::bit_cast<Bits>(interleaved[i]);
        for (std::size_t b = 0; b < sizeof(Value); ++b)
            sample.data.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return sample;
}
} // namespace

EmbeddedSample EmbeddedSample::fromInt16(const std::vector<std::int16_t>& interleaved,
                                         std::uint32_t channels, std::uint32_t sampleRate)
{
    return blockOf(interleaved, channels, sampleRate);
}

EmbeddedSample EmbeddedSample::fromFloat(const std::vector<float>& interleaved,
                                         std::uint32_t channels, std::uint32_t sampleRate)
{
    return blockOf(interleaved, channels, sampleRate);
}

QZoneRecord Zone::defaultZoneRecord() noexcept
{
    QZoneRecord z{};
    z.rootKey = 60;
    z.lowKey = 0;
    z.highKey = 127;
    z.highVelocity = 127;
    z.lowVelocity = 0;
    z.loopMode = loopNone;
    z.start = 0;
    // "To the end of the sample": the loader clamps both to the sample's length.
    z.end = std::numeric_limits<std::uint64_t>::max();
    z.loopStart = 0;
    z.loopEnd = std::numeric_limits<std::uint64_t>::max();
    z.release = 100.0f;
    return z;
}

std::vector<std::uint8_t> make(const Instrument& instrument)
{
    std::vector<std::uint8_t> file;
    ByteSink sink(file);

    sink.bytes(instrument.magic, sizeof instrument.magic);
    sink.i32(instrument.version);
    sink.u8(instrument.embedded ? 1 : 0);
    sink.text(instrument.name);
    sink.text(instrument.vendor);

    // The loader copies the stored values over the active ones, so a file only behaves as its
    // active settings say when both copies agree.
    QInstrumentSettings settings = instrument.settings;
    if (!instrument.keepStoredCopies)
    {
        settings.storedStreamFrames = settings.streamFrames;
        settings.storedSixteenBit = settings.sixteenBit;
        settings.storedDiskStreaming = settings.diskStreaming;
        settings.storedVoiceCount = settings.voiceCount;
    }
    sink.record(settings);

    sink.text(instrument.comment);
    // The override may disagree with the bytes that follow; that is its purpose.
    const std::int32_t imageBytes = countOf(instrument.backgroundImage.size());
    sink.i32(instrument.backgroundLengthOverride.value_or(imageBytes));
    sink.bytes(instrument.backgroundImage.data(), instrument.backgroundImage.size());
    sink.text(instrument.layout);

    sink.i32(countOf(instrument.strings.size()));
    for (const auto& s : instrument.strings)
        sink.text(s);

    // A sample path owns its data from its first occurrence on, whether or not that zone
    // carried a block: the reader maps the path to the position after its first occurrence.
    std::set<std::string> pathsSeen;
    sink.i32(countOf(instrument.groups.size()));
    for (const auto& group : instrument.groups)
    {
        sink.text(group.name);
        sink.record(group.record);
        sink.i32(countOf(group.zones.size()));
        for (const auto& zone : group.zones)
        {
            sink.text(zone.samplePath);
            const bool firstOccurrence = pathsSeen.insert(zone.samplePath).second;
            if (instrument.embedded && firstOccurrence && zone.sample)
                writeSampleBlock(sink, *zone.sample);
            sink.record(zone.record);
        }
    }
    return file;
}
} // namespace qse
