#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

// Components, timers and parameter attachments need the message manager alive.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The editors' zoom is kept per user: the suites start from none (100 %), in a folder of
    // their own, and leave the user's alone.
    const auto config = juce::File::createTempFile ("kor-test-config");
    config.createDirectory();
   #if JUCE_WINDOWS
    _putenv_s ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());
   #else
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
   #endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    config.deleteRecursively();
    return result;
}
