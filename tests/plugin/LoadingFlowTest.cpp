#include "PluginRig.h"
#include "QFileSystem.h"
#include "QZone.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{
juce::String pathIn(const TempDir& dir, const std::string& relative = {})
{
    return juce::String(relative.empty() ? dir.path().string() : dir.file(relative));
}

// The path as the system spells it: the form the processor reports for a file it found or
// loaded ('\\' between folders on Windows).
juce::String nativePath(const std::string& path)
{
    return juce::File(juce::String(path)).getFullPathName();
}

// A folder of three instruments listed as a, b, c, and one outside it.
struct Library
{
    TempDir dir;
    std::string a = writeLibraryInstrument(dir, "lib/a.qse", "Alpha");
    std::string b = writeLibraryInstrument(dir, "lib/b.qse", "Beta");
    std::string c = writeLibraryInstrument(dir, "lib/c.qse", "Gamma");
    std::string outside = writeLibraryInstrument(dir, "elsewhere/o.qse", "Outside");
    juce::String folder = pathIn(dir, "lib");
};

} // namespace

TEST(LoadingFlow, ProgramsAreTheInstrumentsOfTheScannedFolder)
{
    TempDir dir;
    writeLibraryInstrument(dir, "lib/x10.qse", "Ten", 1, "Ten Vendor");
    writeLibraryInstrument(dir, "lib/X2.qse", "Two");
    const auto first = writeLibraryInstrument(dir, "lib/x1.qse", "One");
    writeLibraryInstrument(dir, "lib/sub/anonymous.qse", "Nobody's", 1, "");
    CQSP processor;
    processor.scanInstrumentFolder(pathIn(dir, "lib"));

    // Natural order of the upper-cased paths; the vendor-less file is left out. The vendor text
    // is the last examined file's (x10 sorts after SUB/ANONYMOUS).
    EXPECT_EQ(processor.getInstrumentNames(), juce::StringArray({"One", "Two", "Ten"}));
    EXPECT_EQ(processor.getNumPrograms(), 3);
    EXPECT_EQ(processor.getProgramName(2), "Ten");
    EXPECT_EQ(processor.getVendorText(), "Ten Vendor");
    EXPECT_EQ(processor.getSetting(CQSP::instrumentFolderKey), pathIn(dir, "lib"));

    // The first instrument is requested at once and loads in the background (a small one may
    // already have loaded: the loaded path is set before the flag goes down).
    EXPECT_TRUE(processor.isLoadInProgress() || processor.getLoadedPath() == nativePath(first));
    ASSERT_TRUE(settle(processor));
    EXPECT_FALSE(processor.isLoadInProgress());
    EXPECT_TRUE(processor.didLastLoadSucceed());
    EXPECT_EQ(processor.getLoadedPath(), nativePath(first));
    EXPECT_EQ(processor.getLoadedIndex(), 0);
    EXPECT_EQ(processor.getCurrentProgram(), 0);

    // A folder without instruments empties the list but keeps the instrument, the vendor text
    // and the remembered folder.
    TempDir empty;
    processor.scanInstrumentFolder(pathIn(empty));
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_TRUE(processor.getInstrumentNames().isEmpty());
    EXPECT_EQ(processor.getLoadedPath(), nativePath(first));
    EXPECT_EQ(processor.getLoadedIndex(), -1);
    EXPECT_EQ(processor.getVendorText(), "Ten Vendor");
    EXPECT_EQ(processor.getSetting(CQSP::instrumentFolderKey), pathIn(dir, "lib"));
    EXPECT_FALSE(processor.isLoaderBusy());
}

