#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PardellAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    PardellAudioProcessorEditor (PardellAudioProcessor& owner, juce::AudioProcessorValueTreeState& vts);
    ~PardellAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    PardellAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PardellAudioProcessorEditor)
};
