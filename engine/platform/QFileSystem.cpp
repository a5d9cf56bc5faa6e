#include "QFileSystem.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "QFile.h"

#include <algorithm>
#include <optional>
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
// The text in UTF-16 with '\' for '/', or nothing when it is not UTF-8.
std::optional<std::wstring> wideWithBackslashes(std::string utf8)
{
    std::replace(utf8.begin(), utf8.end(), '/', '\\');
    std::wstring wide = pathFromUtf8(utf8).wstring();
    if (wide.empty() && !utf8.empty())
        return std::nullopt;
    return wide;
}
} // namespace
#endif

bool samePathSpelling(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    if (a == b)
        return true;
    // The file system's own rule for names that differ in case only.
    const auto wa = wideWithBackslashes(a), wb = wideWithBackslashes(b);
    if (!wa || !wb)
        return false; // not UTF-8: only the same bytes are the same path
    return CompareStringOrdinal(wa->data(), static_cast<int>(wa->size()), wb->data(),
                                static_cast<int>(wb->size()), TRUE) == CSTR_EQUAL;
#else
    return a == b;
#endif
}
