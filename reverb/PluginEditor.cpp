/*
 * Builds the reverb's editor: two labels, two sliders and a toggle button, each control tied to a
 * parameter of the value tree state by an attachment, drawn over the face plate picture. The
 * constructor creates every control before any attachment refers to it, and the destructor
 * releases the attachments first. paint compares the physical pixels shown with the embedded
 * picture's width and, when more are needed, redraws the picture at that size. resized places each
 * control at fixed fractions of the editor's width and height.
 */
#include "PluginEditor.h"
#include "VelmoraPicture.h"
#include "VelmoraLook.h"

#include <BinaryData.h>

using namespace VelmoraLook;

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

    // Each attachment takes its parameter's current value at once and sends the user's changes
    // back to the parameter. The IDs must match the ones in the processor's layout.
    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "mix", *mixSlider);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, "masterBypass", *bypassButton);
    decayAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "decay", *decaySlider);

    // setSize runs resized(), which dereferences every control, so it has to come after all of
    // them exist.
    setSize (464, 464);
    // With clicks toggling the state, the button attachment sees on and off rather than single
    // presses.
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

    // If the embedded image failed to load, its width is 0, so every size takes this branch. For
    // example, a 464-pixel editor at a scale of 2.5 shows 1160 pixels.
    if (shownPixels > background.getWidth())
    {
        // Redrawing happens only when the shown size changes. Width alone is checked because the
        // cached image is square.
        if (largeBackground.getWidth() != shownPixels)
        {
            // The editor is square, so the width stands for both sides. RGB with no alpha is
            // enough because the picture covers the whole image.
            largeBackground = juce::Image (juce::Image::RGB, shownPixels, shownPixels, false);
            juce::Graphics drawing (largeBackground);
            // This maps the picture's coordinates, which span VelmoraPicture::size units, onto all
            // shownPixels pixels of the image.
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
    // The fractions turn into rounded pixels: at 464 wide, 0.0862 gives 40 and 0.75 gives 348.
    auto place = [this] (juce::Component& component, float x, float y, float width, float height)
    {
        component.setBounds (proportionOfWidth (x), proportionOfHeight (y), proportionOfWidth (width), proportionOfHeight (height));
    };

    place (*decayLabel, 0.0862f, 0.6703f, 0.1207f, 0.0668f);
    place (*mixLabel, 0.0862f, 0.7565f, 0.1207f, 0.0668f);
    place (*mixSlider, 0.2241f, 0.7543f, 0.75f, 0.0668f);
    // The button is centred across the editor: 0.375 + 0.25 / 2 = 0.5.
    place (*bypassButton, 0.375f, 0.9267f, 0.25f, 0.0517f);
    place (*decaySlider, 0.2241f, 0.6703f, 0.75f, 0.0668f);
}
