#pragma once
#include "RFaderDelegate.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The listener of every control of the player panel: the editor. The panel registers it with
// each control it builds (sliders, buttons, combo boxes, faders, label mouse clicks) and with
// its keyboard state.
class CPlayerGUIClient : public juce::Slider::Listener,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener,
                         public juce::MidiKeyboardState::Listener,
                         public juce::MouseListener,
                         public RFaderDelegate
{
public:
    ~CPlayerGUIClient() override = default;
};
