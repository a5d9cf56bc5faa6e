#pragma once
#include "CQSPEditorClient.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class CQSP;

// The editor the host opens until the player panel exists: the plug-in's name on a plain
// panel. It registers with the processor like the real editor will, so every path from the
// processor to its editor is already exercised.
class CPlaceholderEditor : public juce::AudioProcessorEditor,
                           public CQSPEditorClient,
                           private juce::Timer
{
public:
    static constexpr int widthPx = 480, heightPx = 160;
    // Collects the updates the audio thread only marks (settings and groups changed by MIDI).
    static constexpr int updateIntervalMs = 50;

    explicit CPlaceholderEditor(CQSP& owningProcessor);
    ~CPlaceholderEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // CQSPEditorClient
    bool wantsMidiMirror() const noexcept override { return showing.load(); }
    juce::MidiKeyboardState& keyboardState() noexcept override { return keyboard; }
    void postNoteButtonMessage(const juce::MidiMessage&) override {}
    void refreshFromInstrument() override { ++refreshes; }
    void setLoadingColour(juce::Colour) override {}
    void showLoadingOverlay(int) override {}
    void hideLoadingOverlay() override {}
    void setLoadingProgress(double progress) override { lastProgress = progress; }
    void rebuildPanel() override {}

    int refreshCount() const noexcept { return refreshes; }
    double loadingProgress() const noexcept { return lastProgress; }

private:
    void timerCallback() override;

    CQSP& owner;
    juce::MidiKeyboardState keyboard;
    juce::Label title;
    std::atomic<bool> showing{false};
    int refreshes = 0;
    double lastProgress = 0.0;
};