TEST(LoadingFlow, RequestsResolveIndexesAndPaths)
{
    Library library;
    CQSP processor;
    processor.scanInstrumentFolder(library.folder);
    ASSERT_TRUE(settle(processor));

    struct Case
    {
        const char* what;
        int index;
        std::string path;
        juce::String loaded; // a listed file as the system spells it, a path as asked
        int loadedIndex;
    };
    const Case cases[] = {
        {"an index", 2, "", nativePath(library.c), 2},
        {"a listed path", -1, library.b, juce::String(library.b), 1},
        {"a path outside the list", -1, library.outside, juce::String(library.outside), -1},
        {"an index past the list does nothing", 3, "", juce::String(library.outside), -1},
        {"a negative index without a path does nothing", -1, "", juce::String(library.outside), -1},
        {"a path wins over an index", 0, library.c, juce::String(library.c), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.selectInstrument(c.index, juce::String(c.path), {}, false);
        ASSERT_TRUE(settle(processor));
        EXPECT_EQ(processor.getLoadedPath(), c.loaded);
        EXPECT_EQ(processor.getLoadedIndex(), c.loadedIndex);
        EXPECT_EQ(processor.getCurrentProgram(), std::max(c.loadedIndex, 0));
    }

    processor.setCurrentProgram(1);
    ASSERT_TRUE(settle(processor));
    EXPECT_EQ(processor.getLoadedPath(), nativePath(library.b));
    EXPECT_EQ(processor.getCurrentProgram(), 1);
}

TEST(LoadingFlow, RepeatedRequestsStartNothing)
{
    Library library;
    CQSP processor;
    processor.scanInstrumentFolder(library.folder);
    ASSERT_TRUE(settle(processor));
    // A knob moved after the load: a reload would bring the file's volume back.
    processor.getInstrument().settings.volume = -7.0f;

    processor.setCurrentProgram(0);
    processor.selectInstrument(-1, juce::String(library.a), {}, false);
    // On Windows, letter case and the separators a host writes do not make another file.
    if (!posixFileSystem)
        processor.selectInstrument(
            -1, juce::String(library.a).replaceCharacter('\\', '/').toUpperCase(), {}, false);
    EXPECT_FALSE(processor.isLoaderBusy());
    EXPECT_FALSE(processor.isLoadInProgress());
    EXPECT_EQ(processor.getInstrument().settings.volume, -7.0f);

    // After a failed load the instrument that plays is the one asked for: asking for it again
    // starts nothing, asking for the failed one again tries it again (its drive mounted since).
    const juce::String missing = pathIn(library.dir, "nowhere.qse");
    processor.selectInstrument(-1, missing, {}, false);
    ASSERT_TRUE(settle(processor));
    EXPECT_FALSE(processor.didLastLoadSucceed());
    EXPECT_EQ(processor.getLoadedPath(), nativePath(library.a));
    EXPECT_EQ(processor.getLoadedIndex(), 0);
    processor.setCurrentProgram(0);
    EXPECT_FALSE(processor.isLoaderBusy());
    EXPECT_EQ(processor.getInstrument().settings.volume, -7.0f);
    writeLibraryInstrument(library.dir, "nowhere.qse", "Found");
    processor.selectInstrument(-1, missing, {}, false);
    ASSERT_TRUE(settle(processor));
    EXPECT_TRUE(processor.didLastLoadSucceed());
    EXPECT_EQ(processor.getLoadedPath(), missing);

    processor.setCurrentProgram(1);
    ASSERT_TRUE(settle(processor));
    EXPECT_TRUE(processor.didLastLoadSucceed());
    EXPECT_EQ(processor.getLoadedIndex(), 1);
}

TEST(LoadingFlow, FailedLoadsKeepTheLastGoodInstrumentAsLoaded)
{
    Library library;
    library.dir.write("lib/broken.qse", {'Q', 'S', 'X', ' '});
    ASSERT_FALSE(library.dir.fifo("pipe.qse").empty());
    CQSP processor;
    processor.selectInstrument(-1, juce::String(library.a), {}, false);
    ASSERT_TRUE(settle(processor));

    // A file that is no instrument, one that is not there, a FIFO and a device: none of them
    // blocks a thread, and each leaves only lastLoadSucceeded behind.
    const std::string failing[] = {library.dir.file("lib/broken.qse"),
                                   library.dir.file("nowhere.qse"), library.dir.file("pipe.qse"),
                                   "/dev/zero", library.dir.file("lib")};
    for (const auto& path : failing)
    {
        SCOPED_TRACE(path);
        processor.selectInstrument(-1, juce::String(path), {}, false);
        ASSERT_TRUE(settle(processor));
        EXPECT_FALSE(processor.didLastLoadSucceed());
        EXPECT_FALSE(processor.isLoadInProgress());
        EXPECT_EQ(processor.getLoadedPath(), juce::String(library.a));
    }
}

TEST(LoadingFlow, AnOpenEditorShowsTheLoadAndGetsTheNewPanel)
{
    Library library;
    CQSP processor;
    ScopedEditor editor(processor);
    auto* recorder = editor.recording();
    ASSERT_NE(recorder, nullptr);

    processor.selectInstrument(-1, juce::String(library.a), {}, false);
    EXPECT_TRUE(recorder->isOverlayArmed());
    // The overlay takes the instrument's colour from its header.
    EXPECT_EQ(recorder->loadingColour().getARGB(),
              static_cast<juce::uint32>(soundInstrument().settings.colour));
    ASSERT_TRUE(settle(processor));
    EXPECT_FALSE(recorder->isOverlayArmed());
    EXPECT_EQ(recorder->rebuildCount(), 1);

    EXPECT_TRUE(editor.failures().empty());

    // A failed load hides the overlay, keeps the panel and tells the user which file failed.
    const auto nowhere = pathIn(library.dir, "nowhere.qse");
    processor.selectInstrument(-1, nowhere, {}, false);
    ASSERT_TRUE(settle(processor));
    EXPECT_FALSE(recorder->isOverlayArmed());
    EXPECT_EQ(recorder->rebuildCount(), 1);
    ASSERT_EQ(editor.failures().size(), 1u);
    EXPECT_EQ(editor.failures()[0],
              juce::StringArray(processor.getName(), "Unable to load this instrument: " + nowhere));
}

TEST(LoadingFlow, AnEditorOpenedDuringALoadGetsItsEnd)
{
    TempDir dir;
    const auto path = writeMissingSampleInstrument(dir, "held.qse");
    CQSP processor;
    HeldQuestions questions;
    ASSERT_TRUE(questions.holdLoad(processor, path));

    ScopedEditor editor(processor); // while the load waits for its answer
    ASSERT_NE(editor.recording(), nullptr);
    EXPECT_TRUE(processor.isLoadInProgress());
    questions.answers[0](juce::File());
    ASSERT_TRUE(settle(processor));
    EXPECT_EQ(editor.recording()->rebuildCount(), 1);
}

TEST(LoadingFlow, RequestsNeverWaitForTheRunningLoad)
{
    TempDir dir;
    const auto held = writeMissingSampleInstrument(dir, "held.qse");
    const auto next = writeLibraryInstrument(dir, "next.qse", "Next");
    const auto last = writeLibraryInstrument(dir, "last.qse", "Last");
    CQSP processor;
    HeldQuestions questions;
    ASSERT_TRUE(questions.holdLoad(processor, held));

    // The load waits on this thread's answer: a request that waited for it would never return.
    processor.selectInstrument(-1, juce::String(next), {}, false);
    processor.selectInstrument(-1, juce::String(last), {}, false); // drops "next"
    EXPECT_TRUE(processor.isLoadInProgress());
    questions.answers[0](juce::File());
    ASSERT_TRUE(settle(processor));
    EXPECT_EQ(processor.getLoadedPath(), juce::String(last));
    EXPECT_FALSE(processor.isLoadInProgress());
}

// ----------------------------------------------------------------------------- missing samples

TEST(MissingSamples, AreSearchedInTheirFolderTheRememberedOneTheInstrumentsThenAsked)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> present; // relative to the temp folder
        bool remember;                    // "missing folder" names remembered/
        bool answerChosen;                // the user picks chosen/ (otherwise cancels)
        const char* expected;             // relative, or empty for given up
        bool asked;
    };
    std::vector<Case> cases = {
        {"its own folder first, at any depth",
         {"lib/gone/deeper/s.wav", "remembered/s.wav", "lib/other/s.wav"},
         true,
         false,
         "lib/gone/deeper/s.wav",
         false},
        {"then the remembered folder",
         {"remembered/x/s.wav", "lib/other/s.wav"},
         true,
         false,
         "remembered/x/s.wav",
         false},
        {"then the instrument's folder",
         {"lib/other/s.wav"},
         false,
         false,
         "lib/other/s.wav",
         false},
        {"then the user", {"chosen/s.wav"}, false, true, "chosen/s.wav", true},
        {"a cancel gives the sample up", {"chosen/s.wav"}, false, false, "", true},
        {"other names are not the sample",
         {"lib/gone/xs.wav", "lib/s.wav.bak"},
         false,
         false,
         "",
         true},
        // Instruments made on Windows name their samples in any letter case.
        {"a name in another letter case, at any depth",
         {"lib/gone/deeper/S.WAV"},
         false,
         false,
         "lib/gone/deeper/S.WAV",
         false},
        {"the exact name before one in another case",
         {"lib/gone/a/S.wav", "lib/gone/b/s.wav"},
         false,
         false,
         "lib/gone/b/s.wav",
         false},
        {"of two in another case, the first in byte order",
         {"lib/gone/b/S.wav", "lib/gone/a/S.WAV"},
         false,
         false,
         "lib/gone/a/S.WAV",
         false},
    };
    if (posixFileSystem) // on Windows a name that differs in case only is the same file
        cases.push_back({"beside the missing one, in another case (found by the engine)",
                         {"lib/gone/S.wav"},
                         false,
                         false,
                         "lib/gone/S.wav",
                         false});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto path = writeMissingSampleInstrument(dir, "lib/i.qse");
        for (const auto& file : c.present)
            dir.write(file, wav16(constantValues(100, halfScale)));
        std::filesystem::create_directories(dir.file("lib/gone"));
        CQSP processor;
        processor.storeSetting(CQSP::missingFolderKey,
                               c.remember ? juce::String(dir.file("remembered")) : "");
        std::vector<juce::String> titles;
        processor.setFolderAsker(
            [&](const juce::String& title, const juce::File&, auto answer)
            {
                titles.push_back(title);
                answer(c.answerChosen ? juce::File(dir.file("chosen")) : juce::File());
            });

        processor.selectInstrument(-1, juce::String(path), {}, false);
        ASSERT_TRUE(settle(processor));
        ASSERT_TRUE(processor.didLastLoadSucceed());
        const auto& instrument = processor.getInstrument();
        ASSERT_EQ(instrument.groupCount(), 1);
        if (*c.expected != '\0')
        {
            ASSERT_EQ(instrument.group(0)->zoneCount(), 1);
            EXPECT_EQ(juce::String(instrument.group(0)->zone(0)->resolvedPath),
                      nativePath(dir.file(c.expected)));
        }
        else
        {
            EXPECT_EQ(instrument.group(0)->zoneCount(), 0);
            EXPECT_EQ(instrument.getMissingSamples().size(), 1u);
        }
        ASSERT_EQ(titles.size(), c.asked ? 1u : 0u);
        if (c.asked)
            EXPECT_EQ(titles[0], "Locate Sample Folder for s.wav");
        if (c.answerChosen)
            EXPECT_EQ(processor.getSetting(CQSP::missingFolderKey),
                      juce::String(dir.file("chosen")));
    }
}

