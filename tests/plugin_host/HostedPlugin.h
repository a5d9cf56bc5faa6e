#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Helpers shared by the tests that load the built VST3 and LV2 bundles through JUCE's own
// hosting. Message thread only, unless a function says otherwise.

constexpr double hostRate = 44100.0;
constexpr int hostBlock = 512;

// The LV2 bundle's plug-in URI, as hosts and lilv's tools name it.
extern const juce::String lv2Uri;

// The folder that holds the built LV2 bundle (what LV2_PATH would name).
juce::File lv2BundleFolder();

// Skips the calling test when this build has no LV2 bundle (the Windows build: its hosts load the
// VST3). Call it from a test's body or its fixture's SetUp.
void skipWithoutLv2Bundle();

// The one plug-in the built bundle holds, or null when the scan finds none or several.
std::unique_ptr<juce::PluginDescription> describe(juce::VST3PluginFormat& format);
std::unique_ptr<juce::PluginDescription> describe(juce::LV2PluginFormat& format);

// A new instance prepared for nothing yet; a failure to instantiate fails the calling test.
std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormat& format,
                                                       const juce::PluginDescription& d);

// The parameter the host shows under name, or null (LV2 lists parameters in another order).
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin,
                                             const juce::String& name);

// A library folder with one instrument: one zone playing a constant half-scale sample on every
// key, and the settings file of this run pointing the plug-in at the folder (or at nothing).
class HostLibrary
{
public:
    HostLibrary();

    // What the next plug-in instance scans at construction.
    static void rememberFolder(const juce::String& folderSetting);

    juce::TemporaryFile temporary;
    juce::File folder = temporary.getFile();
    juce::File instrument;
};

// Plays a held note until the output sounds (the instrument loads in the background) and
// returns the loudest sample of the note's fourth block of sound, past any gain smoothing; 0 when
// it never sounds. The instance must be prepared for blocks of hostBlock samples or more.
float levelOnceLoaded(juce::AudioPluginInstance& plugin);
