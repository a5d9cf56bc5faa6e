#pragma once
#include "QSEDelegate.h"

class QInstrument;

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Conventions every quillon verb follows: results on stdout, one-line errors on stderr, and
// these exit codes.
namespace cli
{
enum ExitCode
{
    done = 0,
    badUsage = 1,
    inputRefused = 2,
    outputNotWritten = 3,
};

// Prints "quillon: message" on stderr and returns code.
int fail(ExitCode code, const std::string& message);
// A usage error, with the hint to run --help.
int usage(const std::string& message);
bool stderrIsTerminal();

// A one-line progress bar on stderr ("Loading [#######      ]  25%"), drawn only when shown
// (stderr is a terminal) and, given a delay, only once the work has taken that long, so quick
// work draws nothing. Cleared by finish() or when the bar goes.
class ProgressBar
{
public:
    ProgressBar(bool shown, const char* label, double delaySeconds = 0.0);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double fraction); // 0 to 1
    void update(std::int64_t done, std::int64_t total);
    void finish();

private:
    void draw(int percent);

    const bool shown;
    const char* const label;
    const double delaySeconds;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool drawn = false;
    int lastPercent = -1;
};

// Loads instruments for the tool as a plug-in would, without dialogs: progress goes to stderr
// while it is a terminal; missing samples are given up and listed by the instrument.
class ConsoleDelegate : public QSEDelegate
{
public:
    explicit ConsoleDelegate(bool showProgress) : bar(showProgress, "Loading") {}

    bool loadProgress(float progress, const char* groupName, const char* sampleName) override;
    void activeGroupsChanged() override {}
    void locateMissingSample(const char*, char*) override {}
    void settingsChanged() override {}
    // Ends the progress line, if one was drawn.
    void finish();

private:
    ProgressBar bar;
};

// The absolute form of a path given on the command line (the engine wants absolute paths).
std::string absolutePath(const std::string& path);

// The steps every verb takes to read a file given on its command line. checkReadable returns
// done, or prints why the file cannot be opened (a folder, or the system's reason), naming it
// as the user gave it, and returns inputRefused.
int checkReadable(const std::string& shownPath, const std::string& absolutePath);
// Loads as an owner does (suspended meanwhile, progress through the delegate) and lists the
// missing samples on stderr; false when the file was refused or the load cancelled.
bool loadInstrument(QInstrument& instrument, ConsoleDelegate& delegate,
                    const std::string& absolutePath);
// After loadInstrument: whether the file ended before everything it announces was read (said
// on stderr by loadInstrument), and under --strict the refusal of an instrument with missing
// samples or such an early end. Returns done, or inputRefused after printing why.
int checkComplete(const QInstrument& instrument, const std::string& shownPath, bool strict);
// Prints that the file is not an instrument file; returns inputRefused.
int refusedInstrument(const std::string& shownPath);
} // namespace cli