TEST(MissingSamples, TheChosenFolderAnswersTheNextSampleWithoutAsking)
{
    TempDir dir;
    const auto path =
        writeMissingSampleInstrument(dir, "lib/i.qse", {"gone\\a.wav", "gone\\b.wav"});
    dir.write("chosen/a.wav", wav16(constantValues(100, halfScale)));
    dir.write("chosen/deep/b.wav", wav16(constantValues(100, halfScale)));
    CQSP processor;
    processor.storeSetting(CQSP::missingFolderKey, "");
    int questions = 0;
    processor.setFolderAsker(
        [&](const juce::String&, const juce::File&, auto answer)
        {
            ++questions;
            answer(juce::File(dir.file("chosen")));
        });
    processor.selectInstrument(-1, juce::String(path), {}, false);
    ASSERT_TRUE(settle(processor));
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(processor.getInstrument().group(0)->zoneCount(), 2);
    EXPECT_EQ(juce::String(processor.getInstrument().group(0)->zone(1)->resolvedPath),
              nativePath(dir.file("chosen/deep/b.wav")));
}

TEST(MissingSamples, APathTooLongForTheEngineIsGivenUp)
{
    TempDir dir;
    const auto path = writeMissingSampleInstrument(dir, "lib/i.qse");
    const std::string longName(200, 'n');
    const std::string deep = "chosen/" + longName + "/" + longName + "/" + longName;
    dir.write(deep + "/s.wav", wav16(constantValues(100, halfScale)));
    ASSERT_GT(dir.file(deep + "/s.wav").size(), 511u);
    CQSP processor;
    processor.storeSetting(CQSP::missingFolderKey, "");
    processor.setFolderAsker([&](const juce::String&, const juce::File&, auto answer)
                             { answer(juce::File(dir.file("chosen"))); });
    processor.selectInstrument(-1, juce::String(path), {}, false);
    ASSERT_TRUE(settle(processor));
    EXPECT_EQ(processor.getInstrument().group(0)->zoneCount(), 0);
    EXPECT_EQ(processor.getInstrument().getMissingSamples().size(), 1u);
}

