/*
 * A 0 ... 1 rotary slider that paints one frame of a filmstrip image, chosen from its value.
 * setFilmstrip resets and derives the frame count and square frame size and resizes the knob.
 * paint maps the value through frameForProportion to a source square in the strip.
 */
#include "CKnob.h"

#include <cmath>

CKnob::CKnob()
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setRange(0.0, 1.0, 0.0);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

CKnob::~CKnob() = default;

void CKnob::setFilmstrip(const juce::Image& image)
{
    filmstrip = {};
    frameCount = frameWidth = frameHeight = 0;
    verticalStrip = false;
    if (!image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
    {
        repaint();
        return;
    }

    filmstrip = image;
    const int w = image.getWidth(), h = image.getHeight();
    // A square image counts as vertical with one frame. For example, 64 x 640 gives 10 stacked
    // frames of 64; the pixels left over after integer division are ignored.
    verticalStrip = h >= w;
    const int side = verticalStrip ? w : h;
    frameCount = verticalStrip ? h / w : w / h;
    frameWidth = frameHeight = side;
    setSize(side, side);
    repaint();
}

int CKnob::frameForProportion(double proportion, int count) noexcept
{
    if (count <= 0 || !std::isfinite(proportion))
        return 0;
    // The range runs 0 ... 1, so one frame covers 1 / count of it.
    const double step = 1.0 / count;
    const double k = std::trunc(juce::jlimit(0.0, 1.0, proportion) / step);
    // With count 10: 0.25 gives k = 2 and frame 1; anything below 0.2 gives frame 0; 1.0 gives k =
    // 10, frame 9.
    const int frame = k > 0.0 ? static_cast<int>(k) - 1 : 0;
    return juce::jmin(frame, count - 1);
}

int CKnob::currentFrame()
{
    return frameForProportion(valueToProportionOfLength(getValue()), frameCount);
}

void CKnob::paint(juce::Graphics& g)
{
    if (frameCount <= 0)
    {
        g.fillAll(juce::Colour(emptyKnobArgb));
        return;
    }

    const int frame = currentFrame();
    const int sx = verticalStrip ? 0 : frame * frameWidth;
    const int sy = verticalStrip ? frame * frameHeight : 0;
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality); // a zoomed panel scales it
    g.drawImage(filmstrip, 0, 0, frameWidth, frameHeight, sx, sy, frameWidth, frameHeight);
}
