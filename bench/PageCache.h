// Dropping files from the system's page cache before a timed run, so that reads go to the disk
// as they do the first time a user opens an instrument. Where the system offers no way to ask
// (Windows, macOS), nothing is dropped and the caller says so.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pagecache
{
#if defined(POSIX_FADV_DONTNEED)
constexpr bool canDrop = true;

// Share of the file's pages in the page cache now, -1 when that cannot be told.
inline double residentShare(int fd)
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || info.st_size <= 0)
        return -1.0;
    const auto bytes = static_cast<std::size_t>(info.st_size);
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1.0;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    double share = -1.0;
    if (mincore(map, bytes, pages.data()) == 0)
    {
        std::size_t resident = 0;
        for (unsigned char p : pages)
            resident += p & 1u;
        share = static_cast<double>(resident) / static_cast<double>(pages.size());
    }
    munmap(map, bytes);
    return share;
}

// Writes the files' dirty pages out (the cache keeps dirty pages) and asks the system to drop
// them all. Returns the share of the files' pages still cached afterwards (0: every page
// dropped), or 1 when a file could not be opened.
inline double drop(const std::vector<std::string>& paths)
{
    double resident = 0.0;
    for (const auto& path : paths)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return 1.0;
        fsync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        const double share = residentShare(fd);
        resident += share < 0.0 ? 0.0 : share;
        close(fd);
    }
    return paths.empty() ? 0.0 : resident / static_cast<double>(paths.size());
}
#else
constexpr bool canDrop = false;

inline double drop(const std::vector<std::string>&)
{
    return 1.0;
}
#endif

// Drops a file from the page cache where the system allows it and reads it once (untimed,
// before a cached row), so that its pages are cached as a first read from the disk leaves them,
// whatever rows ran before: the page cache holds a file written a moment ago in larger pieces
// than one read back, and copies from those faster.
inline void warm(const std::string& path)
{
    drop({path});
    std::vector<char> buffer(1 << 20);
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
    {
        while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size())
        {
        }
        std::fclose(file);
    }
}

// Where the benchmarks write their files: QUILLON_BENCH_DIR when set (a folder on the disk to
// measure: a tmpfs keeps every page in memory whatever is asked), else the temporary folder.
inline std::filesystem::path benchFolder()
{
    const char* chosen = std::getenv("QUILLON_BENCH_DIR");
    return chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
                                                : std::filesystem::temp_directory_path();
}

// Untimed, before an iteration that must read from the disk: drops the files from the page
// cache. A run where they stay cached fails, rather than report cached figures as the disk's.
inline bool dropUntimed(benchmark::State& state, const std::vector<std::string>& paths)
{
    constexpr double maxResidentShare = 0.05; // of the files' pages, after dropping them
    state.PauseTiming();
    const bool dropped = drop(paths) <= maxResidentShare;
    state.ResumeTiming();
    if (!dropped)
        state.SkipWithError(canDrop ? "the page cache kept the files (a tmpfs?): set "
                                      "QUILLON_BENCH_DIR to a folder on a disk"
                                    : "this system offers no way to drop files from the page "
                                      "cache");
    return dropped;
}
} // namespace pagecache
