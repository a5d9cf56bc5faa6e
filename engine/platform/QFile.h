#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// What tells one version of a file from another without reading it: its size, the time it was
// last written and, where the system has them, its device and file numbers (a file replaced by
// another of the same name and size has new ones).
struct QFileStamp
{
    std::int64_t sizeBytes = -1;
    std::int64_t modifiedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t number = 0;

    bool operator==(const QFileStamp&) const = default;
};

// A file opened for binary reading, with 64-bit positions. Paths are UTF-8 on every platform.
// Reads that reach the end of the file return fewer bytes; nothing throws.
//
// A file shared by several readers (an instrument file that embedded samples read from) is
// positioned and read under its own lock: take `lock()` around a seek and the reads that follow it.
// `readAt` reads at a position of its own without moving the file's, so several threads may call
// it at once without that lock.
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
    // Reads up to `bytes` at byte `position` in as few system calls as the system allows (one,
    // for a regular file), leaving the file's position as it was; bytes actually read, fewer at
    // the end of the file or on error. Any thread, at once with other readAt calls.
    std::size_t readAt(std::int64_t position, void* destination, std::size_t bytes) noexcept;
    // Moves the position without a system call: a read from there fetches what it needs.
    bool seek(std::int64_t position) noexcept;
    // Moves by `delta` bytes from the current position (may go back).
    bool skip(std::int64_t delta) noexcept;
    std::int64_t tell() const noexcept { return pos; }
    // Size at the moment the file was opened.
    std::int64_t size() const noexcept { return sizeBytes; }
    std::int64_t remaining() const noexcept { return pos < sizeBytes ? sizeBytes - pos : 0; }
    bool atEnd() const noexcept { return pos >= sizeBytes; }

    // The file as it was when it was opened.
    const QFileStamp& stamp() const noexcept { return openedStamp; }
    // The file now at utf8Path; false when there is none (removed, or never there).
    static bool stampOf(const std::string& utf8Path, QFileStamp& out) noexcept;

    std::mutex& lock() noexcept { return positionLock; }

private:
#ifdef _WIN32
    using Handle = std::FILE*;
#else
    using Handle = int; // a descriptor, read with pread
#endif
    explicit QFile(Handle h, std::int64_t size, const QFileStamp& stamp) noexcept;
    // readAt without its lock (on Windows the C runtime's position moves).
    std::size_t fetch(std::int64_t position, void* destination, std::size_t bytes) noexcept;

    // Sequential reads come from a buffer of the file's bytes from bufferStart on, so that the
    // many small reads of a header or an instrument's records cost one system call between them,
    // however the position moves.
    static constexpr std::size_t bufferBytes = 8192;
    std::unique_ptr<std::uint8_t[]> buffer; // made by the first read that uses it
    std::int64_t bufferStart = 0;
    std::size_t bufferLength = 0;

    Handle handle;
    std::int64_t pos = 0; // kept here so tell() costs no system call
    std::int64_t sizeBytes = 0;
    QFileStamp openedStamp;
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
