#include "QFile.h"

#include <cerrno>

#ifdef _WIN32
#include <vector>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
std::FILE* openUtf8(const std::string& path)
{
#ifdef _WIN32
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 0)
        return nullptr;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wideLength);
    return _wfopen(wide.data(), L"rb");
#else
    // Only regular files: opening a FIFO or a device named like an instrument would block the
    // opening thread (the host's message thread, for a scan) for good. O_NONBLOCK makes the
    // open itself return at once; the descriptor is checked before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        errno = folder ? EISDIR : EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr)
        ::close(fd);
    return f;
#endif
}

bool seekTo(std::FILE* f, std::int64_t position)
{
#ifdef _WIN32
    return _fseeki64(f, position, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::int64_t sizeOf(std::FILE* f)
{
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = ftello(f);
#endif
    return seekTo(f, 0) ? size : -1;
}
} // namespace

QFile::QFile(std::FILE* f, std::int64_t size) noexcept : handle(f), sizeBytes(size) {}

QFile::~QFile()
{
    if (handle != nullptr)
        std::fclose(handle);
}

std::unique_ptr<QFile> QFile::openForReading(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;
    std::FILE* f = openUtf8(utf8Path);
    if (f == nullptr)
        return nullptr;
    const std::int64_t size = sizeOf(f);
    if (size < 0) // a folder, a pipe or another file that cannot be measured
    {
        std::fclose(f);
        return nullptr;
    }
    return std::unique_ptr<QFile>(new QFile(f, size));
}

std::size_t QFile::read(void* destination, std::size_t bytes) noexcept
{
    if (bytes == 0 || pos < 0)
        return 0;
    const std::size_t got = std::fread(destination, 1, bytes, handle);
    pos += static_cast<std::int64_t>(got);
    return got;
}

bool QFile::seek(std::int64_t position) noexcept
{
    if (position < 0)
        return false;
    if (!seekTo(handle, position))
        return false;
    pos = position;
    return true;
}

bool QFile::skip(std::int64_t delta) noexcept
{
    return seek(pos + delta);
}
