#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QInstrument;
struct QInstrumentSettings;

// The performance state a host keeps in its project: the loaded instrument's path (UTF-8, zero
// terminated, at most 4096 bytes with the zero), its 592-byte settings record, the group count,
// the current group's index (-1 for none) and each group's 580-byte record. Integers are
// little-endian 32-bit.
namespace QStateBlob
{
constexpr std::size_t maxPathBytes = 4096;

// The blob for an instrument that was loaded from loadedPath (empty: never loaded).
std::vector<std::uint8_t> capture(const QInstrument& instrument, std::string_view loadedPath);

struct Parts
{
    std::string path;               // empty when the blob names none
    std::vector<std::uint8_t> rest; // everything after the path's zero byte
};
// Splits a blob as the host hands it back; a blob without a zero byte is all path.
Parts split(const void* data, std::size_t size);

// The settings record at the start of what follows the path; false when the blob is too short
// to hold a whole one. (Only some of its fields are restored: see apply.)
bool readSettings(const std::vector<std::uint8_t>& rest, QInstrumentSettings& settings);

// Overwrites the settings record of a whole blob (path, zero byte, rest) with settings; false,
// changing nothing, when the blob holds no whole record.
bool writeSettings(std::vector<std::uint8_t>& blob, const QInstrumentSettings& settings);

// Applies what follows the path to the loaded instrument: the performance settings (never the
// pool sizes, colour or clipping, which belong to the file), then, when the blob's group count
// matches the instrument's, every group record, the active groups and the current group.
// Reads only the bytes the blob has: settings when a whole record is there, groups when all of
// them are. Returns true when the groups were applied.
bool apply(QInstrument& instrument, const std::vector<std::uint8_t>& rest);

// text cut to at most maxBytes bytes, at the end of a whole UTF-8 character.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);
} // namespace QStateBlob
