#include "ImportSfzCommand.h"

#include "Authoring.h"
#include "Cli.h"
#include "Options.h"
#include "QFile.h"
#include "QFileSystem.h"
#include "QVelocityCurves.h"
#include "SafeFile.h"
#include "SampleDecoder.h"
#include "SfzReader.h"
#include "WavWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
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
// The level SFZ players play a library at: sfizz, the reference player on Linux, plays every
// region 7.35 dB below the sample's own level, and libraries are voiced for that headroom (their
// loudest notes would clip at full level). The imported instrument's volume starts there.
constexpr float sfzPlayerLevelDb = -7.35f;

// Everything an SFZ region says that the player keeps, with SFZ's own defaults.
struct RegionState
{
    std::string sample, defaultPath;
    std::string place; // "file:line" of the sample opcode
    int lowKey = 0, highKey = 127, rootKey = 60;
    bool rootFromSample = false; // pitch_keycenter=sample
    int lowVelocity = 0, highVelocity = 127;
    double transposeSemitones = 0;
    double tuneCents = 0, volumeDb = 0, amplitudePercent = 100, pan = 0; // pan -100..100
    std::optional<std::uint64_t> offset, end, loopStart, loopEnd;
    std::optional<std::int32_t> loopMode;
    double attackS = 0, holdS = 0, decayS = 0, sustainPercent = 100, releaseS = 0.001;
    bool releaseTrigger = false;
    int seqLength = 1, seqPosition = 1;
    double lowRandom = 0, highRandom = 1;
    int switchLast = -1, switchDefault = -1, switchLow = 0, switchHigh = 127;
    long long chokeOwn = 0, chokeBy = 0; // SFZ "group" and "off_by"
    bool fixedPitch = false;
    // The velocity response: amp_veltrack (percent) and the points of amp_velcurve_N (0..1).
    double velocityTrack = 100;
    std::map<int, double> velocityPoints;
    // Velocity crossfades: xfin_lovel..xfin_hivel fades in, xfout_lovel..xfout_hivel fades out.
    std::pair<std::optional<double>, std::optional<double>> fadeIn, fadeOut;
    bool crossfadedAway = false; // the crossfades leave the region no velocity of its own
    std::pair<int, int> sequenceVelocity{0, 127}; // the velocity range of its round robin
    // What fitting the velocity response onto the player's curves gives the zone.
    bool ignoreVelocity = false;
    double velocityDb = 0;
    int output = 0;
    // set_ccN / set_hdccN: the controllers' values (0..1) before any MIDI arrives.
    std::map<int, double> controllers;
    // Modulations by a controller, keyed by target ("volume", "pan", ...) and controller:
    // the depth of *_onccN and the curve of *_curveccN, each with where it was written.
    std::map<std::pair<std::string, int>, sfz::Opcode> depths, curves;
    std::optional<sfz::Opcode> holdPlace, offByPlace; // what set them, for the report
    // The filter: cutoff in Hz (none when not set), moved by modulations in cents; fil_type.
    std::optional<double> cutoffHz;
    double cutoffCents = 0;
    std::string filterType = "lpf_2p";
    std::optional<sfz::Opcode> cutoffPlace;
};

// What the import could only approximate and what it left out, with how often, printed once at
// the end in the words docs/sfz-import.md uses.
struct Tally
{
    std::map<std::string, int> approximated, leftOut;
};

// A modulation opcode split into its parts: "pan_oncc10" is target "pan", kind "oncc",
// controller 10. The targets are named as the player takes them (gain is volume, pitch is
// tune); SFZ 1's ampeg_attackccN is ampeg_attack_onccN.
struct Modulation
{
    std::string target, kind;
    int controller = -1;
};

// The field of a region a modulation target adds to, in the opcode's own unit; null for a
// target the player has no place for.
double RegionState::*modulated(const std::string& target)
{
    static const std::map<std::string, double RegionState::*> fields = {
        {"volume", &RegionState::volumeDb},
        {"amplitude", &RegionState::amplitudePercent},
        {"pan", &RegionState::pan},
        {"tune", &RegionState::tuneCents},
        {"ampeg_attack", &RegionState::attackS},
        {"ampeg_hold", &RegionState::holdS},
        {"ampeg_decay", &RegionState::decayS},
        {"ampeg_sustain", &RegionState::sustainPercent},
        {"ampeg_release", &RegionState::releaseS},
        {"cutoff", &RegionState::cutoffCents}};
    const auto found = fields.find(target);
    return found == fields.end() ? nullptr : found->second;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<Modulation> modulationOf(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0)
        --digits;
    if (digits == name.size() || name.size() - digits > 3)
        return std::nullopt;
    Modulation m;
    std::from_chars(name.data() + digits, name.data() + name.size(), m.controller);
    const std::string head = name.substr(0, digits);
    for (const char* kind : {"_oncc", "_curvecc", "_smoothcc", "_stepcc"})
        if (endsWith(head, kind))
        {
            m.target = head.substr(0, head.size() - std::strlen(kind));
            m.kind = kind + 1;
        }
    if (m.kind.empty() && head == "gain_cc")
        m.target = "volume";
    else if (m.kind.empty() && head.rfind("ampeg_", 0) == 0 && endsWith(head, "cc"))
        m.target = head.substr(0, head.size() - 2);
    if (m.kind.empty())
        m.kind = "oncc";
    if (m.target == "gain")
        m.target = "volume";
    else if (m.target == "pitch")
        m.target = "tune";
    if (modulated(m.target) == nullptr)
        return std::nullopt;
    return m;
}

