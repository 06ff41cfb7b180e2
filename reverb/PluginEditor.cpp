#include "PluginEditor.h"
#include "VelmoraPicture.h"

#include <BinaryData.h>

namespace
{
    constexpr juce::uint32 azure = 0xfff0ffff;
    constexpr juce::uint32 coral = 0xffff7f50;

    std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name, const juce::String& text)
    {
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

    std::unique_ptr<juce::Slider> makeSlider (juce::Component& parent, const juce::String& name, double minimum, double maximum)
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

VelmoraReverbAudioProcessorEditor::VelmoraReverbAudioProcessorEditor (VelmoraReverbAudioProcessor& owner,
                                                                      juce::AudioProcessorValueTreeState& vts)
    : AudioProcessorEditor (owner), audioProcessor (owner), valueTreeState (vts)
{
    decayLabel = makeLabel (*this, "Decay Label", "DECAY\n");

    mixLabel = makeLabel (*this, "Mix Label", "MIX");
    mixLabel->setTooltip (juce::translate ("Wet/Dry Mix"));

    mixSlider = makeSlider (*this, "Mix Knob", 0.0, 1.0);

    bypassButton = std::make_unique<juce::TextButton> ("Bypass Button");
    addAndMakeVisible (*bypassButton);
    bypassButton->setButtonText (juce::translate ("PASSTHRU"));
    bypassButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ff7f50)); // no fill while off
    bypassButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (coral));

    decaySlider = makeSlider (*this, "Decay Knob", 0.01, 60.0);

    // Shared through the image cache by every open editor.
    background = juce::ImageCache::getFromMemory (BinaryData::velmora_png, BinaryData::velmora_pngSize);

    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "mix", *mixSlider);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, "masterBypass", *bypassButton);
    decayAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "decay", *decaySlider);

    setSize (464, 464);
    bypassButton->setClickingTogglesState (true);
}

VelmoraReverbAudioProcessorEditor::~VelmoraReverbAudioProcessorEditor()
{
    // Attachments go before the controls they are attached to.
    mixAttachment.reset();
    decayAttachment.reset();
    bypassAttachment.reset();
    decayLabel.reset();
    mixLabel.reset();
    mixSlider.reset();
    bypassButton.reset();
    decaySlider.reset();
}

void VelmoraReverbAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // Up to twice the editor's size (a zoom or a display's scale) the picture has a pixel for
    // every pixel shown; beyond, the face plate is drawn again at the size shown, once per size.
    const auto shownPixels = juce::roundToInt ((float) getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor());

    if (shownPixels > background.getWidth())
    {
        if (largeBackground.getWidth() != shownPixels)
        {
            largeBackground = juce::Image (juce::Image::RGB, shownPixels, shownPixels, false);
            juce::Graphics drawing (largeBackground);
            drawing.addTransform (juce::AffineTransform::scale ((float) shownPixels / (float) VelmoraPicture::size));
            VelmoraPicture::draw (drawing);
        }

        g.drawImage (largeBackground, 0, 0, getWidth(), getHeight(), 0, 0, shownPixels, shownPixels, false);
        return;
    }

    g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight(), false);
}

void VelmoraReverbAudioProcessorEditor::resized()
{
    auto place = [this] (juce::Component& component, float x, float y, float width, float height)
    {
        component.setBounds (proportionOfWidth (x), proportionOfHeight (y), proportionOfWidth (width), proportionOfHeight (height));
    };

    place (*decayLabel, 0.0862f, 0.6703f, 0.1207f, 0.0668f);
    place (*mixLabel, 0.0862f, 0.7565f, 0.1207f, 0.0668f);
    place (*mixSlider, 0.2241f, 0.7543f, 0.75f, 0.0668f);
    place (*bypassButton, 0.375f, 0.9267f, 0.25f, 0.0517f);
    place (*decaySlider, 0.2241f, 0.6703f, 0.75f, 0.0668f);
}
