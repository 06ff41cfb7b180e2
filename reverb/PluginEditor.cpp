#include "PluginEditor.h"

VelmoraReverbAudioProcessorEditor::VelmoraReverbAudioProcessorEditor (VelmoraReverbAudioProcessor& owner,
                                                                      juce::AudioProcessorValueTreeState& vts)
    : AudioProcessorEditor (owner), audioProcessor (owner), valueTreeState (vts)
{
    setSize (464, 464);
}

void VelmoraReverbAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
