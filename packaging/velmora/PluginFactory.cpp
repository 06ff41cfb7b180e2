#include "PluginProcessor.h"
#include "ProcessorInstances.h"

// Called by the VST2 client for every plug-in instance a host opens; the client owns it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ++ProcessorInstances::made;
    return new VelmoraReverbAudioProcessor();
}
