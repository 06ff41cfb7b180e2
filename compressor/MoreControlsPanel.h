#pragma once

#include "ButtonsAndLabels.h"
#include "Knobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** Gostrel's later controls in the face's own look, under the face: the four bands' bypass
    switches in the bands' columns, then the side-chain switch and the knee, mix and output
    knobs, each knob with its value and unit in a box above it that takes a typed value.
    Shown by the zooming editor's panel bar. The bypasses, like the solos, are not linked by
    Lock Mode: linked, a band could never be heard bypassed against the others. */
class GostrelMoreControlsPanel : public juce::Component
{
public:
    explicit GostrelMoreControlsPanel (juce::AudioProcessorValueTreeState&);
    ~GostrelMoreControlsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int height = 196;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    /** A knob with its value box. */
    struct ValuedKnob
    {
        ValuedKnob (const juce::String& kind, const juce::String& unit) : knob (kind, unit) {}

        SmallKnob knob;
        LabelKnob value { {}, {} };
        std::unique_ptr<SliderAttachment> attachment;
    };

    MultiLabel bypassLabel { "Bypass" };
    std::array<SmallButton, 4> bypassButtons { { SmallButton ("Band 1"), SmallButton ("Band 2"), SmallButton ("Band 3"), SmallButton ("Band 4") } };
    std::array<std::unique_ptr<ButtonAttachment>, 4> bypassAttachments;
    SmallButton sidechainButton { "Sidechain" };
    std::unique_ptr<ButtonAttachment> sidechainAttachment;
    ValuedKnob knee { "Knee", "dB" }, mix { "Mix", "%" }, output { "Output", "dB" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GostrelMoreControlsPanel)
};
