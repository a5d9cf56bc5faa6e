#include <juce_gui_basics/juce_gui_basics.h>

#include "QProcess.h"

#include <gtest/gtest.h>

// Hosting needs JUCE's message manager on this thread; with no display JUCE carries on.
//
// The run gets a home folder of its own: JUCE's LV2 host always loads ~/.lv2 first, so a copy of
// the bundle installed there would shadow the one under test; and the hosted plug-ins keep their
// settings file in a folder of this run (the variable is read by every instance's constructor),
// never in the user's own.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const juce::TemporaryFile runFolder;
    const auto home = runFolder.getFile().getChildFile("home");
    const auto settings = runFolder.getFile().getChildFile("settings");
    home.createDirectory();
    settings.createDirectory();
    setEnvironmentVariable("HOME", home.getFullPathName().toStdString());
    setEnvironmentVariable("QUILLON_SETTINGS_DIR", settings.getFullPathName().toStdString());
    // A module that fails to load must fail the test, not wait for a click on a system dialog.
    keepSystemDialogsAway();
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
