#pragma once
#include "CPlaceholderEditor.h"
#include "CQSP.h"
#include "TempDir.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

// A processor with a fixture instrument loaded the way the loader will load one: the instrument
// suspended around QInstrument::load.
class PluginRig
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr int maxBlock = 8192;

    PluginRig();

    // One group on outputBus (0 = Output 1) with one zone: a 16-bit sample of constant value
    // (a half-scale constant by default), every key, instant attack, no loop.
    bool loadConstantInstrument(int outputBus = 0);

    // Runs one block of numSamples over a buffer of the processor's current channel count.
    juce::AudioBuffer<float> process(int numSamples, juce::MidiBuffer& midi);
    juce::AudioBuffer<float> process(int numSamples);

    TempDir folder;
    CQSP processor;
};

// An editor opened as a host opens one and closed as the wrappers close one: the processor is
// told before the editor is deleted.
class ScopedEditor
{
public:
    explicit ScopedEditor(CQSP& processor);
    ~ScopedEditor() { close(); }
    ScopedEditor(const ScopedEditor&) = delete;
    ScopedEditor& operator=(const ScopedEditor&) = delete;

    void close();
    juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }
    CPlaceholderEditor* placeholder() const noexcept
    {
        return dynamic_cast<CPlaceholderEditor*>(editor.get());
    }

private:
    CQSP& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// A note-on message (channel 1 of 16) as the host sends it.
juce::MidiMessage noteOn(int key, int velocity = 100);
juce::MidiMessage noteOff(int key);

// Every sample finite and either 0 or a normal float.
bool allNormalOrZero(const juce::AudioBuffer<float>& buffer);
// Index of the first sample of channel whose magnitude passes threshold, or -1.
int firstSound(const juce::AudioBuffer<float>& buffer, int channel, float threshold = 1.0e-6f);
