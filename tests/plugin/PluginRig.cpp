#include "PluginRig.h"

#include "SoundRig.h"

#include <cmath>

PluginRig::PluginRig()
{
    processor.setRateAndBufferSizeDetails(sampleRate, maxBlock);
    processor.prepareToPlay(sampleRate, maxBlock);
}

bool PluginRig::loadConstantInstrument(int outputBus)
{
    folder.write("c.wav", wav16(constantValues(60000, halfScale)));
    qse::Instrument spec = soundInstrument();
    qse::Group group = groupOf("G", {fullZone("c.wav")});
    group.record.outputBus = outputBus;
    spec.groups.push_back(group);
    const std::string path = folder.write("constant.qse", qse::make(spec));

    processor.suspendInstrument();
    const bool ok = processor.getInstrument().load(path);
    processor.resumeInstrument();
    return ok;
}

juce::AudioBuffer<float> PluginRig::process(int numSamples, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), numSamples);
    // Garbage, so a channel the processor forgets to write shows.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 7.0f, numSamples);
    processor.processBlock(buffer, midi);
    return buffer;
}

juce::AudioBuffer<float> PluginRig::process(int numSamples)
{
    juce::MidiBuffer none;
    return process(numSamples, none);
}

ScopedEditor::ScopedEditor(CQSP& processor)
    : owner(processor), editor(processor.createEditorIfNeeded())
{
}

void ScopedEditor::close()
{
    if (editor == nullptr)
        return;
    owner.editorBeingDeleted(editor.get());
    editor.reset();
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
