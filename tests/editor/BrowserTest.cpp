/*
 * Tests the instrument browser: the popup menu it builds from a file list, names and a loaded
 * path, where the open chooser starts, and how menu choices, chosen files and chosen folders reach
 * a real processor whose loader works in the background. Each test that makes a processor first
 * points the settings-folder variable at a temporary folder, so the user's settings stay
 * untouched. After each request it waits in loaderIdle before reading the loaded path.
 */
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

// The items of a menu and its sub-menus in the order shown, without separators.
std::vector<Item> itemsOf(const juce::PopupMenu& menu, const juce::String& title = {})
{
    std::vector<Item> items;
    // Sub-menus are flattened in place, depth first, so the vector keeps the order shown and each
    // nested item carries its immediate sub-menu's title.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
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
    // Polls every millisecond for at most 60 seconds; false lets the caller fail through ASSERT
    // instead of hanging when a job never ends.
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
    // The expected value is spelled the way each system spells the same file, so it compares equal
    // to what the processor reports.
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
    // Ids are list positions plus one, which leaves 0 for a dismissed menu; names come from the
    // second list by position, and only a.qse, position 1, is ticked.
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
    // B comes first because x.qse, the first file, lies in it; z.qse joins B after y.qse opened A,
    // so items inside a sub-menu keep list order.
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
    // The two paths differ only in case; only the exact match is ticked.
    const auto files = filesOf({"/i/Piano.qse", "/i/piano.qse"});
    const auto items = itemsOf(
        CInstrumentBrowser::instrumentMenu(files, {"P1", "P2"}, loadedPathOf("/i/piano.qse")));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[1].ticked);
}

TEST(InstrumentMenu, MissingNamesGiveEmptyItemsAndNoFilesAnEmptyMenu)
{
    // Two files but one name: the second item gets empty text yet keeps id 2, so ids never shift
    // when names run short.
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
    // Only an absolute remembered path is used; an empty or relative one gives the fallback. The
    // plugin folder itself must resolve to a real file.
    EXPECT_EQ(CInstrumentBrowser::openStart(chosen, fallback), juce::File(chosen));
    EXPECT_EQ(CInstrumentBrowser::openStart("", fallback), fallback);
    EXPECT_EQ(CInstrumentBrowser::openStart("relative/folder", fallback), fallback);
    EXPECT_NE(CQSP::pluginFolder(), juce::File());
}

TEST(InstrumentBrowser, ChoicesEndInTheProcessorAndTheOpenChooserRemembersItsFolder)
{
    TempDir settings, folder, elsewhere;
    // Set before the processor is made, so its settings file is read and written in the temporary
    // folder.
    setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
    const auto spec = qse::make(oneGroupInstrument({}));
    const std::string first = folder.write("a.qse", spec), second = folder.write("b.qse", spec);
    const std::string outside = elsewhere.write("sub/c.qse", spec);

    CQSP processor;
    juce::Component owner;
    CInstrumentBrowser browser(processor, owner);
    // The scan lists a.qse and b.qse and loads the first; that load runs on the loader, hence the
    // wait.
    processor.scanInstrumentFolder(folder.path().string()); // loads the first
    ASSERT_TRUE(loaderIdle(processor));
    ASSERT_EQ(processor.getLoadedPath(), juce::String(first));

    // 0 is a dismissed menu and loads nothing; 2 is b.qse, the second file.
    browser.instrumentMenuChosen(0); // dismissed
    browser.instrumentMenuChosen(2);
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(second));

    // An empty file, as a cancelled chooser gives, neither loads nor stores a folder, so the
    // remembered open folder stays empty.
    browser.loadChosen({}); // cancelled
    browser.openChosen({});
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(second));
    EXPECT_EQ(processor.getSetting(CInstrumentBrowser::loadInstrumentKey), "");

    // A file outside the scanned folder loads all the same, and its parent is remembered as the
    // next start of the open chooser.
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

