#include "CControlBindings.h"

#include "CLayoutGuards.h"

#include <map>

#include "QTables.h"

#include <algorithm>
#include <cmath>

namespace CControlBindings
{
namespace
{
// Volumes (instrument and group) span -30 dB at 0 to +6 dB at 1.
constexpr double volumeSpanDb = 36.0, volumeTopDb = 6.0;
constexpr double zeroDbPosition = 1.0 - volumeTopDb / volumeSpanDb;
constexpr double glideSpanMs = 1000.0, releaseDecaySpanMs = 1000.0;
constexpr double lfoRateSpanHz = 20.0, lfoRateFloor = 0.001; // 0.02 Hz at the bottom
constexpr double velocityFloorSpanDb = 60.0, velocityTopSpanDb = 30.0;
constexpr double scaleSpan = 2.0;          // envelope scales 0 ... 2, 1 in the middle
constexpr double tuneSpanSemitones = 24.0; // -12 ... +12
constexpr double smallValuesSkew = 0.2;
constexpr int controllerCount = 128;
constexpr int maxOutputBus = 15; // the sixteenth stereo output

// Pans run -1 ... 1 and sit at 0.5 of the knob when centred.
double centred(double value)
{
    return (value + 1.0) / 2.0;
}
double fromCentre(double x)
{
    return 2.0 * (x - 0.5);
}

bool isGroupBinding(int binding)
{
    return binding >= firstGroupBinding && binding < firstController;
}

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

struct SettingCombo
{
    int binding;
    std::int32_t QInstrumentSettings::*field;
    bool updatesSettings;
};

const SettingCombo settingCombos[] = {
    {1, &QInstrumentSettings::quality, false},   {2, &QInstrumentSettings::velocityCurve, false},
    {3, &QInstrumentSettings::playMode, false},  {4, &QInstrumentSettings::lfoShape, true},
    {5, &QInstrumentSettings::lfoTarget, false}, {6, &QInstrumentSettings::lfoDepthSource, false},
    {7, &QInstrumentSettings::filterType, true},
};

struct GroupCombo
{
    int binding;
    std::int32_t QGroupRecord::*field;
};

const GroupCombo groupCombos[] = {
    {100, &QGroupRecord::triggerMode},
    {101, &QGroupRecord::zoneOrder},
    {102, &QGroupRecord::outputBus},
};

const SettingCombo* settingCombo(int binding)
{
    for (const auto& c : settingCombos)
        if (c.binding == binding)
            return &c;
    return nullptr;
}

const GroupCombo* groupCombo(int binding)
{
    for (const auto& c : groupCombos)
        if (c.binding == binding)
            return &c;
    return nullptr;
}

// Group settings move linearly with the knob: value = slope * x + offset.
struct GroupKnob
{
    int binding;
    float QGroupRecord::*field;
    double slope, offset;
    bool refreshesZones; // envelopes, gains and pans of the zones derive from these
};

const GroupKnob groupKnobs[] = {
    {100, &QGroupRecord::volume, volumeSpanDb, volumeTopDb - volumeSpanDb, true},
    {101, &QGroupRecord::attackScale, scaleSpan, 0.0, true},
    {102, &QGroupRecord::decayScale, scaleSpan, 0.0, true},
    {103, &QGroupRecord::sustainScale, scaleSpan, 0.0, true},
    {104, &QGroupRecord::releaseScale, scaleSpan, 0.0, true},
    {105, &QGroupRecord::releaseDecayTime, releaseDecaySpanMs, 0.0, true},
    {106, &QGroupRecord::pan, 2.0, -1.0, true},
    {107, &QGroupRecord::tune, tuneSpanSemitones, -tuneSpanSemitones / 2.0, false},
};

const GroupKnob* groupKnob(int binding)
{
    for (const auto& k : groupKnobs)
        if (k.binding == binding)
            return &k;
    return nullptr;
}

// Writes an instrument binding's value; true when the derived values must be updated.
bool applyToInstrument(QInstrument& instrument, int binding, double x)
{
    auto& s = instrument.settings;
    switch (binding)
    {
    case 1:
        s.glideTime = static_cast<float>(std::abs(glideSpanMs * x));
        return false;
    case 2:
        s.volume = static_cast<float>(volumeSpanDb * (x - 1.0) + volumeTopDb);
        return true;
    case 3:
        s.pan = static_cast<float>(fromCentre(x));
        return true;
    case 4:
        s.lfoRate = static_cast<float>(lfoRateSpanHz * std::abs(x + lfoRateFloor));
        return true;
    case 5:
        s.lfoDepth = static_cast<float>(std::abs(x));
        return false;
    case 6:
        s.reverbLevel = static_cast<float>(std::abs(x));
        return false;
    case 7:
        s.velocityFloor = static_cast<std::int32_t>(std::trunc(velocityFloorSpanDb * (x - 1.0)));
        return true;
    case 8:
        s.velocityTop = static_cast<std::int32_t>(std::trunc(velocityTopSpanDb * (x - 1.0)));
        return true;
    case 9:
    {
        const double bend = fromCentre(x);
        instrument.pitchBend = static_cast<float>(bend);
        instrument.targetPitchRatio =
            semitonesToRatio(static_cast<float>(bend * instrument.bendRange));
        return false;
    }
    case 10:
        s.filterCutoff = static_cast<float>(x);
        return true;
    default:
        return false;
    }
}
} // namespace

juce::BigInteger parseMask(const juce::String& maskText)
{
    juce::BigInteger mask;
    const juce::String text = maskText.trim();
    // The decimal parse is quadratic in the length, and a mask past a few thousand groups
    // names nothing a real instrument has. (A leading '-' and other non-digits are skipped:
    // "-5" names groups 0 and 2.)
    if (text.isEmpty() || text.length() > maxMaskDigits)
        return mask;
    return CLayoutGuards::readDecimalDigits(text);
}

std::vector<QGroup*> groupsForMask(const QInstrument& instrument, const juce::BigInteger& mask)
{
    std::vector<QGroup*> result;
    const int count = std::min(instrument.groupCount(), mask.getHighestBit() + 1);
    for (int i = 0; i < count; ++i)
        if (mask[i])
            if (QGroup* g = instrument.group(i))
                result.push_back(g);
    if (result.empty())
        if (QGroup* current = instrument.getCurrentGroup())
            result.push_back(current);
    return result;
}

void applyControlValue(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                       double x)
{
    if (!std::isfinite(x))
        return;
    if (binding >= firstController)
    {
        const int number = controllerFor(binding);
        if (number >= 0)
            instrument.postMidiEvent(0xB0, 0, number,
                                     juce::jlimit(0, 127, juce::roundToInt(127.0 * x)), -1);
        return;
    }
    if (isGroupBinding(binding))
    {
        if (const auto* k = groupKnob(binding))
            for (QGroup* g : targets)
                if (g != nullptr)
                {
                    g->record.*(k->field) = static_cast<float>(k->slope * x + k->offset);
                    if (k->refreshesZones)
                        g->refreshZones();
                }
        return;
    }
    if (applyToInstrument(instrument, binding, x))
        instrument.updateSettings();
}

namespace
{
double reading(const QInstrument& instrument, int binding, const QGroup* group)
{
    const auto& s = instrument.settings;
    if (isGroupBinding(binding))
    {
        const auto* k = groupKnob(binding);
        if (group == nullptr || k == nullptr)
            return 0.0;
        return (group->record.*(k->field) - k->offset) / k->slope;
    }
    switch (binding)
    {
    case 1:
        return s.glideTime / glideSpanMs;
    case 2:
        return (s.volume - volumeTopDb) / volumeSpanDb + 1.0;
    case 3:
        return centred(s.pan);
    case 4:
        return s.lfoRate / lfoRateSpanHz;
    case 5:
        return s.lfoDepth;
    case 6:
        return s.reverbLevel;
    case 7:
        return s.velocityFloor / velocityFloorSpanDb + 1.0;
    case 8:
        return s.velocityTop / velocityTopSpanDb + 1.0;
    case 9:
        return instrument.pitchBend / 2.0 + 0.5;
    case 10:
        return s.filterCutoff;
    default:
        return 0.0;
    }
}
} // namespace

double controlValueFor(const QInstrument& instrument, int binding, const QGroup* group)
{
    // A file or a state may hold any float; a control never shows a non-finite position.
    const double x = reading(instrument, binding, group);
    return std::isfinite(x) ? x : 0.0;
}

std::optional<double> defaultValueFor(int binding)
{
    switch (binding)
    {
    case 1:
    case 3:
    case 9:
    case 101:
    case 102:
    case 103:
    case 104:
    case 106:
    case 107:
        return 0.5;
    case 2:
    case 100:
        return zeroDbPosition;
    case 4:
    case 5:
    case 6:
    case 7:
    case 105:
        return 0.0;
    case 8:
    case 10:
        return 1.0;
    default:
        return std::nullopt;
    }
}

double skewFor(int binding)
{
    return binding == 1 || binding == 10 ? smallValuesSkew : 1.0;
}

int controllerFor(int binding)
{
    if (binding < firstController)
        return -1;
    const int number = (binding - firstController) % 256;
    return number < controllerCount ? number : -1; // data bytes stop at 127
}

juce::StringArray comboItems(int binding)
{
    switch (binding)
    {
    case 1:
        return {"Low", "Mid", "High"};
    case 2:
        return {"Normal", "Weak", "Strong"};
    case 3:
        return {"Poly", "Mono", "Legato"};
    case 4:
        return {"Triangle", "Sin", "Saw", "Square", "Exponent"};
    case 5:
        return {"None", "Pitch", "Expression", "Pan"};
    case 6:
        return {"None", "Mod Wheel", "After Touch", "Velocity"};
    case 7:
        return {"None", "Low Pass", "High Pass"};
    case 100:
        return {"Always", "Channel", "Note", "Controller", "Program", "Manual"};
    case 101:
        return {"Stack", "Round Robin", "Random Robin", "Total Random"};
    case 102:
    {
        juce::StringArray buses;
        for (int bus = 1; bus <= maxOutputBus + 1; ++bus)
            buses.add(juce::String(bus));
        return buses;
    }
    default:
        return {};
    }
}

void applyComboIndex(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                     int index)
{
    if (index < 0 || index >= comboItems(binding).size())
        return;
    if (const auto* c = settingCombo(binding))
    {
        instrument.settings.*(c->field) = index;
        if (c->updatesSettings)
            instrument.updateSettings();
    }
    else if (const auto* gc = groupCombo(binding))
    {
        const int value = binding == 102 ? std::min(index, maxOutputBus) : index;
        for (QGroup* g : targets)
            if (g != nullptr)
                g->record.*(gc->field) = value;
    }
}

std::optional<int> comboIndexFor(const QInstrument& instrument, int binding, const QGroup* group)
{
    if (const auto* c = settingCombo(binding))
        return instrument.settings.*(c->field);
    if (const auto* gc = groupCombo(binding); gc != nullptr && group != nullptr)
        return group->record.*(gc->field);
    return std::nullopt;
}

juce::String instrumentNameText(const QInstrument& instrument)
{
    return utf8(instrument.name);
}

std::optional<juce::String> currentGroupText(QInstrument& instrument)
{
    if (instrument.getCurrentGroup() == nullptr && instrument.groupCount() > 0)
        instrument.setCurrentGroup(0);
    if (const QGroup* current = instrument.getCurrentGroup())
        return utf8(current->name);
    return std::nullopt;
}

juce::String activeGroupsText(const QInstrument& instrument)
{
    juce::String text;
    for (int i = 0; i < instrument.groupCount(); ++i)
        if (const QGroup* g = instrument.group(i); g != nullptr && instrument.isActive(g))
            text << utf8(g->name) << " ";
    return text;
}
juce::String describeBinding(ControlKind kind, int binding)
{
    switch (kind)
    {
    case ControlKind::knobOrFader:
    {
        if (const int controller = controllerFor(binding); controller >= 0)
            return "MIDI controller " + juce::String(controller);
        static const std::map<int, const char*> names = {
            {1, "Glide time"},      {2, "Volume"},         {3, "Pan"},
            {4, "LFO rate"},        {5, "LFO depth"},      {6, "Reverb"},
            {7, "Velocity floor"},  {8, "Velocity top"},   {9, "Pitch bend"},
            {10, "Filter cutoff"},  {100, "Group volume"}, {101, "Attack"},
            {102, "Decay"},         {103, "Sustain"},      {104, "Release"},
            {105, "Release decay"}, {106, "Group pan"},    {107, "Group tuning"}};
        const auto found = names.find(binding);
        return found != names.end() ? juce::String(found->second) : juce::String();
    }
    case ControlKind::comboBox:
    {
        static const std::map<int, const char*> names = {
            {1, "Quality"},       {2, "Velocity curve"},  {3, "Play mode"},
            {4, "LFO shape"},     {5, "LFO target"},      {6, "LFO depth source"},
            {7, "Filter type"},   {100, "Group trigger"}, {101, "Zone order"},
            {102, "Group output"}};
        const auto found = names.find(binding);
        return found != names.end() ? juce::String(found->second) : juce::String();
    }
    case ControlKind::button:
    {
        static const std::map<int, const char*> names = {{1, "Instruments"},
                                                         {2, "Groups"},
                                                         {3, "Open an instrument file"},
                                                         {4, "Previous instrument"},
                                                         {5, "Next instrument"},
                                                         {6, "Previous group"},
                                                         {7, "Next group"},
                                                         {8, "About"},
                                                         {9, "All notes off"},
                                                         {11, "Website"},
                                                         {100, "Release trigger"},
                                                         {101, "Mute group"},
                                                         {102, "Group active"}};
        const auto found = names.find(binding);
        return found != names.end() ? juce::String(found->second) : juce::String();
    }
    }
    return {};
}
} // namespace CControlBindings
