#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// Components, timers and parameter attachments need the message manager alive.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
