/*
 * Turns manifest JSON into a qse::Instrument: readManifest parses the text, converting parse
 * errors to line-and-column messages, then a Reader walks the root object. Plain keys (name,
 * strings, layout, background files) are read directly, while settings, group and zone fields are
 * looked up in RecordField tables and copied into the binary records at each field's byte offset.
 * Each zone's sample file is probed so that unset fields can be filled and frame positions
 * checked, and its stored path is recorded in result.sampleFiles. The first fault stops reading
 * and leaves one message naming its JSON path.
 */
#include "Manifest.h"

#include "Authoring.h"
#include "QFile.h"
#include "RecordFields.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

using Json = nlohmann::json;

namespace
{
// A value as JSON text for messages, cut to 40 characters: a longer dump keeps 37 and adds "...".
std::string shown(const Json& value)
{
    std::string text = value.dump();
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

const char* typeName(const Json& value)
{
    return value.type_name();
}

// Parses colours written by hand: "0xAARRGGBB" or "#AARRGGBB" (RRGGBB alone means opaque).
bool parseColour(const std::string& text, std::uint32_t& out)
{
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits = digits.substr(2);
    else if (!digits.empty() && digits[0] == '#')
        digits = digits.substr(1);
    // Only 6 or 8 hex digits pass, so "#fff" or "0x1ffffffff" fail and the stoul below always fits
    // 32 bits.
    if ((digits.size() != 6 && digits.size() != 8) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    // Six digits get full alpha: "#123456" becomes 0xff123456.
    if (digits.size() == 6)
        out |= 0xff000000u;
    return true;
}

// Walks the parsed manifest; each read function returns false on the first fault, after fail has
// put the message in error.
class Reader
{
public:
    Reader(std::string folder, std::string output)
        : manifestFolder(std::move(folder)), outputPath(std::move(output))
    {
    }

    bool read(const Json& root, ManifestResult& result)
    {
        // A root that is an array or a number fails at once, with no path prefix.
        if (!root.is_object())
            return fail("",
                        std::string("the manifest must be a JSON object, not ") + typeName(root));
        qse::Instrument& inst = result.instrument;
        for (const auto& [key, value] : root.items())
        {
            if (key == "name" || key == "vendor" || key == "comment")
            {
                std::string text;
                if (!readText(key, value, text))
                    return false;
                (key == "name" ? inst.name : key == "vendor" ? inst.vendor : inst.comment) = text;
            }
            else if (key == "settings")
            {
                if (!readSettings(value, inst.settings))
                    return false;
            }
            else if (key == "layout")
            {
                if (!readFile(key, value, inst.layout))
                    return false;
                // The layout is kept as text, so an embedded zero byte is refused even though
                // readFile reads it as raw bytes.
                if (inst.layout.find('\0') != std::string::npos)
                    return fail(key, "the layout is a text and may not hold a zero byte");
            }
            else if (key == "background")
            {
                std::string bytes;
                if (!readFile(key, value, bytes))
                    return false;
                // The background is copied byte for byte; its content is not checked here.
                inst.backgroundImage.assign(bytes.begin(), bytes.end());
            }
            else if (key == "strings")
            {
                if (!value.is_array())
                    return badType(key, "an array of strings", value);
                for (std::size_t i = 0; i < value.size(); ++i)
                {
                    std::string text;
                    if (!readText(key + "[" + std::to_string(i) + "]", value[i], text))
                        return false;
                    inst.strings.push_back(text);
                }
            }
            else if (key == "groups")
            {
                if (!value.is_array())
                    return badType(key, "an array of groups", value);
                for (std::size_t i = 0; i < value.size(); ++i)
                {
                    qse::Group group;
                    if (!readGroup("groups[" + std::to_string(i) + "]", value[i], group, result))
                        return false;
                    inst.groups.push_back(std::move(group));
                }
            }
            else
                return unknown("", key,
                               "name, vendor, comment, settings, layout, background, strings, "
                               "groups");
        }
        return true;
    }

    // Empty until fail sets it.
    std::string error;

private:
    std::string manifestFolder, outputPath;

    // Builds dotted JSON paths: join("", "name") is "name", join("groups[0]", "zones") is
    // "groups[0].zones".
    static std::string join(const std::string& path, const std::string& key)
    {
        return path.empty() ? key : path + "." + key;
    }

    // Always returns false so callers can write return fail(...); the message becomes "path:
    // message", or just message at the root.
    bool fail(const std::string& path, const std::string& message)
    {
        error = path.empty() ? message : path + ": " + message;
        return false;
    }

    bool badType(const std::string& path, const char* wanted, const Json& value)
    {
        return fail(path, std::string("expected ") + wanted + ", found " + typeName(value) + " " +
                              shown(value));
    }

    bool unknown(const std::string& path, const std::string& key, const char* known)
    {
        return fail(join(path, key), std::string("unknown field (known here: ") + known + ")");
    }

    // Texts must be JSON strings of at most 1023 bytes with no zero character; a 1024-byte name
    // fails.
    bool readText(const std::string& path, const Json& value, std::string& out)
    {
        if (!value.is_string())
            return badType(path, "a string", value);
        out = value.get<std::string>();
        if (out.find('\0') != std::string::npos)
            return fail(path, "a text may not hold a zero character");
        if (out.size() >= 1024)
            return fail(path, "longer than the 1023 bytes the format keeps");
        return true;
    }

    // Absolute paths stay as given; relative ones start at the manifest's folder. Normalising is
    // lexical only, so "samples/../a.wav" becomes "a.wav" without looking at the disk.
    std::string resolve(const std::string& relative) const
    {
        std::filesystem::path p = pathFromUtf8(relative);
        if (p.is_relative())
            p = pathFromUtf8(manifestFolder) / p;
        return pathToUtf8(p.lexically_normal());
    }

    // Reads the whole file as binary. The regular-file check takes an error code, so a missing
    // path or a folder fails with a message instead of throwing.
    bool readFile(const std::string& path, const Json& value, std::string& out)
    {
        if (!value.is_string())
            return badType(path, "a file name (string)", value);
        const std::string file = resolve(value.get<std::string>());
        std::ifstream in(pathFromUtf8(file), std::ios::binary);
        std::error_code ec;
        if (!in || !std::filesystem::is_regular_file(pathFromUtf8(file), ec))
            return fail(path, "cannot read '" + file + "'");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out = bytes.str();
        return true;
    }

    // One record field from JSON, checked against its type and range.
    bool readField(const std::string& path, const Json& value, const RecordField& field,
                   void* record)
    {
        // at points into the record's raw bytes at the field's offset; every value is copied there
        // with memcpy, so no typed pointer into the record is formed.
        auto* at = static_cast<std::uint8_t*>(record) + field.offset;
        const bool ranged = field.hasRange();
        switch (field.kind)
        {
        case RecordField::Kind::int32:
        {
            if (!value.is_number_integer())
                return badType(path, "an integer", value);
            // As a double, so that no integer JSON holds wraps around on the way.
            const double v = value.is_number_unsigned()
                                 ? static_cast<double>(value.get<std::uint64_t>())
                                 : static_cast<double>(value.get<std::int64_t>());
            // Without a table range the full int32 span applies, so 3000000000 is refused as out
            // of range.
            const double low = ranged ? field.low : std::numeric_limits<std::int32_t>::min();
            const double high = ranged ? field.high : std::numeric_limits<std::int32_t>::max();
            if (v < low || v > high)
                return outOfRange(path, value, low, high);
            const auto x = static_cast<std::int32_t>(v);
            std::memcpy(at, &x, sizeof x);
            return true;
        }
        case RecordField::Kind::uint32:
        {
            std::uint32_t x = 0;
            // A uint32 field takes either colour text or a plain integer.
            if (value.is_string())
            {
                if (!parseColour(value.get<std::string>(), x))
                    return fail(path, "expected a colour \"#AARRGGBB\" or \"0xAARRGGBB\", found " +
                                          shown(value));
            }
            else if (value.is_number_integer())
            {
                const auto v = value.get<std::int64_t>();
                // Unsigned JSON integers above 0xffffffff fail, as do negative signed ones;
                // whatever passes is non-negative, so reading it as uint64 below is exact.
                if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 0xffffffffu : v < 0)
                    return outOfRange(path, value, 0, 4294967295.0);
                x = static_cast<std::uint32_t>(value.get<std::uint64_t>());
            }
            else
                return badType(path, "an integer or a colour text", value);
            std::memcpy(at, &x, sizeof x);
            return true;
        }
        case RecordField::Kind::uint64:
        {
            if (!value.is_number_integer())
                return badType(path, "a frame number (integer)", value);
            // Only negatives are refused here; any unsigned 64-bit value is accepted, and frame
            // limits are checked later per zone.
            if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
                return fail(path, shown(value) + " is negative; frame numbers start at 0");
            const auto x = value.get<std::uint64_t>();
            std::memcpy(at, &x, sizeof x);
            return true;
        }
        case RecordField::Kind::float32:
        {
            if (!value.is_number())
                return badType(path, "a number", value);
            const double v = value.get<double>();
            // Unranged floats are held to plus or minus 1e30, keeping them within float range.
            const double low = ranged ? field.low : -1e30, high = ranged ? field.high : 1e30;
            // Written as a negated test so that a NaN fails as well.
            if (!(v >= low && v <= high))
                return outOfRange(path, value, low, high);
            const auto x = static_cast<float>(v);
            std::memcpy(at, &x, sizeof x);
            return true;
        }
        }
        return false;
    }

    // Bounds are printed with the stream's default six significant digits, so the uint32 limit
    // appears as 4.29497e+09.
    bool outOfRange(const std::string& path, const Json& value, double low, double high)
    {
        std::ostringstream text;
        text << shown(value) << " is out of range (" << low << " to " << high << ")";
        return fail(path, text.str());
    }

    // Linear search over the table; the first field with the name wins.
    static const RecordField* findField(std::span<const RecordField> fields,
                                        const std::string& name)
    {
        for (const auto& f : fields)
            if (name == f.name)
                return &f;
        return nullptr;
    }

    // extra comes first, then the table's names; with an empty extra the first field gets no
    // leading comma.
    static std::string fieldList(std::span<const RecordField> fields, const char* extra)
    {
        std::string list = extra;
        for (const auto& f : fields)
            list += std::string(list.empty() ? "" : ", ") + f.name;
        return list;
    }

    // The record field that key names, read from value into record. A key that names none fails
    // with unknown and the names known there (extra first: the keys that are no record field).
    bool readNamedField(const std::string& path, const std::string& key, const Json& value,
                        std::span<const RecordField> fields, void* record,
                        const std::string& unknown, const char* extra)
    {
        const RecordField* field = findField(fields, key);
        if (field == nullptr)
            return fail(path, unknown + " (known: " + fieldList(fields, extra) + ")");
        return readField(path, value, *field, record);
    }

    // Every settings key must name a settings field; paired settings are then reconciled.
    bool readSettings(const Json& value, QInstrumentSettings& settings)
    {
        if (!value.is_object())
            return badType("settings", "an object of setting fields", value);
        for (const auto& [key, v] : value.items())
        {
            if (!readNamedField("settings." + key, key, v, settingsFields(), &settings,
                                "unknown setting", ""))
                return false;
        }
        // The writer stores each paired setting from its active copy; a stored copy given
        // alone therefore sets both, and the two may not disagree.
        const std::pair<const char*, std::int32_t QInstrumentSettings::*> pairs[] = {
            {"streamFrames", &QInstrumentSettings::streamFrames},
            {"sixteenBit", &QInstrumentSettings::sixteenBit},
            {"diskStreaming", &QInstrumentSettings::diskStreaming},
            {"voiceCount", &QInstrumentSettings::voiceCount},
        };
        const std::pair<const char*, std::int32_t QInstrumentSettings::*> stored[] = {
            {"storedStreamFrames", &QInstrumentSettings::storedStreamFrames},
            {"storedSixteenBit", &QInstrumentSettings::storedSixteenBit},
            {"storedDiskStreaming", &QInstrumentSettings::storedDiskStreaming},
            {"storedVoiceCount", &QInstrumentSettings::storedVoiceCount},
        };
        for (std::size_t i = 0; i < 4; ++i)
        {
            // For example storedVoiceCount 16 alone sets voiceCount to 16 as well; with voiceCount
            // 8 also given, the read fails.
            const bool active = value.contains(pairs[i].first);
            if (value.contains(stored[i].first))
            {
                if (active && settings.*pairs[i].second != settings.*stored[i].second)
                    return fail(std::string("settings.") + stored[i].first,
                                std::string("differs from ") + pairs[i].first +
                                    "; the player uses one value for both");
                settings.*pairs[i].second = settings.*stored[i].second;
            }
        }
        return true;
    }

    // Equal bounds pass; lowKey 60 with highKey 48 gives "groups[0].lowKey: 60 is above highKey
    // (48)".
    bool checkOrder(const std::string& path, std::int32_t low, std::int32_t high,
                    const char* lowName, const char* highName)
    {
        if (low <= high)
            return true;
        return fail(join(path, lowName), std::to_string(low) + " is above " + highName + " (" +
                                             std::to_string(high) + ")");
    }

    // The order checks run after all keys are read, so they also compare bounds the manifest left
    // at the record's defaults.
    bool readGroup(const std::string& path, const Json& value, qse::Group& group,
                   ManifestResult& result)
    {
        if (!value.is_object())
            return badType(path, "a group object", value);
        for (const auto& [key, v] : value.items())
        {
            if (key == "name")
            {
                if (!readText(join(path, key), v, group.name))
                    return false;
            }
            else if (key == "zones")
            {
                if (!v.is_array())
                    return badType(join(path, key), "an array of zones", v);
                for (std::size_t i = 0; i < v.size(); ++i)
                {
                    qse::Zone zone;
                    if (!readZone(join(path, "zones[" + std::to_string(i) + "]"), v[i], zone,
                                  result))
                        return false;
                    group.zones.push_back(std::move(zone));
                }
            }
            else if (!readNamedField(join(path, key), key, v, groupFields(), &group.record,
                                     "unknown group field", "name, zones"))
                return false;
        }
        const auto& r = group.record;
        return checkOrder(path, r.lowKey, r.highKey, "lowKey", "highKey") &&
               checkOrder(path, r.lowVelocity, r.highVelocity, "lowVelocity", "highVelocity") &&
               checkOrder(path, r.controllerLow, r.controllerHigh, "controllerLow",
                          "controllerHigh");
    }

    bool readZone(const std::string& path, const Json& value, qse::Zone& zone,
                  ManifestResult& result)
    {
        if (!value.is_object())
            return badType(path, "a zone object", value);
        // Checked before the loop so a zone without a sample fails even if all its other fields
        // are valid.
        if (!value.contains("sample"))
            return fail(join(path, "sample"), "missing: every zone names its sample file");
        for (const auto& [key, v] : value.items())
        {
            if (key == "sample")
            {
                if (!v.is_string() || v.get<std::string>().empty())
                    return badType(join(path, key), "a sample file name", v);
            }
            else if (!readNamedField(join(path, key), key, v, zoneFields(), &zone.record,
                                     "unknown zone field", "sample"))
                return false;
        }
        // The sample is probed only after every field is read, so the callback below sees the full
        // set of keys.
        const std::string file = resolve(value["sample"].get<std::string>());
        std::string why;
        const auto facts = authoring::probeSample(file, why);
        if (!facts)
            return fail(join(path, "sample"), "cannot use '" + file + "': " + why);
        // The callback reports whether the zone object names a field, letting fillFromSample tell
        // fields the manifest set from those it left out.
        authoring::fillFromSample(zone.record, *facts,
                                  [&](const char* name) { return value.contains(name); });

        zone.samplePath = authoring::storedSamplePath(file, outputPath);
        // Two zones may share one sample file; two different files that map to the same stored
        // path fail.
        const auto [known, added] = result.sampleFiles.emplace(zone.samplePath, file);
        if (!added && known->second != file)
            return fail(join(path, "sample"), "'" + file + "' and '" + known->second +
                                                  "' would be stored under the same path");

        auto& r = zone.record;
        if (!checkOrder(path, r.lowKey, r.highKey, "lowKey", "highKey") ||
            !checkOrder(path, r.lowVelocity, r.highVelocity, "lowVelocity", "highVelocity"))
            return false;
        const std::uint64_t frames = facts->frames;
        // The player keeps loopStart < loopEnd <= end <= the sample's last frame.
        const auto within =
            [&](const char* name, std::uint64_t at, std::uint64_t limit, const char* limitName)
        {
            if (at <= limit)
                return true;
            return fail(join(path, name), std::to_string(at) + " is past " + limitName + " (" +
                                              std::to_string(limit) + ")");
        };
        // Checked in this order: start and end within the sample (frames 1000 allows up to 999, so
        // end 1000 fails), then loopEnd and loopStart no later than end.
        if (!within("start", r.start, frames - 1, "the sample's last frame") ||
            !within("end", r.end, frames - 1, "the sample's last frame") ||
            !within("loopEnd", r.loopEnd, r.end, "end") ||
            !within("loopStart", r.loopStart, r.end, "end"))
            return false;
        if (r.start > r.end)
            return fail(join(path, "start"), "is after end (" + std::to_string(r.end) + ")");
        // A strictly ordered loop is enforced only for forward looping; in other modes loopStart
        // may equal or pass loopEnd here.
        if (r.loopMode == loopForward && r.loopStart >= r.loopEnd)
            return fail(join(path, "loopStart"),
                        "is not before loopEnd (" + std::to_string(r.loopEnd) + ")");
        return true;
    }
};

// The line and column of a byte offset, for syntax errors.
std::string lineAndColumn(const std::string& text, std::size_t offset)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ++line;
            column = 1;
        }
        else
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}
} // namespace

