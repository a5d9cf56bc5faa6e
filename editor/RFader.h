#pragma once
#include "RFaderDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical fader drawn from one thumb image that travels up and down the fader's height.
// Value 1 puts the thumb at the top, 0 at the bottom. Pressing on the thumb drags it; a click
// elsewhere makes its top jump to the click; a double-click restores the default; the wheel
// steps it. Message thread only.
class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    RFader();
    ~RFader() override;

    // Replaces the thumb and repaints.
    void setThumbImage(const juce::Image& image);
    const juce::Image& getThumbImage() const noexcept { return thumb; }

    // Limits value to 0 ... 1. When that changes the value: repaints and, with notify and a
    // delegate, tells it (viaClick as given). Non-finite values are ignored.
    void setValue(float newValue, bool viaClick, bool notify);
    float getValue() const noexcept { return value; }
    float getDefaultValue() const noexcept { return defaultValue; }

    void setDelegate(RFaderDelegate* newDelegate) noexcept { delegate = newDelegate; }
    RFaderDelegate* getDelegate() const noexcept { return delegate; }

    // Pixels the thumb's top can move: height - thumb height. At 0 or below the fader has no
    // travel and ignores clicks and drags.
    int travelPx() const noexcept;
    // The thumb's top for the present value, in pixels from the fader's top.
    int thumbTopPx() const noexcept;
    bool isDragging() const noexcept { return dragging; }
    bool isVertical() const noexcept { return vertical; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    juce::Image thumb;
    float value = 1.0f;
    float defaultValue = 1.0f;
    int dragStartPx = 0; // thumb top when the drag began
    bool dragging = false;
    bool vertical = true; // the only direction drawn
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RFader)
};
