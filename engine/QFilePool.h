#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class QFile;

// Open files of sample sources kept between reads, at most openLimit() of them: the file used
// least recently is closed first when another must open. A source registers its path while it
// exists (addReader / removeReader); a path with no reader left is closed at once, so files an
// instrument no longer uses are never held open.
//
// Every lease checks the file on disk against the one held (QFile::stampOf, one system call):
// a file removed leases nothing, a file changed is opened again, with a new openId, so that
// its reader describes it again before reading. What a reader found in an open (a WAV file's
// chunk layout) can be attached to it, so that the next reader of the same open skips the work.
//
// On Windows nothing is kept: each lease opens the file anew (see lease).
//
// The loader threads and the engine worker, never the audio thread: leasing takes the pool's
// lock and may open a file. The lock is held for the lookup only, never across a system call.
class QFilePool
{
public:
    // Far below every system's limit on open files (1024 by default on Linux, 256 on macOS,
    // 8192 for Windows' C runtime), and above the files a player streams from at once.
    static constexpr int defaultOpenLimit = 64;
    static constexpr int minOpenLimit = 1, maxOpenLimit = 4096;

    struct Lease
    {
        std::shared_ptr<QFile> file;          // null: there is no file at the path any more
        std::uint64_t openId = 0;             // the open this file comes from; never 0 for a file
        std::shared_ptr<const void> attached; // what a reader attached to that open, or null
    };

    explicit QFilePool(int openLimit = defaultOpenLimit);
    ~QFilePool();
    QFilePool(const QFilePool&) = delete;
    QFilePool& operator=(const QFilePool&) = delete;

    void addReader(const std::string& path);
    // The last reader of a path gone, its file closes (as soon as no lease holds it).
    void removeReader(const std::string& path);
    // The file at path, opened again when it was closed or has changed on disk; a path with no
    // reader gets a file of its own that the pool does not keep.
    Lease lease(const std::string& path);
    // Keeps `what` with the open openId of path, for the next leases of that open.
    void attach(const std::string& path, std::uint64_t openId, std::shared_ptr<const void> what);

    // Clamped to minOpenLimit .. maxOpenLimit; lowering it closes the files least used first.
    void setOpenLimit(int limit);
    int openLimit() const;
    int openCount() const;
    bool isOpen(const std::string& path) const;
    // Opens made since the pool was created (what the tests count).
    std::uint64_t openTotal() const;

private:
    struct Entry
    {
        int readers = 0;
        std::shared_ptr<QFile> file; // null while closed
        std::uint64_t openId = 0;
        std::shared_ptr<const void> attached;
        std::list<std::string>::iterator recent; // into recentlyUsed while open
    };

    // Under the lock: marks an open entry the most recently used.
    void touch(Entry& entry);
    // Under the lock: closes entries least recently used until at most `keep` are open, moving
    // their files to `closing`, which the caller lets go after unlocking.
    void trim(std::size_t keep, std::list<std::shared_ptr<QFile>>& closing);
    void close(Entry& entry, std::list<std::shared_ptr<QFile>>& closing);

    mutable std::mutex lock;
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> recentlyUsed; // open paths, the most recent first
    int limit;
    std::uint64_t opens = 0;
};

// The pool that WAV sources read through, one per process. Its limit is an engine setting,
// QEngine::setOpenFileLimit.
QFilePool& sharedFilePool();
