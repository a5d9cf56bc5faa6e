/*
 * Checks what CQSP tells a host about itself. It covers the build's name, vendor and code
 * constants, its MIDI, editor, tail and latency answers, and its sixteen stereo output buses with
 * the layouts it accepts or refuses. It also checks the program list built from the instrument
 * list, how prepareToPlay and suspension reach the engine, and where the instrument folder is
 * placed. The outputs helper builds every layout case from an all-stereo base. The folder tests
 * depend on the file system and on per-user folder rules, so each skips where its table or rule
 * does not apply.
 */
#include "CQSP.h"
#include "CUserFolders.h"
#include "QFileSystem.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// A layout of 16 output buses: stereo unless listed otherwise.
juce::AudioProcessor::BusesLayout outputs(std::initializer_list<std::pair<int, Set>> changes,
                                          int busCount = CQSP::numOutputBuses)
{
    // Starts from busCount stereo buses, then overrides the listed ones; each changed bus must lie
    // below busCount.
    juce::AudioProcessor::BusesLayout layout;
    for (int bus = 0; bus < busCount; ++bus)
        layout.outputBuses.add(Set::stereo());
    for (const auto& [bus, set] : changes)
        layout.outputBuses.getReference(bus) = set;
    return layout;
}

struct LayoutCase
{
    const char* what;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};
} // namespace

TEST(ProcessorIdentity, ReportsTheProductToTheHost)
{
    CQSP processor;
    EXPECT_EQ(processor.getName(), "HARBOR Nelvina v2022.05");
    // The processor's name must match the build constant that the wrappers hand to hosts.
    EXPECT_STREQ(JucePlugin_Name, "HARBOR Nelvina v2022.05");
    EXPECT_STREQ(JucePlugin_Manufacturer, "Orvell Media");
    EXPECT_EQ(processor.getVendorText(), "Orvell Media");
    EXPECT_EQ(JucePlugin_PluginCode, 0x6B345472); // 'k4Tr'
    EXPECT_EQ(JucePlugin_VersionCode, 0x20804);   // 2.8.4
    EXPECT_STREQ(JucePlugin_VersionString, "2.8.4");
    EXPECT_EQ(JucePlugin_IsSynth, 1);
    EXPECT_STREQ(JucePlugin_LV2URI, "urn:orvell-media:harbor-nelvina");

    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsMPE());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
}

TEST(ProcessorIdentity, HasSixteenStereoOutputsAndNoInputs)
{
    CQSP processor;
    // No input buses at all, as an instrument has none.
    EXPECT_EQ(processor.getBusCount(true), 0);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
    ASSERT_EQ(processor.getBusCount(false), 16);
    // 16 stereo buses give 16 * 2 = 32 channels.
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 32);
    for (int bus = 0; bus < 16; ++bus)
    {
        SCOPED_TRACE(bus);
        const auto* b = processor.getBus(false, bus);
        EXPECT_EQ(b->getName(), "Output " + juce::String(bus + 1));
        EXPECT_TRUE(b->isEnabled());
        EXPECT_EQ(b->getCurrentLayout(), Set::stereo());
        // Output k carries channels 2k - 2 and 2k - 1 of the block.
        EXPECT_EQ(processor.getChannelIndexInProcessBlockBuffer(false, bus, 0), 2 * bus);
    }
    // The bus count is fixed: a host can neither add nor remove outputs.
    EXPECT_FALSE(processor.canAddBus(false));
    EXPECT_FALSE(processor.canRemoveBus(false));
}

