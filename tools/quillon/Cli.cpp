#include "Cli.h"

#include "QFile.h"
#include "QInstrument.h"

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli
{
int fail(ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "quillon: %s\n", message.c_str());
    return code;
}

int usage(const std::string& message)
{
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help' for more information.\n",
                 message.c_str());
    return badUsage;
}

bool stderrIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

bool ConsoleDelegate::loadProgress(float progress, const char*, const char*)
{
    if (!progressShown)
        return true;
    const int percent = static_cast<int>(progress * 100.0f);
    if (percent != lastPercent)
    {
        constexpr int width = 30;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\rLoading [%.*s%*s] %3d%%", filled, "##############################",
                     width - filled, "", percent);
        std::fflush(stderr);
        lastPercent = percent;
        drawn = true;
    }
    return true;
}

void ConsoleDelegate::finish()
{
    if (drawn)
        std::fprintf(stderr, "\r%*s\r", 50, "");
    drawn = false;
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

int checkReadable(const std::string& shownPath, const std::string& absolute)
{
    errno = 0;
    if (QFile::openForReading(absolute))
        return done;
    return fail(inputRefused, "cannot open '" + shownPath + "': " +
                                  (errno != 0 ? std::strerror(errno) : "not a readable file"));
}

bool loadInstrument(QInstrument& instrument, ConsoleDelegate& delegate, const std::string& absolute)
{
    instrument.setDelegate(&delegate);
    instrument.setSuspended(true);
    const bool loaded = instrument.load(absolute);
    delegate.finish();
    instrument.setDelegate(nullptr);
    if (!loaded)
        return false;
    instrument.setSuspended(false);
    for (const auto& m : instrument.missingSamples())
        std::fprintf(stderr, "quillon: missing sample '%s' (looked for %s)\n", m.storedPath.c_str(),
                     m.resolvedPath.c_str());
    return true;
}

int refusedInstrument(const std::string& shownPath)
{
    return fail(inputRefused, "'" + shownPath +
                                  "' is not an instrument file (no \"QSE \" header, or a format "
                                  "version below 200)");
}
} // namespace cli
