#include "Knobs.h"

SmallKnob::SmallKnob (const juce::String& knobKind, const juce::String& unit)
    : kind (knobKind)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setLookAndFeel (&laf);
    setName (knobKind);
    setTextValueSuffix (" " + unit);
    setPaintingIsUnclipped (true); // the name and the shadow reach outside the bounds

    // The look applies this again while drawing. Applied only there, the first paint came
    // with JUCE's default text box beside the knob and drew the knob and its name shifted,
    // partly outside the bounds, where no later repaint of the knob wiped them: stray
    // fragments of the name ("Th" beside a threshold knob) stayed on screen.
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

SmallKnob::~SmallKnob()
{
    setLookAndFeel (nullptr);
}

juce::String SmallKnob::getTextFromValue (double value)
{
    if (kind == "Gain" || kind == "Threshold" || kind == "Knee" || kind == "Output")
        return juce::String (value, 1) + " dB";

    if (kind == "Mix")
        return juce::String (value, 1) + " %";

    if (kind == "Attack" || kind == "Release")
        return juce::String (value, 0) + " ms";

    if (kind == "Ratio")
        return "1:" + juce::String (value, 0);

    if (kind == "Cross")
        return juce::String (value, 0) + " Hz";

    return juce::String (value, 1);
}

void SmallKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    // The mark describes only the change this double-click makes, delivered synchronously
    // right here; it never outlives the call, so a later drag is not taken for a reset.
    doubleClickPending = true;
    setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
    doubleClickPending = false;
}

bool SmallKnob::hitTest (int x, int y)
{
    return std::hypot ((float) x - knobCentre.x, (float) y - knobCentre.y) < knobRadius;
}

//==============================================================================
void SmallKnob::SmallKnobLaF::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                          const juce::Rectangle<float>& body)
{
    g.setColour (juce::Colour (0xff000000));
    g.fillRoundedRectangle (body, 10.0f);
}

juce::Font SmallKnob::SmallKnobLaF::getSliderPopupFont (juce::Slider&)
{
    return juce::Font (14.0f, juce::Font::plain);
}

int SmallKnob::SmallKnobLaF::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}

void SmallKnob::SmallKnobLaF::drawRotarySlider (juce::Graphics& g, int x, int, int width, int height, float sliderPos,
                                                float startAngle, float endAngle, juce::Slider& slider)
{
    const auto showsBubble = slider.getName() != "Cross";
    slider.setPopupDisplayEnabled (showsBubble, showsBubble, nullptr, 2000);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const auto w85 = (int) ((float) width * 0.85f);
    const auto h85 = (int) ((float) height * 0.85f);
    const auto diameter = (float) juce::jmin (w85, h85 - 12); // 12 pixels stay free for the name
    const auto left = (float) (width - w85) * 0.5f + ((float) w85 * 0.5f + (float) x - diameter * 0.5f);
    const auto radius = diameter * 0.5f;
    const juce::Point<float> centre (left + radius, radius);
    const auto faceSize = juce::jmax (diameter - 8.0f, 0.0f);
    const juce::Rectangle<float> face (left + 4.0f, 4.0f, faceSize, faceSize);

    juce::Path faceOutline;
    faceOutline.addEllipse (face);
    shadow.drawForPath (g, faceOutline);

    // Six lobes at 60 degree spacing: one lobe, rotated and added again five times.
    constexpr auto sixth = juce::MathConstants<float>::pi / 3.0f;
    juce::Path lobe;
    lobe.addPieSegment (left, 0.0f, diameter, diameter, 0.15f, sixth - 0.15f, 0.0f);
    lobe.addRectangle (juce::Rectangle<float> (juce::Point<float> (centre.x + 0.9310199f * radius, centre.y - 0.3649683f * radius),
                                               juce::Point<float> (centre.x + 0.9310199f * radius - 10.0f, centre.y + 0.3649683f * radius)));

    juce::Path grip (lobe);
    const auto stepRotation = juce::AffineTransform::rotation (sixth, centre.x, centre.y);

    for (int i = 0; i < 5; ++i)
    {
        grip.applyTransform (stepRotation);
        grip.addPath (lobe);
    }

    grip.applyTransform (stepRotation);

    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    grip.applyTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb0b0b0), 0.0f, 0.0f, juce::Colour (0xff303030), 0.0f, diameter, false));
    g.fillPath (grip);

    const auto isGain = slider.getName() == "Gain";
    const juce::Colour c0 (isGain ? 0xff75312e : 0xff303030), c1 (isGain ? 0xff572522 : 0xff202020),
                       c2 (isGain ? 0xffc5524d : 0xff505050), c3 (isGain ? 0xff3d1917 : 0xff101010);

    g.drawEllipse (face, 4.0f); // the ring, still in the grip's gradient

    juce::ColourGradient faceFill (c0, 0.0f, 0.0f, c0, 0.0f, diameter, false);
    faceFill.addColour (0.5, c1);
    g.setGradientFill (faceFill);
    g.fillEllipse (face);

    g.setGradientFill (juce::ColourGradient (c2, 0.0f, 0.0f, c3, 0.0f, diameter, false));
    g.drawEllipse (face, 2.0f);

    juce::Path pointer;
    pointer.addRectangle (centre.x - 2.0f, 4.0f, 4.0f, 0.8f * radius);
    pointer.applyTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
    g.setColour (juce::Colour (0xfffefefe));
    g.fillPath (pointer);

    g.setColour (juce::Colours::lightgrey);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (slider.getName(), juce::Rectangle<float> (-0.37f * diameter, diameter + 10.0f, 2.0f * diameter, 12.0f),
                juce::Justification::centredTop, false);

    slider.setBufferedToImage (true);

    if (auto* knob = dynamic_cast<SmallKnob*> (&slider))
    {
        knob->knobCentre = centre;
        knob->knobRadius = radius;
    }
}

//==============================================================================
LabelKnob::LabelKnob (const juce::String&, const juce::String&)
{
    setLookAndFeel (&laf);
    addAndMakeVisible (label);
}

LabelKnob::~LabelKnob()
{
    setLookAndFeel (nullptr);
}

void LabelKnob::resized()
{
    label.setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);
}

juce::String LabelKnob::crossoverText (double hz)
{
    return hz < 1000.0 ? juce::String (hz, 0) + " Hz" : juce::String (hz / 1000.0, 1) + " kHz";
}

void LabelKnob::setValueToLabel (double hz)
{
    label.setText (crossoverText (hz), juce::dontSendNotification);
}
