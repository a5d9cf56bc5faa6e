#include "QFilePool.h"

#include "QFile.h"

#include <algorithm>

QFilePool::QFilePool(int openLimit) : limit(std::clamp(openLimit, minOpenLimit, maxOpenLimit)) {}

QFilePool::~QFilePool() = default;

void QFilePool::addReader(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(lock);
    ++entries[path].readers;
}

void QFilePool::removeReader(const std::string& path)
{
    std::list<std::shared_ptr<QFile>> closing; // closed once the lock is given back
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = entries.find(path);
        if (it == entries.end())
            return;
        if (--it->second.readers > 0)
            return;
        close(it->second, closing);
        entries.erase(it);
    }
}

QFilePool::Lease QFilePool::lease(const std::string& path)
{
#ifdef _WIN32
    // Windows keeps the name of an open file, and refuses to replace it, until its last handle
    // closes: a sample held open between refills could be neither replaced nor removed there.
    // Each lease opens the file anew, and nothing stays open once its reader lets it go.
    std::shared_ptr<QFile> fresh = QFile::openForReading(path);
    if (!fresh)
        return {};
    const std::lock_guard<std::mutex> hold(lock);
    return {std::move(fresh), ++opens, nullptr};
#else
    Lease held;
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = entries.find(path);
        if (it != entries.end() && it->second.file)
        {
            touch(it->second);
            held = {it->second.file, it->second.openId, it->second.attached};
        }
    }

    // An open file is checked against the one at the path now (nothing open: the open checks).
    if (held.file)
    {
        QFileStamp now;
        if (!QFile::stampOf(path, now))
        {
            // Removed: what is still open is the past of a file that is gone.
            std::list<std::shared_ptr<QFile>> closing;
            const std::lock_guard<std::mutex> hold(lock);
            const auto it = entries.find(path);
            if (it != entries.end() && it->second.file == held.file)
                close(it->second, closing);
            return {};
        }
        if (held.file->stamp() == now)
            return held;
    }

    std::shared_ptr<QFile> opened = QFile::openForReading(path);
    if (!opened)
        return {};
    std::list<std::shared_ptr<QFile>> closing;
    const std::lock_guard<std::mutex> hold(lock);
    held = {opened, ++opens, nullptr};
    const auto it = entries.find(path);
    if (it == entries.end())
        return held;
    Entry& entry = it->second;
    // Changed on disk, or opened by another thread at the same time: the later open stands.
    close(entry, closing);
    entry.file = std::move(opened);
    entry.openId = held.openId;
    recentlyUsed.push_front(path);
    entry.recent = recentlyUsed.begin();
    trim(static_cast<std::size_t>(limit), closing);
    return held;
#endif
}

void QFilePool::attach(const std::string& path, std::uint64_t openId,
                       std::shared_ptr<const void> what)
{
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = entries.find(path);
    if (it != entries.end() && it->second.file && it->second.openId == openId)
        it->second.attached = std::move(what);
}

void QFilePool::setOpenLimit(int newLimit)
{
    std::list<std::shared_ptr<QFile>> closing;
    const std::lock_guard<std::mutex> hold(lock);
    limit = std::clamp(newLimit, minOpenLimit, maxOpenLimit);
    trim(static_cast<std::size_t>(limit), closing);
}

int QFilePool::openLimit() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return limit;
}

int QFilePool::openCount() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(recentlyUsed.size());
}

bool QFilePool::isOpen(const std::string& path) const
{
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = entries.find(path);
    return it != entries.end() && it->second.file != nullptr;
}

std::uint64_t QFilePool::openTotal() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return opens;
}

void QFilePool::touch(Entry& entry)
{
    recentlyUsed.splice(recentlyUsed.begin(), recentlyUsed, entry.recent);
}

void QFilePool::trim(std::size_t keep, std::list<std::shared_ptr<QFile>>& closing)
{
    while (recentlyUsed.size() > keep)
        close(entries.find(recentlyUsed.back())->second, closing);
}

void QFilePool::close(Entry& entry, std::list<std::shared_ptr<QFile>>& closing)
{
    if (!entry.file)
        return;
    closing.push_back(std::move(entry.file));
    entry.file = nullptr;
    entry.attached = nullptr;
    recentlyUsed.erase(entry.recent);
}

QFilePool& sharedFilePool()
{
    // Never destroyed: a source that outlives the static destructors can still let its path go.
    static QFilePool* pool = new QFilePool;
    return *pool;
}
