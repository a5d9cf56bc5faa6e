#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The player's look and feel: JUCE's V3 look with four colours of its own, a combo box drawn a
// little differently and a smaller menu font. The processor owns one and installs it as JUCE's
// default while it lives. Message thread only.
class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    static constexpr float popupMenuFontHeight = 15.0f; // JUCE's own is 17
    static constexpr juce::uint32 menuBarArgb = 0xffd3d3d3;

    CLookAndFeel();
    ~CLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& bar) override;

    // Like V3's, but a focused box keeps its own outline colour (drawn 2 pixels wide), and the
    // arrow button gets a glass body in the box's button colour unless that is transparent.
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                      int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;

    // V3's, with the image scaled smoothly when the panel is zoomed.
    void drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                         int imageH, const juce::Colour& overlayColour, float imageOpacity,
                         juce::ImageButton& button) override;

    void paintToolbarBackground(juce::Graphics& g, int width, int height,
                                juce::Toolbar& toolbar) override;
};
