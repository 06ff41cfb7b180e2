#include "ShapePanel.h"
#include "VelmoraLook.h"

namespace
{
    struct Shown
    {
        const char* caption;
        const char* tip;
        const char* unit;
    };

    // In the order of VelmoraReverbAudioProcessor::Ids::shapeControls.
    constexpr Shown shown[] {
        { "PRE-DELAY", "Time before the reverb starts", " ms" },
        { "SIZE", "Size of the space: all delays of the network scaled together", " %" },
        { "DAMPING", "Cutoff of the damping inside the reverb: lower is darker, as soft walls", " Hz" },
        { "LOW CUT", "High-pass on the reverb: keeps the low end clear", " Hz" },
        { "HIGH CUT", "Low-pass on the reverb", " Hz" },
        { "WIDTH", "Stereo width of the reverb: 0 % mono, 100 % as built, 200 % wider", " %" },
        { "STEREO", "Makes the left and right reverbs differ, so a mono source gets a stereo tail", " %" },
    };
}

VelmoraShapePanel::VelmoraShapePanel (juce::AudioProcessorValueTreeState& parameters)
{
    using Ids = VelmoraReverbAudioProcessor::Ids;

    for (size_t k = 0; k < rows.size(); ++k)
    {
        auto& row = rows[k];
        const juce::String id (Ids::shapeControls[k]);
        row.label = VelmoraLook::makeLabel (*this, id + " Label", shown[k].caption);
        row.label->setTooltip (juce::translate (shown[k].tip));
        row.slider = VelmoraLook::makeSlider (*this, id + " Knob", 0.0, 1.0);
        row.slider->setTextValueSuffix (shown[k].unit);
        row.slider->setTooltip (juce::translate (shown[k].tip));

        // Hertz and milliseconds by ear: the skew of the parameter's own range.
        row.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, id, *row.slider);
    }
}

VelmoraShapePanel::~VelmoraShapePanel()
{
    // Attachments go before the sliders they are attached to.
    for (auto& row : rows)
        row.attachment.reset();
}

void VelmoraShapePanel::paint (juce::Graphics& g)
{
    // The face's middle zone: its dark greys, lighter at the top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff37393e), 0.0f, 0.0f, juce::Colour (0xff2a2c31), 0.0f, (float) getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (VelmoraLook::coral).withAlpha (0.6f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void VelmoraShapePanel::resized()
{
    // The face's columns: captions from x 40, sliders from x 104 to the right edge less 12.
    auto area = getLocalBounds().reduced (0, margin);

    for (auto& row : rows)
    {
        auto line = area.removeFromTop (rowHeight).withSizeKeepingCentre (getWidth(), 28);
        row.label->setBounds (line.getX() + 24, line.getY(), 96, line.getHeight());
        row.slider->setBounds (line.getX() + 124, line.getY(), line.getWidth() - 124 - 12, line.getHeight());
    }
}
