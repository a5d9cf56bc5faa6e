#include "CUserFolders.h"
#include "TempDir.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The processor and its editor need JUCE's message manager and desktop; with no display JUCE
// says so on stderr and carries on. Every processor of the run keeps its settings file and finds
// its default instrument folder in a temp folder, never in the user's own.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const TempDir settingsFolder;
    CUserFolders::keepPlayerFilesIn(juce::File(settingsFolder.path().string()));
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
