#include "QFileSystem.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#endif

bool separatesFolders(char c) noexcept
{
    return c == '/' || (!posixFileSystem && c == '\\');
}

std::size_t fileNameStart(const std::string& path) noexcept
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (separatesFolders(path[i - 1]))
            return i;
    return 0;
}

#ifdef _WIN32
namespace
{
// False when the text is not valid UTF-8.
bool toWideWithBackslashes(std::string utf8, std::wstring& wide)
{
    std::replace(utf8.begin(), utf8.end(), '/', '\\');
    const int size = static_cast<int>(utf8.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        return utf8.empty();
    wide.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return true;
}
} // namespace
#endif

bool samePathSpelling(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    if (a == b)
        return true;
    // The file system's own rule for names that differ in case only.
    std::wstring wa;
    std::wstring wb;
    if (!toWideWithBackslashes(a, wa) || !toWideWithBackslashes(b, wb))
        return false; // not UTF-8: only the same bytes are the same path
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
#else
    return a == b;
#endif
}
