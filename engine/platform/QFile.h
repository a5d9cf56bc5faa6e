#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// A file opened for binary reading, with 64-bit positions. Paths are UTF-8 on every platform.
// Reads that reach the end of the file return fewer bytes; nothing throws.
//
// A file shared by several readers (an instrument file that embedded samples read from) is
// positioned and read under its own lock: take `lock()` around a seek and the reads that follow it.
class QFile
{
public:
    ~QFile();
    QFile(const QFile&) = delete;
    QFile& operator=(const QFile&) = delete;

    // Opens a UTF-8 path for binary reading; null when it cannot be opened.
    static std::unique_ptr<QFile> openForReading(const std::string& utf8Path);

    // Bytes actually read; 0 at the end of the file or on error.
    std::size_t read(void* destination, std::size_t bytes) noexcept;
    // Reads exactly `bytes` or reports false (what was read stays in destination), and then
    // remembers that the file came up short.
    bool readExactly(void* destination, std::size_t bytes) noexcept
    {
        if (read(destination, bytes) == bytes)
            return true;
        cameShort.store(true, std::memory_order_relaxed);
        return false;
    }
    // True once a readExactly found the file ending first: a reader that wanted more than
    // the file holds.
    bool cameUpShort() const noexcept { return cameShort.load(std::memory_order_relaxed); }
    bool seek(std::int64_t position) noexcept;
    // Moves by `delta` bytes from the current position (may go back).
    bool skip(std::int64_t delta) noexcept;
    std::int64_t tell() const noexcept { return pos; }
    // Size at the moment the file was opened.
    std::int64_t size() const noexcept { return sizeBytes; }
    std::int64_t remaining() const noexcept { return pos < sizeBytes ? sizeBytes - pos : 0; }
    bool atEnd() const noexcept { return pos >= sizeBytes; }

    std::mutex& lock() noexcept { return positionLock; }

private:
    explicit QFile(std::FILE* f, std::int64_t size) noexcept;

    std::FILE* handle = nullptr;
    std::int64_t pos = 0; // kept here so tell() costs no system call
    std::int64_t sizeBytes = 0;
    std::mutex positionLock;
    std::atomic<bool> cameShort{false}; // several readers may share the file
};

// Paths for the standard library's file functions, from and to UTF-8 text: the text names the
// same file on every platform (on Windows it is not read in the local code page). Text that is
// not UTF-8 names no file there: its path is empty.
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// Opens a file with the C runtime, `mode` as fopen takes it; null with errno set on failure.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// 64-bit positions in a C runtime file: false (or -1) with errno set on failure.
bool seekFile(std::FILE* f, std::int64_t position) noexcept;
std::int64_t tellFile(std::FILE* f) noexcept;
