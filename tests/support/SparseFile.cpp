/*
 * On Linux, it first checks whether the folder's file system leaves holes unallocated. It writes
 * one byte 64 MiB into a scratch file and requires it to occupy under 1 MiB of 512-byte blocks.
 * Only then does it write the bytes at offset into the already existing file. Elsewhere it returns
 * false without trying.
 */
#include "SparseFile.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

bool writeSparse(const std::string& path, std::int64_t offset,
                 const std::vector<std::uint8_t>& bytes)
{
#ifdef __linux__
    {
        std::ofstream probe(path + ".probe", std::ios::binary);
        probe.seekp(64 << 20);
        probe.put(1);
    }
    struct stat info
    {
    };
    const bool sparse =
        ::stat((path + ".probe").c_str(), &info) == 0 && info.st_blocks * 512 < (1 << 20);
    std::filesystem::remove(path + ".probe");
    if (!sparse)
        return false;
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out.good();
#else
    (void)path;
    (void)offset;
    (void)bytes;
    return false;
#endif
}
