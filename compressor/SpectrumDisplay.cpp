/*
 * Turns the processor's tapped input and output into log-frequency spectrum curves and draws them
 * with each band's gain reduction and the crossover lines, which the user can drag.
 * SpectrumAnalyser keeps rolling histories of the newest frames. takeFrom must drain the tap
 * before analyse runs. analyse maps transform bins to points when the rate changes, applies a Hann
 * window and transforms the newest fftSize frames, then lets each shown curve fall at a limited
 * rate. The display's timer watches whether the component is showing or covered, tells the tap to
 * listen only while it is seen, and rebuilds its paths only when a frame changed something.
 * Dragging a line moves the matching knob of the face, inside one parameter gesture.
 */
#include "SpectrumDisplay.h"
#include "WindowCover.h"

#include <cmath>

namespace
{
    constexpr float lowestHz = 20.0f, highestHz = 20000.0f;
    constexpr float plotLeft = 44.0f, plotTop = 20.0f, plotRight = 700.0f, plotBottom = 146.0f;
    // Seen, a frame runs every 1000 / 30 = 33 ms. Unseen, the timer only checks every 250 ms.
    constexpr int framesPerSecond = 30, unseenCheckMs = 250;

    const juce::Colour ground (0xff1c1c1c), plotGround (0xff121212), gridColour (0xff2e2e2e), textColour (0xff9a9a9a);
    const juce::Colour inputColour (0xff7fb2e5);             // a cool blue-grey, told apart from the orange at a glance
    const juce::Colour outputColour (juce::Colours::orange); // the face's LEDs
    const juce::Colour reductionColour (0xffff3a1a);

    // Knob k of the face stands for the lowest, middle and highest split in turn.
    const char* const crossoverIds[] { "crossoverFreqB", "crossoverFreqA", "crossoverFreqC" };
}

//==============================================================================
SpectrumAnalyser::SpectrumAnalyser()
    : transform ((size_t) largestFftSize * 2), pulledInput ((size_t) largestFftSize), pulledOutput ((size_t) largestFftSize),
      historyInput ((size_t) largestFftSize), historyOutput ((size_t) largestFftSize)
{
    // One FFT and one Hann table per order, stored at index order - smallestFftOrder, so measure
    // can pick them from fftSize.
    for (int order = smallestFftOrder; order <= largestFftOrder; ++order)
    {
        const auto index = (size_t) (order - smallestFftOrder);
        ffts[index] = std::make_unique<juce::dsp::FFT> (order);
        windows[index].resize ((size_t) 1 << order);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (windows[index].data(), windows[index].size(),
                                                                 juce::dsp::WindowingFunction<float>::hann, false);
    }

    // Every curve starts at the floor, so the first frames rise from the bottom.
    shownInput.fill (floorDb);
    shownOutput.fill (floorDb);
    heldOutput.fill (floorDb);
    measuredInput.fill (floorDb);
    measuredOutput.fill (floorDb);
}

int SpectrumAnalyser::fftSizeFor (double sampleRate) noexcept
{
    // 44100 Hz gives 4096 and 96000 Hz gives 8192, so bins are about 10.8 and 11.7 Hz wide. 192000
    // Hz gives 16384.
    return sampleRate > 130000.0 ? 1 << 14 : sampleRate > 65000.0 ? 1 << 13 : 1 << 12;
}

float SpectrumAnalyser::frequencyOfPoint (int point) noexcept
{
    // Points are spaced logarithmically: point 0 is 20 Hz, the last is 20 kHz, and halfway along
    // the points lies sqrt(20 × 20000), about 632 Hz.
    return lowestHz * std::pow (highestHz / lowestHz, (float) point / (float) (numPoints - 1));
}

