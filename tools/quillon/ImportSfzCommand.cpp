#include "ImportSfzCommand.h"

#include "Authoring.h"
#include "Cli.h"
#include "Options.h"
#include "QFile.h"
#include "QFileSystem.h"
#include "SfzReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

namespace
{
namespace fs = std::filesystem;

constexpr double silentDb = -144.0; // what an ampeg_sustain of 0 % becomes

// Everything an SFZ region says that the player keeps, with SFZ's own defaults.
struct RegionState
{
    std::string sample, defaultPath;
    std::string place; // "file:line" of the sample opcode
    int lowKey = 0, highKey = 127, rootKey = 60;
    bool rootFromSample = false; // pitch_keycenter=sample
    int lowVelocity = 0, highVelocity = 127;
    double tuneCents = 0, volumeDb = 0, pan = 0;
    std::optional<std::uint64_t> offset, end, loopStart, loopEnd;
    std::optional<std::int32_t> loopMode;
    double attackS = 0, decayS = 0, sustainPercent = 100, releaseS = 0.001;
    bool releaseTrigger = false;
    int seqLength = 1, seqPosition = 1;
    double lowRandom = 0, highRandom = 1;
    int switchLast = -1, switchDefault = -1, switchLow = 0, switchHigh = 127;
    long long chokeOwn = 0, chokeBy = 0; // SFZ "group" and "off_by"
    bool ignoreVelocity = false, fixedPitch = false;
    int output = 0;
};

// Counts of what could not be imported, printed once at the end.
using Tally = std::map<std::string, int>;

bool toNumber(const std::string& text, double& out)
{
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, out);
    return error == std::errc() && end == last && std::isfinite(out);
}

class RegionBuilder
{
public:
    RegionBuilder(Tally& counts, std::set<std::tuple<std::string, int, std::string>>& counted)
        : tally(counts), seen(counted)
    {
    }

    RegionState build(const sfz::Region& region)
    {
        RegionState s;
        for (const auto& op : region.opcodes)
            apply(s, op);
        return s;
    }

private:
    Tally& tally;
    std::set<std::tuple<std::string, int, std::string>>& seen; // opcodes already counted

    // Counts once per place in the text, however many regions inherit the opcode.
    void count(const sfz::Opcode& op, const std::string& what)
    {
        if (seen.emplace(op.file, op.line, what).second)
            ++tally[what];
    }

    bool number(const sfz::Opcode& op, double& out, double low, double high)
    {
        if (toNumber(op.value, out) && out >= low && out <= high)
            return true;
        count(op, op.name + "=" + op.value + " (not a value it takes)");
        return false;
    }

    bool key(const sfz::Opcode& op, int& out)
    {
        const int k = sfz::parseKey(op.value);
        if (k < 0)
        {
            count(op, op.name + "=" + op.value + " (not a key)");
            return false;
        }
        out = k;
        return true;
    }

    void frames(const sfz::Opcode& op, std::optional<std::uint64_t>& out, std::uint64_t add = 0)
    {
        double v = 0;
        if (number(op, v, 0, 9.0e15))
            out = static_cast<std::uint64_t>(v) + add;
    }

