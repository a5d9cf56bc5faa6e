#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob drawn from a filmstrip: one image holding every frame, side by side when it is
// wider than tall, stacked otherwise. Frames are squares of the image's short side. Mouse
// handling is the slider's: a vertical drag turns it. Message thread only.
class CKnob : public juce::Slider
{
public:
    // The colour a knob without a filmstrip fills its bounds with.
    static constexpr juce::uint32 emptyKnobArgb = 0xffd3d3d3;

    CKnob();
    ~CKnob() override;

    // Takes the frames from image and sizes the knob to one frame. An invalid image leaves the
    // knob without frames and at its present size.
    void setFilmstrip(const juce::Image& image);

    // The frame shown for a position 0 ... 1 along the knob's travel: frame 0 covers everything
    // below 2 / frameCount and the last frame shows only at the very end. 0 without frames.
    static int frameForProportion(double proportion, int frameCount) noexcept;

    int getFrameCount() const noexcept { return frameCount; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }
    bool isVerticalStrip() const noexcept { return verticalStrip; }
    // The frame the knob shows at its present value.
    int currentFrame();

    void paint(juce::Graphics& g) override;

private:
    juce::Image filmstrip;
    int frameCount = 0;
    int frameWidth = 0, frameHeight = 0;
    bool verticalStrip = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CKnob)
};
