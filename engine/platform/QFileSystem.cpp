/*
 * Spelling rules for this system's paths, and a finder that repairs letter case.
 * QCaseBlindFinder::find walks a path part by part. A part missing on disk is replaced by a
 * case-blind match from its folder's listing. namesIn reads that listing once and caches it in
 * listings for the finder's life.
 */
#include "QFileSystem.h"

#include "QFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#endif

bool separatesFolders(char c) noexcept
{
    return c == '/' || (!posixFileSystem && c == '\\');
}

std::size_t fileNameStart(const std::string& path) noexcept
{
    // Scans backwards, so "a/b/c.wav" gives 4, the index just after the last separator at 3.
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
    // CompareStringOrdinal treats '/' and '\' as different, so both sides use '\' before
    // comparing.
    std::replace(utf8.begin(), utf8.end(), '/', '\\');
    std::wstring wide = pathFromUtf8(utf8).wstring();
    // An empty result from non-empty text means the text was not UTF-8.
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

namespace
{
char foldAscii(char c) noexcept
{
    // Only ASCII letters fold, so the bytes of multi-byte characters must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code form makes an unreadable path count as absent instead of throwing.
    return std::filesystem::exists(path, error);
}
} // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

std::string QCaseBlindFinder::find(const std::string& path)
{
    const std::filesystem::path asWritten = pathFromUtf8(path);
    if (asWritten.empty())
        return {}; // empty, or text that names no file
    if (pathExists(asWritten))
        return path;
    if (!posixFileSystem)
        return {};

    // A relative path has an empty root; namesIn then lists ".".
    std::filesystem::path found = asWritten.root_path();
    for (const auto& part : asWritten.relative_path())
    {
        const std::string name = pathToUtf8(part);
        if (name.empty())
            continue; // a trailing separator
        std::filesystem::path next = found / part;
        // Parts that exist as written cost no listing.
        if (!pathExists(next))
        {
            // The names are sorted, so the first match wins in byte order: asked for "STRINGS"
            // where "Strings" and "strings" both exist, it takes "Strings".
            const auto& names = namesIn(found.empty() ? std::string(".") : pathToUtf8(found));
            const auto match =
                std::find_if(names.begin(), names.end(),
                             [&name](const auto& n) { return sameNameIgnoringCase(n, name); });
            if (match == names.end())
                return {};
            next = found / pathFromUtf8(*match);
        }
        found = std::move(next);
    }
    return pathToUtf8(found);
}

const std::vector<std::string>& QCaseBlindFinder::namesIn(const std::string& folder)
{
    const auto known = listings.find(folder);
    if (known != listings.end())
        return known->second;
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened ends the loop at once and is cached with no names.
    for (std::filesystem::directory_iterator it(pathFromUtf8(folder), error), end;
         !error && it != end; it.increment(error))
        names.push_back(pathToUtf8(it->path().filename()));
    std::sort(names.begin(), names.end());
    // Nodes in a std::map stay in place when others are added, so the returned reference outlives
    // later calls.
    return listings.emplace(folder, std::move(names)).first->second;
}
