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
    // Makes a FIFO inside the folder (opening one for reading waits for a writer) and returns its
    // path, or an empty string when it cannot. Windows has no FIFOs among its files: an empty file
    // of that name stands in, which the code under test must refuse all the same.
    std::string fifo(const std::string& relative) const;

private:
    std::filesystem::path root;
};
