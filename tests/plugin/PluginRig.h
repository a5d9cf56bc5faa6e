#pragma once
#include "CQSP.h"
#include "MessageLoop.h"
#include "RecordingEditor.h"
#include "TempDir.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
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
// told before the editor is deleted. By default the recording stand-in; the player editor itself
// when asked for. A failed load is told to failures() (title, then text), never in a message
// box: on Windows that box would wait for a click.
class ScopedEditor
{
public:
    enum class Kind
    {
        recording,
        player
    };
    explicit ScopedEditor(CQSP& processor, Kind kind = Kind::recording);
    ~ScopedEditor() { close(); }
    ScopedEditor(const ScopedEditor&) = delete;
    ScopedEditor& operator=(const ScopedEditor&) = delete;

    void close();
    juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }
    const std::vector<juce::StringArray>& failures() const noexcept { return *told; }
    RecordingEditor* recording() const noexcept
    {
        return dynamic_cast<RecordingEditor*>(editor.get());
    }

private:
    CQSP& owner;
    // Shared with the processor's teller, which may outlive this editor.
    std::shared_ptr<std::vector<juce::StringArray>> told =
        std::make_shared<std::vector<juce::StringArray>>();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Writes an instrument file at relative inside dir: named name, vendor vendor, with groupCount
// groups of one zone each playing "c.wav" (a half-scale constant written beside it). Returns
// its full path.
std::string writeLibraryInstrument(const TempDir& dir, const std::string& relative,
                                   const std::string& name, int groupCount = 1,
                                   const std::string& vendor = "Orvell Media");

// An instrument whose zones' samples are missing (one zone stored as "gone\s.wav" by default):
// loading it asks for the folder of each. Returns its full path.
std::string writeMissingSampleInstrument(const TempDir& dir, const std::string& relative,
                                         const std::vector<std::string>& samples = {"gone\\s.wav"});

// Keeps every missing-sample question of a processor and answers only when the test says so.
struct HeldQuestions
{
    std::vector<juce::String> titles;
    std::vector<std::function<void(const juce::File&)>> answers;

    CQSP::FolderAsker asker();
    // Starts loading path (an instrument with a missing sample) and runs the message loop until
    // its question arrives: the load then waits on the loader thread until the test answers.
    bool holdLoad(CQSP& processor, const std::string& path);
};

// A note-on message (channel 1 of 16) as the host sends it.
juce::MidiMessage noteOn(int key, int velocity = 100);
juce::MidiMessage noteOff(int key);

// Every sample finite and either 0 or a normal float.
bool allNormalOrZero(const juce::AudioBuffer<float>& buffer);
// Index of the first sample of channel whose magnitude passes threshold, or -1.
int firstSound(const juce::AudioBuffer<float>& buffer, int channel, float threshold = 1.0e-6f);

// Waits until the loader has no job left, then until every call its jobs posted has run.
bool settle(CQSP& processor);

// The state blob a host would save now, and a blob handed back to the processor as a host does.
std::vector<std::uint8_t> stateOf(CQSP& processor);
void restore(CQSP& processor, const std::vector<std::uint8_t>& blob);
