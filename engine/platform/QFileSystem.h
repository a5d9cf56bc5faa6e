#pragma once
#include <cstddef>
#include <string>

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
