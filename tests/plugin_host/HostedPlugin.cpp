#include "HostedPlugin.h"

#include "InstrumentWriter.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

const juce::String lv2Uri = "urn:orvell-media:harbor-nelvina";

namespace
{
// The module under test: the one built here, unless the environment names another (the package
// test points these at the modules its package installed).
juce::File moduleUnderTest(const char* variable, const char* built)
{
    const auto named = juce::SystemStats::getEnvironmentVariable(variable, {});
    return juce::File(juce::File::isAbsolutePath(named) ? named : juce::String(built));
}

// The module sits in <bundle>.vst3/Contents/<architecture>/ (x86_64-linux, x86_64-win).
juce::String vst3BundlePath()
{
    return moduleUnderTest("QUILLON_VST3_BINARY", QUILLON_VST3_BINARY)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getFullPathName();
}
} // namespace

juce::File lv2BundleFolder()
{
    return moduleUnderTest("QUILLON_LV2_BINARY", QUILLON_LV2_BINARY)
        .getParentDirectory()
        .getParentDirectory();
}

void skipWithoutLv2Bundle()
{
    if (std::string_view(QUILLON_LV2_BINARY).empty() &&
        juce::SystemStats::getEnvironmentVariable("QUILLON_LV2_BINARY", {}).isEmpty())
        GTEST_SKIP() << "this build has no LV2 bundle (on Windows hosts load the VST3)";
}

// JUCE's Linux host opens the bundle folder; its Windows host wants the module file inside it, so
// that is tried when the folder gives nothing.
std::unique_ptr<juce::PluginDescription> describe(juce::VST3PluginFormat& format)
{
    for (const auto& path :
         {vst3BundlePath(),
          moduleUnderTest("QUILLON_VST3_BINARY", QUILLON_VST3_BINARY).getFullPathName()})
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, path);
        if (found.size() == 1)
            return std::make_unique<juce::PluginDescription>(*found[0]);
        if (!found.isEmpty())
            return nullptr;
    }
    return nullptr;
}

// JUCE's LV2 host ignores LV2_PATH: it is given the folder that holds the built bundle.
std::unique_ptr<juce::PluginDescription> describe(juce::LV2PluginFormat& format)
{
    const auto ids = format.searchPathsForPlugins(
        juce::FileSearchPath(lv2BundleFolder().getFullPathName()), false, false);
    if (!ids.contains(lv2Uri))
        return nullptr;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, lv2Uri);
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription>(*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormat& format,
                                                       const juce::PluginDescription& d)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription(d, hostRate, hostBlock, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

HostLibrary::HostLibrary()
{
    folder.createDirectory();
    wav::Spec sample;
    sample.samples.assign(static_cast<std::size_t>(hostRate), 16384); // 0.5, one second
    const auto wavBytes = wav::make(sample);
    folder.getChildFile("c.wav").replaceWithData(wavBytes.data(), wavBytes.size());

    qse::Instrument spec;
    spec.name = "Host Fixture";
    spec.vendor = "Orvell Media";
    spec.settings.voiceCount = 8;
    spec.settings.diskStreaming = 0;
    qse::Group group;
    qse::Zone zone;
    zone.samplePath = "c.wav";
    zone.record.attack = 0.0f;
    group.zones.push_back(zone);
    spec.groups.push_back(group);
    const auto qseBytes = qse::make(spec);
    instrument = folder.getChildFile("fixture.qse");
    instrument.replaceWithData(qseBytes.data(), qseBytes.size());
}

void HostLibrary::rememberFolder(const juce::String& folderSetting)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = true;
    juce::PropertiesFile settings(
        juce::File(juce::SystemStats::getEnvironmentVariable("QUILLON_SETTINGS_DIR", {}))
            .getChildFile("pluginsettings.dat"),
        options);
    settings.setValue("1798591602.instruments", folderSetting);
    settings.saveIfNeeded();
}

float levelOnceLoaded(juce::AudioPluginInstance& plugin)
{
    // The level is taken in the fourth block of sound: a note posted while the instrument loads
    // starts in the block it resumes in, and the output gain's smoothing carries over from
    // before the load, so the first block after a restore may still ramp from the old gain.
    constexpr int heldBlocks = 4, maxHeldBlocks = 64, releaseBlocks = 16;
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), hostBlock);
    const auto play = [&](const juce::MidiMessage* message)
    {
        juce::MidiBuffer midi;
        if (message != nullptr)
            midi.addEvent(*message, 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
    };
    const auto on = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127));
    const auto off = juce::MidiMessage::noteOff(1, 60);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit)
    {
        play(&on);
        int soundingBlocks = buffer.getMagnitude(0, 0, hostBlock) > 0.0f ? 1 : 0;
        for (int i = 1; i < maxHeldBlocks && soundingBlocks < heldBlocks; ++i)
        {
            play(nullptr);
            if (soundingBlocks > 0 || buffer.getMagnitude(0, 0, hostBlock) > 0.0f)
                ++soundingBlocks;
        }
        const float level =
            soundingBlocks == heldBlocks ? buffer.getMagnitude(0, 0, hostBlock) : 0.0f;
        play(&off);
        for (int i = 0; i < releaseBlocks; ++i)
            play(nullptr);
        if (level > 0.0f)
        {
            // A host that re-creates the plug-in as it prepares it (JUCE's LV2 host does) has it
            // restore its own state in the background: let that finish, so that a change the
            // test makes next is not undone by it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return level;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0.0f;
}
