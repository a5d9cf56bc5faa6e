/*
 * Maps player-panel bindings to instrument and group state, in both directions: applyControlValue
 * and applyComboIndex write a control's position into the settings, a group record or a MIDI
 * controller message, and controlValueFor and comboIndexFor read the state back into a position.
 * Bindings are plain ints whose ranges choose the target: below firstGroupBinding the instrument,
 * from there to firstController the groups, and above that controllers. Knob bindings and combo
 * bindings reuse the same numbers, so each lookup here is only meaningful for the kind of control
 * it serves. Group knobs and combos come from small tables of member pointers with a linear
 * mapping, while instrument knobs are handled case by case in two matching switches.
 */
#include "CControlBindings.h"

#include "CFileText.h"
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
// Where 0 dB sits on a volume knob: 1 - 6/36 = 0.8333; volumeSpanDb * (0.8333 - 1) + 6 = 0.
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
    // Maps -1 to 0, 0 to 0.5 and 1 to 1; fromCentre is its inverse.
    return (value + 1.0) / 2.0;
}
double fromCentre(double x)
{
    return 2.0 * (x - 0.5);
}

bool isGroupBinding(int binding)
{
    // Group bindings are 100 to 199; controllers begin at 200.
    return binding >= firstGroupBinding && binding < firstController;
}

// The name names gives binding, empty when it gives none.
juce::String nameOf(const std::map<int, const char*>& names, int binding)
{
    const auto found = names.find(binding);
    return found != names.end() ? juce::String(found->second) : juce::String();
}

// A combo that writes its item index straight into an instrument setting; updatesSettings says
// whether updateSettings must run afterwards to rebuild derived values.
struct SettingCombo
{
    int binding;
    std::int32_t QInstrumentSettings::*field;
    bool updatesSettings;
};

// Only the LFO shape and filter type combos call updateSettings after a write; the others are
// written and left as they are.
const SettingCombo settingCombos[] = {
    {qualityCombo, &QInstrumentSettings::quality, false},
    {velocityCurveCombo, &QInstrumentSettings::velocityCurve, false},
    {playModeCombo, &QInstrumentSettings::playMode, false},
    {lfoShapeCombo, &QInstrumentSettings::lfoShape, true},
    {lfoTargetCombo, &QInstrumentSettings::lfoTarget, false},
    {lfoDepthSourceCombo, &QInstrumentSettings::lfoDepthSource, false},
    {filterTypeCombo, &QInstrumentSettings::filterType, true},
};

struct GroupCombo
{
    int binding;
    std::int32_t QGroupRecord::*field;
};

const GroupCombo groupCombos[] = {
    {groupTriggerCombo, &QGroupRecord::triggerMode},
    {zoneOrderCombo, &QGroupRecord::zoneOrder},
    {groupOutputCombo, &QGroupRecord::outputBus},
};

// Linear search: the tables are a handful of entries long. Returns null for any binding that is
// not in the table.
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

