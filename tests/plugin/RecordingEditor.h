#pragma once
#include "CQSPEditorClient.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class CQSP;

// A stand-in for the player editor that records what the processor asks of it. It registers
// with the processor as the real editor does, so the processor's every path to its editor is
// exercised without building a panel.
class RecordingEditor : public juce::AudioProcessorEditor,
                        public CQSPEditorClient,
                        private juce::Timer
{
public:
    static constexpr int widthPx = 480, heightPx = 160;
    // Collects the updates the audio thread only marks (settings and groups changed by MIDI).
    static constexpr int updateIntervalMs = 50;

    explicit RecordingEditor(CQSP& owningProcessor);
    ~RecordingEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // CQSPEditorClient
    bool wantsMidiMirror() const noexcept override { return showing.load(); }
    juce::MidiKeyboardState& keyboardState() noexcept override { return keyboard; }
    void postNoteButtonMessage(const juce::MidiMessage&) override {}
    void refreshFromInstrument() override { ++refreshes; }
    void setLoadingColour(juce::Colour colour) override { overlayColour = colour; }
    void showLoadingOverlay(int) override { overlayArmed = true; }
    void hideLoadingOverlay() override { overlayArmed = false; }
    void setLoadingProgress(double progress) override { lastProgress = progress; }
    void rebuildPanel() override { ++rebuilds; }

    // What the processor asked of the editor, message thread only.
    int refreshCount() const noexcept { return refreshes; }
    double loadingProgress() const noexcept { return lastProgress; }
    int rebuildCount() const noexcept { return rebuilds; }
    bool isOverlayArmed() const noexcept { return overlayArmed; }
    juce::Colour loadingColour() const noexcept { return overlayColour; }

private:
    void timerCallback() override;

    CQSP& owner;
    juce::MidiKeyboardState keyboard;
    juce::Label title;
    std::atomic<bool> showing{false};
    int refreshes = 0, rebuilds = 0;
    double lastProgress = 0.0;
    bool overlayArmed = false;
    juce::Colour overlayColour;
};
