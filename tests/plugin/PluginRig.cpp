/*
 * Implements the plug-in test helpers. Fixture instruments are built from generated WAV and
 * instrument data inside a temporary folder. Blocks are run through processBlock over buffers
 * pre-filled with garbage. Editors are opened and closed the way hosts open and close them, and
 * missing-sample questions are captured. State blobs are turned into plain byte vectors and back.
 * PluginRig's constructor prepares the processor, so process can be called at once. ScopedEditor
 * and HeldQuestions install callbacks on the processor that keep what they are told until the test
 * reads or answers it.
 */
#include "PluginRig.h"

#include "SoundRig.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

PluginRig::PluginRig()
{
    // The rate and block size are recorded before prepareToPlay, so the processor reports what it
    // was prepared with; blocks passed to process should stay within maxBlock.
    processor.setRateAndBufferSizeDetails(sampleRate, maxBlock);
    processor.prepareToPlay(sampleRate, maxBlock);
}

bool PluginRig::loadConstantInstrument(int outputBus)
{
    // 60000 samples is about 1.36 s at 44100 Hz, long enough that a note lasts through a test's
    // blocks.
    folder.write("c.wav", wav16(constantValues(60000, halfScale)));
    qse::Instrument spec = soundInstrument();
    qse::Group group = groupOf("G", {fullZone("c.wav")});
    group.record.outputBus = outputBus;
    spec.groups.push_back(group);
    const std::string path = folder.write("constant.qse", qse::make(spec));

    // Suspended so no block renders a half-loaded instrument; resumed even when the load fails, so
    // later blocks still render.
    processor.suspendInstrument();
    const bool ok = processor.getInstrument().load(path);
    processor.resumeInstrument();
    return ok;
}

juce::AudioBuffer<float> PluginRig::process(int numSamples, juce::MidiBuffer& midi)
{
    // Sized from the current layout, so disabled buses shrink the buffer; with all 16 enabled it
    // has 32 channels.
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), numSamples);
    // Garbage, so a channel the processor forgets to write shows.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 7.0f, numSamples);
    processor.processBlock(buffer, midi);
    return buffer;
}

juce::AudioBuffer<float> PluginRig::process(int numSamples)
{
    // A named empty buffer, because the other overload takes a non-const reference.
    juce::MidiBuffer none;
    return process(numSamples, none);
}

ScopedEditor::ScopedEditor(CQSP& processor, Kind kind)
    : owner(processor), editor(kind == Kind::player ? processor.createEditorIfNeeded()
                                                    : new RecordingEditor(processor))
{
    processor.setFailureTeller(
        [told = told](const juce::String& title, const juce::String& text) {
            told->push_back({title, text});
        });
}

void ScopedEditor::close()
{
    // Safe to call twice: the destructor calls it again after an explicit close.
    if (editor == nullptr)
        return;
    // The processor hears of the deletion before the editor is destroyed, in the order the
    // wrappers use.
    owner.editorBeingDeleted(editor.get());
    editor.reset();
}

std::string writeLibraryInstrument(const TempDir& dir, const std::string& relative,
                                   const std::string& name, int groupCount,
                                   const std::string& vendor)
{
    const auto folder = std::filesystem::path(relative).parent_path();
    // The sample is written in the instrument's own folder, under the name its zones use.
    dir.write((folder / "c.wav").string(), wav16(constantValues(4410, halfScale)));
    qse::Instrument spec = soundInstrument();
    spec.name = name;
    spec.vendor = vendor;
    for (int g = 0; g < groupCount; ++g)
        spec.groups.push_back(groupOf("G" + std::to_string(g + 1), {fullZone("c.wav")}));
    return dir.write(relative, qse::make(spec));
}

std::string writeMissingSampleInstrument(const TempDir& dir, const std::string& relative,
                                         const std::vector<std::string>& samples)
{
    // No sample file is written, so every zone's sample is missing.
    qse::Instrument spec = soundInstrument();
    spec.vendor = "Orvell Media";
    std::vector<qse::Zone> zones;
    for (const auto& sample : samples)
        zones.push_back(fullZone(sample));
    spec.groups.push_back(groupOf("G", zones));
    return dir.write(relative, qse::make(spec));
}

CQSP::FolderAsker HeldQuestions::asker()
{
    // Records the question and its answer callback without calling it, so the load stays waiting
    // until the test calls the answer.
    return [this](const juce::String& title, const juce::File&,
                  std::function<void(const juce::File&)> answer)
    {
        titles.push_back(title);
        answers.push_back(std::move(answer));
    };
}

bool HeldQuestions::holdLoad(CQSP& processor, const std::string& path)
{
    processor.setFolderAsker(asker());
    // A folder an earlier test remembered could answer the question before it is asked.
    processor.storeSetting(CQSP::missingFolderKey, "");
    // Counted first, so a question already held from an earlier load does not end the wait.
    const auto asked = answers.size();
    processor.selectInstrument(-1, juce::String(path), {}, false);
    return pumpUntil([&] { return answers.size() > asked; });
}

juce::MidiMessage noteOn(int key, int velocity)
{
    return juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity));
}

juce::MidiMessage noteOff(int key)
{
    return juce::MidiMessage::noteOff(1, key);
}

bool allNormalOrZero(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample(c, i);
            // Zero passes, since isnormal(0) is false; a denormal such as 1e-40f fails, as do
            // infinities and NaN.
            if (!std::isfinite(x) || (x != 0.0f && !std::isnormal(x)))
                return false;
        }
    return true;
}

int firstSound(const juce::AudioBuffer<float>& buffer, int channel, float threshold)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(channel, i)) > threshold)
            return i;
    return -1;
}

bool settle(CQSP& processor)
{
    // Once the loader is idle, every call its jobs posted is in the queue ahead of ours.
    return pumpUntil([&] { return !processor.isLoaderBusy(); }) && runPostedMessages();
}

std::vector<std::uint8_t> stateOf(CQSP& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    // The bytes are copied, so the vector outlives the MemoryBlock it came from.
    return {bytes, bytes + block.getSize()};
}

void restore(CQSP& processor, const std::vector<std::uint8_t>& blob)
{
    // setStateInformation takes an int size, so the vector's size is narrowed here.
    processor.setStateInformation(blob.data(), static_cast<int>(blob.size()));
}
