#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle switch: a dark rounded plate with an LED strip that glows when on, and its
    name as a caption below. Only the face takes clicks.
*/
class SmallButton : public juce::TextButton
{
public:
    explicit SmallButton (const juce::String& name);
    ~SmallButton() override;

    bool hitTest (int x, int y) override;

    struct SmallButtonLaF : public juce::LookAndFeel_V4
    {
        juce::DropShadow glow { juce::Colour (0xccff0000), 10, { 0, -2 } };

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    };

    // The clickable face, written by the look at every draw.
    juce::Rectangle<float> hitArea;
    SmallButtonLaF laf;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallButton)
};

//==============================================================================
/** Text only: no background, and clicks do nothing. */
class LevelLabel : public juce::TextButton
{
public:
    LevelLabel();
    ~LevelLabel() override;

    void mouseDown (const juce::MouseEvent&) override {}

    struct LevelLabelLookAndFeel : public juce::LookAndFeel_V4
    {
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    };

    LevelLabelLookAndFeel laf;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelLabel)
};

//==============================================================================
/** Centred text on a rounded black box. */
class LabelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLabel (juce::Graphics&, juce::Label&) override;
};

//==============================================================================
/** A caption with a bracket: the text centred at the top, interrupting a thin line that
    runs down both sides.
*/
class MultiLabel : public juce::Component
{
public:
    explicit MultiLabel (const juce::String& text);

    void paint (juce::Graphics&) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiLabel)
};
