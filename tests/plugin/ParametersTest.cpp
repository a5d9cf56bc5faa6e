/*
 * Checks how CQSP presents its seven instrument settings to a host as parameters: their order,
 * IDs, ranges, skews and group, how a normalised value becomes a QInstrument setting, and how a
 * change reaches an open editor and the audio thread. Each test builds its own processor, so no
 * value carries over between tests. The wrapper type set before construction decides which IDs the
 * parameters get. Holding the callback lock decides whether a value is applied at once or held for
 * the next rendered block.
 */
#include "CQSPParameter.h"
#include "PluginRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// One expected parameter, in host order. minimum, maximum and defaultValue are in the parameter's
// own units, not normalised; skew is the range's skew factor.
struct ParameterCase
{
    const char* id;
    const char* name;
    const char* label;
    float minimum, maximum, defaultValue, skew;
};

// Host index order.
const ParameterCase parameterTable[] = {
    {"2", "Gain", "dB", -60.0f, 6.0f, 0.0f, 1.0f},
    {"3", "Pan", "", -1.0f, 1.0f, 0.0f, 1.0f},
    {"6", "Reverb", "", 0.0f, 1.0f, 0.0f, 1.0f},
    {"1", "Glide Time", "s", 0.0f, 1.0f, 0.0f, 0.2f},
    {"10", "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, 0.2f},
    {"4", "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, 1.0f},
    {"5", "LFO Depth", "", 0.0f, 1.0f, 1.0f, 1.0f},
};

// The index is the host's position, 0 to 6, and is not bounds-checked; the cast gives nullptr for
// a parameter that is not ranged, which the first test asserts against.
juce::RangedAudioParameter* parameter(CQSP& processor, int index)
{
    return dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
}

// Has the next processor built on this thread believe a wrapper of that type made it, as the
// wrappers do; the type goes back to undefined afterwards.
struct ScopedWrapperType
{
    explicit ScopedWrapperType(juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    }
    // Resetting to undefined keeps later processors in the same test program from picking up this
    // wrapper's ID scheme.
    ~ScopedWrapperType()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
};
} // namespace

TEST(Parameters, TheHostSeesTheSevenInOrder)
{
    CQSP processor;
    ASSERT_EQ(processor.getParameters().size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE(c.name);
        auto* p = parameter(processor, i);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(dynamic_cast<CQSPParameter*>(p), nullptr);
        // The parameter's own index must match its position in the list, or the host and the
        // processor would disagree about which parameter moved.
        EXPECT_EQ(p->getParameterIndex(), i);
        EXPECT_EQ(p->getParameterID(), c.id);
        EXPECT_EQ(p->getName(100), c.name);
        EXPECT_EQ(p->getLabel(), c.label);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ(range.start, c.minimum);
        EXPECT_EQ(range.end, c.maximum);
        // An interval of zero means the range is continuous, with no snapping to steps.
        EXPECT_EQ(range.interval, 0.0f);
        EXPECT_FLOAT_EQ(range.skew, c.skew);
        // Compared in real units, because the normalised default depends on the skew: Filter
        // Cutoff's default of 1.0 is at normalised 1 whatever its 0.2 skew.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), c.defaultValue);
        // Before anything is set, the current value must equal the default.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getValue()), c.defaultValue);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST(Parameters, SitInOneGroupNamedInstrumentParameters)
{
    CQSP processor;
    const auto& tree = processor.getParameterTree();
    // false asks for direct subgroups only, so a nested group would not be counted here.
    const auto groups = tree.getSubgroups(false);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->getID(), "instrument");
    EXPECT_EQ(groups[0]->getName(), "Instrument Parameters");
    EXPECT_EQ(groups[0]->getSeparator(), "-");
    EXPECT_EQ(groups[0]->getParameters(false).size(), 7);
}

// With skew s a normalised position p maps to min + (max - min) * p^(1/s).
TEST(Parameters, NormalisedValuesReachTheirSettings)
{
    struct Case
    {
        const char* what;
        int index;
        float normalised;
        // A pointer to member, so one loop can read whichever float setting the case names.
        float QInstrumentSettings::*field;
        float expected;
    };
    // Glide is in seconds on the parameter but in milliseconds in the settings: half way gives
    // 0.5^(1/0.2) = 0.03125 s, which is 31.25 ms.
    const Case cases[] = {
        {"Gain half way: -60 + 66 * 0.5", 0, 0.5f, &QInstrumentSettings::volume, -27.0f},
        {"Gain at the top", 0, 1.0f, &QInstrumentSettings::volume, 6.0f},
        {"Pan a quarter: -1 + 2 * 0.25", 1, 0.25f, &QInstrumentSettings::pan, -0.5f},
        {"Reverb", 2, 0.3f, &QInstrumentSettings::reverbLevel, 0.3f},
        {"Glide half way: 0.5^5 s in ms", 3, 0.5f, &QInstrumentSettings::glideTime, 31.25f},
        {"Glide at the top: 1 s", 3, 1.0f, &QInstrumentSettings::glideTime, 1000.0f},
        {"Filter cutoff at the top", 4, 1.0f, &QInstrumentSettings::filterCutoff, 1.0f},
        {"Filter cutoff half way: 0.5^5", 4, 0.5f, &QInstrumentSettings::filterCutoff, 0.03125f},
        {"LFO rate half way", 5, 0.5f, &QInstrumentSettings::lfoRate, 0.001f + 19.999f * 0.5f},
        {"LFO rate at the bottom", 5, 0.0f, &QInstrumentSettings::lfoRate, 0.001f},
        {"LFO depth", 6, 0.75f, &QInstrumentSettings::lfoDepth, 0.75f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh processor per case, so one case's value cannot leak into the next.
        CQSP processor;
        parameter(processor, c.index)->setValueNotifyingHost(c.normalised);
        // The tolerance is relative plus a small absolute floor: -27 allows 2.71e-4, and 0.001
        // still gets at least 1e-6.
        EXPECT_NEAR(processor.getInstrument().settings.*c.field, c.expected,
                    std::abs(c.expected) * 1.0e-5f + 1.0e-6f);
    }
}

TEST(Parameters, DefaultsAreNotWrittenIntoTheInstrument)
{
    // A default-built instrument supplies the values the instrument holds on its own, before any
    // parameter writes into it.
    const QInstrument reference;
    CQSP processor;
    // The instrument keeps its own settings until the host moves a parameter.
    EXPECT_EQ(processor.getInstrument().settings.volume, reference.settings.volume);
    EXPECT_EQ(processor.getInstrument().settings.lfoRate, reference.settings.lfoRate);
    EXPECT_EQ(processor.getInstrument().settings.filterCutoff, reference.settings.filterCutoff);
}

TEST(Parameters, AChangeRecomputesTheDerivedGain)
{
    CQSP processor;
    // With skew 1, -20 dB normalises to (-20 + 60) / 66, about 0.606; setting it must also
    // recompute targetGain, not just store volume.
    parameter(processor, 0)->setValueNotifyingHost(parameter(processor, 0)->convertTo0to1(-20.0f));
    EXPECT_NEAR(processor.getInstrument().targetGain, 0.1f, 1.0e-6f); // 10^(-20/20)
}

TEST(Parameters, SettingsChangedElsewhereDoNotMoveTheParameter)
{
    CQSP processor;
    auto* gain = parameter(processor, 0);
    gain->setValueNotifyingHost(gain->convertTo0to1(-6.0f));
    processor.getInstrument().settings.volume = -12.0f;
    // Settings flow one way only: writing them directly and calling updateSettings leaves the
    // parameter at the host's -6 dB.
    processor.getInstrument().updateSettings();
    EXPECT_FLOAT_EQ(gain->convertFrom0to1(gain->getValue()), -6.0f);
}

TEST(Parameters, AChangeRefreshesAnOpenEditorOnTheMessageThread)
{
    CQSP processor;
    ScopedEditor editor(processor);
    auto* recorder = editor.recording();
    ASSERT_NE(recorder, nullptr);
    // Taken after opening, so any refresh the editor did on opening is not counted.
    const int before = recorder->refreshCount();
    parameter(processor, 1)->setValueNotifyingHost(0.8f);
    EXPECT_EQ(recorder->refreshCount(), before); // posted, not called
    // The refresh runs only when pending updates are delivered, as the message thread would
    // deliver them.
    processor.deliverPendingEditorUpdates();
    EXPECT_EQ(recorder->refreshCount(), before + 1);
    processor.deliverPendingEditorUpdates();
    EXPECT_EQ(recorder->refreshCount(), before + 1); // nothing more was asked
}

TEST(Parameters, LV2IdsStartWithALetter)
{
    const ScopedWrapperType lv2(juce::AudioProcessor::wrapperType_LV2);
    CQSP processor;
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        ids.add(dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID());
    // Each ID gains a leading "p" and the host order stays the same.
    EXPECT_EQ(ids.joinIntoString(","), "p2,p3,p6,p1,p10,p4,p5");
}

TEST(Parameters, VST3AndStandaloneKeepTheSettingIds)
{
    for (const auto type :
         {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone})
    {
        const ScopedWrapperType wrapper(type);
        CQSP processor;
        // Index 4 is Filter Cutoff Frequency; its plain ID proves these wrappers leave IDs
        // unchanged.
        EXPECT_EQ(parameter(processor, 4)->getParameterID(), "10");
    }
}

TEST(Parameters, AValueSetWhileABlockRendersWaitsForTheNextBlock)
{
    PluginRig rig;
    auto* gain = parameter(rig.processor, 0); // "Gain", the volume setting in dB
    ASSERT_NE(gain, nullptr);

    // No block rendering: the setting follows at once.
    gain->setValueNotifyingHost(gain->convertTo0to1(-12.0f));
    EXPECT_FLOAT_EQ(rig.processor.getInstrument().settings.volume, -12.0f);

    // A block holds the callback lock, as the wrappers do while processing: another thread's
    // value waits, and the next block applies it before it renders.
    {
        const juce::ScopedLock rendering(rig.processor.getCallbackLock());
        // join returning while this thread still holds the lock shows the setter does not wait for
        // it; the value is left pending instead.
        std::thread host([&] { gain->setValueNotifyingHost(gain->convertTo0to1(-24.0f)); });
        host.join();
        EXPECT_FLOAT_EQ(rig.processor.getInstrument().settings.volume, -12.0f);
    }
    // Rendering the next block is what applies the pending value.
    rig.process(16);
    EXPECT_FLOAT_EQ(rig.processor.getInstrument().settings.volume, -24.0f);
}

TEST(Parameters, HostThreadsSetValuesWhileBlocksRender)
{
    // Run under the thread sanitizer in CI: values set from a host thread never race the
    // audio thread's reads of the settings.
    PluginRig rig;
    // Asserted so the blocks really render a voice that reads the settings.
    ASSERT_TRUE(rig.loadConstantInstrument());
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            // The note-on is sent only in the first block; clearing the buffer afterwards keeps
            // later blocks from retriggering it.
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
            while (!done.load())
            {
                // The lock is taken per block and released between blocks, so host values land
                // both while a block holds it and in the gaps.
                const juce::ScopedLock rendering(rig.processor.getCallbackLock());
                rig.process(64, midi);
                midi.clear();
            }
        });
    // 300 rounds of 7 parameters make 2100 sets, with values cycling through 0.0, 0.1, up to 1.0.
    for (int i = 0; i < 300; ++i)
        for (int p = 0; p < 7; ++p)
            parameter(rig.processor, p)
                ->setValueNotifyingHost(static_cast<float>((i * 7 + p) % 11) / 10.0f);
    done.store(true);
    audio.join();
    // One more block after the audio thread stops applies any value still pending.
    rig.process(16);
    const float last =
        parameter(rig.processor, 0)->convertFrom0to1(static_cast<float>((299 * 7) % 11) / 10.0f);
    EXPECT_NEAR(rig.processor.getInstrument().settings.volume, last, 1e-4f);
}
