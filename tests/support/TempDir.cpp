/*
 * Creates a freshly named folder under the system temp folder and joins UTF-8 relative names onto
 * it. The name conversion goes through pathFromUtf8 and pathToUtf8. The destructor deletes the
 * whole tree, so every file made through write or fifo goes with it.
 */
#include "TempDir.h"

#include "QFile.h"

#include <atomic>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

TempDir::TempDir()
{
    static std::atomic<int> serial{0};
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    // The name joins a random number with a process-wide counter, and create_directory returns
    // false for a folder that already exists, so the loop keeps drawing names until one is created
    // fresh.
    do
        root =
            base / ("quillon-test-" + std::to_string(entropy()) + "-" + std::to_string(serial++));
    while (!std::filesystem::create_directory(root));
}

TempDir::~TempDir()
{
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::file(const std::string& relative) const
{
    return pathToUtf8(root / pathFromUtf8(relative));
}

std::string TempDir::write(const std::string& relative,
                           const std::vector<std::uint8_t>& bytes) const
{
    const auto target = root / pathFromUtf8(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return pathToUtf8(target);
}

std::string TempDir::fifo(const std::string& relative) const
{
#ifdef _WIN32
    return write(relative, {});
#else
    const auto path = file(relative);
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
#endif
}
