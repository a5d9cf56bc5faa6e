/*
 * Builds the loading overlay, which fills itself with one background colour and stacks a spinner,
 * a label and a progress bar around its centre. The setters pass colours on to the children.
 * setProgress limits the value that the progress bar reads. resized() recomputes the stack from
 * the current size, and visibilityChanged() lets the spinner recheck whether it should run.
 */
#include "CLoadingComponent.h"

#include <cmath>

namespace
{
constexpr int spinnerSizePx = 50, labelHeightPx = 50, barHeightPx = 25, gapPx = 10;
constexpr int barInsetPx = 50;        // on each side
// Worked example at height 400: the spinner sits at y = (400 - 125) / 2 = 137, the label at 197
// and the bar at 257, so the stack ends at 282.
constexpr int centringHeightPx = 125; // the height the spinner is centred as if it had
} // namespace

CLoadingComponent::CLoadingComponent()
{
    setOpaque(false);
    label.setJustificationType(juce::Justification::centred);
    spinner.setBufferedToImage(true);
    addAndMakeVisible(spinner);
    addAndMakeVisible(label);
    addAndMakeVisible(progressBar);
}

CLoadingComponent::~CLoadingComponent() = default;

void CLoadingComponent::setBackgroundColour(juce::Colour colour)
{
    background = colour;
    repaint();
}

void CLoadingComponent::setLabelTextColour(juce::Colour colour)
{
    label.setColour(juce::Label::textColourId, colour);
}

void CLoadingComponent::setProgressBarColours(juce::Colour foreground, juce::Colour barBackground)
{
    progressBar.setColour(juce::ProgressBar::foregroundColourId, foreground);
    progressBar.setColour(juce::ProgressBar::backgroundColourId, barBackground);
}

void CLoadingComponent::setProgress(double newProgress)
{
    // NaN and infinities leave the last value in place. Any negative value becomes -1, which shows
    // the animated bar with no value, and values above 1 are capped: -0.3 gives -1 and 1.7 gives
    // 1.
    if (std::isfinite(newProgress))
        progress = newProgress < 0.0 ? -1.0 : juce::jmin(newProgress, 1.0);
}

void CLoadingComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void CLoadingComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    spinner.setBounds((w - spinnerSizePx) / 2, (h - centringHeightPx) / 2, spinnerSizePx,
                      spinnerSizePx);
    label.setBounds(0, spinner.getBottom() + gapPx, w, labelHeightPx);
    progressBar.setBounds(barInsetPx, label.getBottom() + gapPx, w - 2 * barInsetPx, barHeightPx);
}

void CLoadingComponent::visibilityChanged()
{
    spinner.updateRunning();
}
