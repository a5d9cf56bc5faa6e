// The one way the tool writes files: nothing appears but the complete target.
#include "SafeFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// Collects the file name of each entry directly inside dir, in the iterator's unspecified order;
// the checks below compare the result only against one-name lists, where order cannot matter.
std::vector<std::string> namesIn(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(SafeFile, ReplacesTheTargetOnlyWhenComplete)
{
    TempDir dir;
    const std::string target = dir.write("out.bin", {'o', 'l', 'd'});
    {
        SafeFile file;
        ASSERT_TRUE(file.create(target));
        std::fputs("half", file.stream());
        EXPECT_EQ(contentOf(target), "old") << "the target stays until the commit";
        // The target plus the uncommitted file, so the temporary is made in the target's own
        // folder.
        EXPECT_EQ(namesIn(dir).size(), 2u) << "a temporary file beside it";
    } // gone without a commit
    // Destroying the SafeFile without a commit keeps the old bytes and removes its temporary.
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});

    ASSERT_TRUE(writeFileAtomically(target, {'n', 'e', 'w'}));
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bin"});
}

TEST(SafeFile, RefusesWhatItCannotWriteWithTheSystemsReason)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    struct Case
    {
        const char* what;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"a folder", dir.file("folder"), EISDIR},
        {"a path ending in a separator", dir.file("folder") + "/", EISDIR},
        {"a missing folder", dir.file("absent/out.bin"), ENOENT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared first so that a value left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(writeFileAtomically(c.path, {1, 2, 3}));
        EXPECT_EQ(errno, c.error);
        // No temporary survives a refusal, and nothing is created at the path.
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"folder"});
    }
}
