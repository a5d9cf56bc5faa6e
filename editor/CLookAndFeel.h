#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The player's look and feel: JUCE's V3 look with four colours of its own, a combo box drawn a
// little differently and a smaller menu font. The processor owns one and installs it as JUCE's
// default while it lives.
class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CLookAndFeel();
    ~CLookAndFeel() override;
};
