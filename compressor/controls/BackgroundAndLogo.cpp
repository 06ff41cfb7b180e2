/*
 * Paints the editor's flat dark grey background and its logo, a translucent white circle outline
 * with the logo text centred in it. Both components are buffered to images, so their paint runs
 * only when JUCE redraws the cached image, not on every repaint of the editor.
 */
#include "BackgroundAndLogo.h"

BgImage::BgImage()
{
    setPaintingIsUnclipped (true);
    setBufferedToImage (true);
}

void BgImage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}

//==============================================================================
Logo::Logo (const juce::String& logoText)
    : text (logoText)
{
    setBufferedToImage (true);
}

juce::Font Logo::chooseFont()
{
    // Looked up at each paint of the logo, so the list of installed typefaces is fetched again
    // whenever the cached image is redrawn.
    const auto installed = juce::Font::findAllTypefaceNames();

    for (const auto* name : { "Helvetica Neue", "Helvetica" })
        if (installed.contains (name))
            return juce::Font (name, 23.0f, juce::Font::plain);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 23.0f, juce::Font::plain);
}

void Logo::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colour (0xccffffff));

    // The height also comes from the width, so it stays a circle in any shape of area.
    const juce::Rectangle<float> circle (0.25f * w, 0.25f * h, 0.5f * w, 0.5f * w);
    g.drawEllipse (circle, 2.0f);

    g.setFont (chooseFont());
    g.setColour (juce::Colour (0xccffffff));
    // The text box is the circle's bounds cut to whole pixels; with the last argument true, a text
    // too wide for it is shortened with an ellipsis.
    g.drawText (text, juce::Rectangle<int> ((int) circle.getX(), (int) circle.getY(), (int) circle.getWidth(), (int) circle.getHeight()),
                juce::Justification::centred, true);
}