bool SpectrumAnalyser::takeFrom (SpectrumTap& tap)
{
    bool any = false;

    // Pulls until the tap returns nothing, at most largestFftSize frames per pull. The result
    // tells whether any frame arrived.
    for (;;)
    {
        const auto count = tap.pull (pulledInput.data(), pulledOutput.data(), largestFftSize);

        if (count == 0)
            return any;

        any = framesArrived = true;

        // The newest frames at the history's end, the oldest dropping off its start.
        const std::pair<std::vector<float>*, const std::vector<float>*> streams[] { { &historyInput, &pulledInput }, { &historyOutput, &pulledOutput } };

        for (const auto& [history, pulled] : streams)
        {
            // The shift depends on count not exceeding the history's length, which is the limit
            // passed to pull.
            std::move (history->begin() + count, history->end(), history->begin());
            std::copy (pulled->begin(), pulled->begin() + count, history->end() - count);
        }

        int lastSound = -1;

        // Searches backwards for the last pulled frame in which either stream is non-zero.
        for (int i = count; --i >= 0;)
        {
            if (pulledInput[(size_t) i] != 0.0f || pulledOutput[(size_t) i] != 0.0f)
            {
                lastSound = i;
                break;
            }
        }

        // With count 512 and the last sound at frame 500, 11 silent frames follow it. An
        // all-silent pull adds 512 to the old count, capped at largestFftSize, which is enough to
        // reach any fftSize.
        framesSinceSound = lastSound >= 0 ? count - 1 - lastSound : juce::jmin (largestFftSize, framesSinceSound + count);
    }
}

void SpectrumAnalyser::mapPoints (double sampleRate)
{
    // The rate is kept so that analyse remaps only when the rate changes.
    mappedRate = sampleRate;
    fftSize = fftSizeFor (sampleRate);
    // At 48000 Hz with 4096 bins, each bin is about 11.72 Hz wide.
    const auto binHz = (float) sampleRate / (float) fftSize;
    // This is the ratio from a point to halfway toward its neighbour, so point i covers the bins
    // from hz / halfStep to hz × halfStep.
    const auto halfStep = std::pow (highestHz / lowestHz, 0.5f / (float) (numPoints - 1));
    const int lastBin = fftSize / 2;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto hz = frequencyOfPoint (i);
        auto& bins = pointBins[(size_t) i];
        // Bin 0 is the signal's offset, no frequency of the axis: the lowest bin used is 1.
        const auto first = juce::jmax (1, (int) std::ceil (hz / halfStep / binHz));
        // Capped at fftSize / 2, the highest bin the transform gives.
        const auto last = juce::jmin (lastBin, (int) std::floor (hz * halfStep / binHz));

        // With first 0 and last -1, measure's loop runs no times and the magnitude stays 0.
        if (hz >= (float) sampleRate * 0.5f)
        {
            // Above the rate's highest frequency there is nothing to show.
            bins = { 0, -1, -1.0f };
        }
        else if (last >= first)
        {
            // A negative fraction tells measure to take the peak over bins first to last.
            bins = { first, last, -1.0f };
        }
        else
        {
            // Narrower than a bin: between the two bins around it.
            const auto position = juce::jlimit (1.0f, (float) lastBin, hz / binHz);
            // Clamped to lastBin - 1, so below + 1 never passes the highest bin.
            const auto below = juce::jlimit (1, lastBin - 1, (int) position);
            bins = { below, below + 1, juce::jlimit (0.0f, 1.0f, position - (float) below) };
        }
    }
}

void SpectrumAnalyser::measure (const std::vector<float>& history, std::array<float, numPoints>& measured)
{
    // The newest fftSize frames, at the history's end.
    const auto index = (size_t) (juce::roundToInt (std::log2 ((double) fftSize)) - smallestFftOrder);
    juce::FloatVectorOperations::multiply (transform.data(), history.data() + (largestFftSize - fftSize), windows[index].data(), fftSize);
    // The transform works in place over 2 × fftSize floats. The upper half is cleared so that
    // results left from the previous frame do not remain there.
    std::fill (transform.begin() + fftSize, transform.begin() + 2 * fftSize, 0.0f);
    ffts[index]->performFrequencyOnlyForwardTransform (transform.data(), true);

    // A full-scale sine reads 0 dB: the Hann window keeps a quarter of the transform's length.
    const auto toFullScale = 4.0f / (float) fftSize;

    for (size_t i = 0; i < (size_t) numPoints; ++i)
    {
        const auto& bins = pointBins[i];
        float magnitude = 0.0f;

        // A point spanning whole bins shows their loudest one. A point narrower than a bin
        // interpolates between its two neighbours.
        if (bins.fraction < 0.0f)
        {
            for (int bin = bins.first; bin <= bins.last; ++bin)
                magnitude = juce::jmax (magnitude, transform[(size_t) bin]);
        }
        else
        {
            // With a fraction of 0.13, the result is 87% of the lower bin plus 13% of the upper
            // one.
            magnitude = transform[(size_t) bins.first] + bins.fraction * (transform[(size_t) bins.last] - transform[(size_t) bins.first]);
        }

        // A sample huge enough to overflow the transform reads as the floor, never as a level
        // the curve could not fall from.
        const auto db = 20.0f * std::log10 (magnitude * toFullScale + 1.0e-12f);
        measured[i] = std::isfinite (db) ? juce::jlimit (floorDb, ceilingDb, db) : floorDb;
    }
}

