#include "PluginProcessor.h"
#include "ProcessorInstances.h"

// Called by the standalone client at start-up and at every reset to the default state, and by
// the plug-in clients for every instance; the client owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ++ProcessorInstances::made;
    return new PardellAudioProcessor();
}
