#include "BuiltInArtwork.h"

namespace artwork
{
namespace
{
// Where the default layout puts its controls (panel pixels); the artwork is drawn around them.
constexpr int knobLefts[] = {75, 148, 222, 309, 393, 477};
constexpr int knobTops[] = {123, 124, 123, 124, 124, 124};
constexpr int captionTop = 165, knobSize = 40;
const char* const knobCaptions[] = {"attack", "decay", "sustain", "release", "volume", "pan"};
constexpr int envelopeKnobs = 4; // the first four sit in one box, volume and pan in another
const juce::Rectangle<int> instrumentLabel{173, 62, 286, 21};
const juce::Rectangle<int> groupLabel{149, 82, 317, 23};
const juce::Rectangle<int> meters{479, 67, 8, 14}; // both meters and the gap between them
const juce::Rectangle<int> keyboardArea{9, 180, 574, 60};
constexpr int titleBarHeight = 48;

// The palette: cool dark greys, one muted teal accent.
const juce::Colour panelTop{0xff262d35}, panelBottom{0xff171c21};
const juce::Colour titleTop{0xff323b45}, titleBottom{0xff252c34};
const juce::Colour recess{0xff101418};
const juce::Colour edgeLight = juce::Colours::white.withAlpha(0.06f);
const juce::Colour accent{0xff5cb3a8}, accentDeep{0xff2c7482};
const juce::Colour captionText{0xff95a2ae}, nameText{0xffeef2f5}, dimText{0xff77848f};

// DejaVu Sans comes with fontconfig on Debian; JUCE's own default sans-serif is only asked for
// where it is missing, so the images come out the same wherever the generator runs on Debian.
juce::Font font(float height, bool bold = false)
{
    static const juce::String face = juce::Font::findAllTypefaceNames().contains("DejaVu Sans")
                                         ? juce::String("DejaVu Sans")
                                         : juce::Font::getDefaultSansSerifFontName();
    return juce::Font(face, height, bold ? juce::Font::bold : juce::Font::plain);
}

void verticalGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top,
                      juce::Colour bottom)
{
    g.setGradientFill(juce::ColourGradient::vertical(top, area.getY(), bottom, area.getBottom()));
}

// A box sunk into the panel: darker inside, a faint light edge along its bottom.
void drawRecess(juce::Graphics& g, juce::Rectangle<float> area, float corner, float depth)
{
    g.setColour(recess.withAlpha(depth));
    g.fillRoundedRectangle(area, corner);
    g.setColour(edgeLight);
    g.drawRoundedRectangle(area.reduced(0.5f), corner, 1.0f);
}

// A box raised from the panel: a slightly lighter face with a lit top edge.
void drawRaisedBox(juce::Graphics& g, juce::Rectangle<float> area)
{
    verticalGradient(g, area, juce::Colour(0xff2b333c), juce::Colour(0xff20262d));
    g.fillRoundedRectangle(area, 7.0f);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.drawRoundedRectangle(area.expanded(0.5f), 7.5f, 1.0f);
    g.setColour(edgeLight);
    g.drawRoundedRectangle(area.reduced(0.5f), 7.0f, 1.0f);
}

// The logo: a rounded teal tile with a beacon over three swells of water, a harbour light.
void drawLogo(juce::Graphics& g, juce::Rectangle<float> tile)
{
    g.setGradientFill(juce::ColourGradient(accent, tile.getX(), tile.getY(), accentDeep,
                                           tile.getRight(), tile.getBottom(), false));
    g.fillRoundedRectangle(tile, 7.0f);
    g.setColour(juce::Colours::white.withAlpha(0.18f));
    g.drawRoundedRectangle(tile.reduced(0.5f), 6.5f, 1.0f);

    const float left = tile.getX() + 6.0f, width = tile.getWidth() - 12.0f;
    for (int wave = 0; wave < 3; ++wave)
    {
        const float baseY = tile.getY() + 17.0f + 4.5f * static_cast<float>(wave);
        juce::Path swell;
        for (int step = 0; step <= 24; ++step)
        {
            const float t = static_cast<float>(step) / 24.0f;
            const float y = baseY - 1.6f * std::sin(t * juce::MathConstants<float>::twoPi +
                                                    0.9f * static_cast<float>(wave));
            if (step == 0)
                swell.startNewSubPath(left, y);
            else
                swell.lineTo(left + t * width, y);
        }
        g.setColour(juce::Colours::white.withAlpha(0.95f - 0.25f * static_cast<float>(wave)));
        g.strokePath(swell, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }

    // The beacon and its beam.
    const juce::Point<float> light{tile.getX() + 10.5f, tile.getY() + 9.5f};
    juce::Path beam;
    beam.startNewSubPath(light);
    beam.lineTo(tile.getRight() - 4.0f, light.y - 4.5f);
    beam.lineTo(tile.getRight() - 4.0f, light.y + 3.5f);
    beam.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.55f), light,
                                           juce::Colours::white.withAlpha(0.0f),
                                           {tile.getRight() - 4.0f, light.y}, false));
    g.fillPath(beam);
    g.setColour(juce::Colours::white);
    g.fillEllipse(juce::Rectangle<float>(5.0f, 5.0f).withCentre(light));
}

