#include "CLookAndFeel.h"
#include "CUserFolders.h"
#include "PluginRig.h"
#include "QEngine.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::File settingsFolder()
{
    return juce::File(juce::String(std::getenv(CQSP::settingsFolderVariable)));
}

juce::PropertiesFile::Options playerOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = true;
    return options;
}

// The file as JUCE reads it with the player's options, independently of any processor.
juce::String storedValue(const juce::String& key)
{
    juce::PropertiesFile file(settingsFolder().getChildFile("pluginsettings.dat"), playerOptions());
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

// On Linux the file lives in the user's configuration folder; one that an earlier build left in
// a visible folder of the home folder moves there, with everything it remembers.
TEST(ProcessorSettings, LiveInTheUsersConfigurationFolder)
{
    if (!CUserFolders::followsXdg())
        GTEST_SKIP() << "JUCE's folder for the player's options on this system";
    TempDir dir;
    const ScopedEnvironment noOverride(CQSP::settingsFolderVariable, "");
    const ScopedEnvironment home("HOME", dir.file("home"));
    {
        const ScopedEnvironment config("XDG_CONFIG_HOME", dir.file("config"));
        CQSP processor;
        const juce::File expected(dir.file("config/Quillon Sampler Player/pluginsettings.dat"));
        EXPECT_EQ(processor.getSettingsFile(), expected);
        processor.storeSetting("load instrument", "/some/folder");
        EXPECT_TRUE(expected.existsAsFile());
    }

    const ScopedEnvironment config("XDG_CONFIG_HOME", "");
    const juce::File earlierFolder(dir.file("home/Quillon Sampler Player"));
    {
        juce::PropertiesFile earlier(earlierFolder.getChildFile("pluginsettings.dat"),
                                     playerOptions());
        earlier.setValue(CQSP::missingFolderKey, "/found/samples");
        ASSERT_TRUE(earlier.save());
    }
    CQSP processor;
    EXPECT_EQ(processor.getSettingsFile(),
              juce::File(dir.file("home/.config/Quillon Sampler Player/pluginsettings.dat")));
    EXPECT_EQ(processor.getSetting(CQSP::missingFolderKey), "/found/samples");
    EXPECT_FALSE(earlierFolder.exists());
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
    // The first listed file, as the system spells it.
    EXPECT_EQ(next.getLoadedPath(), juce::File(juce::String(path)).getFullPathName());

    // A remembered folder that is gone gives way to the default one.
    next.storeSetting(CQSP::instrumentFolderKey, folder + "/gone");
    CQSP after;
    EXPECT_EQ(after.getInstrumentFolder(), CQSP::defaultInstrumentFolder().getFullPathName());
}

// With no folder remembered, a new instance lists what the default folder holds: on Linux the
// folder in the user's data folder that every format shares.
TEST(ProcessorSettings, WithNothingRememberedTheDefaultFolderIsScanned)
{
    TempDir dir;
    const ScopedEnvironment data("XDG_DATA_HOME", dir.file("data"));
    const auto folder = CQSP::defaultInstrumentFolder();
    if (CUserFolders::followsXdg())
        ASSERT_EQ(folder, juce::File(dir.file("data/HARBOR Nelvina v2022.05.instruments")));
    else
        GTEST_SKIP() << "the default folder is beside the bundle on this system";
    writeLibraryInstrument(dir, "data/HARBOR Nelvina v2022.05.instruments/demo.qse", "Demo");
    CQSP processor;
    EXPECT_EQ(processor.getInstrumentFolder(), folder.getFullPathName());
    EXPECT_EQ(processor.getInstrumentNames(), juce::StringArray({"Demo"}));
    EXPECT_EQ(processor.getProgramName(0), "Demo");
    ASSERT_TRUE(settle(processor));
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

// The bound on open sample files comes from the settings file when a processor is made; what is
// not a count leaves the engine's default, and the engine holds a count within its bounds.
TEST(ProcessorSettings, SetTheBoundOnOpenSampleFiles)
{
    const int before = QEngine::openFileLimit();
    struct Case
    {
        const char* stored;
        int expected;
    };
    const Case cases[] = {{"16", 16},       {" 200 ", 200},           {"", before}, {"-3", before},
                          {"many", before}, {"99999999999999", 4096}, {"0", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        QEngine::setOpenFileLimit(before);
        {
            CQSP writer;
            writer.storeSetting(CQSP::openFileLimitKey, c.stored);
        }
        QEngine::setOpenFileLimit(before);
        CQSP processor;
        EXPECT_EQ(QEngine::openFileLimit(), c.expected);
        processor.storeSetting(CQSP::openFileLimitKey, "");
    }
    QEngine::setOpenFileLimit(before);
}
