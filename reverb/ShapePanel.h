#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** Velmora's further controls (pre-delay, size, damping, low and high cut, width, stereo) in
    the face's own look: a caption, a slider and its value with the unit, typed or dragged.
    Shown under the face by the zooming editor's panel bar. */
class VelmoraShapePanel : public juce::Component
{
public:
    explicit VelmoraShapePanel (juce::AudioProcessorValueTreeState&);
    ~VelmoraShapePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int rowHeight = 30, margin = 8;
    static constexpr int height = 7 * rowHeight + 2 * margin;

    struct Row
    {
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    std::array<Row, 7> rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraShapePanel)
};