bool SpectrumAnalyser::analyse (double sampleRate, double framesPerSecondShown)
{
    // Rejects zero, negative, infinite and NaN rates. A NaN fails the > test because every
    // comparison with NaN is false.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return false;

    if (sampleRate != mappedRate)
        mapPoints (sampleRate);

    // Silence throughout the analysed span measures as the floor without a transform; so does
    // a span that nothing new reached (a host that stopped processing): the curves fall back.
    if (framesSinceSound >= fftSize || ! framesArrived)
    {
        measuredInput.fill (floorDb);
        measuredOutput.fill (floorDb);
    }
    else
    {
        measure (historyInput, measuredInput);
        measure (historyOutput, measuredOutput);
        // Counts the frames that actually ran the transforms.
        ++transformsRun;
    }

    // Reset so that the next call, if no frame arrives before it, falls back to the floor.
    framesArrived = false;

    // The drop allowed per frame: at 30 frames a second, a curve falls by a thirtieth of
    // fallDbPerSecond each frame.
    const auto fall = (float) (fallDbPerSecond / framesPerSecondShown);
    bool changed = false;

    for (size_t i = 0; i < (size_t) numPoints; ++i)
    {
        // A curve jumps up to a louder measurement at once, falls no faster than the set rate, and
        // never goes below the floor.
        const auto input = juce::jmax (measuredInput[i], shownInput[i] - fall, floorDb);
        const auto output = juce::jmax (measuredOutput[i], shownOutput[i] - fall, floorDb);
        // While holding, the held curve keeps each point's highest output. Otherwise it stays as
        // setHold left it.
        const auto held = holding ? juce::jmax (heldOutput[i], output) : heldOutput[i];
        // Reports whether any shown value moved, so the display can skip rebuilding paths when
        // nothing did.
        changed = changed || input != shownInput[i] || output != shownOutput[i] || held != heldOutput[i];
        shownInput[i] = input;
        shownOutput[i] = output;
        heldOutput[i] = held;
    }

    return changed;
}

void SpectrumAnalyser::setHold (bool shouldHold) noexcept
{
    holding = shouldHold;

    // Switching the hold on starts from the output as it is now shown. Switching it off clears the
    // held curve to the floor.
    if (shouldHold)
        heldOutput = shownOutput;
    else
        heldOutput.fill (floorDb);
}

//==============================================================================
GostrelSpectrumDisplay::GostrelSpectrumDisplay (PardellAudioProcessor& owner, PardellAudioProcessorEditor& faceToFollow)
    : processor (owner), face (faceToFollow)
{
    // Opaque, since paint fills every pixel with the ground colour first.
    setOpaque (true);
    setSize (width, height);

    for (size_t k = 0; k < crossoverParameters.size(); ++k)
        crossoverParameters[k] = processor.parameters.getParameter (crossoverIds[k]);

    for (size_t k = 0; k < soloParameters.size(); ++k)
        soloParameters[k] = processor.parameters.getParameter ("solo" + juce::String ((int) k + 1));

    holdButton.setComponentID ("Spectrum Hold");
    holdButton.setClickingTogglesState (true);
    holdButton.setTooltip (juce::translate ("Holds the output's peaks until switched off"));
    holdButton.setColour (juce::TextButton::buttonColourId, ground);
    holdButton.setColour (juce::TextButton::buttonOnColourId, outputColour.darker (0.3f));
    holdButton.setColour (juce::TextButton::textColourOffId, textColour);
    holdButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    // The button's toggle state drives the analyser's hold, and the repaint shows or hides the
    // held curve at once.
    holdButton.onClick = [this] { analyser.setHold (holdButton.getToggleState()); repaint(); };
    holdButton.setBounds (2, (int) plotBottom + 4, 34, 14); // under the dB scale, left of the lowest frequency
    addAndMakeVisible (holdButton);
}

