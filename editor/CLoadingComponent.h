#pragma once
#include "CSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The overlay the editor shows over the whole panel while an instrument loads for more than a
// second: a spinner, "Please wait..." and a progress bar on the loading instrument's colour.
// Message thread only.
class CLoadingComponent : public juce::Component
{
public:
    static constexpr juce::uint32 defaultBackgroundArgb = 0xffd3d3d3;

    CLoadingComponent();
    ~CLoadingComponent() override;

    void setBackgroundColour(juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return background; }
    void setLabelTextColour(juce::Colour colour);
    void setProgressBarColours(juce::Colour foreground, juce::Colour barBackground);
    // 0 ... 1; -1 (the start) shows the bar animated without a value.
    void setProgress(double newProgress);
    double getProgress() const noexcept { return progress; }

    CSpinner& getSpinner() noexcept { return spinner; }
    juce::Label& getLabel() noexcept { return label; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The spinner turns only while the overlay shows.
    void visibilityChanged() override;

private:
    double progress = -1.0; // read by the progress bar on its own timer
    juce::Colour background{defaultBackgroundArgb};
    juce::ProgressBar progressBar{progress};
    juce::Label label{"Hint", "Please wait..."};
    CSpinner spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLoadingComponent)
};
