// The main of the benchmarks that run the plug-in's processor or editor: they need JUCE's
// message manager and desktop (no display is needed). Processors keep their settings file and
// find their default instrument folder in a folder of this run, so none scans and loads the
// user's instruments in the background while it is measured.
#include "CUserFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    const juce::TemporaryFile settingsFolder;
    if (!settingsFolder.getFile().createDirectory())
        return 1;
    CUserFolders::keepPlayerFilesIn(settingsFolder.getFile());
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    settingsFolder.getFile().deleteRecursively();
    return result;
}
