#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

// What the processor asks of its editor. The editor registers itself with
// CQSP::attachEditor at the end of its constructor and leaves with CQSP::detachEditor first
// thing in its destructor, so the processor never reaches a half-built or dying editor.
//
// Threads: wantsMidiMirror, keyboardState and postNoteButtonMessage are called on the audio
// thread, under the processor's editor lock (which the audio thread only try-locks); everything
// else on the message thread.
class CQSPEditorClient
{
public:
    virtual ~CQSPEditorClient() = default;

    // --- audio thread: mirroring the host's notes to the on-screen keyboard and note buttons
    // True while the editor is showing. Must only read an atomic.
    virtual bool wantsMidiMirror() const noexcept = 0;
    virtual juce::MidiKeyboardState& keyboardState() noexcept = 0;
    // Posts a copy of one short message (its time stamp is the sample offset in the block) to
    // the message thread.
    virtual void postNoteButtonMessage(const juce::MidiMessage& message) = 0;

    // --- message thread
    // Settings or active groups changed: re-read them.
    virtual void refreshFromInstrument() = 0;
    virtual void setLoadingColour(juce::Colour colour) = 0;
    // Shows the loading overlay if the load still runs after delayMs.
    virtual void showLoadingOverlay(int delayMs) = 0;
    virtual void hideLoadingOverlay() = 0;
    virtual void setLoadingProgress(double progress) = 0;
    // A new instrument was loaded: build the panel from its layout.
    virtual void rebuildPanel() = 0;
};
