#include "WavWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wav
{
namespace
{
constexpr std::uint32_t samplerHeaderBytes = 36;
constexpr std::uint32_t samplerLoopBytes = 24;
constexpr std::uint32_t cuePointBytes = 24;
constexpr int fmtUsualBytes = 16;

class ByteWriter
{
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { little(v, 2); }
    void u32(std::uint32_t v) { little(v, 4); }
    void i32(std::int32_t v) { little(static_cast<std::uint32_t>(v), 4); }
    void id(const char* fourCc) { bytes.insert(bytes.end(), fourCc, fourCc + 4); }
    void raw(const std::vector<std::uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    // The low `count` bytes of v, least significant first.
    void little(std::uint64_t v, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // A chunk: id, size field, body, and the pad byte that follows an odd body (unless left out).
    void chunk(const char* fourCc, const std::vector<std::uint8_t>& body, std::int32_t sizeField,
               bool padded = true)
    {
        id(fourCc);
        i32(sizeField);
        raw(body);
        if (padded && body.size() % 2 != 0)
            u8(0);
    }
    void chunk(const char* fourCc, const std::vector<std::uint8_t>& body)
    {
        chunk(fourCc, body, static_cast<std::int32_t>(body.size()));
    }

    std::vector<std::uint8_t> bytes;
};

// Bytes that hold one value: a depth that is not a multiple of 8 takes the next whole byte count
// (at least one), as broken files would.
int containerBytes(int bitsPerSample)
{
    return std::max(1, (bitsPerSample + 7) / 8);
}

std::vector<std::uint8_t> formatBody(const Spec& spec)
{
    const auto channels = static_cast<std::uint16_t>(spec.channels);
    const auto bits = static_cast<std::uint16_t>(spec.bitsPerSample);
    const std::uint16_t blockAlign = spec.blockAlignOverride
                                         ? *spec.blockAlignOverride
                                         : static_cast<std::uint16_t>(channels * bits / 8);
    ByteWriter w;
    w.u16(spec.formatTag);
    w.u16(channels);
    w.u32(static_cast<std::uint32_t>(spec.sampleRate));
    w.u32(static_cast<std::uint32_t>(spec.sampleRate) * blockAlign);
    w.u16(blockAlign);
    w.u16(bits);
    if (spec.extensibleSubformat)
    {
        w.u16(22); // cbSize: the extension's bytes
        w.u16(bits);
        w.u32(channels == 2 ? 3 : 4); // front left and right, or front centre
        w.u32(*spec.extensibleSubformat);
        static const std::uint8_t guidTail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        w.bytes.insert(w.bytes.end(), std::begin(guidTail), std::end(guidTail));
        return w.bytes;
    }
    // Shorter than usual cuts the fields off; longer adds zero bytes (a cbSize of 0 and so on).
    w.bytes.resize(static_cast<std::size_t>(std::max(0, spec.fmtChunkSize)), 0);
    return w.bytes;
}

std::vector<std::uint8_t> dataBody(const Spec& spec)
{
    const int bytesPerValue = containerBytes(spec.bitsPerSample);
    ByteWriter w;
    for (const std::int32_t v : spec.samples)
        w.little(static_cast<std::uint32_t>(v), bytesPerValue);
    return w.bytes;
}

std::vector<std::uint8_t> samplerBody(const Spec& spec, const SamplerInfo& info)
{
    ByteWriter w;
    w.u32(0); // manufacturer
    w.u32(0); // product
    w.u32(spec.sampleRate > 0 ? static_cast<std::uint32_t>(1000000000LL / spec.sampleRate)
                              : 0); // ns
    w.u32(info.unityNote);
    w.u32(0); // pitch fraction
    w.u32(0); // SMPTE format
    w.u32(0); // SMPTE offset
    w.u32(static_cast<std::uint32_t>(info.loops.size()));
    w.u32(0); // sampler data bytes
    for (const Loop& loop : info.loops)
    {
        w.u32(0); // cue point id
        w.u32(0); // forward loop
        w.u32(loop.start);
        w.u32(loop.end);
        w.u32(0); // fraction
        w.u32(0); // play count: endless
    }
    return w.bytes;
}

std::vector<std::uint8_t> cueBody(int points)
{
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(points));
    for (int i = 0; i < points; ++i)
    {
        w.u32(static_cast<std::uint32_t>(i + 1));   // id
        w.u32(static_cast<std::uint32_t>(i * 100)); // position
        w.id("data");
        w.u32(0);                                   // chunk start
        w.u32(0);                                   // block start
        w.u32(static_cast<std::uint32_t>(i * 100)); // sample offset
    }
    return w.bytes;
}

std::vector<std::uint8_t> instBody()
{
    // Unshifted note, fine tune, gain, low note, high note, low velocity, high velocity.
    return {60, 0, 0, 0, 127, 1, 127};
}

void rawChunks(ByteWriter& w, const std::vector<RawChunk>& chunks)
{
    for (const RawChunk& c : chunks)
    {
        const char id[5] = {c.id[0], c.id[1], c.id[2], c.id[3], 0};
        w.chunk(id, c.bytes, c.declaredSize.value_or(static_cast<std::int32_t>(c.bytes.size())),
                c.padded);
    }
}

// The largest positive value for a depth; 8-bit values are unsigned around 128.
double fullScale(int bitsPerSample)
{
    return std::ldexp(1.0, bitsPerSample - 1) - 1.0;
}
} // namespace

std::vector<std::uint8_t> make(const Spec& spec)
{
    ByteWriter w;
    w.id("RIFF");
    w.u32(0); // filled in at the end
    w.id("WAVE");
    rawChunks(w, spec.chunksBeforeFmt);
    if (spec.dataBeforeFmt)
        w.chunk("data", dataBody(spec));
    w.chunk("fmt ", formatBody(spec));
    if (spec.cuePoints >= 0)
        w.chunk("cue ", cueBody(spec.cuePoints));
    if (spec.instChunk)
        w.chunk("inst", instBody());
    rawChunks(w, spec.chunksBeforeData);
    if (!spec.dataBeforeFmt)
        w.chunk("data", dataBody(spec));
    if (spec.sampler)
        w.chunk("smpl", samplerBody(spec, *spec.sampler));
    rawChunks(w, spec.chunksAfterData);

    const auto riffSize = static_cast<std::uint32_t>(w.bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        w.bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return w.bytes;
}

std::vector<std::int32_t> sine(int frames, int channels, int bitsPerSample, double hz,
                               double sampleRate, double level)
{
    const double amplitude = level * fullScale(bitsPerSample);
    const std::int32_t offset = bitsPerSample == 8 ? 128 : 0;
    std::vector<std::int32_t> values;
    values.reserve(static_cast<std::size_t>(std::max(0, frames * channels)));
    for (int f = 0; f < frames; ++f)
    {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * f / sampleRate);
        for (int c = 0; c < channels; ++c)
            values.push_back(offset + static_cast<std::int32_t>(std::lround(v)));
    }
    return values;
}

std::vector<std::int32_t> ramp(int frames, int channels, int bitsPerSample)
{
    // Wraps within the depth's range, so long ramps stay valid values.
    const int bits = std::clamp(bitsPerSample, 1, 32);
    const std::uint64_t span = std::uint64_t{1} << bits;
    const std::int64_t lowest = bitsPerSample == 8 ? 0 : -static_cast<std::int64_t>(span / 2);
    const std::int64_t start = bitsPerSample == 8 ? 128 : 0;
    std::vector<std::int32_t> values;
    const std::int64_t count = std::max<std::int64_t>(0, std::int64_t{frames} * channels);
    values.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto wrapped =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(start - lowest + i) % span);
        values.push_back(static_cast<std::int32_t>(lowest + wrapped));
    }
    return values;
}
} // namespace wav
