#include "PluginRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::File settingsFolder()
{
    return juce::File(juce::String(std::getenv(CQSP::settingsFolderVariable)));
}

// The file as JUCE reads it with the player's options, independently of any processor.
juce::String storedValue(const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = true;
    juce::PropertiesFile file(settingsFolder().getChildFile("pluginsettings.dat"), options);
    return file.getValue(key);
}
} // namespace

TEST(ProcessorSettings, LiveInOneBinaryFileOfThePlayer)
{
    CQSP processor;
    EXPECT_EQ(processor.getSettingsFile(), settingsFolder().getChildFile("pluginsettings.dat"));
    processor.storeSetting("load instrument", "/some/folder");
    // Saved at once, in JUCE's binary format, keys without regard to case.
    EXPECT_EQ(storedValue("LOAD INSTRUMENT"), "/some/folder");
    EXPECT_EQ(processor.getSetting("Load Instrument"), "/some/folder");
}

TEST(ProcessorSettings, TwoInstancesNeverUndoEachOthersChanges)
{
    CQSP older, newer;
    newer.storeSetting(CQSP::missingFolderKey, "/chosen/by/newer");
    older.storeSetting("load instrument", "/chosen/by/older");
    newer.storeSetting(CQSP::instrumentFolderKey, "/chosen/again/by/newer");
    older.storeSetting("load instrument", "/chosen/again/by/older");

    EXPECT_EQ(storedValue(CQSP::missingFolderKey), "/chosen/by/newer");
    EXPECT_EQ(storedValue(CQSP::instrumentFolderKey), "/chosen/again/by/newer");
    EXPECT_EQ(storedValue("load instrument"), "/chosen/again/by/older");
    // Each instance reads what the other wrote.
    EXPECT_EQ(older.getSetting(CQSP::missingFolderKey), "/chosen/by/newer");
}

TEST(ProcessorSettings, TheRememberedInstrumentFolderIsScannedAtConstruction)
{
    TempDir dir;
    const auto path = writeLibraryInstrument(dir, "lib/a.qse", "Alpha");
    const juce::String folder(dir.file("lib"));
    {
        CQSP first;
        first.scanInstrumentFolder(folder);
        ASSERT_TRUE(settle(first));
    }

    CQSP next;
    EXPECT_EQ(next.getInstrumentFolder(), folder);
    EXPECT_EQ(next.getInstrumentNames(), juce::StringArray({"Alpha"}));
    ASSERT_TRUE(settle(next));
    EXPECT_EQ(next.getLoadedPath(), juce::String(path));

    // A remembered folder that is gone gives way to the default one.
    next.storeSetting(CQSP::instrumentFolderKey, folder + "/gone");
    CQSP after;
    EXPECT_EQ(after.getInstrumentFolder(),
              CQSP::defaultInstrumentFolder(CQSP::moduleFile()).getFullPathName());
}

TEST(ProcessorSettings, TheLookAndFeelStaysWithALiveInstance)
{
    auto older = std::make_unique<CQSP>();
    auto& look = older->getLookAndFeel();
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), juce::Colour(0xFFFFFAFAu));
    EXPECT_EQ(look.findColour(juce::ScrollBar::thumbColourId), juce::Colour(0xFFD3D3D3u));
    EXPECT_EQ(look.findColour(juce::ProgressBar::backgroundColourId), juce::Colour(0xFF00FFFFu));
    EXPECT_EQ(look.findColour(juce::ProgressBar::foregroundColourId), juce::Colour(0xFF87CEEBu));
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &look);

    auto newer = std::make_unique<CQSP>();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &newer->getLookAndFeel());
    newer.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &older->getLookAndFeel());
    older.reset();
    EXPECT_EQ(dynamic_cast<CLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