    void apply(RegionState& s, const sfz::Opcode& op)
    {
        const std::string& n = op.name;
        const std::string& v = op.value;
        double x = 0;
        int k = 0;
        if (n == "sample")
        {
            s.sample = v;
            s.place = op.file + ":" + std::to_string(op.line);
        }
        else if (n == "default_path")
            s.defaultPath = v;
        else if (n == "lokey")
            key(op, s.lowKey);
        else if (n == "hikey")
            key(op, s.highKey);
        else if (n == "key")
        {
            if (key(op, k))
            {
                s.lowKey = s.highKey = s.rootKey = k;
                s.rootFromSample = false;
            }
        }
        else if (n == "pitch_keycenter")
        {
            s.rootFromSample = v == "sample";
            if (!s.rootFromSample)
                key(op, s.rootKey);
        }
        else if (n == "lovel" && number(op, x, 0, 127))
            s.lowVelocity = static_cast<int>(x);
        else if (n == "hivel" && number(op, x, 0, 127))
            s.highVelocity = static_cast<int>(x);
        else if (n == "tune" && number(op, x, -1200, 1200))
            s.tuneCents = x;
        else if (n == "volume" && number(op, x, -144, 24))
            s.volumeDb = x;
        else if (n == "pan" && number(op, x, -100, 100))
            s.pan = x / 100.0;
        else if (n == "offset")
            frames(op, s.offset);
        else if (n == "end")
            frames(op, s.end);
        else if (n == "loop_start" || n == "loopstart")
            frames(op, s.loopStart);
        else if (n == "loop_end" || n == "loopend")
            frames(op, s.loopEnd, 1); // SFZ's loop end is the last frame played; ours is past it
        else if (n == "loop_mode" || n == "loopmode")
        {
            if (v == "no_loop")
                s.loopMode = loopNone;
            else if (v == "one_shot")
                s.loopMode = loopOneShot;
            else if (v == "loop_continuous")
                s.loopMode = loopForward;
            else if (v == "loop_sustain")
            {
                s.loopMode = loopForward;
                count(op, "loop_mode=loop_sustain (imported as loop_continuous)");
            }
            else
                count(op, n + "=" + v + " (not a value it takes)");
        }
        else if (n == "ampeg_attack" && number(op, x, 0, 100))
            s.attackS = x;
        else if (n == "ampeg_decay" && number(op, x, 0, 100))
            s.decayS = x;
        else if (n == "ampeg_sustain" && number(op, x, 0, 100))
            s.sustainPercent = x;
        else if (n == "ampeg_release" && number(op, x, 0, 100))
            s.releaseS = x;
        else if (n == "trigger")
        {
            s.releaseTrigger = v == "release";
            if (v != "release" && v != "attack")
                count(op, "trigger=" + v + " (imported as attack)");
        }
        else if (n == "seq_length" && number(op, x, 1, 100))
            s.seqLength = static_cast<int>(x);
        else if (n == "seq_position" && number(op, x, 1, 100))
            s.seqPosition = static_cast<int>(x);
        else if (n == "lorand" && number(op, x, 0, 1))
            s.lowRandom = x;
        else if (n == "hirand" && number(op, x, 0, 1))
            s.highRandom = x;
        else if (n == "sw_last")
            key(op, s.switchLast);
        else if (n == "sw_lokey")
            key(op, s.switchLow);
        else if (n == "sw_hikey")
            key(op, s.switchHigh);
        else if (n == "sw_default")
            key(op, s.switchDefault);
        else if (n == "group" && number(op, x, -2147483648.0, 4294967295.0))
            s.chokeOwn = static_cast<long long>(x);
        else if (n == "off_by" && number(op, x, -2147483648.0, 4294967295.0))
            s.chokeBy = static_cast<long long>(x);
        else if (n == "amp_veltrack" && number(op, x, -100, 100))
        {
            s.ignoreVelocity = x == 0;
            if (x != 0 && x != 100)
                count(op, "amp_veltrack other than 0 or 100 (imported as 100)");
        }
        else if (n == "pitch_keytrack" && number(op, x, -1200, 1200))
        {
            s.fixedPitch = x == 0;
            if (x != 0 && x != 100)
                count(op, "pitch_keytrack other than 0 or 100 (imported as 100)");
        }
        else if (n == "output" && number(op, x, 0, 1000))
        {
            s.output = std::min(static_cast<int>(x), 15);
            if (x > 15)
                count(op, "output above 15 (imported as 15)");
        }
        else if (!isKnown(n))
            count(op, n);
    }

    static bool isKnown(const std::string& name)
    {
        static const std::set<std::string> known = {
            "sample",      "default_path",    "lokey",         "hikey",
            "key",         "pitch_keycenter", "lovel",         "hivel",
            "tune",        "volume",          "pan",           "offset",
            "end",         "loop_start",      "loopstart",     "loop_end",
            "loopend",     "loop_mode",       "loopmode",      "ampeg_attack",
            "ampeg_decay", "ampeg_sustain",   "ampeg_release", "trigger",
            "seq_length",  "seq_position",    "lorand",        "hirand",
            "sw_last",     "sw_lokey",        "sw_hikey",      "sw_default",
            "group",       "off_by",          "amp_veltrack",  "pitch_keytrack",
            "output"};
        return known.count(name) != 0;
    }
};