TEST(ProcessorIdentity, AcceptsOutput1StereoAndTheOthersStereoOrDisabled)
{
    juce::AudioProcessor::BusesLayout withInput = outputs({});
    withInput.inputBuses.add(Set::stereo());
    juce::AudioProcessor::BusesLayout withDisabledInput = outputs({});
    withDisabledInput.inputBuses.add(Set::disabled());

    // The rule the cases pin down: Output 1 must be stereo, every other bus stereo or disabled, at
    // least one output bus, and an input only if disabled; Output 1 alone shows fewer than 16
    // buses is accepted.
    const LayoutCase cases[] = {
        {"all stereo", outputs({}), true},
        {"bus 2 disabled", outputs({{1, Set::disabled()}}), true},
        {"all but Output 1 disabled",
         outputs({{1, Set::disabled()},
                  {2, Set::disabled()},
                  {3, Set::disabled()},
                  {4, Set::disabled()},
                  {5, Set::disabled()},
                  {6, Set::disabled()},
                  {7, Set::disabled()},
                  {8, Set::disabled()},
                  {9, Set::disabled()},
                  {10, Set::disabled()},
                  {11, Set::disabled()},
                  {12, Set::disabled()},
                  {13, Set::disabled()},
                  {14, Set::disabled()},
                  {15, Set::disabled()}}),
         true},
        {"Output 1 alone", outputs({}, 1), true},
        {"a disabled input", withDisabledInput, true},
        {"Output 1 mono", outputs({{0, Set::mono()}}), false},
        {"Output 1 disabled", outputs({{0, Set::disabled()}}), false},
        {"Output 1 5.1", outputs({{0, Set::create5point1()}}), false},
        {"bus 2 mono", outputs({{1, Set::mono()}}), false},
        {"bus 2 5.1 (38 channels)", outputs({{1, Set::create5point1()}}), false},
        {"bus 16 quadraphonic", outputs({{15, Set::quadraphonic()}}), false},
        {"no output bus", outputs({}, 0), false},
        {"an enabled input", withInput, false},
    };
    CQSP processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only a query: one processor serves every case because asking does not change its layout.
        EXPECT_EQ(processor.isBusesLayoutSupported(c.layout), c.accepted);
    }
}

TEST(ProcessorIdentity, AppliesAnAcceptedLayoutAndRefusesAnotherWhole)
{
    CQSP processor;
    ASSERT_TRUE(processor.setBusesLayout(outputs({{1, Set::disabled()}, {5, Set::disabled()}})));
    // Disabling buses 2 and 6 removes 2 * 2 channels: 32 - 4 = 28.
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 28);
    EXPECT_FALSE(processor.getBus(false, 1)->isEnabled());
    // A refused layout is not applied in part; the previous 28-channel layout stays as it was.
    EXPECT_FALSE(processor.setBusesLayout(outputs({{2, Set::mono()}})));
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 28);
}

// Hosts and validators want every program named.
TEST(ProcessorPrograms, AnEmptyListStillShowsOneNamedProgram)
{
    CQSP processor;
    // With no instruments listed, one program is still reported so hosts have a name to show.
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "No instrument");
    // Indexes outside the list give an empty name rather than failing.
    EXPECT_EQ(processor.getProgramName(-1), "");
    EXPECT_EQ(processor.getProgramName(5), "");
}

TEST(ProcessorPrograms, ProgramsAreTheListedInstruments)
{
    CQSP processor;
    const juce::Array<juce::File> files{juce::File("/i/a.qse"), juce::File("/i/b.qse"),
                                        juce::File("/i/c.qse")};
    // Names are given beside the files; an empty name stays empty and is not filled in from the
    // file.
    processor.setInstrumentList(files, {"Alpha", "Beta", ""});
    EXPECT_EQ(processor.getNumPrograms(), 3);
    EXPECT_EQ(processor.getProgramName(0), "Alpha");
    EXPECT_EQ(processor.getProgramName(1), "Beta");
    EXPECT_EQ(processor.getProgramName(2), "");
    EXPECT_EQ(processor.getProgramName(3), "");
    EXPECT_EQ(processor.getCurrentProgram(), 0); // nothing loaded from the list
    // Renaming is ignored: names come only from the instrument list.
    processor.changeProgramName(1, "Gamma");
    EXPECT_EQ(processor.getProgramName(1), "Beta");
    // An index outside the list loads nothing.
    processor.setCurrentProgram(7);
    EXPECT_FALSE(processor.isLoadInProgress());
    EXPECT_EQ(processor.getLoadedIndex(), -1);
}