ManifestResult readManifest(const std::string& text, const std::string& manifestFolder,
                            const std::string& outputPath)
{
    ManifestResult result;
    // Clears any default vendor, so a manifest without a vendor key leaves it empty.
    result.instrument.vendor.clear();
    Json root;
    try
    {
        root = Json::parse(text);
    }
    catch (const Json::parse_error& e)
    {
        // The library's message carries its own position text; ours names line and column.
        std::string what = e.what();
        // Keeps only the text after the library's last ": ", dropping its own position wording.
        const auto colon = what.rfind(": ");
        // The exception's byte is taken as one past the offending character, so byte 5 is looked
        // up at offset 4; byte 0 stays at the start.
        result.error = "not valid JSON at " + lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1) +
                       (colon == std::string::npos ? "" : ": " + what.substr(colon + 2));
        return result;
    }
    catch (const Json::exception& e)
    {
        // A number too large for any type (1e400) is refused by the parser this way.
        std::string what = e.what();
        // Library messages begin with a bracketed id such as "[json.exception...] "; everything up
        // to and including "] " is dropped.
        const auto colon = what.rfind("] ");
        result.error =
            "not valid JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2));
        return result;
    }
    // Reading starts only after the text parsed; on failure result still holds whatever was filled
    // before the fault, alongside the error.
    Reader reader(manifestFolder, outputPath);
    if (!reader.read(root, result))
        result.error = reader.error;
    return result;
}
