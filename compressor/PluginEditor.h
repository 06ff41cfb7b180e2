#pragma once

#include "PluginProcessor.h"
#include "BackgroundAndLogo.h"
#include "ButtonsAndLabels.h"
#include "Knobs.h"
#include "Meters.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Gostrel's fixed 730 x 480 window: every control attached to its parameter, the meters,
    Lock Mode linking of the band knobs and the crossover knobs held inside their limits.
*/
class PardellAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    PardellAudioProcessorEditor (PardellAudioProcessor& owner, juce::AudioProcessorValueTreeState& vts);
    ~PardellAudioProcessorEditor() override = default;

    void paint (juce::Graphics&) override {}
    void resized() override;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using BandKnobs = std::array<SmallKnob, 4>;
    using BandSliderAttachments = std::array<std::unique_ptr<SliderAttachment>, 4>;

    PardellAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    BgImage bgImage;
    Logo logo { "KOR" };
    std::array<MultiLabel, 4> bandLabels { { MultiLabel ("Band 1"), MultiLabel ("Band 2"), MultiLabel ("Band 3"), MultiLabel ("Band 4") } };
    std::array<GainReductionMeter, 4> meters { { GainReductionMeter (audioProcessor.gainReduction[0]),
                                                 GainReductionMeter (audioProcessor.gainReduction[1]),
                                                 GainReductionMeter (audioProcessor.gainReduction[2]),
                                                 GainReductionMeter (audioProcessor.gainReduction[3]) } };
    std::array<SmallKnob, 3> crossoverKnobs { { { "Cross", "Hz" }, { "Cross", "Hz" }, { "Cross", "Hz" } } };
    std::array<std::unique_ptr<SliderAttachment>, 3> crossoverAttachments;
    std::array<LabelKnob, 3> crossoverLabels { { { "Cross", "Hz" }, { "Cross", "Hz" }, { "Cross", "Hz" } } };
    BandKnobs thresholdKnobs { { { "Threshold", "dB" }, { "Threshold", "dB" }, { "Threshold", "dB" }, { "Threshold", "dB" } } };
    BandKnobs attackKnobs { { { "Attack", "ms" }, { "Attack", "ms" }, { "Attack", "ms" }, { "Attack", "ms" } } };
    BandKnobs releaseKnobs { { { "Release", "ms" }, { "Release", "ms" }, { "Release", "ms" }, { "Release", "ms" } } };
    BandKnobs gainKnobs { { { "Gain", "dB" }, { "Gain", "dB" }, { "Gain", "dB" }, { "Gain", "dB" } } };
    BandKnobs ratioKnobs { { { "Ratio", "" }, { "Ratio", "" }, { "Ratio", "" }, { "Ratio", "" } } };
    BandSliderAttachments thresholdAttachments;
    BandSliderAttachments ratioAttachments;
    BandSliderAttachments attackAttachments;
    BandSliderAttachments releaseAttachments;
    BandSliderAttachments makeUpAttachments;
    MultiLabel soloLabel { "Solo" };
    std::array<SmallButton, 4> soloButtons { { SmallButton (""), SmallButton (""), SmallButton (""), SmallButton ("") } };
    std::array<std::unique_ptr<ButtonAttachment>, 4> soloAttachments;
    SmallButton lockButton { "Lock" };
    std::unique_ptr<ButtonAttachment> lockAttachment;

    // The band of the knob being dragged, -1 while no band knob is dragged.
    int draggedBand = -1;

    // The processor's lastValues rows: threshold, ratio, attack, release, make-up.
    float* lastValueRows[5];

private:
    /** One knob kind of the four bands: its knobs, its row of lastValues and its parameter prefix. */
    struct LinkedKind
    {
        BandKnobs& knobs;
        int row;
        const char* prefix;
    };

    void linkBandKnob (SmallKnob& knob, const LinkedKind& kind);
    void guardCrossover (SmallKnob& knob);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PardellAudioProcessorEditor)
};
