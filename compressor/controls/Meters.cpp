#include "Meters.h"

MeterBand::MeterBand()
{
    setOpaque (true); // every paint covers the whole bar
    startTimer (33);  // looks about 30 times a second
}

float MeterBand::nextLevel() const noexcept
{
    return juce::jmax (source->load (std::memory_order_relaxed), level * (1.0f - 1.0f / decayDivisor));
}

MeterBand::DrawnRows MeterBand::rowsFor (float shownLevel, float shownPeak) const noexcept
{
    if (! gainReductionMode)
        return { filledRows (shownLevel), -1 };

    return { boundaryRow (shownLevel), boundaryRow (shownPeak) };
}

// A still meter costs nothing: a repaint is asked for only when the rows it would draw change.
// Skipping a paint also skips its fall-back step; the value shown then still falls as soon as
// it differs from what is drawn, so the picture is the one repainting every time would give.
void MeterBand::timerCallback()
{
    if (source == nullptr)
        return;

    const auto upcoming = nextLevel();

    if (! (rowsFor (upcoming, juce::jmax (upcoming, peak)) == drawn))
        repaint();
}

int MeterBand::filledRows (float value) const noexcept
{
    return juce::roundToInt ((float) area.getHeight() * juce::jlimit (0.0f, 1.0f, value / std::abs (rangeDb)));
}

void MeterBand::setupBand (std::atomic<float>& valueToFollow, bool isGainReduction, float range, float divisor,
                           int width, int height, int channel)
{
    source = &valueToFollow;
    gainReductionMode = isGainReduction;
    rangeDb = range;
    decayDivisor = divisor;
    area = { 0, 0, width, height };

    fillGradient = juce::ColourGradient (juce::Colours::yellow, 0.0f, 0.0f, juce::Colours::orangered, 0.0f, (float) height, false);

    // Both bars are redder on the edges that face each other.
    const auto innerX = channel == 0 ? (float) width : 0.0f;
    shadeGradient = juce::ColourGradient (juce::Colour (0x66ff0000), (float) width - innerX, 0.0f,
                                          juce::Colour (0x99ff0000), innerX, 0.0f, false);
}

int MeterBand::boundaryRow (float value) const noexcept
{
    const auto rows = (int) ((float) area.getHeight() * value / rangeDb);
    return juce::jlimit (area.getY(), area.getBottom(), area.getY() - rows);
}

void MeterBand::paint (juce::Graphics& g)
{
    if (source == nullptr)
        return;

    level = nextLevel();
    peak = juce::jmax (level, peak);
    drawn = rowsFor (level, peak);

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (! gainReductionMode)
    {
        // A plain level bar growing from the bottom, full at the magnitude of rangeDb; the
        // editor never selects this mode.
        const auto filled = filledRows (level);
        g.setColour (juce::Colours::black);
        g.fillRect (area);
        g.setGradientFill (fillGradient);
        g.fillRect (x, y + h - filled, w, filled);
        return;
    }

    const auto levelRow = boundaryRow (level);
    const auto peakRow = boundaryRow (peak);

    g.setColour (juce::Colours::black);
    g.fillRect (x, levelRow, w, y + h - levelRow);

    g.setGradientFill (fillGradient);
    g.fillRect (x, y, w, levelRow - y);
    g.setGradientFill (shadeGradient);
    g.fillRect (x, y, w, levelRow - y);

    g.setColour (juce::Colours::red);
    g.fillRect (x, peakRow - 1, w, 2);

    // 60 segments of 2/3 dB each.
    g.setColour (juce::Colour (0x80000000));
    const auto segment = (float) h / 60.0f;

    for (int i = 1; i < 60; ++i)
        g.fillRect (juce::Rectangle<float> ((float) x, (float) y + (float) i * segment, (float) w, 1.0f));
}

void MeterBand::mouseDown (const juce::MouseEvent&)
{
    peak = 0.0f;
    repaint();
}

//==============================================================================
GainReductionMeter::GainReductionMeter (std::array<std::atomic<float>, 2>& gainReduction)
{
    levelLabel.setEnabled (false);
    addAndMakeVisible (levelLabel);
    levelLabel.setBounds (labelBounds);

    bands[0].setupBand (gainReduction[0], true, -40.0f, 2.0f, leftBandBounds.getWidth(), leftBandBounds.getHeight(), 0);
    addAndMakeVisible (bands[0]);
    bands[0].setBounds (leftBandBounds);

    bands[1].setupBand (gainReduction[1], true, -40.0f, 2.0f, rightBandBounds.getWidth(), rightBandBounds.getHeight(), 1);
    addAndMakeVisible (bands[1]);
    bands[1].setBounds (rightBandBounds);
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff303030));

    for (const auto& bounds : { leftBandBounds, rightBandBounds })
        g.drawRect (bounds.expanded (1).toFloat(), 1.0f);

    g.setFont (8.0f);

    for (const auto mark : scaleMarks)
    {
        // Row y - 1 is the meter row where a bar showing |mark| dB of reduction ends.
        const auto markY = (int) ((float) (leftBandBounds.getY() + 1) + (float) (mark * leftBandBounds.getHeight()) * -0.025f);
        g.setColour (juce::Colours::grey);
        g.drawText (juce::String (mark), juce::Rectangle<float> ((float) rightBandBounds.getRight(), (float) (markY - 6), 20.0f, 10.0f),
                    juce::Justification::centred, false);
        g.drawRect (juce::Rectangle<float> (0.0f, (float) (markY - 1), 4.0f, 1.0f), 1.0f);
    }
}
