/*
 * Implements the fader: every input funnels into setValue, which clamps, drops unchanged values,
 * repaints and tells the delegate. Mouse handlers turn a thumb-top pixel into a value as 1 - top /
 * travel, which is the inverse of thumbTopPx.
 */
#include "RFader.h"

#include <cmath>

RFader::RFader() = default;

RFader::~RFader() = default;

void RFader::setThumbImage(const juce::Image& image)
{
    thumb = image;
    repaint();
}

void RFader::setValue(float newValue, bool viaClick, bool notify)
{
    // A NaN would slip through jlimit's comparisons unchanged, so it is refused here.
    if (!std::isfinite(newValue))
        return;
    const float limited = juce::jlimit(0.0f, 1.0f, newValue);
    // Dragging past an end keeps yielding 0 or 1, so this stops repeated repaints and
    // notifications.
    if (limited == value)
        return;
    value = limited;
    repaint();
    if (notify && delegate != nullptr)
        delegate->faderValueChanged(this, viaClick);
}

int RFader::travelPx() const noexcept
{
    return getHeight() - (thumb.isValid() ? thumb.getHeight() : 0);
}

int RFader::thumbTopPx() const noexcept
{
    const int travel = travelPx();
    // Height 100 with a 20 px thumb gives travel 80, so value 0.25 puts the top at 60.
    return travel > 0 ? static_cast<int>((1.0f - value) * static_cast<float>(travel)) : 0;
}

void RFader::paint(juce::Graphics& g)
{
    if (!thumb.isValid() || !isEnabled())
        return;
    if (auto* parent = getParentComponent(); parent != nullptr && !parent->isEnabled())
        return;
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality); // a zoomed panel scales it
    g.drawImageAt(thumb, 0, thumbTopPx());
}

void RFader::mouseDown(const juce::MouseEvent& e)
{
    if (travelPx() <= 0)
        return;
    const int y = juce::roundToInt(e.position.y);
    const int top = thumbTopPx();
    const int thumbHeight = thumb.isValid() ? thumb.getHeight() : 0;
    // A press beside the thumb starts no drag, so mouseUp makes the thumb jump instead.
    if (y >= top && y <= top + thumbHeight)
    {
        dragStartPx = top;
        dragging = true;
    }
}

void RFader::mouseDrag(const juce::MouseEvent& e)
{
    const int travel = travelPx();
    if (!dragging || travel <= 0)
        return;
    const int newTop = juce::roundToInt(e.position.y - e.mouseDownPosition.y) + dragStartPx;
    setValue(1.0f - static_cast<float>(newTop) / static_cast<float>(travel), false, true);
}

void RFader::mouseUp(const juce::MouseEvent& e)
{
    const int travel = travelPx();
    // The click's y becomes the thumb's top: y 20 with travel 80 gives 0.75.
    if (!dragging && travel > 0)
        setValue(1.0f - e.position.y / static_cast<float>(travel), true, true);
    dragging = false;
}

void RFader::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(defaultValue, true, true);
}

void RFader::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setValue(value + wheel.deltaY, true, true);
}
