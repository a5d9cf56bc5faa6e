#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The one way the tool writes a file: into a hidden temporary file beside the target, which
// replaces the target (a rename within one folder, so within one file system) only once it is
// complete. A SafeFile destroyed before commit removes its temporary file, so a failed or
// interrupted write never leaves half a file behind. Paths are UTF-8.
class SafeFile
{
public:
    SafeFile() = default;
    ~SafeFile() { discard(); }
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary file for target. False with errno set (EISDIR for a folder).
    bool create(const std::string& target);
    // Open for binary writing between create and commit.
    std::FILE* stream() const noexcept { return file; }
    // Closes the stream and renames the temporary file onto the target, replacing it. False with
    // errno set; the temporary file is then gone.
    bool commit();
    // Closes and removes the temporary file, if there is one.
    void discard() noexcept;

private:
    std::FILE* file = nullptr;
    std::string targetPath, tempPath;
};

// Writes bytes to path through a SafeFile. False with errno set when it fails.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