// Volume: x 0 gives -30 dB and 1 gives +6 dB. Scales: 0.5 gives 1. Pan: 0.5 gives 0. Tune: 24 *
// 0.75 - 12 = +6 semitones. Tune is the only entry that leaves the zones unrefreshed.
const GroupKnob groupKnobs[] = {
    {groupVolumeKnob, &QGroupRecord::volume, volumeSpanDb, volumeTopDb - volumeSpanDb, true},
    {attackKnob, &QGroupRecord::attackScale, scaleSpan, 0.0, true},
    {decayKnob, &QGroupRecord::decayScale, scaleSpan, 0.0, true},
    {sustainKnob, &QGroupRecord::sustainScale, scaleSpan, 0.0, true},
    {releaseKnob, &QGroupRecord::releaseScale, scaleSpan, 0.0, true},
    {releaseDecayKnob, &QGroupRecord::releaseDecayTime, releaseDecaySpanMs, 0.0, true},
    {groupPanKnob, &QGroupRecord::pan, 2.0, -1.0, true},
    {groupTuneKnob, &QGroupRecord::tune, tuneSpanSemitones, -tuneSpanSemitones / 2.0, false},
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
    // Each case mirrors a case in reading() below; a change to one mapping needs the matching
    // inverse there.
    auto& s = instrument.settings;
    switch (binding)
    {
    case glideTimeKnob:
        // Glide runs from 0 ms at 0 to 1000 ms at 1; the abs keeps a negative x from giving a
        // negative time.
        s.glideTime = static_cast<float>(std::abs(glideSpanMs * x));
        return false;
    case volumeKnob:
        s.volume = static_cast<float>(volumeSpanDb * (x - 1.0) + volumeTopDb);
        return true;
    case panKnob:
        s.pan = static_cast<float>(fromCentre(x));
        return true;
    case lfoRateKnob:
        // At x 0 this gives 20 * 0.001 = 0.02 Hz, never zero; at 1 it gives about 20.02 Hz.
        s.lfoRate = static_cast<float>(lfoRateSpanHz * std::abs(x + lfoRateFloor));
        return true;
    case lfoDepthKnob:
        s.lfoDepth = static_cast<float>(std::abs(x));
        return false;
    case reverbKnob:
        s.reverbLevel = static_cast<float>(std::abs(x));
        return false;
    case velocityFloorKnob:
        // Truncation is toward zero: x 0 gives -60, x 0.25 gives -45, x 1 gives 0.
        s.velocityFloor = static_cast<std::int32_t>(std::trunc(velocityFloorSpanDb * (x - 1.0)));
        return true;
    case velocityTopKnob:
        s.velocityTop = static_cast<std::int32_t>(std::trunc(velocityTopSpanDb * (x - 1.0)));
        return true;
    case pitchBendKnob:
    {
        // Bend runs -1 to 1 and is scaled by the bend range in semitones, so with a range of 2, x
        // 0.75 bends up one semitone.
        const double bend = fromCentre(x);
        instrument.pitchBend = static_cast<float>(bend);
        instrument.targetPitchRatio =
            semitonesToRatio(static_cast<float>(bend * instrument.bendRange));
        return false;
    }
    case filterCutoffKnob:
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
    // The length check above keeps this digit read bounded before it runs.
    return CLayoutGuards::readDecimalDigits(text);
}

std::vector<QGroup*> groupsForMask(const QInstrument& instrument, const juce::BigInteger& mask)
{
    std::vector<QGroup*> result;
    // getHighestBit is -1 for an empty mask, so count is 0 and the loop is skipped; bits past the
    // last group are ignored.
    const int count = std::min(instrument.groupCount(), mask.getHighestBit() + 1);
    for (int i = 0; i < count; ++i)
        if (mask[i])
            if (QGroup* g = instrument.group(i))
                result.push_back(g);
    // An empty mask, or one naming only missing groups, falls back to the current group, so a
    // control still has a target while one exists.
    if (result.empty())
        if (QGroup* current = instrument.getCurrentGroup())
            result.push_back(current);
    return result;
}

void applyControlValue(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                       double x)
{
    // NaN or infinity would otherwise reach the settings and group records unchecked.
    if (!std::isfinite(x))
        return;
    // Controllers are tested first because their range lies above the group range.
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
                    // Writes through the member pointer with the table's mapping, then rebuilds
                    // the zones' derived values when that field feeds them.
                    g->record.*(k->field) = static_cast<float>(k->slope * x + k->offset);
                    if (k->refreshesZones)
                        g->refreshZones();
                }
        return;
    }
    // Only settings whose derived values depend on them call updateSettings; the others are read
    // directly.
    if (applyToInstrument(instrument, binding, x))
        instrument.updateSettings();
}

