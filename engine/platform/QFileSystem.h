#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How this system names files. On POSIX systems '/' alone separates folders and a path that
// begins with it is absolute; on Windows '\' and '/' both separate folders (hosts and file
// choosers write "C:/Libs/x.qse" there too), and a path is absolute when it begins with '\' or a
// drive ("C:").
#ifdef _WIN32
inline constexpr bool posixFileSystem = false;
inline constexpr char nativeFolderSeparator = '\\';
#else
inline constexpr bool posixFileSystem = true;
inline constexpr char nativeFolderSeparator = '/';
#endif

// True for a character that separates folders in this system's paths.
bool separatesFolders(char c) noexcept;
// Where the file name of a path begins: just after its last folder separator, or 0.
std::size_t fileNameStart(const std::string& path) noexcept;
// True when two spellings of a path name the same file as far as their text tells: on Windows
// letter case and the choice of separator do not matter ("C:/Libs/X.qse" is
// "c:\libs\x.qse"); on POSIX systems only the same bytes are the same path.
bool samePathSpelling(const std::string& a, const std::string& b);

// True when two names are the same but for the case of ASCII letters ("Violin_A3.WAV" and
// "violin_a3.wav"); bytes outside ASCII must be equal ("É" and "é" differ).
bool sameNameIgnoringCase(std::string_view a, std::string_view b) noexcept;

// Finds files named by paths written on a system that ignores letter case: an instrument made on
// Windows names "Strings\Violin_A3.WAV" where the disk holds "strings/violin_a3.wav". Each folder
// it looks into is listed once and its names kept, so one finder serves one load (or one import)
// and goes with it: folders may change between loads.
class QCaseBlindFinder
{
public:
    // The path of an existing file or folder that `path` (UTF-8) names but for letter case:
    // `path` itself when it exists; otherwise, folder by folder, a part that does not exist as
    // written becomes the first name of its folder, in byte order, that is the same ignoring
    // case. Empty when some part has no such name. Windows file systems ignore case already:
    // there it is `path` when that exists, else empty.
    std::string find(const std::string& path);

private:
    // A folder's names in byte order (empty when it cannot be listed), listed on first use.
    const std::vector<std::string>& namesIn(const std::string& folder);

    std::map<std::string, std::vector<std::string>> listings;
};