// ------------------------------------------------------------------------------- shutdown

TEST(LoaderShutdown, DestroyingTheProcessorDuringALoadNeverHangs)
{
    TempDir dir;
    qse::Instrument spec = soundInstrument();
    spec.vendor = "Orvell Media";
    dir.write("c.wav", wav16(constantValues(44100, halfScale)));
    std::vector<qse::Zone> zones(64, fullZone("c.wav"));
    spec.groups.push_back(groupOf("G", zones));
    const auto path = dir.write("big.qse", qse::make(spec));

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        auto processor = std::make_unique<CQSP>();
        std::unique_ptr<ScopedEditor> editor;
        if (round % 2 == 1)
            editor = std::make_unique<ScopedEditor>(*processor);
        processor->selectInstrument(-1, juce::String(path), {}, false);
        // Let some rounds get further into the load than others.
        for (int i = 0; i < round; ++i)
            std::this_thread::yield();
        editor.reset();
        processor.reset();
    }
    // Whatever the jobs posted finds no processor now.
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    EXPECT_TRUE(pumpUntil([&] { return *delivered; }));
}

TEST(LoaderShutdown, DestroyingTheProcessorDuringAMissingSampleQuestionNeverHangs)
{
    TempDir dir;
    const auto path = writeMissingSampleInstrument(dir, "held.qse");
    HeldQuestions questions;
    {
        CQSP processor;
        ASSERT_TRUE(questions.holdLoad(processor, path));
    } // the loader is waiting for the answer here
    // A late answer reaches nothing that is gone.
    questions.answers[0](juce::File(dir.file("")));
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    EXPECT_TRUE(pumpUntil([&] { return *delivered; }));
}