namespace
{
// Inverts the mappings used to write values. The LFO rate reads back as x + 0.001, because the
// floor is added when writing.
double reading(const QInstrument& instrument, int binding, const QGroup* group)
{
    const auto& s = instrument.settings;
    if (isGroupBinding(binding))
    {
        const auto* k = groupKnob(binding);
        // Without a group there is nothing to show, and an unknown group binding has no mapping,
        // so both read as 0.
        if (group == nullptr || k == nullptr)
            return 0.0;
        return (group->record.*(k->field) - k->offset) / k->slope;
    }
    switch (binding)
    {
    case glideTimeKnob:
        return s.glideTime / glideSpanMs;
    case volumeKnob:
        return (s.volume - volumeTopDb) / volumeSpanDb + 1.0;
    case panKnob:
        return centred(s.pan);
    case lfoRateKnob:
        return s.lfoRate / lfoRateSpanHz;
    case lfoDepthKnob:
        return s.lfoDepth;
    case reverbKnob:
        return s.reverbLevel;
    case velocityFloorKnob:
        return s.velocityFloor / velocityFloorSpanDb + 1.0;
    case velocityTopKnob:
        return s.velocityTop / velocityTopSpanDb + 1.0;
    case pitchBendKnob:
        return instrument.pitchBend / 2.0 + 0.5;
    case filterCutoffKnob:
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

// Positions for the neutral values: 0.5 for centred or scale knobs, 0.8333 for 0 dB volume, the
// ends for the rest. Controllers and unknown bindings have no default.
std::optional<double> defaultValueFor(int binding)
{
    switch (binding)
    {
    case glideTimeKnob:
    case panKnob:
    case pitchBendKnob:
    case attackKnob:
    case decayKnob:
    case sustainKnob:
    case releaseKnob:
    case groupPanKnob:
    case groupTuneKnob:
        return 0.5;
    case volumeKnob:
    case groupVolumeKnob:
        return zeroDbPosition;
    case lfoRateKnob:
    case lfoDepthKnob:
    case reverbKnob:
    case velocityFloorKnob:
    case releaseDecayKnob:
        return 0.0;
    case velocityTopKnob:
    case filterCutoffKnob:
        return 1.0;
    default:
        return std::nullopt;
    }
}

double skewFor(int binding)
{
    // Glide and cutoff get a skew of 0.2, which spreads small values over more of the knob's
    // travel.
    return binding == glideTimeKnob || binding == filterCutoffKnob ? smallValuesSkew : 1.0;
}

int controllerFor(int binding)
{
    if (binding < firstController)
        return -1;
    // Controller numbers wrap every 256 bindings, so 207 and 463 both send controller 7; a
    // remainder of 128 to 255 sends nothing.
    const int number = (binding - firstController) % 256;
    return number < controllerCount ? number : -1; // data bytes stop at 127
}

juce::StringArray comboItems(int binding)
{
    switch (binding)
    {
    case qualityCombo:
        return {"Low", "Mid", "High"};
    case velocityCurveCombo:
        return {"Normal", "Weak", "Strong"};
    case playModeCombo:
        return {"Poly", "Mono", "Legato"};
    case lfoShapeCombo:
        return {"Triangle", "Sin", "Saw", "Square", "Exponent"};
    case lfoTargetCombo:
        return {"None", "Pitch", "Expression", "Pan"};
    case lfoDepthSourceCombo:
        return {"None", "Mod Wheel", "After Touch", "Velocity"};
    case filterTypeCombo:
        return {"None", "Low Pass", "High Pass"};
    case groupTriggerCombo:
        return {"Always", "Channel", "Note", "Controller", "Program", "Manual"};
    case zoneOrderCombo:
        return {"Stack", "Round Robin", "Random Robin", "Total Random"};
    case groupOutputCombo:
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
    // The bounds come from the binding's item list, so a binding with no items rejects every
    // index.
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
        // The output combo has 16 items, indices 0 to 15, and the clamp keeps the bus at 15 or
        // below.
        const int value = binding == groupOutputCombo ? std::min(index, maxOutputBus) : index;
        for (QGroup* g : targets)
            if (g != nullptr)
                g->record.*(gc->field) = value;
    }
}

std::optional<int> comboIndexFor(const QInstrument& instrument, int binding, const QGroup* group)
{
    // Setting combos are checked before group combos; their binding numbers do not overlap, so the
    // order only decides which lookup runs first.
    if (const auto* c = settingCombo(binding))
        return instrument.settings.*(c->field);
    // Returns the stored field as it is, without checking it against the item count.
    if (const auto* gc = groupCombo(binding); gc != nullptr && group != nullptr)
        return group->record.*(gc->field);
    return std::nullopt;
}

juce::String instrumentNameText(const QInstrument& instrument)
{
    return CFileText::toString(instrument.name);
}

std::optional<juce::String> currentGroupText(QInstrument& instrument)
{
    // Writes the instrument: the caller must hold the callback lock, as the header notes.
    if (instrument.getCurrentGroup() == nullptr && instrument.groupCount() > 0)
        instrument.setCurrentGroup(0);
    if (const QGroup* current = instrument.getCurrentGroup())
        return CFileText::toString(current->name);
    return std::nullopt;
}

juce::String activeGroupsText(const QInstrument& instrument)
{
    juce::String text;
    for (int i = 0; i < instrument.groupCount(); ++i)
        if (const QGroup* g = instrument.group(i); g != nullptr && instrument.isActive(g))
            text << CFileText::toString(g->name) << " ";
    return text;
}
juce::String describeBinding(ControlKind kind, int binding)
{
    switch (kind)
    {
    case ControlKind::knobOrFader:
    {
        // A controller binding is named by its number; one that sends nothing falls through to the
        // name table, finds no entry and yields empty text.
        if (const int controller = controllerFor(binding); controller >= 0)
            return "MIDI controller " + juce::String(controller);
        static const std::map<int, const char*> names = {{glideTimeKnob, "Glide time"},
                                                         {volumeKnob, "Volume"},
                                                         {panKnob, "Pan"},
                                                         {lfoRateKnob, "LFO rate"},
                                                         {lfoDepthKnob, "LFO depth"},
                                                         {reverbKnob, "Reverb"},
                                                         {velocityFloorKnob, "Velocity floor"},
                                                         {velocityTopKnob, "Velocity top"},
                                                         {pitchBendKnob, "Pitch bend"},
                                                         {filterCutoffKnob, "Filter cutoff"},
                                                         {groupVolumeKnob, "Group volume"},
                                                         {attackKnob, "Attack"},
                                                         {decayKnob, "Decay"},
                                                         {sustainKnob, "Sustain"},
                                                         {releaseKnob, "Release"},
                                                         {releaseDecayKnob, "Release decay"},
                                                         {groupPanKnob, "Group pan"},
                                                         {groupTuneKnob, "Group tuning"}};
        return nameOf(names, binding);
    }
    case ControlKind::comboBox:
    {
        static const std::map<int, const char*> names = {
            {qualityCombo, "Quality"},        {velocityCurveCombo, "Velocity curve"},
            {playModeCombo, "Play mode"},     {lfoShapeCombo, "LFO shape"},
            {lfoTargetCombo, "LFO target"},   {lfoDepthSourceCombo, "LFO depth source"},
            {filterTypeCombo, "Filter type"}, {groupTriggerCombo, "Group trigger"},
            {zoneOrderCombo, "Zone order"},   {groupOutputCombo, "Group output"}};
        return nameOf(names, binding);
    }
    case ControlKind::button:
    {
        static const std::map<int, const char*> names = {
            {instrumentMenuButton, "Instruments"},
            {groupMenuButton, "Groups"},
            {loadInstrumentButton, "Open an instrument file"},
            {previousInstrumentButton, "Previous instrument"},
            {nextInstrumentButton, "Next instrument"},
            {previousGroupButton, "Previous group"},
            {nextGroupButton, "Next group"},
            {aboutButton, "About"},
            {allNotesOffButton, "All notes off"},
            {websiteButton, "Website"},
            {releaseTriggerButton, "Release trigger"},
            {muteButton, "Mute group"},
            {activeGroupButton, "Group active"}};
        return nameOf(names, binding);
    }
    }
    // Reached only for a kind value outside the enum.
    return {};
}
} // namespace CControlBindings
