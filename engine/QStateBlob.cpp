/*
 * Turns an instrument's state into a byte blob and restores it. capture writes the path, a zero
 * byte, the raw settings record, the group count, the current group index and each group's raw
 * record. split cuts the path off at the first zero. readSettings, writeSettings and apply then
 * work on the bytes after that zero, so they rely on the path holding no zero byte.
 */
#include "QStateBlob.h"

#include "QInstrument.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::size_t settingsBytes = sizeof(QInstrumentSettings);
constexpr std::size_t groupBytes = sizeof(QGroupRecord);
// Performance settings a saved state restores: quality .. velocityTop, and the filter.
constexpr std::size_t performanceFirst = 32, performanceEnd = 88;
constexpr std::size_t filterFirst = 92, filterEnd = 100;

// Copies the integer's in-memory bytes, so the blob carries the host's byte order. readInt reads
// them back the same way.
void appendInt(std::vector<std::uint8_t>& out, std::int32_t value)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

std::int32_t readInt(const std::uint8_t* at)
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
} // namespace

std::string QStateBlob::cutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // Reading text[end] is allowed here because text is longer than maxBytes. For "aé" (61 C3 A9)
    // with maxBytes 2, text[2] is A9, a continuation byte, so end drops to 1 and only "a" is kept.
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that does not
    // fit whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::vector<std::uint8_t> QStateBlob::capture(const QInstrument& instrument,
                                              std::string_view loadedPath)
{
    // Anything after an embedded zero is dropped, because split ends the path at the first zero.
    // One byte is kept back for the terminator.
    const std::string path = cutUtf8(loadedPath.substr(0, loadedPath.find('\0')), maxPathBytes - 1);
    std::vector<std::uint8_t> blob(path.begin(), path.end());
    blob.push_back(0);
    const auto* settings = reinterpret_cast<const std::uint8_t*>(&instrument.settings);
    blob.insert(blob.end(), settings, settings + settingsBytes);
    appendInt(blob, instrument.groupCount());
    appendInt(blob, instrument.getCurrentGroupIndex());
    for (int g = 0; g < instrument.groupCount(); ++g)
    {
        const auto* record = reinterpret_cast<const std::uint8_t*>(&instrument.group(g)->record);
        blob.insert(blob.end(), record, record + groupBytes);
    }
    return blob;
}

QStateBlob::Parts QStateBlob::split(const void* data, std::size_t size)
{
    Parts parts;
    if (data == nullptr || size == 0)
        return parts;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
    const std::size_t pathLength = zero != nullptr ? static_cast<std::size_t>(zero - bytes) : size;
    parts.path.assign(reinterpret_cast<const char*>(bytes), pathLength);
    if (zero != nullptr)
        parts.rest.assign(zero + 1, bytes + size);
    return parts;
}

bool QStateBlob::readSettings(const std::vector<std::uint8_t>& rest, QInstrumentSettings& settings)
{
    if (rest.size() < settingsBytes)
        return false;
    settings = recordFromBytes<QInstrumentSettings>(rest.data());
    return true;
}

bool QStateBlob::writeSettings(std::vector<std::uint8_t>& blob, const QInstrumentSettings& settings)
{
    // This is the path's terminator, because capture strips zeros from the path.
    const auto zero = std::find(blob.begin(), blob.end(), std::uint8_t{0});
    if (zero == blob.end() || static_cast<std::size_t>(blob.end() - zero - 1) < settingsBytes)
        return false;
    std::memcpy(&*(zero + 1), &settings, settingsBytes);
    return true;
}

bool QStateBlob::apply(QInstrument& instrument, const std::vector<std::uint8_t>& rest)
{
    QInstrumentSettings saved;
    if (!readSettings(rest, saved))
        return false;
    const auto* from = reinterpret_cast<const std::uint8_t*>(&saved);
    auto* settings = reinterpret_cast<std::uint8_t*>(&instrument.settings);
    // Only two byte ranges of the saved record are copied, so the other live settings stay as
    // loaded; updateSettings then acts on the merged record.
    std::memcpy(settings + performanceFirst, from + performanceFirst,
                performanceEnd - performanceFirst);
    std::memcpy(settings + filterFirst, from + filterFirst, filterEnd - filterFirst);
    instrument.updateSettings();

    // By this point the settings are already applied, so a short blob changes them even though the
    // call returns false.
    if (rest.size() < settingsBytes + 8)
        return false;
    const std::int32_t count = readInt(rest.data() + settingsBytes);
    const std::int32_t current = readInt(rest.data() + settingsBytes + 4);
    // Testing count < 0 first stops the size_t cast from turning a negative count into a huge
    // size.
    if (count < 0 || count != instrument.groupCount() ||
        rest.size() < settingsBytes + 8 + groupBytes * static_cast<std::size_t>(count))
        return false;

    // Clearing every group first lets the loop below list only the groups whose saved record is
    // active.
    instrument.deactivateAllGroups();
    for (int g = 0; g < count; ++g)
    {
        QGroup& group = *instrument.group(g);
        group.record = recordFromBytes<QGroupRecord>(rest.data() + settingsBytes + 8 +
                                                     groupBytes * static_cast<std::size_t>(g));
        group.refreshZones();
        if (group.record.active != 0)
        {
            group.record.active = 0; // activateGroup sets it again once the group is listed
            instrument.activateGroup(&group);
        }
    }
    instrument.setCurrentGroup(current);
    return true;
}
