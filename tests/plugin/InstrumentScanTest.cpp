/*
 * Tests CInstrumentScan's handling of the instrument-folder setting. It splits the setting at
 * semicolons, then searches each folder at any depth for instrument files and reads their name and
 * vendor. Entries come back in natural order of the upper-cased path. Files that fail to parse,
 * have no vendor or are not instruments are left out.
 */
#include "CInstrumentScan.h"
#include "InstrumentWriter.h"
#include "QFileSystem.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Builds a minimal instrument file with only name and vendor set, so each entry's fields can be
// checked after the scan.
std::vector<std::uint8_t> instrumentBytes(const std::string& name, const std::string& vendor)
{
    qse::Instrument spec;
    spec.name = name;
    spec.vendor = vendor;
    return qse::make(spec);
}

} // namespace

TEST(InstrumentScan, SplitsTheFolderSettingAtSemicolonsOutsideQuotes)
{
    // A quoted part keeps its semicolon, spaces around parts are trimmed and empty parts are
    // dropped, so a setting of only separators gives an empty list.
    const auto folders = CInstrumentScan::splitFolders("/lib/A; \"/lib/B;C\" ;;");
    EXPECT_EQ(folders, juce::StringArray({"/lib/A", "/lib/B;C"}));
    EXPECT_TRUE(CInstrumentScan::splitFolders("  ;  ").isEmpty());
}

TEST(InstrumentScan, FindsInstrumentsAtAnyDepthInNaturalOrder)
{
    TempDir dir;
    dir.write("lib/x10.qse", instrumentBytes("Ten", "V"));
    dir.write("lib/X2.qse", instrumentBytes("Two", "V"));
    dir.write("lib/x1.qse", instrumentBytes("One", "V"));
    dir.write("lib/deep/er/z.qse", instrumentBytes("Deep", "V"));
    dir.write("lib/.hidden.qse", instrumentBytes("Hidden", "V"));
    dir.write("lib/novendor.qse", instrumentBytes("Anonymous", ""));
    dir.write("lib/broken.qse", {'Q', 'S', 'X', ' '});
    dir.write("lib/notes.txt", {'h', 'i'});
    ASSERT_FALSE(dir.fifo("lib/pipe.qse").empty()); // never blocks the scan
    dir.write("other/a.qse", instrumentBytes("Other", "W"));

    // The expected six entries leave out novendor, broken, notes.txt and the FIFO; the hidden file
    // is kept.
    const auto entries = CInstrumentScan::scan(juce::String(dir.file("lib")) + ";" +
                                               juce::String(dir.file("other")));
    // Sorted by upper-cased full path, digits by value: .HIDDEN, DEEP/ER/Z, X1, X2, X10.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].file.getFileName(), ".hidden.qse");
    EXPECT_EQ(entries[1].file.getFileName(), "z.qse");
    EXPECT_EQ(entries[2].file.getFileName(), "x1.qse");
    EXPECT_EQ(entries[3].file.getFileName(), "X2.qse");
    EXPECT_EQ(entries[4].file.getFileName(), "x10.qse");
    EXPECT_EQ(entries[5].name, "Other");
    EXPECT_EQ(entries[5].vendor, "W");
}

// Names and vendors written on Windows hold Windows-1252 bytes, some of which (0xC0 before 0x80 to
// 0xBF) look like overlong UTF-8 that JUCE's own conversion copies past its buffer.
TEST(InstrumentScan, ReadsNamesWrittenInWindowsCodePage)
{
    TempDir dir;
    // The expected strings are the same bytes read as Windows-1252, so each high byte becomes its
    // own two-byte UTF-8 character.
    dir.write("lib/a.qse", instrumentBytes("\xC0\xA9\xC0\xA9 Piano", "Caf\xE9"));
    const auto entries = CInstrumentScan::scan(juce::String(dir.file("lib")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, juce::String::fromUTF8("\xC3\x80\xC2\xA9\xC3\x80\xC2\xA9 Piano"));
    EXPECT_EQ(entries[0].vendor, juce::String::fromUTF8("Caf\xC3\xA9"));
}

TEST(InstrumentScan, NeverWalksTheRootOrLoopsOnLinks)
{
    // The filesystem root and relative paths give no files at all.
    EXPECT_TRUE(CInstrumentScan::findInstrumentFiles({"/"}).isEmpty());
    EXPECT_TRUE(CInstrumentScan::findInstrumentFiles({"relative/folder"}).isEmpty());
    if (!posixFileSystem)
        GTEST_SKIP() << "a link to a folder needs privileges on Windows";
    TempDir dir;
    dir.write("lib/a.qse", instrumentBytes("A", "V"));
    // The link points at its own parent folder, so a walk that follows links without limit would
    // never end.
    std::filesystem::create_directory_symlink(dir.file("lib"), dir.file("lib/loop"));
    const auto entries = CInstrumentScan::scan(juce::String(dir.file("lib")));
    ASSERT_GE(entries.size(), 1u);
    EXPECT_LE(entries.size(), 2u) << "a link back to the folder is followed at most once";
}
