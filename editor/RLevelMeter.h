#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A level meter drawn from one image: the image shows full scale at 0 dB and nothing at
// floorDb. In normal mode it empties from the top; in fade mode the whole image fades out.
// Meters only rise when raised; the shared RLevelMeterDriver lowers them all by 1 dB every
// 50 ms. Message thread only.
class RLevelMeter : public juce::Component
{
public:
    static constexpr float floorDb = -30.0f; // the level at which the meter shows nothing

    // The meter takes the image's size and starts full.
    explicit RLevelMeter(const juce::Image& image);
    ~RLevelMeter() override;

    // Raises the level shown to levelDb when it is higher; lower or non-finite levels are
    // ignored.
    void raiseLevel(float newLevelDb);
    float getLevelDb() const noexcept { return levelDb; }
    // One step of the driver: lowers the level by 1 dB while it is at or above the floor.
    void fall();

    void setFadeMode(bool shouldFade);
    bool isFadeMode() const noexcept { return fadeMode; }
    const juce::Image& getImage() const noexcept { return image; }

    // How much of the meter is hidden at a level: 0 at 0 dB (and above), 1 at floorDb and below.
    static float hiddenFraction(float levelDb) noexcept;

    void paint(juce::Graphics& g) override;

private:
    juce::Image image;
    bool fadeMode = false;
    float levelDb = floorDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeter)
};
