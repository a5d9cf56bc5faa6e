/*
 * Shared command-line plumbing for quillon: messages on stderr paired with exit codes, a
 * percentage progress bar that waits a delay before first appearing, a loading delegate feeding
 * it, path helpers, and the load-then-check steps for instrument files. loadInstrument loads with
 * the instrument suspended and prints missing samples or a short file as warnings; checkComplete
 * then turns those same conditions into a refusal only under --strict.
 */
#include "Cli.h"

#include "QConsole.h"
#include "QFile.h"
#include "QInstrument.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>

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
    return standardErrorIsTerminal();
}

ProgressBar::ProgressBar(bool showBar, const char* barLabel, double delay)
    : shown(showBar), label(barLabel), delaySeconds(delay)
{
}

void ProgressBar::update(double fraction)
{
    // Clamped to 0..1 and truncated, e.g. 0.678 draws 67.
    draw(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void ProgressBar::update(std::int64_t done, std::int64_t total)
{
    // Integer division truncates, e.g. 2 of 3 draws 66; a total of zero or less draws nothing.
    if (total > 0)
        draw(static_cast<int>(std::clamp<std::int64_t>(done, 0, total) * 100 / total));
}

void ProgressBar::draw(int percent)
{
    // A hidden bar never prints, and an unchanged percentage is not redrawn.
    if (!shown || percent == lastPercent)
        return;
    // Until the first draw, nothing appears before delaySeconds have passed since started, so
    // quick jobs print no bar; after that the delay no longer applies.
    if (!drawn)
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed.count() < delaySeconds)
            return;
    }
    constexpr int width = 30;
    // E.g. 50 % fills 15 of 30 cells: %.*s takes that many '#' from the 30-character string and
    // %*s pads the rest; '\r' makes each draw overwrite the previous one.
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label, filled, "##############################",
                 width - filled, "", percent);
    std::fflush(stderr);
    lastPercent = percent;
    drawn = true;
}

void ProgressBar::finish()
{
    // Blanks 50 columns and returns to the line start, so later output begins on a cleared line.
    if (drawn)
        std::fprintf(stderr, "\r%*s\r", 50, "");
    drawn = false;
    lastPercent = -1;
}

bool ConsoleDelegate::loadProgress(float progress, const char*, const char*)
{
    bar.update(static_cast<double>(progress));
    return true;
}

void ConsoleDelegate::finish()
{
    bar.finish();
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(pathFromUtf8(path), error);
    // If no absolute path can be made, the path is returned unchanged instead of failing.
    return error ? path : pathToUtf8(absolute.lexically_normal());
}

int checkReadable(const std::string& shownPath, const std::string& absolute)
{
    // A folder opens for reading on some systems; it is never an input.
    std::error_code ec;
    // The error_code form does not throw; the message uses EISDIR's own text.
    if (std::filesystem::is_directory(pathFromUtf8(absolute), ec))
        return fail(inputRefused, "cannot open '" + shownPath + "': " + std::strerror(EISDIR));
    // Cleared so a nonzero errno after a failed open comes from that attempt.
    errno = 0;
    if (QFile::openForReading(absolute))
        return done;
    return fail(inputRefused, "cannot open '" + shownPath + "': " +
                                  (errno != 0 ? std::strerror(errno) : "not a readable file"));
}

bool loadInstrument(QInstrument& instrument, ConsoleDelegate& delegate, const std::string& absolute)
{
    // The delegate is attached only for the load and its bar cleared before warnings print, so
    // none lands on the bar's line; the instrument is unsuspended only when loading succeeded.
    instrument.setDelegate(&delegate);
    instrument.setSuspended(true);
    const bool loaded = instrument.load(absolute);
    delegate.finish();
    instrument.setDelegate(nullptr);
    if (!loaded)
        return false;
    instrument.setSuspended(false);
    for (const auto& m : instrument.getMissingSamples())
        std::fprintf(stderr, "quillon: missing sample '%s' (looked for %s)\n", m.storedPath.c_str(),
                     m.resolvedPath.c_str());
    if (instrument.hasFileEndedEarly())
        std::fprintf(stderr, "quillon: the instrument file ends before everything it announces; "
                             "what was read is used\n");
    return true;
}

int checkComplete(const QInstrument& instrument, const std::string& shownPath, bool strict)
{
    const std::size_t missing = instrument.getMissingSamples().size();
    // Without strict an incomplete instrument passes; with it the message reads e.g. "2 samples
    // are missing and the file ends early".
    if (!strict || (missing == 0 && !instrument.hasFileEndedEarly()))
        return done;
    std::string what;
    if (missing > 0)
        what =
            std::to_string(missing) + (missing == 1 ? " sample is" : " samples are") + " missing";
    if (instrument.hasFileEndedEarly())
        what += std::string(what.empty() ? "" : " and ") + "the file ends early";
    return fail(inputRefused, "'" + shownPath + "' is incomplete (" + what + "; --strict)");
}

int refusedInstrument(const std::string& shownPath)
{
    return fail(inputRefused, "'" + shownPath +
                                  "' is not an instrument file (no \"QSE \" header, or a format "
                                  "version below 200)");
}
} // namespace cli
