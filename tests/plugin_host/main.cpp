#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Hosting needs JUCE's message manager on this thread; with no display JUCE carries on.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