GostrelSpectrumDisplay::~GostrelSpectrumDisplay()
{
    // The timer stops first so that no frame runs while the display is being torn down. The tap is
    // then told to stop listening.
    stopTimer();
    processor.spectrumTap.setListening (false);

    // An unfinished drag's gesture is closed, so every beginChangeGesture is matched.
    if (draggedCrossover >= 0)
        crossoverParameters[(size_t) draggedCrossover]->endChangeGesture();
}

juce::Rectangle<float> GostrelSpectrumDisplay::plotArea() noexcept
{
    return { plotLeft, plotTop, plotRight - plotLeft, plotBottom - plotTop };
}

juce::Rectangle<float> GostrelSpectrumDisplay::legendArea() noexcept
{
    return { plotLeft + 4.0f, plotTop + 4.0f, 62.0f, 13.0f };
}

float GostrelSpectrumDisplay::xOfFrequency (float hz) noexcept
{
    // Logarithmic: 632 Hz sits at position 0.5, which is x = 44 + 656 × 0.5 = 372. Frequencies
    // outside 20 Hz to 20 kHz stick to the edges.
    const auto position = std::log (juce::jlimit (lowestHz, highestHz, hz) / lowestHz) / std::log (highestHz / lowestHz);
    return plotLeft + (plotRight - plotLeft) * position;
}

float GostrelSpectrumDisplay::frequencyAtX (float x) noexcept
{
    const auto position = juce::jlimit (0.0f, 1.0f, (x - plotLeft) / (plotRight - plotLeft));
    // The inverse of xOfFrequency, with x clamped to the plot's width.
    return lowestHz * std::pow (highestHz / lowestHz, position);
}

float GostrelSpectrumDisplay::yOfDb (float db) noexcept
{
    // 0 dB is at the top and floorDb at the bottom. Half of floorDb lands halfway down, and
    // positive levels clamp to the top.
    return plotTop + (plotBottom - plotTop) * juce::jlimit (0.0f, 1.0f, db / SpectrumAnalyser::floorDb);
}

float GostrelSpectrumDisplay::meterReductionDb (int band) const noexcept
{
    const auto& bars = face.meters[(size_t) band].bands;
    // A band's reduction is the larger of its first two meter bars.
    return juce::jmax (bars[0].level, bars[1].level);
}

float GostrelSpectrumDisplay::crossoverHz (int knob) const
{
    // Read from the knob rather than the parameter, so the line follows the knob's value.
    return (float) face.crossoverKnobs[(size_t) knob].getValue();
}

//==============================================================================
void GostrelSpectrumDisplay::visibilityChanged()        { followVisibility(); }
void GostrelSpectrumDisplay::parentHierarchyChanged()   { followVisibility(); }

void GostrelSpectrumDisplay::followVisibility()
{
    // Hidden or off every window: nothing runs and nothing is handed over. Minimised or
    // covered is checked by the timer, which then only looks a few times a second.
    if (isVisible() && getParentComponent() != nullptr)
    {
        // Started only when not already running, so the current interval is not reset.
        if (! isTimerRunning())
            startTimer (1000 / framesPerSecond);
    }
    else
    {
        stopTimer();
        seen = coverKnown = false;
        processor.spectrumTap.setListening (false);
        endDrag(); // hidden mid-drag, the mouse's release never comes
    }
}

void GostrelSpectrumDisplay::timerCallback()
{
    // 33 ms while seen, 250 ms while not. The timer is restarted only when the interval must
    // change.
    const auto interval = runFrame() ? 1000 / framesPerSecond : unseenCheckMs;

    if (getTimerInterval() != interval)
        startTimer (interval);
}

