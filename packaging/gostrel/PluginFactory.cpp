#include "PluginProcessor.h"

// Called once by the standalone client at start-up; the client owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PardellAudioProcessor();
}
