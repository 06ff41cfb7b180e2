/*
 * Builds the editor's captions and sliders so that they all share one look. Each helper creates
 * the component, adds it to the parent as a visible child and returns the owning pointer. The
 * parent does not own the component, so the caller must keep that pointer alive for as long as the
 * parent shows it. Captions are bold, centred-left, azure and not editable. Sliders are
 * horizontal, with an editable value box on the right, a coral track and highlight, and a grey
 * thumb.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The face's labels and sliders, for every control Velmora shows: azure bold captions, coral
    tracks, grey thumbs and editable value boxes. */
namespace VelmoraLook
{
    // ARGB words for juce::Colour; the top byte ff makes both colours opaque.
    constexpr juce::uint32 azure = 0xfff0ffff;
    constexpr juce::uint32 coral = 0xffff7f50;

    inline std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name, const juce::String& text)
    {
        // The caption passes through juce::translate, so a loaded translation changes what is
        // shown; the name only identifies the component.
        auto label = std::make_unique<juce::Label> (name, juce::translate (text));
        parent.addAndMakeVisible (*label);
        label->setFont (juce::Font ("Helvetica Neue", 14.0f, juce::Font::plain).withTypefaceStyle ("Bold"));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colour (azure));
        label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00ffffff));
        return label;
    }

    inline std::unique_ptr<juce::Slider> makeSlider (juce::Component& parent, const juce::String& name, double minimum, double maximum)
    {
        auto slider = std::make_unique<juce::Slider> (name);
        parent.addAndMakeVisible (*slider);
        slider->setExplicitFocusOrder (1);
        slider->setRange (minimum, maximum, 0.1); // the attachment replaces it with the parameter's own
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 20);
        slider->setColour (juce::Slider::thumbColourId, juce::Colour (0xff808080));
        slider->setColour (juce::Slider::trackColourId, juce::Colour (coral));
        slider->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (coral));
        slider->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff808080));
        slider->setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (coral));
        slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x008e989b));
        return slider;
    }
}