bool GostrelSpectrumDisplay::runFrame()
{
    // Asking the window system is a round trip whose reply it allocates: a few times a second
    // is enough to notice a window moved over or away.
    const auto now = juce::Time::getMillisecondCounter();
    const auto showing = isShowing();

    // The cover is checked on the first showing frame, then at most every 250 ms. Unsigned
    // subtraction keeps the difference right across the counter's wrap.
    if (showing && (! coverKnown || now - lastCoverCheck >= (juce::uint32) unseenCheckMs))
    {
        covered = WindowCover::isCovered (*this);
        coverKnown = true;
        lastCoverCheck = now;
    }

    seen = showing && ! covered;
    // The tap is fed only while the plot can actually be seen.
    processor.spectrumTap.setListening (seen);

    // JUCE's own repaint bookkeeping stays outside the frame's work.
    if (seen && drawFrame())
        repaint();

    return seen;
}

bool GostrelSpectrumDisplay::drawFrame()
{
    analyser.takeFrom (processor.spectrumTap);
    auto changed = analyser.analyse (processor.getSampleRate(), framesPerSecond);

    for (int k = 0; k < Pardell::numBands; ++k)
    {
        const auto reduction = meterReductionDb (k);
        const auto solo = soloParameters[(size_t) k]->getValue() >= 0.5f;
        // Reductions and solos are drawn by paint too, so a change in either also needs a redraw.
        changed = changed || reduction != lastReductionDb[(size_t) k] || solo != lastSolos[(size_t) k];
        lastReductionDb[(size_t) k] = reduction;
        lastSolos[(size_t) k] = solo;
    }

    for (int k = 0; k < 3; ++k)
    {
        const auto hz = crossoverHz (k);
        changed = changed || hz != lastCrossovers[(size_t) k];
        lastCrossovers[(size_t) k] = hz;
    }

    if (changed)
    {
        // The paths keep their storage from frame to frame: building them allocates nothing
        // after the first.
        const std::pair<juce::Path*, const std::array<float, SpectrumAnalyser::numPoints>*> curves[]
            { { &inputPath, &analyser.inputDb() }, { &outputPath, &analyser.outputDb() }, { &heldPath, &analyser.heldOutputDb() } };

        for (const auto& [path, values] : curves)
        {
            path->clear();
            path->preallocateSpace (3 * SpectrumAnalyser::numPoints + 8);

            for (int i = 0; i < SpectrumAnalyser::numPoints; ++i)
            {
                const auto x = xOfFrequency (SpectrumAnalyser::frequencyOfPoint (i));
                const auto y = yOfDb ((*values)[(size_t) i]);

                if (i == 0)
                    path->startNewSubPath (x, y);
                else
                    path->lineTo (x, y);
            }
        }

        // The input's area: its curve closed along the plot's bottom.
        inputArea.clear();
        inputArea.preallocateSpace (3 * SpectrumAnalyser::numPoints + 16);
        inputArea.addPath (inputPath);
        // Closed one pixel below the plot's bottom, past the clip, so no edge of the fill shows
        // along the bottom.
        inputArea.lineTo (plotRight, plotBottom + 1.0f);
        inputArea.lineTo (plotLeft, plotBottom + 1.0f);
        inputArea.closeSubPath();
    }

    return changed;
}