// Host threads ask for programs and save states while the audio thread plays and the message
// thread delivers what the loader posts.
TEST(LoadingFlow, HostThreadsRequestWhileBlocksPlay)
{
    Library library;
    PluginRig rig;
    rig.processor.scanInstrumentFolder(library.folder);
    ScopedEditor editor(rig.processor);

    std::atomic<bool> hostDone{false}, stop{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 40; ++i)
            {
                rig.processor.setCurrentProgram(i % 3);
                juce::MemoryBlock state;
                rig.processor.getStateInformation(state);
                rig.processor.getProgramName(i % 3);
                rig.processor.getCurrentProgram();
                if (i % 7 == 0)
                    rig.processor.setStateInformation(state.getData(),
                                                      static_cast<int>(state.getSize()));
            }
            hostDone = true;
        });
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(rig.processor.getTotalNumOutputChannels(), 64);
            for (int block = 0; !stop; ++block)
            {
                juce::MidiBuffer midi;
                midi.addEvent(block % 2 == 0 ? noteOn(60) : noteOff(60), 0);
                // As every wrapper calls it: under the callback lock, which a load takes to
                // let the block in flight finish before the instrument is suspended.
                const juce::ScopedLock callback(rig.processor.getCallbackLock());
                rig.processor.processBlock(buffer, midi);
            }
        });
    EXPECT_TRUE(pumpUntil([&] { return hostDone.load(); }));
    host.join();
    EXPECT_TRUE(settle(rig.processor));
    stop = true;
    audio.join();
    EXPECT_FALSE(rig.processor.isLoadInProgress());
    EXPECT_TRUE(rig.processor.didLastLoadSucceed());
}

