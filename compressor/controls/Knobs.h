#pragma once

#include "ButtonsAndLabels.h"

/** The editor's rotary control: grip, shaded face, pointer and name, a value bubble, clicks
    only inside its circle and a jump to its default on double-click.
*/
class SmallKnob : public juce::Slider
{
public:
    SmallKnob (const juce::String& kind, const juce::String& unit);
    ~SmallKnob() override;

    juce::String getTextFromValue (double value) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    struct SmallKnobLaF : public juce::LookAndFeel_V4
    {
        juce::DropShadow shadow { juce::Colour (0xff000000), 15, { 0, 10 } };

        void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                         const juce::Rectangle<float>& body) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float startAngle, float endAngle, juce::Slider&) override;
        juce::Font getSliderPopupFont (juce::Slider&) override;
        int getSliderPopupPlacement (juce::Slider&) override;
    };

    int bandIndex = -1;               // set by the editor; the knob never reads it
    bool doubleClickPending = false;  // true only while a double-click's own change is delivered
    juce::Point<float> knobCentre;    // written by the look at every draw
    float knobRadius = 0.0f;
    SmallKnobLaF laf;
    juce::String kind;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallKnob)
};

//==============================================================================
/** The text field above a crossover knob, showing its frequency in Hz or kHz. */
class LabelKnob : public juce::Component
{
public:
    LabelKnob (const juce::String& kind, const juce::String& unit);
    ~LabelKnob() override;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;

    void setValueToLabel (double hz);

    /** A crossover as the labels show it: "120 Hz", "1.2 kHz". */
    static juce::String crossoverText (double hz);

    juce::Label label { {}, {} };
    LabelLookAndFeel laf;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelKnob)
};