// Where a region's sample is. SFZ files are often written on Windows, where letter case does
// not matter: a path that does not exist as written is looked for ignoring case.
fs::path samplePath(const RegionState& s, const fs::path& sfzFolder, QCaseBlindFinder& spellings)
{
    std::string name = s.defaultPath + s.sample;
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path p = pathFromUtf8(name);
    if (p.is_relative())
        p = sfzFolder / p;
    p = p.lexically_normal();
    const std::string found = spellings.find(pathToUtf8(p));
    return found.empty() ? p : pathFromUtf8(found);
}

std::string keyName(int key)
{
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[key % 12] + std::to_string(key / 12 - 1);
}

// What decides the player group a region lands in: the fields that live on the group record.
struct GroupKey
{
    bool releaseTrigger;
    std::int32_t zoneOrder;
    int switchKey;
    int output;
    auto operator<=>(const GroupKey&) const = default;
};

std::string groupName(const GroupKey& key)
{
    std::string name = key.releaseTrigger ? "Release" : "Main";
    if (key.zoneOrder == orderRoundRobin)
        name += ", round robin";
    else if (key.zoneOrder == orderTotalRandom)
        name += ", random";
    if (key.switchKey >= 0)
        name += ", key switch " + keyName(key.switchKey);
    if (key.output > 0)
        name += ", output " + std::to_string(key.output + 1);
    return name;
}

// Choke numbers: SFZ lets a region be cut by one group number (off_by); the player cuts zones
// that share a number. Numbers linked through off_by are joined into one player choke group.
class ChokeClasses
{
public:
    void link(long long a, long long b)
    {
        const long long ra = rootOf(a), rb = rootOf(b);
        parent[ra] = rb;
        linked.insert(rb);
    }

    // 0 for a number no off_by names; otherwise a small number shared by its class.
    int numberFor(long long sfzGroup)
    {
        if (sfzGroup == 0 || parent.count(sfzGroup) == 0)
            return 0;
        const long long root = rootOf(sfzGroup);
        if (linked.count(root) == 0)
            return 0;
        const auto [it, added] = numbers.emplace(root, static_cast<int>(numbers.size()) + 1);
        return it->second;
    }

private:
    std::map<long long, long long> parent;
    std::set<long long> linked;
    std::map<long long, int> numbers;

    long long rootOf(long long x)
    {
        parent.emplace(x, x);
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    }
};

QZoneRecord zoneRecord(const RegionState& s, const authoring::SampleFacts& facts, int choke)
{
    QZoneRecord r = qse::Zone::defaultZoneRecord();
    r.lowKey = std::min(s.lowKey, s.highKey);
    r.highKey = std::max(s.lowKey, s.highKey);
    r.lowVelocity = std::min(s.lowVelocity, s.highVelocity);
    r.highVelocity = std::max(s.lowVelocity, s.highVelocity);
    r.rootKey = s.rootKey;
    r.fineTune = static_cast<float>(s.tuneCents);
    r.volume = static_cast<float>(s.volumeDb);
    r.pan = static_cast<float>(s.pan);
    r.attack = static_cast<float>(s.attackS * 1000.0);
    r.decay = static_cast<float>(s.decayS * 1000.0);
    r.sustain = s.sustainPercent <= 0.0
                    ? static_cast<float>(silentDb)
                    : static_cast<float>(20.0 * std::log10(s.sustainPercent / 100.0));
    r.release = static_cast<float>(s.releaseS * 1000.0);
    r.ignoreVelocity = s.ignoreVelocity ? 1 : 0;
    r.fixedPitch = s.fixedPitch ? 1 : 0;
    r.chokeGroup = choke;
    if (s.loopMode)
        r.loopMode = *s.loopMode;
    if (s.end)
        r.end = *s.end;
    if (s.loopStart)
        r.loopStart = *s.loopStart;
    if (s.loopEnd)
        r.loopEnd = *s.loopEnd;
    authoring::fillFromSample(r, facts,
                              [&](const std::string& name)
                              {
                                  return (name == "end" && s.end) ||
                                         (name == "loopMode" && s.loopMode) ||
                                         (name == "loopStart" && s.loopStart) ||
                                         (name == "loopEnd" && s.loopEnd) ||
                                         (name == "rootKey" && !s.rootFromSample);
                              });
    const std::uint64_t last = facts.frames - 1;
    r.end = std::min(r.end, last);
    r.start = std::min<std::uint64_t>(s.offset.value_or(0), r.end);
    r.loopEnd = std::min(r.loopEnd, r.end + 1);
    r.loopStart = std::min(r.loopStart, r.loopEnd == 0 ? 0 : r.loopEnd - 1);
    return r;
}

