/*
 * Sets the editor's default colours for text buttons, scrollbar thumbs and progress bars, and
 * fixes the popup menu font height. It paints the menu bar in one flat colour and leaves toolbars
 * unpainted. Combo boxes are drawn by hand with a focus-dependent outline, a glass lozenge and two
 * arrows. Image buttons are drawn with high-quality resampling before the base class draws them.
 */
#include "CLookAndFeel.h"

CLookAndFeel::CLookAndFeel()
{
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xfffffafa));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xffd3d3d3));
    setColour(juce::ProgressBar::backgroundColourId, juce::Colour(0xff00ffff));
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xff87ceeb));
}

CLookAndFeel::~CLookAndFeel() = default;

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font(popupMenuFontHeight);
}

void CLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll(juce::Colour(menuBarArgb));
}

void CLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown,
                                int buttonX, int buttonY, int buttonW, int buttonH,
                                juce::ComboBox& box)
{
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));

    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    // An enabled box that has focus itself gets a 2-pixel outline; in every other case it gets a
    // 1-pixel outline.
    if (box.isEnabled() && box.hasKeyboardFocus(false))
        g.drawRect(0, 0, width, height, 2);
    else
        g.drawRect(0, 0, width, height, 1);

    // This value is the lozenge's inset on each side and also its outline thickness. A pressed
    // 20-pixel-wide button gives a lozenge 20 - 2.4 = 17.6 wide.
    const float outline = !box.isEnabled() ? 0.3f : (isButtonDown ? 1.2f : 0.5f);

    const auto buttonColour = box.findColour(juce::ComboBox::buttonColourId);
    // hasKeyboardFocus(true) also counts focus held by a child, such as the box's text editor.
    auto base = buttonColour.withMultipliedSaturation(box.hasKeyboardFocus(true) ? 1.3f : 0.9f);
    if (isButtonDown)
        base = base.contrasting(0.2f);
    base = base.withMultipliedAlpha(box.isEnabled() ? 1.0f : 0.5f);

    const auto x = static_cast<float>(buttonX), y = static_cast<float>(buttonY);
    const auto w = static_cast<float>(buttonW), h = static_cast<float>(buttonH);

    // A transparent button colour leaves the arrows without a body behind them.
    if (buttonColour.getAlpha() != 0)
        drawGlassLozenge(g, x + outline, y + outline, w - 2.0f * outline, h - 2.0f * outline, base,
                         outline, -1.0f, false, false, false, false);

    // A disabled box shows its faded lozenge but no arrows.
    if (!box.isEnabled())
        return;

    juce::Path arrows;
    // The up arrow's tip sits at a quarter of the height and its base at 45%; the down arrow
    // mirrors it from 55% to 75%. For a height of 20 this puts the tips at y + 5 and y + 15 and
    // leaves a 2-pixel gap between the bases.
    arrows.addTriangle(x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f,
                       y + h * 0.45f);
    arrows.addTriangle(x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f,
                       y + h * 0.55f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}

// Left empty so that whatever lies behind a toolbar shows through it.
void CLookAndFeel::paintToolbarBackground(juce::Graphics&, int, int, juce::Toolbar&) {}

void CLookAndFeel::drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY,
                                   int imageW, int imageH, const juce::Colour& overlayColour,
                                   float imageOpacity, juce::ImageButton& button)
{
    // Set before delegating so that a scaled image keeps its quality when the base class draws it.
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    juce::LookAndFeel_V3::drawImageButton(g, image, imageX, imageY, imageW, imageH, overlayColour,
                                          imageOpacity, button);
}
