/*
 * Puts JUCE's horizontal on-screen keyboard on the shared keyboard state it is given, and decides
 * which white keys carry a name: only the C keys, and only while names are switched on.
 */
#include "CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard(juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent(keyboardState, juce::KeyboardComponentBase::horizontalKeyboard)
{
}

CPlayerKeyboard::~CPlayerKeyboard() = default;

void CPlayerKeyboard::setShowNoteNames(bool shouldShow)
{
    // Returning early skips the repaint when the flag already holds the requested value.
    if (showNoteNames == shouldShow)
        return;
    showNoteNames = shouldShow;
    repaint();
}

juce::String CPlayerKeyboard::getWhiteNoteText(int midiNoteNumber)
{
    // Every twelfth note from 0 is a C, so note 60 gets a name and note 62 gets an empty string.
    if (!showNoteNames || midiNoteNumber % 12 != 0)
        return {};
    return juce::MidiMessage::getMidiNoteName(midiNoteNumber, true, true, getOctaveForMiddleC());
}