void drawTitleBar(juce::Graphics& g)
{
    const juce::Rectangle<float> bar{0.0f, 0.0f, static_cast<float>(backgroundWidth),
                                     static_cast<float>(titleBarHeight)};
    verticalGradient(g, bar, titleTop, titleBottom);
    g.fillRect(bar);
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.fillRect(0.0f, bar.getBottom(), bar.getWidth(), 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.04f));
    g.fillRect(0.0f, bar.getBottom() + 1.0f, bar.getWidth(), 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    g.fillRect(0.0f, 0.0f, bar.getWidth(), 1.0f);

    drawLogo(g, {12.0f, 8.0f, 32.0f, 32.0f});

    // "HARBOR Nelvina v2022.05", the product name, in three weights on one baseline.
    const float baseline = 30.0f;
    float x = 54.0f;
    const auto word = [&](const juce::String& text, const juce::Font& f, juce::Colour colour)
    {
        g.setFont(f);
        g.setColour(colour);
        g.drawSingleLineText(text, juce::roundToInt(x), juce::roundToInt(baseline));
        x += f.getStringWidthFloat(text + " ");
    };
    word("HARBOR", font(19.0f, true), nameText);
    word("Nelvina", font(19.0f), juce::Colour(0xffc5d0d9));
    word("v2022.05", font(12.0f), dimText);

    g.setFont(font(10.5f));
    g.setColour(dimText);
    g.drawText("SAMPLE PLAYER", juce::Rectangle<int>(400, 0, 178, titleBarHeight),
               juce::Justification::centredRight);
}

// The info box: the captions "Instrument:" and "Groups:" just left of the two labels, wells for
// the labels' texts and for the meters, room for the all-notes-off button.
void drawInfoBox(juce::Graphics& g)
{
    drawRaisedBox(g, {86.0f, 56.5f, 422.0f, 53.0f});
    // Both wells end together, a little short of the longer label (its text is inset anyway).
    const float wellsRight = 463.0f;
    const auto well = [&](juce::Rectangle<int> label, float inset)
    {
        drawRecess(g,
                   label.toFloat().reduced(0.0f, inset).expanded(2.0f, 0.0f).withRight(wellsRight),
                   3.0f, 0.6f);
    };
    well(instrumentLabel, 1.0f);
    well(groupLabel, 1.5f);
    drawRecess(g, meters.toFloat().expanded(3.0f, 3.0f), 2.5f, 0.8f);

    // Each caption ends a few pixels before its label, on the label's middle line.
    g.setFont(font(12.5f));
    g.setColour(captionText);
    const auto caption = [&](const char* text, juce::Rectangle<int> label)
    {
        constexpr int captionsLeft = 90, gap = 4;
        g.drawText(text, label.withLeft(captionsLeft).withRight(label.getX() - gap),
                   juce::Justification::centredRight);
    };
    caption("Instrument:", instrumentLabel);
    caption("Groups:", groupLabel);
}

// A round well under each knob, with dots where its travel starts and ends (JUCE's rotary
// sliders turn from 1.2 pi to 2.8 pi, clockwise from twelve o'clock).
void drawKnobWell(juce::Graphics& g, juce::Point<float> centre)
{
    const float wellRadius = 21.0f;
    const auto well =
        juce::Rectangle<float>(2.0f * wellRadius, 2.0f * wellRadius).withCentre(centre);
    g.setGradientFill(juce::ColourGradient(recess, centre.x, centre.y - wellRadius,
                                           juce::Colour(0xff1c2228), centre.x,
                                           centre.y + wellRadius, false));
    g.fillEllipse(well);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawEllipse(well.expanded(0.5f), 1.0f);
    g.setColour(edgeLight);
    g.drawEllipse(well.expanded(1.5f), 1.0f);

    g.setColour(accent.withAlpha(0.7f));
    for (const float angle :
         {1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi})
    {
        const auto dot = centre.getPointOnCircumference(wellRadius + 2.5f, angle);
        g.fillEllipse(juce::Rectangle<float>(2.6f, 2.6f).withCentre(dot));
    }
}