void printTally(const Tally& tally)
{
    if (tally.empty())
        return;
    int total = 0;
    for (const auto& [what, n] : tally)
        total += n;
    std::fprintf(stderr,
                 "quillon: warning: %d SFZ item%s not imported (the player has no place "
                 "for them):\n",
                 total, total == 1 ? "" : "s");
    for (const auto& [what, n] : tally)
        std::fprintf(stderr, "  %5d  %s\n", n, what.c_str());
}
} // namespace

int runImportSfz(const std::vector<std::string>& args)
{
    static const cli::Option options[] = {{"--output", "-o", true}, {"--embed", nullptr, false}};
    cli::Arguments parsed;
    if (const auto code = cli::parseArguments("import-sfz", args, options, parsed))
        return *code;
    if (parsed.positional.size() > 1)
        return cli::usage("import-sfz: more than one SFZ file given");
    const std::string input = parsed.positional.empty() ? "" : parsed.positional[0];
    const std::string output = parsed.value("--output").value_or("");
    const bool embed = parsed.has("--embed");
    if (input.empty())
        return cli::usage("import-sfz: no SFZ file given (quillon import-sfz FILE.sfz -o OUT.qse)");
    if (output.empty())
        return cli::usage("import-sfz: no output given (-o OUT.qse)");

    const fs::path sfzPath = pathFromUtf8(cli::absolutePath(input));
    if (const int refused = cli::checkReadable(input, pathToUtf8(sfzPath)); refused != cli::done)
        return refused;
    const sfz::Document doc = sfz::read(pathToUtf8(sfzPath));
    if (!doc.error.empty())
        return cli::fail(cli::inputRefused, doc.error);

    Tally tally;
    for (const auto& [header, n] : doc.ignoredHeaders)
        tally[header + " header and its opcodes"] += n;
    if (doc.strayTexts > 0)
        tally["text that is neither a header nor an opcode"] += doc.strayTexts;

    std::set<std::tuple<std::string, int, std::string>> seen;
    RegionBuilder builder(tally, seen);
    std::vector<RegionState> regions;
    for (const auto& region : doc.regions)
    {
        RegionState s = builder.build(region);
        if (s.sample.empty())
        {
            ++tally["<region> without a sample (skipped)"];
            continue;
        }
        if (s.sample[0] == '*')
        {
            ++tally["sample=" + s.sample + " (a generator, skipped)"];
            continue;
        }
        if (s.switchLast >= 0 && (s.switchLast < s.switchLow || s.switchLast > s.switchHigh))
            ++tally["sw_last outside sw_lokey..sw_hikey (imported anyway)"];
        regions.push_back(std::move(s));
    }
    if (regions.empty())
        return cli::fail(cli::inputRefused, "'" + input + "' has no region with a sample");

    ChokeClasses chokes;
    for (const auto& s : regions)
        if (s.chokeBy != 0)
            chokes.link(s.chokeOwn != 0 ? s.chokeOwn : s.chokeBy, s.chokeBy);

    const std::string outputAbsolute = cli::absolutePath(output);
    qse::Instrument instrument;
    instrument.name = pathToUtf8(sfzPath.stem());
    instrument.vendor.clear();
    instrument.comment = "Imported from " + pathToUtf8(sfzPath.filename());

    std::map<GroupKey, std::size_t> groupOf;
    std::vector<std::vector<std::pair<int, qse::Zone>>> zonesOf; // seq_position, zone
    std::vector<int> switchDefaults;
    std::map<std::string, std::string> files;
    std::map<std::string, authoring::SampleFacts> probed;
    QCaseBlindFinder spellings;
    cli::ProgressBar progress(cli::stderrIsTerminal(), "Reading samples");
    std::int64_t done = 0;
    for (const auto& s : regions)
    {
        const std::string file = pathToUtf8(samplePath(s, sfzPath.parent_path(), spellings));
        auto known = probed.find(file);
        if (known == probed.end())
        {
            std::string why;
            const auto facts = authoring::probeSample(file, why);
            if (!facts)
            {
                progress.update(1, 1);
                return cli::fail(cli::inputRefused, s.place + ": cannot read sample '" + s.sample +
                                                        "' (" + file + "): " + why);
            }
            known = probed.emplace(file, *facts).first;
        }
        progress.update(++done, static_cast<std::int64_t>(regions.size()));

        GroupKey key{s.releaseTrigger, orderStack, s.switchLast, s.output};
        if (s.seqLength > 1)
            key.zoneOrder = orderRoundRobin;
        else if (s.lowRandom > 0.0 || s.highRandom < 1.0)
            key.zoneOrder = orderTotalRandom;
        auto [slot, added] = groupOf.emplace(key, instrument.groups.size());
        if (added)
        {
            qse::Group group;
            group.name = groupName(key);
            group.record.releaseTrigger = key.releaseTrigger ? 1 : 0;
            group.record.zoneOrder = key.zoneOrder;
            group.record.outputBus = key.output;
            if (key.switchKey >= 0)
            {
                group.record.triggerMode = triggerNote;
                group.record.triggerKey = key.switchKey;
            }
            else
                group.record.active = 1;
            instrument.groups.push_back(group);
            zonesOf.emplace_back();
            switchDefaults.push_back(s.switchDefault);
        }
        qse::Zone zone;
        zone.samplePath = authoring::storedSamplePath(file, outputAbsolute);
        files.emplace(zone.samplePath, file);
        zone.record = zoneRecord(s, known->second,
                                 chokes.numberFor(s.chokeOwn != 0 ? s.chokeOwn : s.chokeBy));
        zonesOf[slot->second].emplace_back(s.seqPosition, std::move(zone));
    }

    // Key-switch groups: the one sw_default names starts active, else the first of them.
    int defaultSwitch = -1;
    for (std::size_t g = 0; g < instrument.groups.size(); ++g)
        if (switchDefaults[g] >= 0)
            defaultSwitch = switchDefaults[g];
    bool anySwitchActive = false;
    for (auto& group : instrument.groups)
        if (group.record.triggerMode == triggerNote && group.record.triggerKey == defaultSwitch)
        {
            group.record.active = 1;
            anySwitchActive = true;
        }
    if (!anySwitchActive)
        for (auto& group : instrument.groups)
            if (group.record.triggerMode == triggerNote)
            {
                group.record.active = 1;
                break;
            }

    for (std::size_t g = 0; g < instrument.groups.size(); ++g)
    {
        auto& zones = zonesOf[g];
        // A round robin plays the zones of a key in the order they are stored.
        std::stable_sort(zones.begin(), zones.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [position, zone] : zones)
            instrument.groups[g].zones.push_back(std::move(zone));
    }

    if (embed)
    {
        instrument.embedded = true;
        std::string error;
        if (!authoring::embedSamples(instrument, files, cli::stderrIsTerminal(), error))
            return cli::fail(cli::inputRefused, error);
    }
    const int written = authoring::writeInstrument(instrument, output);
    if (written == cli::done)
        printTally(tally);
    return written;
}