// The built-in curves *_curveccN names (0..6); nullopt for a curve a <curve> header defines.
std::optional<double> builtInCurve(int index, double x)
{
    switch (index)
    {
    case 0:
        return x;
    case 1:
        return 2.0 * x - 1.0;
    case 2:
        return 1.0 - x;
    case 3:
        return 1.0 - 2.0 * x;
    case 4:
        return x * x;
    case 5:
        return std::sqrt(x);
    case 6:
        return std::sqrt(1.0 - x);
    default:
        return std::nullopt;
    }
}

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
        modulate(s);
        splitCrossfades(s);
        // A region cut by its own group plays alone, as the player's choke does; one cut by
        // another group cuts that group in the player too.
        if (s.chokeBy != 0 && s.chokeBy != s.chokeOwn && s.offByPlace)
            approximate(*s.offByPlace, "off_by another group (the groups cut each other)");
        return s;
    }

private:
    Tally& tally;
    std::set<std::tuple<std::string, int, std::string>>& seen; // opcodes already counted

    // Counts once per place in the text, however many regions inherit the opcode.
    void count(const sfz::Opcode& op, const std::string& what)
    {
        if (seen.emplace(op.file, op.line, what).second)
            ++tally.leftOut[what];
    }

    void approximate(const sfz::Opcode& op, const std::string& what)
    {
        if (seen.emplace(op.file, op.line, what).second)
            ++tally.approximated[what];
    }

    // Adds each controller modulation, taken at the controller's set_cc value (0 when none is
    // set), to what it modulates. The player has no per-zone controller routing, so the result
    // is what the region sounds like until the controller moves.
    void modulate(RegionState& s)
    {
        for (const auto& [what, op] : s.depths)
        {
            const auto& [target, controller] = what;
            double depth = 0;
            if (!number(op, depth, -1.0e6, 1.0e6))
                continue;
            int curveIndex = 0;
            if (const auto c = s.curves.find(what); c != s.curves.end())
            {
                double index = 0;
                if (number(c->second, index, 0, 255))
                    curveIndex = static_cast<int>(index);
            }
            const auto known = s.controllers.find(controller);
            const double x = known == s.controllers.end() ? 0.0 : known->second;
            const auto shaped = builtInCurve(curveIndex, x);
            if (!shaped)
            {
                count(op, target + "_curvecc with a <curve> header's curve");
                continue;
            }
            if (target == "cutoff" && !s.cutoffHz)
                continue; // no filter to move
            const double v = depth * *shaped;
            approximate(op, target + "_onccN (taken at the controller's set_cc value)");
            s.*modulated(target) += v;
            if (target == "ampeg_hold")
                s.holdPlace = op;
        }
        s.pan = std::clamp(s.pan, -100.0, 100.0);
        s.amplitudePercent = std::clamp(s.amplitudePercent, 0.0, 100.0);
        s.sustainPercent = std::clamp(s.sustainPercent, 0.0, 100.0);
        for (double* seconds : {&s.attackS, &s.holdS, &s.decayS, &s.releaseS})
            *seconds = std::clamp(*seconds, 0.0, 100.0);
        s.tuneCents = std::clamp(s.tuneCents, -9600.0, 9600.0);
        s.cutoffCents = std::clamp(s.cutoffCents, -12000.0, 12000.0);
        // The player's envelope has no hold: with a sustain below full level the decay takes
        // the hold's time as well, so the level is still near the top when the hold would end.
        if (s.holdS > 0.0 && s.sustainPercent < 100.0 && s.holdPlace)
            approximate(*s.holdPlace, "ampeg_hold (added to ampeg_decay)");
    }

    // Two velocity layers that crossfade sum to about the level of one, each fading over the
    // other's range; the player's zones do not fade. Each layer keeps the velocities where its
    // crossfade gain is above the other's: from the middle of its fade-in, up to just below the
    // middle of its fade-out (either crossfade curve, gain or power, crosses there).
    static void splitCrossfades(RegionState& s)
    {
        const auto middle = [](const auto& fade, double sfzDefault)
        { return (fade.first.value_or(sfzDefault) + fade.second.value_or(sfzDefault)) / 2.0; };
        int low = std::min(s.lowVelocity, s.highVelocity);
        int high = std::max(s.lowVelocity, s.highVelocity);
        if (s.fadeIn.first || s.fadeIn.second)
            low = std::max(low, static_cast<int>(std::ceil(middle(s.fadeIn, 0))));
        if (s.fadeOut.first || s.fadeOut.second)
            high = std::min(high, static_cast<int>(std::ceil(middle(s.fadeOut, 127))) - 1);
        s.crossfadedAway = low > high;
        s.lowVelocity = low;
        s.highVelocity = high;
        s.sequenceVelocity = {low, high};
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
        else if ((n == "tune" || n == "pitch") && number(op, x, -1200, 1200))
            s.tuneCents = x;
        else if (n == "cutoff" && number(op, x, 0, 100000))
        {
            s.cutoffHz = x;
            s.cutoffPlace = op;
        }
        else if (n == "fil_type")
            s.filterType = v;
        else if (n == "transpose" && number(op, x, -127, 127))
            s.transposeSemitones = x;
        else if (n == "volume" && number(op, x, -144, 24))
            s.volumeDb = x;
        else if (n == "amplitude" && number(op, x, 0, 100))
            s.amplitudePercent = x;
        else if (n == "pan" && number(op, x, -100, 100))
            s.pan = x;
        else if ((n.rfind("set_cc", 0) == 0 || n.rfind("set_hdcc", 0) == 0) &&
                 controllerOf(op, n.substr(n[4] == 'h' ? 8 : 6), k))
        {
            const double top = n[4] == 'h' ? 1.0 : 127.0;
            if (number(op, x, 0, top))
                s.controllers[k] = x / top;
        }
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
                approximate(op, "loop_mode=loop_sustain (imported as loop_continuous)");
            }
            else
                count(op, n + "=" + v + " (not a value it takes)");
        }
        else if (n == "ampeg_attack" && number(op, x, 0, 100))
            s.attackS = x;
        else if (n == "ampeg_hold" && number(op, x, 0, 100))
        {
            s.holdS = x;
            s.holdPlace = op;
        }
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
                approximate(op, "trigger=" + v + " (imported as attack)");
        }
        else if (n == "seq_length" && number(op, x, 1, 100))
            s.seqLength = static_cast<int>(x);
        else if (n == "seq_position" && number(op, x, 1, 100))
            s.seqPosition = static_cast<int>(x);
        else if ((n == "lorand" || n == "hirand") && number(op, x, 0, 1))
        {
            (n == "lorand" ? s.lowRandom : s.highRandom) = x;
            approximate(op, "lorand, hirand (every zone of a random group equally likely)");
        }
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
        {
            s.chokeBy = static_cast<long long>(x);
            s.offByPlace = op;
        }
        else if (n == "amp_veltrack" && number(op, x, -100, 100))
            s.velocityTrack = x;
        else if (n.rfind("amp_velcurve_", 0) == 0 && velocityOf(n.substr(13), k) &&
                 number(op, x, 0, 1))
            s.velocityPoints[k] = x;
        else if ((n == "xfin_lovel" || n == "xfin_hivel") && number(op, x, 0, 127))
        {
            (n == "xfin_lovel" ? s.fadeIn.first : s.fadeIn.second) = x;
            approximate(op, "xfin_lovel, xfin_hivel (split where the layers cross)");
        }
        else if ((n == "xfout_lovel" || n == "xfout_hivel") && number(op, x, 0, 127))
        {
            (n == "xfout_lovel" ? s.fadeOut.first : s.fadeOut.second) = x;
            approximate(op, "xfout_lovel, xfout_hivel (split where the layers cross)");
        }
        else if (n == "pitch_keytrack" && number(op, x, -1200, 1200))
        {
            s.fixedPitch = x == 0;
            if (x != 0 && x != 100)
                approximate(op, "pitch_keytrack other than 0 or 100 (imported as 100)");
        }
        else if (n == "output" && number(op, x, 0, 1000))
        {
            s.output = std::min(static_cast<int>(x), 15);
            if (x > 15)
                approximate(op, "output above 15 (imported as 15)");
        }
        else if (const auto m = modulationOf(n); m && isKnownController(m->controller))
        {
            if (m->kind == "oncc")
                s.depths[{m->target, m->controller}] = op;
            else if (m->kind == "curvecc")
                s.curves[{m->target, m->controller}] = op;
            else if (m->kind == "stepcc")
                count(op, m->target + "_stepccN");
            // smoothcc only smooths a controller's moves: nothing to do at a fixed value
        }
        else if (!isKnown(n))
            count(op, n);
    }

    // A MIDI controller number (0..127) written at the end of an opcode's name; SFZ's extended
    // controllers (velocity, aftertouch, ...) are not fixed values the import can take.
    bool controllerOf(const sfz::Opcode& op, const std::string& digits, int& out)
    {
        double x = 0;
        if (toNumber(digits, x) && x >= 0 && x <= 127 && digits.find('.') == std::string::npos)
        {
            out = static_cast<int>(x);
            return true;
        }
        count(op, op.name);
        return false;
    }

    static bool velocityOf(const std::string& digits, int& out)
    {
        double x = 0;
        if (!toNumber(digits, x) || x < 0 || x > 127 || x != std::floor(x))
            return false;
        out = static_cast<int>(x);
        return true;
    }

    static bool isKnownController(int number) { return number >= 0 && number <= 127; }

    static bool isKnown(const std::string& name)
    {
        static const std::set<std::string> known = {
            "sample",          "default_path", "lokey",       "hikey",         "key",
            "pitch_keycenter", "lovel",        "hivel",       "tune",          "pitch",
            "transpose",       "volume",       "pan",         "offset",        "end",
            "loop_start",      "loopstart",    "loop_end",    "loopend",       "loop_mode",
            "loopmode",        "ampeg_attack", "ampeg_decay", "ampeg_sustain", "ampeg_release",
            "trigger",         "amplitude",    "ampeg_hold",  "seq_length",    "seq_position",
            "lorand",          "hirand",       "sw_last",     "sw_lokey",      "sw_hikey",
            "sw_default",      "group",        "off_by",      "amp_veltrack",  "pitch_keytrack",
            "output",          "xf_velcurve",  "cutoff",      "fil_type"};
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

// What decides the player group a region lands in: the fields that live on the group record,
// and for a round robin the key and velocity range whose sequence it is (the player keeps one
// round-robin position per group, so each range gets a group of its own).
struct GroupKey
{
    bool releaseTrigger;
    std::int32_t zoneOrder;
    int switchKey;
    int output;
    int lowKey = 0, highKey = 127, lowVelocity = 0, highVelocity = 127;
    auto operator<=>(const GroupKey&) const = default;
};

std::string groupName(const GroupKey& key)
{
    std::string name = key.releaseTrigger ? "Release" : "Main";
    if (key.zoneOrder == orderRoundRobin)
    {
        name += ", round robin " + keyName(key.lowKey);
        if (key.highKey != key.lowKey)
            name += "-" + keyName(key.highKey);
        if (key.lowVelocity != 0 || key.highVelocity != 127)
            name += " velocity " + std::to_string(key.lowVelocity) + "-" +
                    std::to_string(key.highVelocity);
    }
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

// SFZ's velocity response of a region in dB, velocity 0..127, as sfizz computes it: the curve
// is amp_velcurve_N's points joined by straight lines (from 0 at velocity 0 to 1 at 127 where
// those are not given), or else velocity squared; amp_veltrack sets how deep it reaches.
std::array<double, 128> sfzVelocityDb(const RegionState& s)
{
    std::map<int, double> points = s.velocityPoints;
    points.emplace(0, 0.0);
    points.emplace(127, 1.0);
    const double track = s.velocityTrack / 100.0;
    std::array<double, 128> db{};
    for (int v = 0; v < 128; ++v)
    {
        double curve = (v / 127.0) * (v / 127.0);
        if (!s.velocityPoints.empty())
        {
            const auto above = points.lower_bound(v);
            const auto below = above == points.begin() ? above : std::prev(above);
            curve = above->first == v
                        ? above->second
                        : below->second + (above->second - below->second) * (v - below->first) /
                                              (above->first - below->first);
        }
        const double gain = track >= 0.0 ? 1.0 - track * (1.0 - curve) : -track * (1.0 - curve);
        db[static_cast<std::size_t>(v)] =
            gain > 0.0 ? std::max(silentDb, 20.0 * std::log10(gain)) : silentDb;
    }
    return db;
}

// The player's velocity response in dB with a velocity top of 0: 0 dB at full velocity, the
// floor at none, shaped by the curve.
double playerVelocityDb(int curve, int floor, int velocity)
{
    return floor * (1.0 - velocityCurve(curve, velocity));
}

// How the regions' velocity responses land on the player's, which has one curve and floor for
// the whole instrument and a volume per zone.
struct VelocityFit
{
    std::int32_t curve = velocityNormal, floor = -48;
    int regions = 0;    // regions whose response the fit approximates
    int zones = 0;      // the velocity steps they are split into
    double worstDb = 0; // how far the steps stray from SFZ's levels at most
};

// How far, in dB, the player's curve anchored at SFZ's level at velocity `top` strays from SFZ's
// level at velocity v. Levels below -32 dB (SFZ's default curve below velocity 32) count as
// -32 dB: quieter notes are not matched step by step.
double strayDb(const std::array<double, 128>& sfzDb, int curve, int floor, int top, int v)
{
    constexpr double quietestDb = -32.0;
    const double player = playerVelocityDb(curve, floor, v) - playerVelocityDb(curve, floor, top) +
                          sfzDb[static_cast<std::size_t>(top)];
    return std::max(sfzDb[static_cast<std::size_t>(v)], quietestDb) - std::max(player, quietestDb);
}

// A region whose response is flat over its velocity range (amp_veltrack=0, a one-velocity layer)
// ignores velocity at its level: exact. For the others the curve and floor that come closest to
// all of them are chosen (least squares of strayDb over their ranges), and each zone's volume
// makes it exact at the top of its range; a region the curve does not follow within 1 dB becomes
// several zones, velocity steps that each do (at most 16). The steps keep the region's
// round-robin range (sequenceVelocity), so that they share one sequence.
VelocityFit fitVelocity(std::vector<RegionState>& regions)
{
    constexpr double stepDb = 1.0;
    constexpr int maxSteps = 16;
    struct Shape
    {
        std::array<double, 128> db;
        int low, high, count;
    };
    const auto rangeOf = [](const RegionState& s)
    {
        const int high = std::clamp(std::max(s.lowVelocity, s.highVelocity), 0, 127);
        return std::pair{std::clamp(std::min(s.lowVelocity, s.highVelocity), 0, high), high};
    };
    std::map<std::tuple<double, std::map<int, double>, int, int>, Shape> shapes;
    for (auto& s : regions)
    {
        const auto [low, high] = rangeOf(s);
        const auto db = sfzVelocityDb(s);
        // Velocity 0 plays only a release trigger whose note has decayed: not a level to match.
        const int first = std::min(std::max(low, 1), high);
        const auto [quietest, loudest] =
            std::minmax_element(db.begin() + first, db.begin() + high + 1);
        if (*loudest - *quietest < 0.05)
        {
            s.ignoreVelocity = true;
            s.velocityDb = db[static_cast<std::size_t>(high)];
            continue;
        }
        auto& shape = shapes[{s.velocityTrack, s.velocityPoints, first, high}];
        shape = {db, first, high, shape.count + 1};
    }
    VelocityFit best;
    if (shapes.empty())
        return best;
    double bestError = -1;
    for (const std::int32_t curve : {velocityNormal, velocityWeak, velocityStrong})
        for (std::int32_t floor = -1; floor >= -60; --floor)
        {
            double error = 0;
            for (const auto& [key, shape] : shapes)
                for (int v = shape.low; v <= shape.high; ++v)
                {
                    const double d = strayDb(shape.db, curve, floor, shape.high, v);
                    error += shape.count * d * d;
                }
            if (bestError < 0 || error < bestError)
            {
                bestError = error;
                best.curve = curve;
                best.floor = floor;
            }
        }

    // Each velocity-sensitive region as velocity steps: the first ends at the range's top, each
    // next one just below the last, each as long as the curve stays within stepDb of SFZ's.
    std::vector<RegionState> split;
    for (auto& s : regions)
    {
        if (s.ignoreVelocity)
        {
            split.push_back(std::move(s));
            continue;
        }
        ++best.regions;
        const auto db = sfzVelocityDb(s);
        auto [low, top] = rangeOf(s);
        for (int step = 1; top >= low; ++step)
        {
            int bottom = top;
            while (bottom > low &&
                   std::abs(strayDb(db, best.curve, best.floor, top, bottom - 1)) <= stepDb)
                --bottom;
            if (step == maxSteps)
                bottom = low;
            for (int v = bottom; v < top; ++v)
                best.worstDb =
                    std::max(best.worstDb, std::abs(strayDb(db, best.curve, best.floor, top, v)));
            RegionState part = s;
            part.lowVelocity = bottom;
            part.highVelocity = top;
            part.velocityDb =
                db[static_cast<std::size_t>(top)] - playerVelocityDb(best.curve, best.floor, top);
            split.push_back(std::move(part));
            ++best.zones;
            top = bottom - 1;
        }
    }
    regions = std::move(split);
    return best;
}

// The player has one filter, a 2-pole low- or high-pass of the whole instrument. When every region
// filters alike (the same type and cutoff, controller modulations taken at their starting values)
// that filter takes it, approximated: its resonance is the player's own, whatever the region's
// pole count. Otherwise the regions' cutoffs are left out.
void filterLikeRegions(const std::vector<RegionState>& regions, QInstrumentSettings& settings,
                       Tally& tally)
{
    std::set<std::pair<std::int32_t, long long>> filters; // type, cutoff in Hz
    std::set<std::pair<std::string, int>> places;
    for (const auto& s : regions)
    {
        std::int32_t type = filterNone;
        long long hz = 0;
        if (s.cutoffHz)
        {
            places.emplace(s.cutoffPlace->file, s.cutoffPlace->line);
            type = s.filterType.rfind("lpf_", 0) == 0   ? filterLowPass
                   : s.filterType.rfind("hpf_", 0) == 0 ? filterHighPass
                                                        : -1;
            hz = std::llround(*s.cutoffHz * std::exp2(s.cutoffCents / 1200.0));
        }
        filters.emplace(type, hz);
    }
    if (places.empty())
        return;
    const auto [type, hz] = *filters.begin();
    if (filters.size() == 1 && type != -1)
    {
        settings.filterType = type;
        settings.filterCutoff =
            static_cast<float>(std::clamp((static_cast<double>(hz) - 20.0) / 19980.0, 0.0, 1.0));
        tally.approximated["cutoff, fil_type (the instrument's one 2-pole filter)"] +=
            static_cast<int>(places.size());
    }
    else
        tally.leftOut["cutoff (the regions filter differently; the player has one filter)"] +=
            static_cast<int>(places.size());
}

// volume and amplitude together, in dB; a silent amplitude is the floor.
double zoneVolumeDb(const RegionState& s)
{
    if (s.amplitudePercent <= 0.0)
        return silentDb;
    return std::max(silentDb, s.volumeDb + 20.0 * std::log10(s.amplitudePercent / 100.0));
}

// Why a region can never be heard, or empty: a sustain at silence reached at once, or a level at
// or below the floor.
std::string whySilent(const RegionState& s)
{
    if (s.sustainPercent <= 0.0 && s.attackS == 0.0 && s.holdS == 0.0 && s.decayS == 0.0)
        return "ampeg_sustain is 0 with no attack, hold or decay";
    if (zoneVolumeDb(s) <= silentDb)
        return "its volume is at or below " + std::to_string(static_cast<int>(silentDb)) + " dB";
    return {};
}

QZoneRecord zoneRecord(const RegionState& s, const authoring::SampleFacts& facts, int choke)
{
    QZoneRecord r = qse::Zone::defaultZoneRecord();
    r.lowKey = std::min(s.lowKey, s.highKey);
    r.highKey = std::max(s.lowKey, s.highKey);
    r.lowVelocity = std::min(s.lowVelocity, s.highVelocity);
    r.highVelocity = std::max(s.lowVelocity, s.highVelocity);
    r.rootKey = s.rootKey;
    r.fineTune = static_cast<float>(s.tuneCents + 100.0 * s.transposeSemitones);
    r.volume = static_cast<float>(std::max(silentDb, zoneVolumeDb(s) + s.velocityDb));
    r.pan = static_cast<float>(s.pan / 100.0);
    r.attack = static_cast<float>(s.attackS * 1000.0);
    r.decay = static_cast<float>(((s.sustainPercent < 100.0 ? s.holdS : 0.0) + s.decayS) * 1000.0);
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
    // The "smpl" chunk's loop end is the last frame of the loop, as SFZ's loop_end is; the
    // record's is the frame after it.
    authoring::SampleFacts sample = facts;
    if (sample.loop)
        ++sample.loop->second;
    authoring::fillFromSample(r, sample,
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

void printSection(const std::map<std::string, int>& items, const char* what)
{
    if (items.empty())
        return;
    int total = 0;
    for (const auto& [item, n] : items)
        total += n;
    std::fprintf(stderr, "quillon: warning: %d SFZ item%s %s:\n", total, total == 1 ? "" : "s",
                 what);
    for (const auto& [item, n] : items)
        std::fprintf(stderr, "  %5d  %s\n", n, item.c_str());
}

void printTally(const Tally& tally, const std::vector<std::string>& silent)
{
    printSection(tally.approximated, "approximated");
    printSection(tally.leftOut, "left out (the player has no place for them)");
    for (const auto& line : silent)
        std::fprintf(stderr, "quillon: warning: %s\n", line.c_str());
}
// Samples the player cannot read, converted into WAV files it reads in the folder
// "OUT samples" beside OUT.qse: 16-bit sources as 16-bit, deeper ones as 24-bit (32-bit for
// 32-bit and float sources), with their root key and loop. The files are removed again unless
// kept, so an import that fails, or embeds the samples, leaves none behind.
class SampleConversion
{
public:
    SampleConversion(const SampleDecoder* sampleDecoder, const fs::path& output)
        : decoder(sampleDecoder),
          where(output.parent_path() / pathFromUtf8(pathToUtf8(output.stem()) + " samples"))
    {
    }
    ~SampleConversion()
    {
        if (kept)
            return;
        std::error_code ec;
        for (const auto& file : written)
            fs::remove(file, ec);
        fs::remove(where, ec); // only when empty
    }
    SampleConversion(const SampleConversion&) = delete;
    SampleConversion& operator=(const SampleConversion&) = delete;

    // The converted file for source, empty (with why) when there is no decoder or the source
    // cannot be decoded or written.
    std::string convert(const std::string& source, std::string& why)
    {
        DecodedSample sample;
        if (decoder == nullptr)
        {
            why = "this build of the tool converts no other formats";
            return {};
        }
        if (!decoder->decode(source, sample, why))
            return {};
        const std::uint64_t frames =
            sample.channels > 0 ? sample.samples.size() / static_cast<std::size_t>(sample.channels)
                                : 0;
        if (sample.channels < 1 || sample.channels > 2 || sample.sampleRate <= 0 || frames == 0)
        {
            why = "the player plays mono and stereo samples with at least one frame only";
            return {};
        }
        wav::Spec spec;
        spec.channels = sample.channels;
        spec.sampleRate = sample.sampleRate;
        spec.bitsPerSample = sample.floatingPoint || sample.bitsPerSample > 24 ? 32
                             : sample.bitsPerSample > 16                       ? 24
                                                                               : 16;
        const double scale = std::ldexp(1.0, spec.bitsPerSample - 1);
        spec.samples.reserve(sample.samples.size());
        for (const float x : sample.samples)
        {
            const double v = std::isfinite(x) ? std::round(x * scale) : 0.0;
            spec.samples.push_back(static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1.0)));
        }
        if (sample.rootKey || sample.loop)
        {
            spec.sampler = wav::SamplerInfo{};
            spec.sampler->unityNote =
                static_cast<std::uint32_t>(std::clamp(sample.rootKey.value_or(60), 0, 127));
            if (sample.loop && sample.loop->first <= sample.loop->second &&
                sample.loop->second < frames)
                spec.sampler->loops.push_back({static_cast<std::uint32_t>(sample.loop->first),
                                               static_cast<std::uint32_t>(sample.loop->second)});
        }

        std::string stem = pathToUtf8(pathFromUtf8(source).stem());
        if (const int n = ++stems[stem]; n > 1)
            stem += " " + std::to_string(n);
        const fs::path target = where / pathFromUtf8(stem + ".wav");
        std::error_code ec;
        fs::create_directories(where, ec);
        if (!writeFileAtomically(pathToUtf8(target), wav::make(spec)))
        {
            why = "cannot write its conversion '" + pathToUtf8(target) + "'";
            return {};
        }
        written.push_back(target);
        return pathToUtf8(target);
    }

    void keep() { kept = true; }
    int count() const { return static_cast<int>(written.size()); }
    const fs::path& folder() const { return where; }

private:
    const SampleDecoder* decoder;
    fs::path where;
    std::vector<fs::path> written;
    std::map<std::string, int> stems; // file names given, so two sources never share one
    bool kept = false;
};
} // namespace

int runImportSfz(const std::vector<std::string>& args, const SampleDecoder* decoder)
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
        tally.leftOut[header + " header and its opcodes"] += n;
    if (doc.strayTexts > 0)
        tally.leftOut["text that is neither a header nor an opcode"] += doc.strayTexts;

    std::set<std::tuple<std::string, int, std::string>> seen;
    RegionBuilder builder(tally, seen);
    std::vector<RegionState> regions;
    std::vector<std::string> silent; // regions that can never be heard, by their line
    for (const auto& region : doc.regions)
    {
        RegionState s = builder.build(region);
        if (s.sample.empty())
        {
            ++tally.leftOut["<region> without a sample (skipped)"];
            continue;
        }
        if (s.sample[0] == '*')
        {
            ++tally.leftOut["sample=" + s.sample + " (a generator, skipped)"];
            continue;
        }
        if (s.switchLast >= 0 && (s.switchLast < s.switchLow || s.switchLast > s.switchHigh))
            ++tally.approximated["sw_last outside sw_lokey..sw_hikey (imported anyway)"];
        if (s.crossfadedAway)
        {
            ++tally.leftOut["<region> that its velocity crossfades leave no velocity (skipped)"];
            continue;
        }
        if (const std::string why = whySilent(s); !why.empty())
            silent.push_back(region.file + ":" + std::to_string(region.line) +
                             ": this <region> can never sound: " + why);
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
    instrument.settings.volume = sfzPlayerLevelDb;
    filterLikeRegions(regions, instrument.settings, tally);
    if (const VelocityFit fit = fitVelocity(regions); fit.regions > 0)
    {
        instrument.settings.velocityCurve = fit.curve;
        instrument.settings.velocityFloor = fit.floor;
        instrument.settings.velocityTop = 0;
        static const char* const names[] = {"Normal", "Weak", "Strong"};
        char what[160];
        std::snprintf(what, sizeof what,
                      "velocity response (the player's %s curve with a %d dB floor, in %d "
                      "velocity steps within %.1f dB of SFZ's above -32 dB)",
                      names[fit.curve], static_cast<int>(fit.floor), fit.zones, fit.worstDb);
        tally.approximated[what] += fit.regions;
    }

    std::map<GroupKey, std::size_t> groupOf;
    std::vector<std::vector<std::pair<int, qse::Zone>>> zonesOf; // seq_position, zone
    std::vector<int> switchDefaults;
    std::map<std::string, std::string> files;
    // Each sample file: what the player reads of it, and the file it reads (its conversion).
    std::map<std::string, std::pair<authoring::SampleFacts, std::string>> probed;
    SampleConversion conversion(decoder, pathFromUtf8(outputAbsolute));
    QCaseBlindFinder spellings;
    cli::ProgressBar progress(cli::stderrIsTerminal(), "Reading samples");
    std::int64_t done = 0;
    for (const auto& s : regions)
    {
        const std::string source = pathToUtf8(samplePath(s, sfzPath.parent_path(), spellings));
        auto known = probed.find(source);
        if (known == probed.end())
        {
            std::string why, whyNot;
            std::string file = source;
            auto facts = authoring::probeSample(file, why);
            std::error_code ec;
            if (!facts && fs::is_regular_file(pathFromUtf8(source), ec))
            {
                file = conversion.convert(source, whyNot);
                if (!file.empty())
                    facts = authoring::probeSample(file, whyNot);
                if (!facts)
                    why += "; converting it: " + whyNot;
            }
            if (!facts)
            {
                progress.update(1, 1);
                return cli::fail(cli::inputRefused, s.place + ": cannot read sample '" + s.sample +
                                                        "' (" + source + "): " + why);
            }
            known = probed.emplace(source, std::pair{*facts, file}).first;
            if (facts->bitsPerSample > 16) // nothing of a deeper sample is lost in memory
                instrument.settings.sixteenBit = 0;
        }
        progress.update(++done, static_cast<std::int64_t>(regions.size()));
        const auto& [facts, file] = known->second;

        GroupKey key{s.releaseTrigger, orderStack, s.switchLast, s.output};
        if (s.seqLength > 1)
        {
            key.zoneOrder = orderRoundRobin;
            key.lowKey = std::min(s.lowKey, s.highKey);
            key.highKey = std::max(s.lowKey, s.highKey);
            key.lowVelocity = s.sequenceVelocity.first;
            key.highVelocity = s.sequenceVelocity.second;
        }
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
        zone.record =
            zoneRecord(s, facts, chokes.numberFor(s.chokeOwn != 0 ? s.chokeOwn : s.chokeBy));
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
        std::stable_sort(zones.begin(), zones.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The player's round robin moves on before it picks, from index 0: its first note
        // plays the second zone stored. Storing the last position first makes the first note
        // play seq_position 1, then 2, ..., the last, and around again. (A position may hold
        // several zones, the velocity steps of one region.)
        if (instrument.groups[g].record.zoneOrder == orderRoundRobin && !zones.empty())
            std::stable_partition(zones.begin(), zones.end(),
                                  [last = zones.back().first](const auto& z)
                                  { return z.first == last; });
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
    if (written != cli::done)
        return written;
    printTally(tally, silent);
    if (conversion.count() > 0)
    {
        std::fprintf(stderr,
                     "quillon: converted %d sample%s the player cannot read (FLAC, "
                     "WAVE_FORMAT_EXTENSIBLE, float WAV, ...) into WAV files%s%s%s\n",
                     conversion.count(), conversion.count() == 1 ? "" : "s",
                     embed ? ", embedded in the instrument" : " in '",
                     embed ? "" : pathToUtf8(conversion.folder()).c_str(), embed ? "" : "'");
        if (!embed)
            conversion.keep();
    }
    return written;
}
