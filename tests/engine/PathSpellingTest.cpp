#include "QFile.h"
#include "QFileSystem.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each system with its own expectations: the Windows rows run on Windows, the POSIX rows on
// Linux and macOS.
namespace
{
struct FileNameCase
{
    const char* path;
    const char* name;
};

void expectFileNames(const std::vector<FileNameCase>& cases)
{
    for (const auto& c : cases)
    {
        const std::string path = c.path;
        EXPECT_EQ(path.substr(fileNameStart(path)), c.name) << path;
    }
}

struct SpellingCase
{
    const char* a;
    const char* b;
    bool same;
};

void expectSpellings(const std::vector<SpellingCase>& cases)
{
    for (const auto& c : cases)
    {
        EXPECT_EQ(samePathSpelling(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(samePathSpelling(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}
} // namespace

TEST(PathSpelling, PosixFileNamesFollowTheLastSlash)
{
    if (!posixFileSystem)
        GTEST_SKIP() << "POSIX paths: the Windows rows cover this system";
    expectFileNames({{"/libs/Strings/Violin.qse", "Violin.qse"},
                     {"Violin.qse", "Violin.qse"},
                     {"/libs/", ""},
                     {"/libs/odd\\name.wav", "odd\\name.wav"}, // '\' is a character of the name
                     {"", ""}});
}

TEST(PathSpelling, WindowsFileNamesFollowEitherSeparator)
{
    if (posixFileSystem)
        GTEST_SKIP() << "Windows paths: the POSIX rows cover this system";
    expectFileNames({{"C:\\Libs\\Strings\\Violin.qse", "Violin.qse"},
                     {"C:/Libs/Strings/Violin.qse", "Violin.qse"},
                     {"C:/Libs\\Strings/Violin.qse", "Violin.qse"},
                     {"Violin.qse", "Violin.qse"},
                     {"C:\\Libs\\", ""},
                     {"", ""}});
}

TEST(PathSpelling, PosixPathsAreTheSameOnlyByteForByte)
{
    if (!posixFileSystem)
        GTEST_SKIP() << "POSIX paths: the Windows rows cover this system";
    expectSpellings({{"/libs/x.qse", "/libs/x.qse", true},
                     {"/libs/x.qse", "/libs/X.qse", false},
                     {"/libs/x.qse", "\\libs\\x.qse", false},
                     {"", "", true}});
}

TEST(PathSpelling, WindowsPathsIgnoreCaseAndSeparator)
{
    if (posixFileSystem)
        GTEST_SKIP() << "Windows paths: the POSIX rows cover this system";
    expectSpellings({{"C:\\Libs\\x.qse", "C:\\Libs\\x.qse", true},
                     {"C:/Libs/x.qse", "C:\\Libs\\x.qse", true},
                     {"c:\\libs\\X.QSE", "C:/Libs/x.qse", true},
                     {"C:\\Libs\\Flügel.qse", "c:/libs/FLÜGEL.qse", true},
                     {"C:\\Libs\\x.qse", "C:\\Libs\\y.qse", false},
                     {"C:\\Libs\\x.qse", "D:\\Libs\\x.qse", false},
                     {"C:\\Libs\\\xff.qse", "C:\\Libs\\\xfe.qse", false}, // not UTF-8
                     {"", "", true}});
}

TEST(PathSpelling, NamesAreTheSameButForTheCaseOfAsciiLetters)
{
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Violin_A3.WAV", "violin_a3.wav", true},
        {"Violin_A3.WAV", "Violin_A3.WAV", true},
        {"", "", true},
        {"Violin_A3.WAV", "Violin_A3.WAV ", false},
        {"[x]", "{x}", false}, // 0x20 apart, but not letters
        {"@", "`", false},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false}, // "Été", "été": ASCII letters only
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(sameNameIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

namespace
{
// True when this folder's file system tells "x" from "X" (macOS and Windows usually do not).
bool tellsCaseApart(const TempDir& dir)
{
    dir.write("case-probe", {});
    std::error_code error;
    return !std::filesystem::exists(dir.path() / "CASE-PROBE", error);
}
} // namespace

TEST(CaseBlindFinder, TakesTheExactNameFirstThenTheFirstInByteOrder)
{
    TempDir dir;
    if (!tellsCaseApart(dir))
        GTEST_SKIP() << "this file system ignores letter case itself";
    for (const char* name : {"Samples/Violin.wav", "Samples/VIOLIN.wav", "Samples/violin.wav",
                             "samples/violin.wav", "samples/x/Deep.wav"})
        dir.write(name, {});

    const struct
    {
        const char* asked;
        const char* found; // empty: nothing
    } cases[] = {
        {"Samples/Violin.wav", "Samples/Violin.wav"}, // as written
        {"Samples/violin.wav", "Samples/violin.wav"},
        {"SAMPLES/violin.WAV", "Samples/VIOLIN.wav"}, // 'S' < 's' and 'V' < 'v'
        {"samples/VIOLIN.WAV", "samples/violin.wav"}, // the folder as written, the one file in it
        {"SAMPLES/X/deep.wav", ""},                   // "Samples" comes first and holds no "x"
        {"samples/X/DEEP.WAV", "samples/x/Deep.wav"},
        {"Samples/Viola.wav", ""},
        {"Nothing/Violin.wav", ""},
    };
    QCaseBlindFinder finder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        const std::string expected = *c.found == 0 ? std::string() : dir.file(c.found);
        EXPECT_EQ(finder.find(dir.file(c.asked)), expected);
    }
    EXPECT_EQ(finder.find(""), "");
}

// A finder lists a folder once and keeps what it saw: a file added later is found by the next
// finder (the next load), not by this one.
TEST(CaseBlindFinder, ListsEachFolderOnce)
{
    TempDir dir;
    if (!tellsCaseApart(dir))
        GTEST_SKIP() << "this file system ignores letter case itself";
    dir.write("Lib/One.wav", {});
    QCaseBlindFinder finder;
    EXPECT_EQ(finder.find(dir.file("LIB/ONE.WAV")), dir.file("Lib/One.wav"));
    dir.write("Lib/Two.wav", {});
    EXPECT_EQ(finder.find(dir.file("LIB/TWO.WAV")), "");
    EXPECT_EQ(finder.find(dir.file("Lib/Two.wav")), dir.file("Lib/Two.wav")) << "as written";
    EXPECT_EQ(QCaseBlindFinder().find(dir.file("LIB/TWO.WAV")), dir.file("Lib/Two.wav"));
}
