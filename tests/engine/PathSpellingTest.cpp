#include "QFileSystem.h"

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
