#include "CInstrumentBrowser.h"
#include "CQSP.h"
#include "Fixtures.h"
#include "QFile.h"
#include "QFileSystem.h"
#include "QProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
struct Item
{
    int id;
    juce::String text;
    bool ticked;
    juce::String subMenu; // the title of the sub-menu holding it, empty at the top
};

std::vector<Item> itemsOf(const juce::PopupMenu& menu, const juce::String& title = {})
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            const auto inner = itemsOf(*item.subMenu, item.text);
            items.insert(items.end(), inner.begin(), inner.end());
        }
        else
            items.push_back({item.itemID, item.text, item.isTicked, title});
    }
    return items;
}

// Waits for the loader to finish its jobs (the loaded path is set by the job itself).
bool loaderIdle(const CQSP& processor)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (processor.isLoaderBusy())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The path as the processor reports it for a file it loaded: the system's own spelling (on
// Windows a drive and '\\' between folders).
juce::String loadedPathOf(const char* path)
{
    return juce::File(path).getFullPathName();
}

juce::Array<juce::File> filesOf(std::initializer_list<const char*> paths)
{
    juce::Array<juce::File> files;
    for (const char* p : paths)
        files.add(juce::File(p));
    return files;
}
} // namespace

TEST(InstrumentMenu, IsFlatWhenEveryInstrumentIsInOneFolder)
{
    const auto files = filesOf({"/i/one/b.qse", "/i/one/a.qse", "/i/one/c.qse"});
    const auto items = itemsOf(CInstrumentBrowser::instrumentMenu(files, {"Bee", "Ant", "Cat"},
                                                                  loadedPathOf("/i/one/a.qse")));
    ASSERT_EQ(items.size(), 3u);
    const std::pair<int, const char*> expected[] = {{1, "Bee"}, {2, "Ant"}, {3, "Cat"}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(items[i].id, expected[i].first);
        EXPECT_EQ(items[i].text, expected[i].second);
        EXPECT_EQ(items[i].ticked, i == 1); // the loaded one
        EXPECT_TRUE(items[i].subMenu.isEmpty());
    }
}

TEST(InstrumentMenu, HasOneSubMenuPerFolderInTheOrderFoldersOccur)
{
    // Ids stay the positions in the processor's list, whatever sub-menu an item lands in.
    const auto files = filesOf({"/i/B/x.qse", "/i/A/y.qse", "/i/B/z.qse", "/i/a/w.qse"});
    const auto menu = CInstrumentBrowser::instrumentMenu(files, {"X", "Y", "Z", "W"}, "");
    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 4u);
    const std::tuple<int, const char*, const char*> expected[] = {
        {1, "X", "B"}, {3, "Z", "B"}, {2, "Y", "A"}, {4, "W", "a"}}; // "a" and "A" are two folders
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(items[i].id, std::get<0>(expected[i]));
        EXPECT_EQ(items[i].text, std::get<1>(expected[i]));
        EXPECT_EQ(items[i].subMenu, std::get<2>(expected[i]));
        EXPECT_FALSE(items[i].ticked); // nothing of the list is loaded
    }
}

TEST(InstrumentMenu, TicksOnlyTheExactLoadedPath)
{
    const auto files = filesOf({"/i/Piano.qse", "/i/piano.qse"});
    const auto items = itemsOf(
        CInstrumentBrowser::instrumentMenu(files, {"P1", "P2"}, loadedPathOf("/i/piano.qse")));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[1].ticked);
}

TEST(InstrumentMenu, MissingNamesGiveEmptyItemsAndNoFilesAnEmptyMenu)
{
    const auto items =
        itemsOf(CInstrumentBrowser::instrumentMenu(filesOf({"/i/a.qse", "/i/b.qse"}), {"A"}, ""));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, "");
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(CInstrumentBrowser::instrumentMenu({}, {}, "").getNumItems(), 0);
}

TEST(OpenInstrumentChooser, StartsWhereItLastChoseOrInThePluginFolder)
{
    const juce::File fallback("/opt/plugins");
    const juce::String chosen =
        posixFileSystem ? "/home/u/instruments" : "C:\\Users\\u\\instruments";
    EXPECT_EQ(CInstrumentBrowser::openStart(chosen, fallback), juce::File(chosen));
    EXPECT_EQ(CInstrumentBrowser::openStart("", fallback), fallback);
    EXPECT_EQ(CInstrumentBrowser::openStart("relative/folder", fallback), fallback);
    EXPECT_NE(CQSP::pluginFolder(), juce::File());
}

TEST(InstrumentBrowser, ChoicesEndInTheProcessorAndTheOpenChooserRemembersItsFolder)
{
    TempDir settings, folder, elsewhere;
    setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
    const auto spec = qse::make(oneGroupInstrument({}));
    const std::string first = folder.write("a.qse", spec), second = folder.write("b.qse", spec);
    const std::string outside = elsewhere.write("sub/c.qse", spec);

    CQSP processor;
    juce::Component owner;
    CInstrumentBrowser browser(processor, owner);
    processor.scanInstrumentFolder(folder.path().string()); // loads the first
    ASSERT_TRUE(loaderIdle(processor));
    ASSERT_EQ(processor.getLoadedPath(), juce::String(first));

    browser.instrumentMenuChosen(0); // dismissed
    browser.instrumentMenuChosen(2);
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(second));

    browser.loadChosen({}); // cancelled
    browser.openChosen({});
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(second));
    EXPECT_EQ(processor.getSetting(CInstrumentBrowser::loadInstrumentKey), "");

    browser.openChosen(juce::File(juce::String(outside)));
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::File(juce::String(outside)).getFullPathName());
    const auto remembered = processor.getSetting(CInstrumentBrowser::loadInstrumentKey);
    EXPECT_EQ(juce::File(remembered), juce::File(juce::String(outside)).getParentDirectory());
    EXPECT_EQ(CInstrumentBrowser::openStart(remembered, CQSP::pluginFolder()),
              juce::File(juce::String(outside)).getParentDirectory());

    // Outside the list, nothing of the menu is ticked.
    const auto menu = CInstrumentBrowser::instrumentMenu(
        processor.getInstrumentFiles(), processor.getInstrumentNames(), processor.getLoadedPath());
    for (const auto& item : itemsOf(menu))
        EXPECT_FALSE(item.ticked);
}