TEST(ProcessorLifecycle, PrepareToPlayGivesTheEngineTheRate)
{
    CQSP processor;
    processor.prepareToPlay(96000.0, 512);
    EXPECT_EQ(processor.getInstrument().getSampleRate(), 96000.0f);
    processor.suspendInstrument();
    // prepareToPlay updates the rate while suspended but does not resume; resuming stays a
    // separate call.
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor.getInstrument().getSampleRate(), 48000.0f);
    EXPECT_TRUE(processor.getInstrument().isSuspended());
    processor.resumeInstrument();
    EXPECT_FALSE(processor.getInstrument().isSuspended());
}

TEST(ProcessorLifecycle, TheEngineCallsBackIntoTheProcessor)
{
    CQSP processor;
    // The engine's delegate is the processor, so engine callbacks reach it.
    EXPECT_EQ(processor.getInstrument().getDelegate(), &processor);
}

TEST(ProcessorLifecycle, TheInstrumentFolderBesideABundle)
{
    if (!posixFileSystem)
        GTEST_SKIP() << "the table holds POSIX module paths";
    struct Case
    {
        const char* what;
        const char* module;
        const char* folder;
    };
    // The folder is named after the plug-in with ".instruments" added and sits beside the bundle
    // or executable: the VST3 case climbs out of Contents and the architecture folder, and a
    // module at the root gives a folder directly under "/".
    const Case cases[] = {
        {"VST3", "/p/HARBOR Nelvina v2022.05.vst3/Contents/x86_64-linux/HARBOR Nelvina v2022.05.so",
         "/p/HARBOR Nelvina v2022.05.instruments"},
        {"LV2", "/q/HARBOR Nelvina v2022.05.lv2/libHARBOR Nelvina v2022.05.so",
         "/q/HARBOR Nelvina v2022.05.instruments"},
        {"Standalone (no extension)", "/opt/bin/HARBOR Nelvina v2022.05",
         "/opt/bin/HARBOR Nelvina v2022.05.instruments"},
        {"a module at the root", "/x.so", "/HARBOR Nelvina v2022.05.instruments"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CQSP::instrumentFolderBeside(juce::File(c.module)).getFullPathName(), c.folder);
    }
    // An empty module file gives an empty folder, not a path built from nothing.
    EXPECT_EQ(CQSP::instrumentFolderBeside(juce::File()), juce::File());
}

TEST(ProcessorLifecycle, FindsItsOwnModule)
{
    // Linked into this test program, the processor's module is the program itself.
    const auto module = CQSP::moduleFile();
    // moduleFile finds the binary containing the processor's code, which here is the test program.
    EXPECT_EQ(module, juce::File::getSpecialLocation(juce::File::currentExecutableFile));
    CQSP processor;
    // A new processor starts with the default folder, compared as a full path string.
    EXPECT_EQ(processor.getInstrumentFolder(), CQSP::defaultInstrumentFolder().getFullPathName());
}

// On Linux every format shares one instrument folder in the user's data folder, never inside
// the plug-in folders that hosts scan for bundles.
TEST(ProcessorLifecycle, TheDefaultInstrumentFolderIsInTheUsersDataFolder)
{
    if (!CUserFolders::followsXdg())
        GTEST_SKIP() << "beside the bundle on this system";
    // HOME is fixed so the fallback path is predictable.
    const ScopedEnvironment home("HOME", "/home/someone");
    const char* const name = "HARBOR Nelvina v2022.05.instruments";
    {
        const ScopedEnvironment data("XDG_DATA_HOME", "/data/home");
        // An absolute XDG_DATA_HOME is used as given.
        EXPECT_EQ(CQSP::defaultInstrumentFolder(), juce::File("/data/home").getChildFile(name));
    }
    // An empty or relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and
    // the folder falls back to HOME/.local/share.
    for (const char* unusable : {"", "relative/data"})
    {
        SCOPED_TRACE(unusable);
        const ScopedEnvironment data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(CQSP::defaultInstrumentFolder(),
                  juce::File("/home/someone/.local/share").getChildFile(name));
    }
}