TEST(InstrumentMenu, EndsWithTheZoomsAndTheFolderCommands)
{
    const auto ellipsis = juce::String::fromUTF8("Choose instrument folder\xe2\x80\xa6");
    struct Case
    {
        juce::Array<juce::File> files;
        int zoom;
        std::size_t instruments;
    };
    const Case cases[] = {
        {{}, 100, 0},                                    // nothing found: the commands alone
        {filesOf({"/i/a.qse", "/i/b.qse"}), 150, 2},     // flat
        {filesOf({"/i/A/a.qse", "/i/B/b.qse"}), 200, 2}, // one sub-menu per folder
        {filesOf({"/i/a.qse"}), 130, 1},                 // a zoom not offered ticks nothing
    };
    for (const auto& c : cases)
    {
        const auto menu =
            CInstrumentBrowser::menuWithCommands(c.files, {"A", "B"}, "/i/a.qse", c.zoom);
        const auto items = itemsOf(menu);
        // Four zoom items and two folder commands follow the instruments whatever their count;
        // with no files only these six remain.
        ASSERT_EQ(items.size(), c.instruments + 4 + 2);
        // Instrument ids stay below chooseFolderId, so a choice is told from a command by id
        // alone.
        for (std::size_t i = 0; i < c.instruments; ++i)
            EXPECT_LT(items[i].id, CInstrumentBrowser::chooseFolderId);
        const char* zooms[] = {"100 %", "125 %", "150 %", "200 %"};
        for (std::size_t z = 0; z < 4; ++z)
        {
            const auto& item = items[c.instruments + z];
            EXPECT_EQ(item.subMenu, "Zoom");
            EXPECT_EQ(item.text, zooms[z]);
            // Only the zoom equal to the current one is ticked; 130 matches none of the four.
            EXPECT_EQ(item.ticked, CInstrumentBrowser::zoomPercents[z] == c.zoom);
        }
        const auto& choose = items[items.size() - 2];
        const auto& rescan = items.back();
        EXPECT_EQ(choose.text, ellipsis);
        EXPECT_EQ(choose.id, CInstrumentBrowser::chooseFolderId);
        EXPECT_TRUE(choose.subMenu.isEmpty());
        EXPECT_EQ(rescan.text, "Rescan instrument folder");
        EXPECT_EQ(rescan.id, CInstrumentBrowser::rescanFolderId);
        EXPECT_TRUE(rescan.subMenu.isEmpty());
    }
}

namespace
{
// Counts what the processor tells its host about its programs.
struct ProgramListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Only notices marked as a program change are counted; other changes are ignored.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    int programChanges = 0;
};
} // namespace

