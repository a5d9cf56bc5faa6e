#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The processor and its editor need JUCE's message manager and desktop; with no display JUCE
// says so on stderr and carries on.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
