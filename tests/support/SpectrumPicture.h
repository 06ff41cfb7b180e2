#pragma once

#include "SpectrumDisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What a picture of Gostrel's spectrum display shows, read from its pixels as a person reads
    it: where the input's curve peaks and how high each curve stands there. The display's top
    left corner lies at origin; scale is the display's size against 100 %. */
struct SpectrumPicture
{
    float peakHz = 0.0f;       // the frequency under the input curve's highest point; 0 if no curve
    float inputPeakDb = -200.0f, outputDbAtPeak = -200.0f;
    int crossoverLines = 0;    // the crossover lines' grips seen along the plot's top

    static bool isInput (juce::Colour c)   { return c.getBlue() > 180 && c.getRed() < 175 && c.getBlue() > c.getRed() + 40 && c.getGreen() > 140; }
    static bool isOutput (juce::Colour c)  { return c.getRed() > 220 && c.getGreen() > 120 && c.getGreen() < 200 && c.getBlue() < 70; }

    /** Where the display's top left corner lies in a picture of a window at scale times 100 %,
        found by its grounds: the display's own left and above the plot, the plot's inside. */
    static std::optional<juce::Point<int>> find (const juce::Image& image, float scale)
    {
        const auto near = [] (juce::Colour c, juce::uint32 argb)
        {
            const auto wanted = juce::Colour (argb);
            return std::abs (c.getRed() - wanted.getRed()) <= 3 && std::abs (c.getGreen() - wanted.getGreen()) <= 3
                && std::abs (c.getBlue() - wanted.getBlue()) <= 3;
        };

        const auto at = [&] (int x, int y, float dx, float dy) { return image.getPixelAt (x + juce::roundToInt (dx * scale), y + juce::roundToInt (dy * scale)); };

        for (int y = 0; y < image.getHeight() / 2; ++y)
            for (int x = 0; x < juce::jmin (64, image.getWidth()); ++x)
                if (near (at (x, y, 41.0f, 22.0f), 0xff1c1c1c) && near (at (x, y, 46.0f, 17.0f), 0xff1c1c1c)
                    && near (at (x, y, 46.0f, 22.0f), 0xff121212) && near (at (x, y, 124.0f, 45.0f), 0xff121212)
                    && near (at (x, y, 2.0f, 2.0f), 0xff1c1c1c))
                    return juce::Point<int> (x, y);

        return std::nullopt;
    }

    static SpectrumPicture read (const juce::Image& image, juce::Point<int> origin, float scale)
    {
        SpectrumPicture seen;
        const auto plot = GostrelSpectrumDisplay::plotArea();
        const auto left = origin.x + juce::roundToInt (plot.getX() * scale) + 1, right = origin.x + juce::roundToInt (plot.getRight() * scale) - 1;
        const auto top = origin.y + juce::roundToInt (plot.getY() * scale) + 1, bottom = origin.y + juce::roundToInt (plot.getBottom() * scale) - 1;

        // The highest row of a colour in a column, or -1; the legend's swatches are no curve.
        const auto legend = (GostrelSpectrumDisplay::legendArea() * scale).expanded (2.0f).translated ((float) origin.x, (float) origin.y);
        const auto highest = [&] (int x, bool (*matches) (juce::Colour))
        {
            for (int y = top; y < bottom; ++y)
                if (matches (image.getPixelAt (x, y)) && ! legend.contains ((float) x, (float) y))
                    return y;

            return -1;
        };

        // The crossover lines' grips: bright runs along the row through their middles.
        const auto gripRow = origin.y + juce::roundToInt ((plot.getY() + 6.0f) * scale);
        bool inGrip = false;

        for (int x = left; x < right; ++x)
        {
            const auto pixel = image.getPixelAt (x, gripRow);
            const auto bright = pixel.getRed() > 190 && pixel.getGreen() > 190 && pixel.getBlue() > 190;
            seen.crossoverLines += bright && ! inGrip ? 1 : 0;
            inGrip = bright;
        }

        const auto dbAt = [&] (int row) { return ((float) (row - origin.y) / scale - plot.getY()) / plot.getHeight() * SpectrumAnalyser::floorDb; };
        int peakColumn = -1, peakRow = bottom;

        for (int x = left; x < right; ++x)
        {
            if (const auto row = highest (x, isInput); row >= 0 && row < peakRow)
            {
                peakRow = row;
                peakColumn = x;
            }
        }

        if (peakColumn < 0)
            return seen;

        seen.peakHz = GostrelSpectrumDisplay::frequencyAtX ((float) (peakColumn - origin.x) / scale);
        seen.inputPeakDb = dbAt (peakRow);
        int outputRow = bottom;

        for (int x = peakColumn - juce::roundToInt (2 * scale); x <= peakColumn + juce::roundToInt (2 * scale); ++x)
            if (const auto row = highest (x, isOutput); row >= 0)
                outputRow = juce::jmin (outputRow, row);

        seen.outputDbAtPeak = outputRow < bottom ? dbAt (outputRow) : SpectrumAnalyser::floorDb;
        return seen;
    }
};