TEST(InstrumentBrowser, RescanListsNewFilesAndKeepsTheInstrumentThatPlays)
{
    TempDir settings, folder;
    setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
    const auto spec = qse::make(oneGroupInstrument({}));
    const std::string other = folder.write("m.qse", spec);
    const std::string playing = folder.write("n.qse", spec);

    CQSP processor;
    juce::Component owner;
    CInstrumentBrowser browser(processor, owner);
    ProgramListener host;
    // Listens as a host would, to count the program-list notices that rescans and folder choices
    // send.
    processor.addListener(&host);
    processor.scanInstrumentFolder(folder.path().string());
    ASSERT_TRUE(loaderIdle(processor));
    // Id 2 is n.qse, the second of m.qse and n.qse, so the loaded index is 1.
    browser.instrumentMenuChosen(2);
    ASSERT_TRUE(loaderIdle(processor));
    ASSERT_EQ(processor.getLoadedPath(), juce::String(playing));
    ASSERT_EQ(processor.getLoadedIndex(), 1);

    // A file that sorts first now, and one of the two gone: the list follows the folder, the
    // instrument that plays stays, and no load is even requested.
    const std::string added = folder.write("a.qse", spec);
    juce::File(juce::String(other)).deleteFile();
    // After a.qse is written and m.qse deleted, the list becomes a.qse, n.qse, so the playing file
    // keeps index 1 although its neighbours changed.
    const int before = host.programChanges;
    browser.instrumentMenuChosen(CInstrumentBrowser::rescanFolderId);
    // Read at once, before any wait: a rescan that keeps the playing instrument requests no load
    // at all.
    EXPECT_FALSE(processor.isLoadInProgress());
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(playing));
    const auto files = processor.getInstrumentFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], juce::File(juce::String(added)));
    EXPECT_EQ(processor.getLoadedIndex(), 1);
    EXPECT_EQ(host.programChanges, before + 1); // the host reads its program list again
    EXPECT_EQ(juce::File(processor.getSetting(CQSP::instrumentFolderKey)),
              juce::File(juce::String(folder.path().string())));

    // Gone from the folder, it still plays; it is only no longer in the list.
    juce::File(juce::String(playing)).deleteFile();
    // With n.qse gone the list holds only a.qse; the instrument keeps playing but its index is -1,
    // in no list position.
    browser.instrumentMenuChosen(CInstrumentBrowser::rescanFolderId);
    EXPECT_FALSE(processor.isLoadInProgress());
    EXPECT_EQ(processor.getLoadedPath(), juce::String(playing));
    EXPECT_EQ(processor.getLoadedIndex(), -1);
    EXPECT_EQ(processor.getInstrumentFiles().size(), 1);

    // Choosing a folder is a scan of that folder, remembered, and it loads the first found.
    TempDir chosen;
    const std::string there = chosen.write("z.qse", spec);
    // A chosen folder is scanned, stored under instrumentFolderKey, and its first file, z.qse, is
    // loaded.
    browser.folderChosen(juce::File(juce::String(chosen.path().string())));
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(there));
    EXPECT_EQ(juce::File(processor.getSetting(CQSP::instrumentFolderKey)),
              juce::File(juce::String(chosen.path().string())));
    // By now two rescans and a folder choice have run; the count is checked only as a lower bound.
    EXPECT_GE(host.programChanges, before + 3);
    processor.removeListener(&host);
}

TEST(InstrumentBrowser, RescanLoadsTheFirstWhenNothingWasEverRequested)
{
    TempDir settings, folder;
    setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
    CQSP processor;
    juce::Component owner;
    CInstrumentBrowser browser(processor, owner);
    // An empty folder lists nothing, so nothing loads and the loaded path stays empty.
    processor.scanInstrumentFolder(folder.path().string()); // empty: nothing loads
    ASSERT_TRUE(loaderIdle(processor));
    ASSERT_TRUE(processor.getLoadedPath().isEmpty());

    const std::string first = folder.write("a.qse", qse::make(oneGroupInstrument({})));
    // With no instrument ever requested, the rescan loads the first file it now finds and
    // remembers the folder.
    browser.instrumentMenuChosen(CInstrumentBrowser::rescanFolderId);
    ASSERT_TRUE(loaderIdle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(first));
    EXPECT_EQ(juce::File(processor.getSetting(CQSP::instrumentFolderKey)),
              juce::File(juce::String(folder.path().string())));
}

TEST(InstrumentBrowser, AZoomChosenInTheMenuReachesItsHandler)
{
    TempDir settings;
    setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
    CQSP processor;
    juce::Component owner;
    CInstrumentBrowser browser(processor, owner);
    std::vector<int> chosen;
    // Before onZoomChosen is set, a zoom id reaches nothing and is not recorded later.
    browser.instrumentMenuChosen(CInstrumentBrowser::firstZoomId); // no handler: nothing
    browser.onZoomChosen = [&](int percent) { chosen.push_back(percent); };
    for (int i = 0; i < 4; ++i)
        browser.instrumentMenuChosen(CInstrumentBrowser::firstZoomId + i);
    // firstZoomId + 4 lies past the four zooms and reaches no handler.
    browser.instrumentMenuChosen(CInstrumentBrowser::firstZoomId + 4); // no such zoom
    EXPECT_EQ(chosen, (std::vector<int>{100, 125, 150, 200}));
}
