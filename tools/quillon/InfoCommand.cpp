/*
 * Runs the info command, which loads one instrument file and prints everything it holds, either as
 * indented text or as JSON with --json. runInfo parses the arguments, checks the file can be read,
 * loads it and checks it is complete, and only then calls describe or printText. Both outputs walk
 * the same tree: instrument header, settings, groups with their zones, active and current group,
 * missing samples and the ended-early flag. Records are printed through the field tables from
 * settingsFields, groupFields and zoneFields with readField, so a field added to a table appears
 * in both outputs.
 */
#include "InfoCommand.h"

#include "Cli.h"
#include "Options.h"
#include "QFile.h"
#include "QInstrument.h"
#include "QZone.h"
#include "RecordFields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

using Json = nlohmann::ordered_json;

const char* const infoUsage = "quillon info INSTRUMENT.qse [--json]";

namespace
{
// Turns one field into a JSON number by its kind; int32 and uint32 both come from the signed
// integer member, uint64 from the unsigned one.
Json fieldJson(const FieldValue& v)
{
    switch (v.kind)
    {
    case RecordField::Kind::int32:
    case RecordField::Kind::uint32:
        return v.integer;
    case RecordField::Kind::uint64:
        return v.unsignedInteger;
    case RecordField::Kind::float32:
        // Through the float's shortest text, so 0.1f shows as 0.1.
        return std::stod(v.toString());
    }
    // Reached only if the kind holds a value no case lists, which gives JSON null.
    return nullptr;
}

void addFields(Json& target, const void* record, std::span<const RecordField> fields)
{
    for (const auto& f : fields)
        target[f.name] = fieldJson(readField(record, f));
}

// Finds each active group's index by comparing pointers against every group, keeping the order
// getActiveGroups gives; an active pointer that matches no group is left out.
Json groupIndices(const QInstrument& instrument)
{
    Json list = Json::array();
    for (const QGroup* active : instrument.getActiveGroups())
        for (int i = 0; i < instrument.groupCount(); ++i)
            if (instrument.group(i) == active)
                list.push_back(i);
    return list;
}

// With ordered_json the keys come out in the order they are set here, so the JSON reads in the
// same order as the text output.
Json describe(const QInstrument& instrument)
{
    Json out;
    out["name"] = instrument.name;
    out["vendor"] = instrument.vendor;
    out["comment"] = instrument.comment;
    out["version"] = instrument.getFileVersion();
    out["embedded"] = instrument.hasEmbeddedSamples();
    Json settings = Json::object();
    addFields(settings, &instrument.settings, settingsFields());
    out["settings"] = settings;
    out["strings"] = instrument.strings;
    Json groups = Json::array();
    for (int g = 0; g < instrument.groupCount(); ++g)
    {
        const QGroup& group = *instrument.group(g);
        Json entry;
        entry["name"] = group.name;
        addFields(entry, &group.record, groupFields());
        Json zones = Json::array();
        for (int z = 0; z < group.zoneCount(); ++z)
        {
            const QZone& zone = *group.zone(z);
            Json zoneEntry;
            zoneEntry["samplePath"] = zone.storedPath;
            zoneEntry["resolvedPath"] = zone.resolvedPath;
            addFields(zoneEntry, &zone.record, zoneFields());
            zones.push_back(zoneEntry);
        }
        entry["zones"] = zones;
        groups.push_back(entry);
    }
    out["groups"] = groups;
    out["activeGroups"] = groupIndices(instrument);
    out["currentGroup"] = instrument.getCurrentGroupIndex();
    Json missing = Json::array();
    for (const auto& m : instrument.getMissingSamples())
        missing.push_back({{"samplePath", m.storedPath}, {"resolvedPath", m.resolvedPath}});
    out["missingSamples"] = missing;
    out["endedEarly"] = instrument.hasFileEndedEarly();
    return out;
}

// Uses JSON string encoding for quotes and escapes, so a name holding a quote or newline stays on
// one line; invalid UTF-8 is replaced rather than throwing.
std::string quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void printFields(std::ostream& out, const void* record, std::span<const RecordField> fields,
                 const char* indent)
{
    for (const auto& f : fields)
    {
        std::string name = f.name;
        // Pads short names to 22 characters so values line up; a longer name is kept whole and
        // pushes its value right.
        name.resize(std::max<std::size_t>(name.size(), 22), ' ');
        out << indent << name << readField(record, f).toString() << '\n';
    }
}

// The character that stands for zone z in a key map: 0-9, a-z, A-Z, then '#'.
char zoneMark(int z)
{
    static const char marks[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // sizeof counts the terminating zero, so zones 0 to 61 get their own mark (10 gives 'a', 36
    // gives 'A') and 62 onward share '#'.
    return z < static_cast<int>(sizeof marks) - 1 ? marks[z] : '#';
}

// Which zones answer which key and velocity: keys across (the range the zones cover), velocity
// layers down (loudest first), one character per key.
void printKeyMap(std::ostream& out, const QGroup& group)
{
    if (group.zoneCount() == 0)
        return;
    // Starts inverted so the first zone sets both ends; if every zone's low key lies above the
    // highest high key, for example one zone with keys 70 to 60, nothing is printed.
    int lowKey = 127, highKey = 0;
    std::set<int> edges; // velocities where a layer starts; 128 closes the last
    for (int z = 0; z < group.zoneCount(); ++z)
    {
        const QZoneRecord& r = group.zone(z)->record;
        lowKey = std::min(lowKey, std::clamp(r.lowKey, 0, 127));
        highKey = std::max(highKey, std::clamp(r.highKey, 0, 127));
        // Each zone adds where its velocity range starts and one past where it ends; zones at 0-63
        // and 64-127 give edges 0, 64, 128 and so layers 0-63 and 64-127.
        edges.insert(std::clamp(r.lowVelocity, 0, 128));
        edges.insert(std::clamp(r.highVelocity + 1, 0, 128));
    }
    if (lowKey > highKey)
        return;
    constexpr int labelWidth = 12;
    // The key numbers of the C keys over their columns (numbers, since hosts and formats
    // disagree about which octave middle C is in).
    std::string names(static_cast<std::size_t>(highKey - lowKey + 1), ' ');
    for (int key = lowKey; key <= highKey; ++key)
        if (key % 12 == 0)
        {
            const std::string name = std::to_string(key);
            // Writes the number starting at the C key's column, cut at the right edge: with keys
            // 36 to 72 the row is 37 wide, 36 sits at column 0, 48 at 12, and 72 at column 36
            // shows only its "7".
            for (std::size_t i = 0; i < name.size() && key - lowKey + i < names.size(); ++i)
                names[static_cast<std::size_t>(key - lowKey) + i] = name[i];
        }
    out << "    key map (keys " << lowKey << " to " << highKey
        << " across, C keys numbered; velocities down; 0-9 a-z A-Z: zone, *: several zones, .: "
           "none)\n";
    // Drops trailing spaces; when no C key is in range, find_last_not_of gives npos, npos + 1
    // wraps to 0 and the whole line is erased.
    names.erase(names.find_last_not_of(' ') + 1);
    out << "    " << std::string(labelWidth, ' ') << names << '\n';
    const std::vector<int> layers(edges.begin(), edges.end());
    // Counts down over adjacent edge pairs, so the highest velocity band prints first; each pair
    // gives the band from one edge up to just below the next.
    for (std::size_t i = layers.size(); i-- > 1;)
    {
        const int low = layers[i - 1], high = layers[i] - 1;
        std::string row;
        for (int key = lowKey; key <= highKey; ++key)
        {
            int found = -1, count = 0;
            for (int z = 0; z < group.zoneCount(); ++z)
            {
                const QZoneRecord& r = group.zone(z)->record;
                // A zone counts for a key only if the whole band lies inside its velocity range;
                // since bands are cut at every zone's edges, a zone overlapping a band usually
                // contains it entirely.
                if (key >= r.lowKey && key <= r.highKey && low >= r.lowVelocity &&
                    high <= r.highVelocity)
                {
                    found = z;
                    ++count;
                }
            }
            // With exactly one match found is that zone; two or more show '*' without naming them.
            row += count == 0 ? '.' : count == 1 ? zoneMark(found) : '*';
        }
        if (row.find_first_not_of('.') == std::string::npos)
            continue; // a gap between layers that no zone covers
        std::string label = "vel " + std::to_string(low) + "-" + std::to_string(high);
        // Pads or cuts the label to the fixed column width so rows line up under the key numbers.
        label.resize(labelWidth, ' ');
        out << "    " << label << row << '\n';
    }
}

// path is the absolute path runInfo passes in, not what the user typed.
void printText(std::ostream& out, const QInstrument& instrument, const std::string& path)
{
    out << "Instrument   " << quoted(instrument.name) << " by " << quoted(instrument.vendor)
        << '\n';
    out << "File         " << path << " (format " << instrument.getFileVersion() << ", samples "
        << (instrument.hasEmbeddedSamples() ? "embedded" : "in WAV files") << ")\n";
    if (!instrument.comment.empty())
        out << "Comment      " << quoted(instrument.comment) << '\n';
    out << "Layout       " << instrument.layout.size() << " bytes; background image "
        << instrument.backgroundImage.size() << " bytes\n";
    out << "Strings      " << instrument.strings.size();
    for (const auto& s : instrument.strings)
        out << ' ' << quoted(s);
    out << "\n\nSettings\n";
    printFields(out, &instrument.settings, settingsFields(), "  ");
    out << "  stream buffers " << QInstrument::streamBufferBytes(instrument.settings)
        << " bytes (at most " << QInstrument::maxStreamBufferBytes << ")\n";

    out << "\nGroups       " << instrument.groupCount()
        << " (active: " << groupIndices(instrument).dump()
        << ", current: " << instrument.getCurrentGroupIndex() << ")\n";
    for (int g = 0; g < instrument.groupCount(); ++g)
    {
        const QGroup& group = *instrument.group(g);
        out << "\n[" << g << "] " << quoted(group.name) << ", " << group.zoneCount() << " zones\n";
        printFields(out, &group.record, groupFields(), "    ");
        printKeyMap(out, group);
        for (int z = 0; z < group.zoneCount(); ++z)
        {
            const QZone& zone = *group.zone(z);
            out << "  zone " << z << ": " << quoted(zone.storedPath);
            if (!zone.resolvedPath.empty())
                out << " -> " << zone.resolvedPath;
            out << '\n';
            printFields(out, &zone.record, zoneFields(), "      ");
        }
    }
    out << "\nMissing samples  " << instrument.getMissingSamples().size() << '\n';
    for (const auto& m : instrument.getMissingSamples())
        out << "  " << quoted(m.storedPath) << " -> " << m.resolvedPath << '\n';
    if (instrument.hasFileEndedEarly())
        out << "Ended early      the file ends before everything it announces; shown is what was "
               "read\n";
}
} // namespace

// Returns cli::done on success; every refusal returns the code of the cli helper that refused.
int runInfo(const std::vector<std::string>& args)
{
    static const cli::Option options[] = {{"--json", nullptr, false}, {"--strict", nullptr, false}};
    cli::Arguments parsed;
    // A returned code means parsing already ended the run, and that code is passed on unchanged.
    if (const auto code = cli::parseArguments("info", args, options, parsed))
        return *code;
    if (parsed.positional.empty())
        return cli::usage(std::string("info: no instrument given (") + infoUsage + ")");
    if (parsed.positional.size() > 1)
        return cli::usage("info: more than one instrument given");
    const std::string& path = parsed.positional[0];
    const bool json = parsed.has("--json");

    const std::string absolute = cli::absolutePath(path);
    // Checked before loading so an unreadable path gets its own message instead of a generic load
    // failure.
    if (const int refused = cli::checkReadable(path, absolute); refused != cli::done)
        return refused;
    QInstrument instrument;
    cli::ConsoleDelegate delegate(cli::stderrIsTerminal());
    if (!cli::loadInstrument(instrument, delegate, absolute))
        return cli::refusedInstrument(path);
    // --strict goes to checkComplete, which decides whether missing samples or an early file end
    // refuse the instrument; any result other than done stops before printing.
    if (const int refused = cli::checkComplete(instrument, path, parsed.has("--strict"));
        refused != cli::done)
        return refused;

    if (json)
        std::cout << describe(instrument).dump(2, ' ', false, Json::error_handler_t::replace)
                  << '\n';
    else
        printText(std::cout, instrument, absolute);
    // A failed write to stdout, such as a closed pipe, is reported as outputNotWritten rather than
    // success.
    return std::cout.good() ? cli::done : cli::outputNotWritten;
}
