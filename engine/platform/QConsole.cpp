/*
 * Gathers what a command-line program gets from the system: its arguments as UTF-8 text and
 * whether standard error is a terminal. On Windows the wide command line is parsed again and each
 * argument is converted; elsewhere, or when that parse fails, argv is copied as it stands.
 */
#include "QConsole.h"

#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>
#include <shellapi.h> // after windows.h, which it needs
#else
#include <unistd.h>
#endif

#ifdef _WIN32
namespace
{
std::string utf8FromWide(const wchar_t* wide)
{
    // With a length of -1 the count includes the terminating zero, so 1 means an empty argument
    // and 0 a failed conversion.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1)); // without the terminating zero
    return text;
}
} // namespace
#endif

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr)
    {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i)
            arguments.push_back(utf8FromWide(wide[i]));
        LocalFree(wide);
        return arguments;
    }
#endif
    // Here argv may still be in the local code page on Windows.
    return std::vector<std::string>(argv, argv + argc);
}

bool standardErrorIsTerminal() noexcept
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}