//==============================================================================
void GostrelSpectrumDisplay::paint (juce::Graphics& g)
{
    ++paints;
    g.fillAll (ground);
    drawGrid (g);
    drawBands (g);

    const auto plot = plotArea();
    {
        // The saved state restores the clip after the block, so curves stay out of the labels and
        // crossover text.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (plot.toNearestInt());
        g.setColour (inputColour.withAlpha (0.22f));
        g.fillPath (inputArea);
        drawCurve (g, inputPath, inputColour);
        drawCurve (g, outputPath, outputColour);

        if (analyser.isHolding())
            drawCurve (g, heldPath, outputColour.withAlpha (0.5f));
    }

    drawLegend (g);

    // The crossovers: a line with a grip to drag, and the frequency beside it.
    g.setFont (juce::Font (10.0f, juce::Font::plain));

    for (int k = 0; k < 3; ++k)
    {
        const auto hz = crossoverHz (k);
        const auto x = xOfFrequency (hz);
        const auto lit = draggedCrossover == k;
        // The dragged line is drawn brighter than the others.
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.95f : 0.6f));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, plotTop, 1.5f, plotBottom - plotTop));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x, plotTop + 6.0f }));

        const auto text = LabelKnob::crossoverText (hz);
        const auto textWidth = g.getCurrentFont().getStringWidthFloat (text) + 6.0f;
        // Beside the line, inside the plot: left of the highest line when it stands near the end.
        const auto left = x + 3.0f + textWidth > plotRight ? x - 3.0f - textWidth : x + 3.0f;
        const juce::Rectangle<float> box (left, plotBottom - 15.0f, textWidth, 13.0f);
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void GostrelSpectrumDisplay::drawGrid (juce::Graphics& g) const
{
    const auto plot = plotArea();
    g.setColour (plotGround);
    g.fillRect (plot);
    g.setFont (juce::Font (9.0f, juce::Font::plain));

    for (const auto hz : { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        const auto x = xOfFrequency (hz);
        g.setColour (gridColour);
        g.fillRect (juce::Rectangle<float> (x - 0.5f, plotTop, 1.0f, plotBottom - plotTop));
        g.setColour (textColour);
        // Frequencies from 1000 up are shown in thousands, so 1000 reads "1k".
        const auto text = hz < 1000.0f ? juce::String ((int) hz) : juce::String ((int) (hz / 1000.0f)) + "k";
        g.drawText (text, juce::Rectangle<float> (x - 16.0f, plotBottom + 3.0f, 32.0f, 12.0f), juce::Justification::centred, false);
    }

    // Grid lines every 24 dB from 0 down to the floor.
    for (int db = 0; db >= (int) SpectrumAnalyser::floorDb; db -= 24)
    {
        const auto y = yOfDb ((float) db);
        g.setColour (gridColour);
        g.fillRect (juce::Rectangle<float> (plotLeft, y - 0.5f, plotRight - plotLeft, 1.0f));
        g.setColour (textColour);
        g.drawText (db == 0 ? juce::String ("0 dB") : juce::String (db), juce::Rectangle<float> (2.0f, y - 6.0f, plotLeft - 6.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // The reduction's own scale on the right, as deep as the shading goes.
    g.setColour (reductionColour.withAlpha (0.8f));

    for (int db = 6; db <= (int) reductionRangeDb; db += 6)
    {
        // The reduction scale spans the full plot height, so reductionRangeDb lands at the bottom.
        const auto y = plotTop + (plotBottom - plotTop) * (float) db / reductionRangeDb;
        g.drawText ("-" + juce::String (db), juce::Rectangle<float> (plotRight + 2.0f, y - 6.0f, 26.0f, 12.0f), juce::Justification::centredLeft, false);
    }

    g.drawText ("GR", juce::Rectangle<float> (plotRight + 2.0f, plotTop - 2.0f, 26.0f, 12.0f), juce::Justification::centredLeft, false);

}

void GostrelSpectrumDisplay::drawLegend (juce::Graphics& g) const
{
    // What each curve is, in the plot's top left corner.
    const auto box = legendArea();
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (box, 2.0f);
    g.setFont (juce::Font (9.0f, juce::Font::plain));
    g.setColour (inputColour);
    g.fillRect (juce::Rectangle<float> (box.getX() + 4.0f, box.getCentreY() - 1.0f, 6.0f, 2.0f));
    g.drawText ("IN", juce::Rectangle<float> (box.getX() + 12.0f, box.getY(), 14.0f, box.getHeight()), juce::Justification::centredLeft, false);
    g.setColour (outputColour);
    g.fillRect (juce::Rectangle<float> (box.getX() + 28.0f, box.getCentreY() - 1.0f, 6.0f, 2.0f));
    g.drawText ("OUT", juce::Rectangle<float> (box.getX() + 36.0f, box.getY(), 24.0f, box.getHeight()), juce::Justification::centredLeft, false);
}

void GostrelSpectrumDisplay::drawBands (juce::Graphics& g)
{
    // Band k spans edges[k] to edges[k + 1], with crossover knobs 0, 1 and 2 in rising order per
    // the table above.
    const float edges[] { lowestHz, crossoverHz (0), crossoverHz (1), crossoverHz (2), highestHz };
    bool anySolo = false;

    for (auto* solo : soloParameters)
        anySolo = anySolo || solo->getValue() >= 0.5f;

    g.setFont (juce::Font (10.0f, juce::Font::plain));

    for (int k = 0; k < Pardell::numBands; ++k)
    {
        // jmax keeps the width from going negative if the knobs cross.
        const auto left = xOfFrequency (edges[k]), right = juce::jmax (left, xOfFrequency (edges[k + 1]));
        const juce::Rectangle<float> region (left, plotTop, right - left, plotBottom - plotTop);
        const auto soloed = soloParameters[(size_t) k]->getValue() >= 0.5f;

        // The band's gain reduction, hanging from the top as deep as its meters show it.
        const auto reduction = meterReductionDb (k);
        drawnReductionDb[(size_t) k] = reduction;
        // A reduction of half of reductionRangeDb shades half the plot's height. Negative values
        // shade nothing.
        const auto depth = (plotBottom - plotTop) * juce::jlimit (0.0f, 1.0f, reduction / reductionRangeDb);
        if (depth > 0.0f)
        {
            g.setColour (reductionColour.withAlpha (0.28f));
            g.fillRect (region.withHeight (depth));
            g.setColour (reductionColour);
            // A 2-pixel line at the shading's edge, trimmed to the region so that at full depth it
            // stays inside the plot.
            g.fillRect (juce::Rectangle<float> (left, plotTop + depth - 1.0f, right - left, 2.0f).getIntersection (region));
        }

        // Soloed bands lit along their top; bands the solos silence dimmed.
        if (soloed)
        {
            g.setColour (outputColour);
            g.fillRect (juce::Rectangle<float> (left, plotTop - 3.0f, right - left, 3.0f));
        }
        else if (anySolo)
        {
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRect (region);
        }

        // The band's name and its reduction along the top, where the band is wide enough.
        if (right - left >= 44.0f && right > plotLeft + 40.0f)
        {
            const juce::Rectangle<float> strip (left + 4.0f, 3.0f, right - left - 8.0f, 12.0f);
            g.setColour (soloed ? outputColour : (anySolo ? textColour.withAlpha (0.5f) : textColour));
            g.drawText ((soloed ? "SOLO " : "") + juce::String ("Band ") + juce::String (k + 1), strip, juce::Justification::centredLeft, false);

            if (reduction >= 0.05f && right - left >= 110.0f)
            {
                g.setColour (reductionColour);
                g.drawText ("-" + juce::String (reduction, 1) + " dB", strip, juce::Justification::centredRight, false);
            }
        }
    }
}

void GostrelSpectrumDisplay::drawCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour) const
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
int GostrelSpectrumDisplay::crossoverNear (float x) const noexcept
{
    int nearest = -1;
    float distance = 6.0f; // the grab width either side of a line

    for (int k = 0; k < 3; ++k)
    {
        const auto d = std::abs (x - xOfFrequency (crossoverHz (k)));

        if (d <= distance)
        {
            nearest = k;
            distance = d;
        }
    }

    return nearest;
}

void GostrelSpectrumDisplay::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (crossoverNear (event.position.x) >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void GostrelSpectrumDisplay::mouseDown (const juce::MouseEvent& event)
{
    // Popup-menu clicks start no drag.
    if (event.mods.isPopupMenu())
        return;

    endDrag(); // a drag whose release never arrived

    draggedCrossover = crossoverNear (event.position.x);

    if (draggedCrossover < 0)
        return;

    // As the knob's own drag: one gesture for the whole drag, each value through the knob, so
    // that its guard and the engine's rule hold the line as they hold the knob. A click alone
    // moves nothing: the line keeps its distance from where it was taken.
    grabOffset = xOfFrequency (crossoverHz (draggedCrossover)) - event.position.x;
    // Paired with endChangeGesture in endDrag, so the whole drag reaches the host as one gesture.
    crossoverParameters[(size_t) draggedCrossover]->beginChangeGesture();
    repaint();
}

void GostrelSpectrumDisplay::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedCrossover < 0)
        return;

    auto& knob = face.crossoverKnobs[(size_t) draggedCrossover];
    // A synchronous notification makes the knob's listeners apply the value before the repaint.
    knob.setValue (frequencyAtX (event.position.x + grabOffset), juce::sendNotificationSync);
    repaint();
}

void GostrelSpectrumDisplay::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void GostrelSpectrumDisplay::endDrag()
{
    if (draggedCrossover < 0)
        return;

    // std::exchange sets draggedCrossover to -1 before the gesture ends, so a re-entered endDrag
    // returns early and does not end it twice.
    crossoverParameters[(size_t) std::exchange (draggedCrossover, -1)]->endChangeGesture();
    repaint();
}
