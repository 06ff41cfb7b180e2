/*
 * Draws the editor's small controls: a toggle button whose look paints a plate, an LED strip and a
 * caption and records where the plate lies, a text-only label button, a rounded black label look,
 * and a bracketed caption. SmallButton's hitTest reads hitArea, which only drawButtonBackground
 * writes, so before the first draw the area is empty and no point hits. Each button owns its look
 * as a member, sets it in the constructor and clears it in the destructor.
 */
#include "ButtonsAndLabels.h"

SmallButton::SmallButton (const juce::String& name)
    : juce::TextButton (juce::String())
{
    setLookAndFeel (&laf);
    setName (name);
    setPaintingIsUnclipped (true); // the caption lies below the face
    setBufferedToImage (true);
}

SmallButton::~SmallButton()
{
    // Cleared here so the component holds no pointer to the laf member once that member is
    // destroyed.
    setLookAndFeel (nullptr);
}

bool SmallButton::hitTest (int x, int y)
{
    const auto px = (float) x, py = (float) y;
    // Half-open test: a point on the face's right or bottom edge misses.
    return px >= hitArea.getX() && py >= hitArea.getY() && px < hitArea.getRight() && py < hitArea.getBottom();
}

void SmallButton::SmallButtonLaF::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                        const juce::Colour&, bool, bool)
{
    // Set at every draw, so any button drawn with this look toggles on click without its owner
    // enabling it.
    button.setClickingTogglesState (true);

    // Two pixels of margin each side, clamped at 0: a 60-pixel button gives a 56-pixel face and a
    // 40-pixel LED.
    const auto w = (float) juce::jmax (button.getWidth() - 4, 0);

    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRoundedRectangle (0.0f, 0.0f, w + 4.0f, 24.0f, 8.0f);

    juce::ColourGradient face (juce::Colour (0xff303030), 0.0f, 2.0f, juce::Colour (0xff303030), 0.0f, 22.0f, false);
    face.addColour (0.5, juce::Colour (0xff272727));
    g.setGradientFill (face);
    g.fillRoundedRectangle (2.0f, 2.0f, w, 20.0f, 7.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff505050), 0.0f, 2.0f, juce::Colour (0xff101010), 0.0f, 22.0f, false));
    g.drawRoundedRectangle (2.0f, 2.0f, w, 20.0f, 7.0f, 1.0f);

    const auto isOn = button.getToggleState();
    const auto ledLength = w - 16.0f;
    const juce::Rectangle<float> led (10.0f, 10.0f, ledLength, 4.0f);
    const auto ledCentre = 10.0f + ledLength * 0.5f;

    // A sunken frame one pixel outside the LED.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff101010), 10.0f, 10.0f, juce::Colour (0xff505050), 10.0f, 14.0f, false));
    // jmax keeps the frame's width from going negative when the face is narrower than 14 pixels.
    g.drawRoundedRectangle (9.0f, 9.0f, juce::jmax (ledLength + 2.0f, 0.0f), 6.0f, 2.0f, 1.0f);

    if (isOn)
    {
        juce::ColourGradient lit (juce::Colours::red, ledCentre, 10.0f, juce::Colours::orange, ledCentre, 14.0f, false);
        lit.addColour (0.5, juce::Colours::yellow);
        g.setGradientFill (lit);
        g.fillRoundedRectangle (led, 2.0f);
        // The red glow is drawn around the LED's rectangle, rounded to whole pixels.
        glow.drawForRectangle (g, { 10, 10, juce::roundToInt (ledLength), 4 });
    }
    else
    {
        juce::ColourGradient dark (juce::Colour (0xff000000), ledCentre, 10.0f, juce::Colour (0xff000000), ledCentre, 14.0f, false);
        dark.addColour (0.2, juce::Colour (0x880f0f0f));
        g.setGradientFill (dark);
        g.fillRoundedRectangle (led, 2.0f);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff101010), 10.0f, 14.0f, juce::Colour (0xff505050), 10.0f, 10.0f, false));
        g.drawRoundedRectangle (led, 2.0f, 1.0f);
    }

    g.setColour (juce::Colours::lightgrey);
    // The caption starts at y 32, eight pixels below the 24-pixel plate, and a name too long is
    // not shortened.
    g.drawText (button.getName(), juce::Rectangle<float> (2.0f, 32.0f, w, 20.0f), juce::Justification::centredTop, false);

    // Only a SmallButton gets its hit area updated; other buttons drawn with this look keep
    // theirs.
    if (auto* smallButton = dynamic_cast<SmallButton*> (&button))
        smallButton->hitArea = { 2.0f, 2.0f, w, 20.0f };
}

//==============================================================================
LevelLabel::LevelLabel()
    : juce::TextButton (juce::String())
{
    setLookAndFeel (&laf);
}

LevelLabel::~LevelLabel()
{
    setLookAndFeel (nullptr);
}

void LevelLabel::LevelLabelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::grey);
    // Grey text fitted to the whole button on one line; with the background drawn empty, this is
    // all the label shows.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1);
}

//==============================================================================
void LabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.setColour (juce::Colour (0xff000000));
    // Filled even while the label is being edited, when the box is all this look draws.
    g.fillRoundedRectangle (label.getLocalBounds().toFloat(), 10.0f);

    if (label.isBeingEdited())
        return;

    // A disabled label's text is drawn at half its alpha.
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (juce::Font (14.0f, juce::Font::plain));

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // One line is allowed per 14 pixels of height, at least one: a 30-pixel-high area allows 2
    // lines.
    g.drawFittedText (label.getText(), textArea, juce::Justification::centred,
                      juce::jmax (1, (int) ((float) textArea.getHeight() / 14.0f)), label.getMinimumHorizontalScale());
}

//==============================================================================
MultiLabel::MultiLabel (const juce::String& captionText)
    : text (captionText)
{
    setPaintingIsUnclipped (true);
    setBufferedToImage (true);
}

void MultiLabel::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 4, 0);
    const auto h = (float) juce::jmax (getHeight(), 0);

    g.setColour (juce::Colours::lightgrey);

    const auto textWidth = g.getCurrentFont().getStringWidthFloat (text);
    const auto gapWidth = textWidth + 10.0f; // 5 pixels of space either side of the text
    // Centres the gap on the bracket: for a 104-pixel-wide caption w is 100, and a 40-pixel text
    // gives a 50-pixel gap from x 27 to 77.
    const auto gapX = w * 0.5f + 2.0f - gapWidth * 0.5f;

    g.drawText (text, juce::Rectangle<float> (gapX, 0.0f, gapWidth, 16.0f), juce::Justification::centred, false);

    juce::Path bracket;
    // Each leg rises to y 8, the middle of the 16-pixel text row, and stops at the gap; the second
    // subpath starts again after it.
    bracket.startNewSubPath (2.0f, h);
    bracket.lineTo (2.0f, 8.0f);
    bracket.lineTo (gapX, 8.0f);
    bracket.startNewSubPath (gapX + gapWidth, 8.0f);
    bracket.lineTo (2.0f + w, 8.0f);
    bracket.lineTo (2.0f + w, h);
    g.strokePath (bracket, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
}
