#include "RLevelMeter.h"

#include "RLevelMeterDriver.h"

#include <cmath>

RLevelMeter::RLevelMeter(const juce::Image& meterImage) : image(meterImage)
{
    setOpaque(false);
    if (image.isValid())
        setSize(image.getWidth(), image.getHeight());
    raiseLevel(0.0f);
    RLevelMeterDriver::getInstance()->addMeter(this);
}

RLevelMeter::~RLevelMeter()
{
    // The driver is deleted at shutdown; a meter outliving it has nothing to leave.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter(this);
}

void RLevelMeter::raiseLevel(float newLevelDb)
{
    if (!std::isfinite(newLevelDb) || newLevelDb <= levelDb)
        return;
    levelDb = newLevelDb;
    repaint();
}

void RLevelMeter::fall()
{
    if (levelDb < floorDb)
        return;
    levelDb -= 1.0f;
    repaint();
}

void RLevelMeter::setFadeMode(bool shouldFade)
{
    fadeMode = shouldFade;
    repaint();
}

float RLevelMeter::hiddenFraction(float level) noexcept
{
    return juce::jmin(std::abs(level / floorDb), 1.0f);
}

void RLevelMeter::paint(juce::Graphics& g)
{
    if (!image.isValid())
        return;
    // Above 0 dB the level counts as full scale (abs would hide part of it again).
    const float f = levelDb >= 0.0f ? 0.0f : hiddenFraction(levelDb);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality); // a zoomed panel scales it
    if (fadeMode)
    {
        g.setOpacity(1.0f - f);
        g.drawImageAt(image, 0, 0);
        return;
    }

    const int w = image.getWidth(), h = image.getHeight();
    const int hiddenRows = static_cast<int>(static_cast<float>(h) * f);
    if (hiddenRows >= h)
        return;
    g.setOpacity(1.0f);
    g.drawImage(image, 0, hiddenRows, w, h - hiddenRows, 0, hiddenRows, w, h - hiddenRows);
}