void drawKnobRow(juce::Graphics& g)
{
    // A box from the first knob's left to the last one's right, with a margin, and down to
    // just above the keyboard.
    const auto box = [&](int first, int last)
    {
        constexpr float top = 114.5f, height = 64.0f, margin = 14.0f;
        const float left = static_cast<float>(knobLefts[first]) - margin;
        const float right = static_cast<float>(knobLefts[last] + knobSize) + margin;
        drawRaisedBox(g, {left, top, right - left, height});
    };
    box(0, envelopeKnobs - 1);
    box(envelopeKnobs, 5);

    g.setFont(font(11.0f));
    for (int i = 0; i < 6; ++i)
    {
        const juce::Rectangle<int> knob{knobLefts[i], knobTops[i], knobSize, knobSize};
        drawKnobWell(g, knob.toFloat().getCentre());
        g.setColour(captionText);
        g.drawText(knobCaptions[i], knob.getCentreX() - 35, captionTop, 70, 13,
                   juce::Justification::centred);
    }
}
} // namespace

juce::Image drawBackground()
{
    juce::Image image(juce::Image::ARGB, backgroundWidth, backgroundHeight, true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    const auto whole = image.getBounds().toFloat();

    verticalGradient(g, whole, panelTop, panelBottom);
    g.fillRect(whole);
    // A soft light from the top centre, so the panel is not one flat slab.
    g.setGradientFill(juce::ColourGradient(
        juce::Colours::white.withAlpha(0.035f), whole.getCentreX(), 40.0f,
        juce::Colours::white.withAlpha(0.0f), whole.getCentreX() + 330.0f, 40.0f, true));
    g.fillRect(whole);

    drawTitleBar(g);
    drawInfoBox(g);
    drawKnobRow(g);

    // The keyboard covers its area entirely: a plain dark bed, framed just outside it.
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRect(keyboardArea.expanded(1), 1);
    g.setColour(recess);
    g.fillRect(keyboardArea);
    return image;
}

juce::Image drawButton()
{
    // One square drawn opaque, then copied into both halves: faint at rest, full when down.
    juce::Image square(juce::Image::ARGB, buttonHalf, buttonHalf, true, juce::SoftwareImageType());
    {
        juce::Graphics g(square);
        const auto face = square.getBounds().toFloat().reduced(0.5f);
        g.setGradientFill(juce::ColourGradient::vertical(
            juce::Colour(0xffe2483d), face.getY(), juce::Colour(0xffb52a22), face.getBottom()));
        g.fillRoundedRectangle(face, 3.0f);
        g.setColour(juce::Colour(0xff7a1812));
        g.drawRoundedRectangle(face, 3.0f, 1.0f);

        const juce::Colour mark{0xff2a0a08};
        g.setColour(mark);
        g.fillRoundedRectangle(7.3f, 3.0f, 2.4f, 7.5f, 1.2f);
        g.fillEllipse(7.2f, 11.6f, 2.6f, 2.6f);
    }

    juce::Image button(juce::Image::ARGB, 2 * buttonHalf, buttonHalf, true,
                       juce::SoftwareImageType());
    juce::Graphics g(button);
    g.setOpacity(0.3f);
    g.drawImageAt(square, 0, 0);
    g.setOpacity(1.0f);
    g.drawImageAt(square, buttonHalf, 0);
    return button;
}

juce::Image drawMeter()
{
    const juce::Colour segment{0xffe1e1e1};
    const juce::Colour gap = juce::Colours::white.withAlpha(0.12f);
    juce::Image meter(juce::Image::ARGB, meterWidth, meterHeight, true, juce::SoftwareImageType());
    for (int y = 0; y < meterHeight; ++y)
        for (int x = 0; x < meterWidth; ++x)
            meter.setPixelAt(x, y, y % 3 == 2 ? gap : segment);
    return meter;
}
juce::Image drawIcon()
{
    constexpr float logoSize = 32.0f; // the logo's own drawing size
    juce::Image image(juce::Image::ARGB, iconSize, iconSize, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(iconSize) / logoSize));
    drawLogo(g, {0.0f, 0.0f, logoSize, logoSize});
    return image;
}
} // namespace artwork