// Asked again for the instrument it is loading, after another request came in between, the
// processor loads it again; the first load's end must neither clear the loading flag (the panel
// would come alive over a half-read instrument) nor rebuild the editor's panel.
TEST(LoadingFlow, AskingAgainForTheRunningInstrumentKeepsTheLoadGoing)
{
    Library library;
    TempDir dir;
    const auto held = writeMissingSampleInstrument(dir, "held.qse");
    CQSP processor;
    HeldQuestions questions;
    ScopedEditor editor(processor);
    ASSERT_TRUE(questions.holdLoad(processor, held));
    processor.selectInstrument(-1, juce::String(library.a), {}, false);
    processor.selectInstrument(-1, juce::String(held), {}, false); // drops the request for a

    questions.answers[0](juce::File()); // the first load ends; the second asks in turn
    ASSERT_TRUE(pumpUntil([&] { return questions.answers.size() == 2; }));
    EXPECT_TRUE(processor.isLoadInProgress());
    EXPECT_EQ(editor.recording()->rebuildCount(), 0);

    questions.answers[1](juce::File());
    ASSERT_TRUE(settle(processor));
    EXPECT_FALSE(processor.isLoadInProgress());
    EXPECT_EQ(editor.recording()->rebuildCount(), 1);
    EXPECT_EQ(processor.getLoadedPath(), juce::String(held));
}

// From the moment a host restores a state, a capture returns that state, even while its job
// still waits behind another load: a host saving then (or JUCE's LV2 wrapper re-creating the
// plug-in from the state it reports) keeps the restored project.
TEST(LoadingFlow, ACaptureRightAfterARestoreIsTheRestoredState)
{
    Library library;
    CQSP source;
    source.selectInstrument(-1, juce::String(library.b), {}, false);
    ASSERT_TRUE(settle(source));
    source.getInstrument().settings.volume = -9.0f;
    juce::MemoryBlock saved;
    source.getStateInformation(saved);

    TempDir dir;
    const auto held = writeMissingSampleInstrument(dir, "held.qse");
    CQSP processor;
    HeldQuestions questions;
    ASSERT_TRUE(questions.holdLoad(processor, held));

    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock during;
    processor.getStateInformation(during);
    EXPECT_EQ(during, saved);

    questions.answers[0](juce::File());
    ASSERT_TRUE(settle(processor));
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_EQ(after, saved);
    EXPECT_EQ(processor.getInstrument().settings.volume, -9.0f);
}
