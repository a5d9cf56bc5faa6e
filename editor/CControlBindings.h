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

// Reads a group mask once, when the panel is built: decimal text of any length within
// maxMaskDigits; empty when there is no usable mask.
juce::BigInteger parseMask(const juce::String& maskText);

// The groups a mask names (bit i = group i), or the current group alone when it names none.
std::vector<QGroup*> groupsForMask(const QInstrument& instrument, const juce::BigInteger& mask);

// Knobs and faders.
void applyControlValue(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                       double x);
double controlValueFor(const QInstrument& instrument, int binding, const QGroup* group);
std::optional<double> defaultValueFor(int binding);
// The knob's skew factor for the binding (1 when it has none).
double skewFor(int binding);

// Combo boxes: the items a box with this binding lists (ids 1, 2, 3 ... in this order), empty for
// a binding that lists none.
juce::StringArray comboItems(int binding);
// Writes the chosen item's index (0-based, -1 when nothing is chosen).
void applyComboIndex(QInstrument& instrument, const std::vector<QGroup*>& targets, int binding,
                     int index);
// The index that shows the current state, or nothing when the box is left as it is.
std::optional<int> comboIndexFor(const QInstrument& instrument, int binding, const QGroup* group);
} // namespace CControlBindings
