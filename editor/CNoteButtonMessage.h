#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

// One short MIDI message (note-off, note-on, controller or pitch bend) on its way to the editor,
// which shows it on the note buttons and knobs of the panel. Posted by block processing on the
// audio thread while the editor shows, and by the editor's own note buttons; the message is
// copied when this is made (a short message needs no heap of its own).
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage(const juce::MidiMessage& m) : message(m) {}

    const juce::MidiMessage message;
};
