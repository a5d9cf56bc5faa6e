#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The built VST3 and LV2 bundles, loaded through JUCE's own hosting as a host loads them: what
// the host sees is what the wrapper makes of the processor, not what the processor says.
TEST(HostedVST3, DescribesTheProduct)
{
    juce::VST3PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr) << "no plug-in found beside " << QUILLON_VST3_BINARY;
    EXPECT_EQ(d->name, "HARBOR Nelvina v2022.05");
    EXPECT_EQ(d->manufacturerName, "Orvell Media");
    EXPECT_EQ(d->version, "2.8.4");
    EXPECT_TRUE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 0);
    EXPECT_EQ(d->numOutputChannels, 32);
    EXPECT_EQ(d->pluginFormatName, "VST3");
}

TEST(HostedVST3, ShowsBusesAndParameters)
{
    juce::VST3PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    const auto plugin = instantiate(format, *d);
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(plugin->getName(), "HARBOR Nelvina v2022.05");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 0);
    ASSERT_EQ(plugin->getBusCount(false), 16);
    for (int bus = 0; bus < 16; ++bus)
    {
        EXPECT_EQ(plugin->getBus(false, bus)->getName(), "Output " + juce::String(bus + 1));
        EXPECT_EQ(plugin->getBus(false, bus)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }

    // The wrapper may add its own parameters (bypass, program); ours come first, in order.
    const char* names[] = {
        "Gain", "Pan", "Reverb", "Glide Time", "Filter Cutoff Frequency", "LFO Rate", "LFO Depth"};
    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(parameters[i]->getName(100), names[i]);
    // "Gain" half way is -27 dB, as the host shows it.
    parameters[0]->setValueNotifyingHost(0.5f);
    EXPECT_NEAR(parameters[0]->getValue(), 0.5f, 1.0e-6f);
    EXPECT_TRUE(parameters[0]->getCurrentValueAsText().startsWith("-27"))
        << parameters[0]->getCurrentValueAsText();
}

TEST(HostedVST3, ProcessesNotesIntoFiniteAudio)
{
    juce::VST3PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    const auto plugin = instantiate(format, *d);
    ASSERT_NE(plugin, nullptr);

    plugin->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 256);
    for (int block = 0; block < 8; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);
        if (block == 4)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        buffer.clear();
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
    plugin->releaseResources();
}

namespace
{
juce::String idOf(juce::AudioProcessorParameter* parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        return hosted->getParameterID();
    return {};
}
} // namespace

class HostedLV2 : public testing::Test
{
protected:
    void SetUp() override { skipWithoutLv2Bundle(); }
};

TEST_F(HostedLV2, DescribesTheProduct)
{
    juce::LV2PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr) << "no " << lv2Uri << " beside " << QUILLON_LV2_BINARY;
    EXPECT_EQ(d->name, "HARBOR Nelvina v2022.05");
    EXPECT_EQ(d->manufacturerName, "Orvell Media");
    EXPECT_TRUE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 0);
    EXPECT_EQ(d->numOutputChannels, 32);
}

// Under LV2 every parameter keeps an IRI of its own (a leading digit would have become '_').
// LV2 has no parameter order; JUCE's host lists them by IRI.
TEST_F(HostedLV2, ShowsSevenDistinctParametersAndPlays)
{
    juce::LV2PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    const auto plugin = instantiate(format, *d);
    ASSERT_NE(plugin, nullptr);

    const std::pair<const char*, const char*> expected[] = {
        {"Gain", "p2"},
        {"Pan", "p3"},
        {"Reverb", "p6"},
        {"Glide Time", "p1"},
        {"Filter Cutoff Frequency", "p10"},
        {"LFO Rate", "p4"},
        {"LFO Depth", "p5"},
    };
    std::map<juce::String, juce::String> idByName;
    for (auto* parameter : plugin->getParameters())
        idByName[parameter->getName(100)] = idOf(parameter);
    for (const auto& [name, id] : expected)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(idByName.count(name), 1u);
        EXPECT_TRUE(idByName[name].endsWith(juce::String(":") + id)) << idByName[name];
    }

    plugin->prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 128);
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block, static_cast<juce::uint8>(100)), 3);
        buffer.clear();
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
    plugin->releaseResources();
}

// --------------------------------------------------------------------------- state round trip

namespace
{
// An instance made from the remembered folder plays the instrument; its state, restored into a
// fresh instance that found no instrument of its own, brings back the instrument and its
// settings.
void roundTripsTheState(juce::AudioPluginFormat& format, const juce::PluginDescription& d)
{
    HostLibrary library;
    HostLibrary::rememberFolder(library.folder.getFullPathName());
    const auto saved = instantiate(format, d);
    ASSERT_NE(saved, nullptr);
    saved->prepareToPlay(hostRate, hostBlock);
    const float fullLevel = levelOnceLoaded(*saved);
    ASSERT_GT(fullLevel, 0.0f) << "the remembered folder's instrument never played";

    // Gain at -27 dB (normalised 0.5), which writes the instrument's volume setting. (LV2 lists
    // the parameters in another order.)
    auto* gain = findParameter(*saved, "Gain");
    ASSERT_NE(gain, nullptr);
    gain->setValueNotifyingHost(0.5f);
    const float quietLevel = levelOnceLoaded(*saved);
    EXPECT_NEAR(quietLevel, fullLevel * std::pow(10.0f, -27.0f / 20.0f), fullLevel * 1.0e-3f);
    juce::MemoryBlock state;
    saved->getStateInformation(state);
    saved->releaseResources();

    const auto nothing = library.folder.getChildFile("empty");
    nothing.createDirectory();
    HostLibrary::rememberFolder(nothing.getFullPathName());
    const auto fresh = instantiate(format, d);
    ASSERT_NE(fresh, nullptr);
    fresh->prepareToPlay(hostRate, hostBlock);
    fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const float restoredLevel = levelOnceLoaded(*fresh);
    EXPECT_NEAR(restoredLevel, quietLevel, fullLevel * 1.0e-3f);
    fresh->releaseResources();
}
} // namespace

TEST(HostedVST3, RoundTripsTheStateIntoAFreshInstance)
{
    juce::VST3PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    roundTripsTheState(format, *d);
}

TEST_F(HostedLV2, RoundTripsTheStateIntoAFreshInstance)
{
    juce::LV2PluginFormat format;
    const auto d = describe(format);
    ASSERT_NE(d, nullptr);
    roundTripsTheState(format, *d);
}
