#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraReverbAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    VelmoraReverbAudioProcessorEditor (VelmoraReverbAudioProcessor& owner, juce::AudioProcessorValueTreeState& vts);
    ~VelmoraReverbAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    VelmoraReverbAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraReverbAudioProcessorEditor)
};
