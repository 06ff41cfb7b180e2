#include "PluginEditor.h"

PardellAudioProcessorEditor::PardellAudioProcessorEditor (PardellAudioProcessor& owner,
                                                          juce::AudioProcessorValueTreeState& vts)
    : AudioProcessorEditor (owner), audioProcessor (owner), valueTreeState (vts)
{
    setSize (730, 480);
}

void PardellAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}
