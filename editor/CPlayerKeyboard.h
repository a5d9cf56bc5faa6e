#pragma once
#include <juce_audio_utils/juce_audio_utils.h>

// The panel's on-screen keyboard: JUCE's horizontal keyboard on the panel's shared keyboard
// state, labelling only its C keys, and only while showNoteNames is set. Message thread only.
class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit CPlayerKeyboard(juce::MidiKeyboardState& keyboardState);
    ~CPlayerKeyboard() override;

    void setShowNoteNames(bool shouldShow);
    bool getShowNoteNames() const noexcept { return showNoteNames; }

    juce::String getWhiteNoteText(int midiNoteNumber) override;

private:
    bool showNoteNames = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerKeyboard)
};
