#pragma once
#include "QInstrument.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// What a control of the player panel does, by its binding: the number that names an instrument
// setting, a group setting, a MIDI controller, an enumerated setting with its items, an action or
// a text. Knob and fader positions run from 0 to 1.
//
// Message thread. The caller keeps the audio thread out while these write the instrument (it
// holds the processor's callback lock): the audio thread reads the same settings and edits the
// active group list.
namespace CControlBindings
{
// Group masks longer than this many decimal digits count as no mask.
constexpr int maxMaskDigits = 4096;

// Knob and fader bindings that address groups start here; controllers start at firstController.
constexpr int firstGroupBinding = 100;
constexpr int firstController = 200;

// Knob and fader bindings below firstController: instrument settings, then group settings.
enum KnobBinding
{
    glideTimeKnob = 1,
    volumeKnob = 2,
    panKnob = 3,
    lfoRateKnob = 4,
    lfoDepthKnob = 5,
    reverbKnob = 6,
    velocityFloorKnob = 7,
    velocityTopKnob = 8,
    pitchBendKnob = 9,
    filterCutoffKnob = 10,
    groupVolumeKnob = firstGroupBinding,
    attackKnob = 101,
    decayKnob = 102,
    sustainKnob = 103,
    releaseKnob = 104,
    releaseDecayKnob = 105,
    groupPanKnob = 106,
    groupTuneKnob = 107
};

// Combo box bindings: instrument settings, then group settings.
enum ComboBinding
{
    qualityCombo = 1,
    velocityCurveCombo = 2,
    playModeCombo = 3,
    lfoShapeCombo = 4,
    lfoTargetCombo = 5,
    lfoDepthSourceCombo = 6,
    filterTypeCombo = 7,
    groupTriggerCombo = firstGroupBinding,
    zoneOrderCombo = 101,
    groupOutputCombo = 102
};

// Button bindings.
enum ButtonBinding
{
    instrumentMenuButton = 1,
    groupMenuButton = 2,
    loadInstrumentButton = 3,
    previousInstrumentButton = 4,
    nextInstrumentButton = 5,
    previousGroupButton = 6,
    nextGroupButton = 7,
    aboutButton = 8,
    allNotesOffButton = 9,
    noteButton = 10,
    websiteButton = 11,
    releaseTriggerButton = firstGroupBinding,
    muteButton = 101,
    activeGroupButton = 102
};

// Label bindings.
enum LabelBinding
{
    instrumentNameLabel = 1,
    currentGroupLabel = 2,
    activeGroupsLabel = 3
};

// A meter's binding is the processor's peak level it shows, counted from this one.
constexpr int firstMeterBinding = 1;

// Reads a group mask once, when the panel is built: decimal text of at most maxMaskDigits
// characters, its digits read as one number (other characters skipped). Zero (no usable mask)
// for empty or longer text.
juce::BigInteger parseMask(const juce::String& maskText);

// The groups a mask names (bit i = group i), or the current group alone when it names none.
std::vector<QGroup*> groupsForMask(const QInstrument& instrument, const juce::BigInteger& mask);

// Knobs and faders. A non-finite x changes nothing; a controller number of 128 or more sends
// nothing.
void applyControlValue(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                       double x);
double controlValueFor(const QInstrument& instrument, int binding, const QGroup* group);
std::optional<double> defaultValueFor(int binding);
// The knob's skew factor for the binding (1 when it has none).
double skewFor(int binding);
// The MIDI controller a knob bound to binding sends, or -1 when it sends none.
int controllerFor(int binding);

// Combo boxes: the items a box with this binding lists (ids 1, 2, 3 ... in this order), empty for
// a binding that lists none.
juce::StringArray comboItems(int binding);
// Writes the chosen item's index (0-based). An index outside the box's items (-1 when nothing is
// chosen) writes nothing: it is no value of the setting.
void applyComboIndex(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                     int index);
// The index that shows the current state, or nothing when the box is left as it is.
std::optional<int> comboIndexFor(const QInstrument& instrument, int binding, const QGroup* group);

// What a control does, in a few words: its tooltip. Empty when the binding does nothing.
enum class ControlKind
{
    knobOrFader,
    comboBox,
    button
};
juce::String describeBinding(ControlKind kind, int binding);

// Label texts. The current group's label makes the first group current when none is (a write:
// the caller holds the callback lock); it returns nothing when there is no group at all.
juce::String instrumentNameText(const QInstrument& instrument);
std::optional<juce::String> currentGroupText(QInstrument& instrument);
// The active groups' names in group-list order, each followed by one space.
juce::String activeGroupsText(const QInstrument& instrument);
} // namespace CControlBindings
