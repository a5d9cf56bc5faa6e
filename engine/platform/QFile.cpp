#include "QFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
std::FILE* openUtf8(const std::string& path)
{
#ifdef _WIN32
    return openFile(pathFromUtf8(path), "rb");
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

std::int64_t sizeOf(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = tellFile(f);
    return seekFile(f, 0) ? size : -1;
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
    if (!seekFile(handle, position))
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
