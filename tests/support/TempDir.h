#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temp folder, removed with everything in it at the end of
// the test.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    // Absolute UTF-8 path of a file inside the folder.
    std::string file(const std::string& relative) const;
    // Writes bytes to a file inside the folder (creating its folders) and returns its path.
    std::string write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path root;
};
