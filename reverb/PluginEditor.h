#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Velmora's fixed 464 x 464 window: the face plate picture, decay and mix sliders with
    their labels, and the PASSTHRU switch for "masterBypass".
*/
class VelmoraReverbAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    VelmoraReverbAudioProcessorEditor (VelmoraReverbAudioProcessor& owner, juce::AudioProcessorValueTreeState& vts);
    ~VelmoraReverbAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    VelmoraReverbAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> decayAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::Label> decayLabel;
    std::unique_ptr<juce::Label> mixLabel;
    std::unique_ptr<juce::Slider> mixSlider;
    std::unique_ptr<juce::TextButton> bypassButton;
    std::unique_ptr<juce::Slider> decaySlider;
    juce::Image background;
    juce::Image largeBackground;    // the face plate drawn at more than twice the editor's size

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraReverbAudioProcessorEditor)
};
