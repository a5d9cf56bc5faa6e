#include "QFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
#ifdef _WIN32
bool stampOfPath(const std::filesystem::path& path, QFileStamp& out) noexcept
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return false;
    out.sizeBytes = static_cast<std::int64_t>(size);
    out.modifiedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    out.device = 0;
    out.number = 0;
    return true;
}
#else
QFileStamp stampFromStat(const struct stat& info) noexcept
{
    QFileStamp stamp;
    stamp.sizeBytes = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
    const struct timespec& written = info.st_mtimespec;
#else
    const struct timespec& written = info.st_mtim;
#endif
    stamp.modifiedNs = static_cast<std::int64_t>(written.tv_sec) * 1000000000 + written.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.number = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}
#endif

// Opens a regular file and describes it as it is at opening: a C runtime file on Windows, a
// descriptor elsewhere (null or -1 when it cannot be opened).
#ifdef _WIN32
std::FILE* openUtf8(const std::string& path, QFileStamp& stamp)
{
    const std::filesystem::path wide = pathFromUtf8(path);
    if (wide.empty())
        return nullptr;
    // Shared for writing and deleting as well as reading: a sample held open between refills may
    // still be replaced, renamed or removed, as on other systems (reads then see it gone).
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd =
        ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0)
    {
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "rb");
    if (f == nullptr)
    {
        ::_close(fd); // closes the handle too
        return nullptr;
    }
    if (!stampOfPath(wide, stamp))
        stamp = QFileStamp{};
    return f;
}
#else
int openUtf8(const std::string& path, QFileStamp& stamp)
{
    // Only regular files: opening a FIFO or a device named like an instrument would block the
    // opening thread (the host's message thread, for a scan) for good. O_NONBLOCK makes the
    // open itself return at once; the descriptor is checked before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        errno = folder ? EISDIR : EINVAL;
        return -1;
    }
    stamp = stampFromStat(info);
    ::fcntl(fd, F_SETFL, 0); // blocking reads again (of the flags it sets, only this one was set)
    return fd;
}
#endif

#ifdef _WIN32
std::int64_t sizeOf(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = tellFile(f);
    return seekFile(f, 0) ? size : -1;
}
#endif
} // namespace

QFile::QFile(Handle h, std::int64_t size, const QFileStamp& stamp) noexcept
    : handle(h), sizeBytes(size), openedStamp(stamp)
{
}

QFile::~QFile()
{
#ifdef _WIN32
    std::fclose(handle);
#else
    ::close(handle);
#endif
}

std::unique_ptr<QFile> QFile::openForReading(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;
    QFileStamp stamp;
#ifdef _WIN32
    std::FILE* f = openUtf8(utf8Path, stamp);
    if (f == nullptr)
        return nullptr;
    const std::int64_t size = sizeOf(f);
    if (size < 0) // a folder, a pipe or another file that cannot be measured
    {
        std::fclose(f);
        return nullptr;
    }
    return std::unique_ptr<QFile>(new QFile(f, size, stamp));
#else
    const int fd = openUtf8(utf8Path, stamp);
    if (fd < 0)
        return nullptr;
    // A regular file's size, from the open's fstat.
    return std::unique_ptr<QFile>(new QFile(fd, stamp.sizeBytes, stamp));
#endif
}

std::size_t QFile::read(void* destination, std::size_t bytes) noexcept
{
    if (bytes == 0 || pos < 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    // What the buffer holds from the position on.
    if (pos >= bufferStart && pos < bufferStart + static_cast<std::int64_t>(bufferLength))
    {
        const auto offset = static_cast<std::size_t>(pos - bufferStart);
        done = std::min(bytes, bufferLength - offset);
        std::memcpy(out, buffer.get() + offset, done);
    }
    if (done < bytes)
    {
        const std::int64_t from = pos + static_cast<std::int64_t>(done);
        if (bytes - done >= bufferBytes)
        {
            // A large read goes straight into place.
            done += fetch(from, out + done, bytes - done);
        }
        else
        {
            if (!buffer)
                buffer.reset(new (std::nothrow) std::uint8_t[bufferBytes]);
            if (buffer)
            {
                bufferStart = from;
                bufferLength = fetch(from, buffer.get(), bufferBytes);
                const std::size_t more = std::min(bytes - done, bufferLength);
                std::memcpy(out + done, buffer.get(), more);
                done += more;
            }
            else
            {
                done += fetch(from, out + done, bytes - done);
            }
        }
    }
    pos += static_cast<std::int64_t>(done);
    return done;
}

std::size_t QFile::readAt(std::int64_t position, void* destination, std::size_t bytes) noexcept
{
#ifdef _WIN32
    // The C runtime has no positioned read: its position is moved under the position lock.
    const std::lock_guard<std::mutex> hold(positionLock);
#endif
    return fetch(position, destination, bytes);
}

std::size_t QFile::fetch(std::int64_t position, void* destination, std::size_t bytes) noexcept
{
    if (bytes == 0 || position < 0)
        return 0;
#ifdef _WIN32
    if (!seekFile(handle, position))
        return 0;
    return std::fread(destination, 1, bytes, handle);
#else
    // pread leaves the descriptor's offset alone, so several threads may read at once.
    const int fd = handle;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < bytes)
    {
        const ::ssize_t got =
            ::pread(fd, out + done, bytes - done,
                    static_cast<off_t>(position + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
#endif
}

bool QFile::stampOf(const std::string& utf8Path, QFileStamp& out) noexcept
{
    if (utf8Path.empty())
        return false;
#ifdef _WIN32
    return stampOfPath(pathFromUtf8(utf8Path), out);
#else
    struct stat info;
    if (::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    out = stampFromStat(info);
    return true;
#endif
}

bool QFile::seek(std::int64_t position) noexcept
{
    if (position < 0)
        return false;
    pos = position;
    return true;
}

bool QFile::skip(std::int64_t delta) noexcept
{
    return seek(pos + delta);
}

std::filesystem::path pathFromUtf8(const std::string& utf8)
{
#ifdef _WIN32
    // The standard library's own conversion to UTF-16 throws at bytes that are not UTF-8 (a name
    // from a damaged state, say); such text names no file.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0 || static_cast<std::size_t>(size) != utf8.size())
        return {};
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count);
    return std::filesystem::path(std::move(wide));
#else
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    // The wide form: the narrow one would read the name in the local code page.
    std::wstring wideMode;
    for (const char* c = mode; *c != 0; ++c)
        wideMode += static_cast<wchar_t>(*c);
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seekFile(std::FILE* f, std::int64_t position) noexcept
{
#ifdef _WIN32
    return _fseeki64(f, position, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::int64_t tellFile(std::FILE* f) noexcept
{
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<std::int64_t>(ftello(f));
#endif
}
