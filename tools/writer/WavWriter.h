#pragma once
#include "SafeFile.h" // writeFileAtomically, which callers of this header use
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes RIFF/WAVE files of integer PCM (8, 16, 24 or 32 bits, mono or stereo) with the optional
// chunks the player reads: "smpl" (root key and loops), "cue " and "inst". Used by the tests to
// build fixtures in code and by the command-line tool.
namespace wav
{
struct Loop
{
    std::uint32_t start = 0;
    std::uint32_t end = 0; // as stored in the "smpl" loop record
};

struct SamplerInfo
{
    std::uint32_t unityNote = 60;
    std::vector<Loop> loops;
};

// A chunk written as it is, for odd files: its size field is the byte count of `bytes` unless
// `declaredSize` says otherwise (a lie, to make broken files). Odd sizes get a pad byte unless
// `padded` is false, as some older writers did.
struct RawChunk
{
    std::array<char, 4> id{};
    std::vector<std::uint8_t> bytes;
    std::optional<std::int32_t> declaredSize;
    bool padded = true;
};

struct Spec
{
    int sampleRate = 44100;
    int channels = 1;       // 1 or 2 (other values are written as given, for broken files)
    int bitsPerSample = 16; // 8, 16, 24 or 32
    // Interleaved values in the file's own range: 0..255 for 8 bit, -32768..32767 for 16 bit,
    // -8388608..8388607 for 24 bit, the int32 range for 32 bit.
    std::vector<std::int32_t> samples;
    std::optional<SamplerInfo> sampler; // "smpl"
    int cuePoints = -1;                 // >= 0 writes a "cue " chunk with that many points
    bool instChunk = false;             // writes a 7-byte "inst" chunk (with its pad byte)
    std::vector<RawChunk> chunksBeforeFmt;
    std::vector<RawChunk> chunksBeforeData;
    std::vector<RawChunk> chunksAfterData;
    std::uint16_t formatTag = 1; // 1 is integer PCM, 3 float (values then hold float bits)
    int fmtChunkSize = 16;       // 16, or 18/40 with zero bytes after the usual fields
    // WAVE_FORMAT_EXTENSIBLE: formatTag 0xFFFE and a 40-byte format chunk whose extension names
    // this format (1 integer PCM, 3 float) in its subformat GUID, all bits valid.
    std::optional<std::uint16_t> extensibleSubformat;
    std::optional<std::uint16_t> blockAlignOverride;
    bool dataBeforeFmt = false;
};

// The whole file as bytes. Chunk order: chunksBeforeFmt, ("data" when dataBeforeFmt), "fmt ",
// "cue ", "inst", chunksBeforeData, "data", "smpl", chunksAfterData. Values of a depth that is not
// a multiple of 8 take the next whole number of bytes (at least one).
std::vector<std::uint8_t> make(const Spec& spec);

// Helpers for common fixtures: a sine of `frames` frames at `hz`, full scale times `level`.
std::vector<std::int32_t> sine(int frames, int channels, int bitsPerSample, double hz,
                               double sampleRate, double level = 0.5);
// A ramp 0, 1, 2, ... per channel value (offset by 128 for 8 bit), handy for checking positions.
std::vector<std::int32_t> ramp(int frames, int channels, int bitsPerSample);
} // namespace wav
