#pragma once

#include "PluginEditor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** The input's and output's spectra, smoothed as an analyser's are, on a logarithmic axis of
    frequency: what the audio thread hands over through the processor's SpectrumTap, analysed
    on the message thread. Every buffer is made once; a frame of analysis allocates nothing. */
class SpectrumAnalyser
{
public:
    // The transform spans about 85 ms at any rate (4096 points at 44.1 and 48 kHz, twice that
    // at 88.2 and 96 kHz, four times at 176.4 and 192 kHz), so the lowest octaves stay resolved.
    static constexpr int smallestFftOrder = 12, largestFftOrder = 14;
    static constexpr int largestFftSize = 1 << largestFftOrder;
    static int fftSizeFor (double sampleRate) noexcept;
    static constexpr int numPoints = 440;                // points of each curve, 20 Hz to 20 kHz
    static constexpr float floorDb = -96.0f;             // the display's bottom
    static constexpr float ceilingDb = 24.0f;            // the highest level a curve takes
    static constexpr float fallDbPerSecond = 48.0f;      // the curves' fall-back

    SpectrumAnalyser();

    /** Takes everything the tap holds; false when no new frame arrived. */
    bool takeFrom (SpectrumTap&);

    /** One frame of the display: the newest frames of the rate's transform analysed (or known silent), the
        curves moved towards them. True when the curves changed. */
    bool analyse (double sampleRate, double framesPerSecond);

    static float frequencyOfPoint (int point) noexcept;

    const std::array<float, numPoints>& inputDb() const noexcept  { return shownInput; }
    const std::array<float, numPoints>& outputDb() const noexcept { return shownOutput; }
    const std::array<float, numPoints>& heldOutputDb() const noexcept { return heldOutput; }

    void setHold (bool shouldHold) noexcept;
    bool isHolding() const noexcept { return holding; }

    int transformsRun = 0;   // FFTs run, both curves counting as one

private:
    void measure (const std::vector<float>& history, std::array<float, numPoints>& measured);
    void mapPoints (double sampleRate);

    // Per order from the smallest: the transform and its Hann window, made once.
    std::array<std::unique_ptr<juce::dsp::FFT>, largestFftOrder - smallestFftOrder + 1> ffts;
    std::array<std::vector<float>, largestFftOrder - smallestFftOrder + 1> windows;
    int fftSize = 1 << smallestFftOrder;             // the rate's, set with the points
    std::vector<float> transform, pulledInput, pulledOutput;
    std::vector<float> historyInput, historyOutput; // the newest largestFftSize frames, oldest first
    int framesSinceSound = largestFftSize;           // frames since the last sample that was not 0
    bool framesArrived = false;                      // since the last analysis

    // Per point: the bins it spans, or (below the bins' spacing) the two it lies between.
    struct PointBins
    {
        int first = 0, last = 0;
        float fraction = -1.0f; // 0 to 1 between first and last when interpolated
    };

    std::array<PointBins, numPoints> pointBins {};
    double mappedRate = 0.0;

    std::array<float, numPoints> measuredInput {}, measuredOutput {};
    std::array<float, numPoints> shownInput {}, shownOutput {}, heldOutput {};
    bool holding = false;
};

//==============================================================================
/** The display above Gostrel's face: the spectra of input and output, the three crossovers as
    lines that drag like their knobs, each band's gain reduction as the meters show it, and
    the solos. It works (and the audio thread hands over samples) only while it is seen: never
    while hidden, minimised, covered or closed. */
class GostrelSpectrumDisplay : public juce::Component,
                               private juce::Timer
{
public:
    GostrelSpectrumDisplay (PardellAudioProcessor&, PardellAudioProcessorEditor& face);
    ~GostrelSpectrumDisplay() override;

    static constexpr int width = 730, height = 168;
    static constexpr float reductionRangeDb = 24.0f; // the reduction shading's full depth

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The plot's area and its axes, in the display's coordinates. */
    static juce::Rectangle<float> plotArea() noexcept;
    static juce::Rectangle<float> legendArea() noexcept;  // inside the plot, its top left corner
    static float xOfFrequency (float hz) noexcept;
    static float frequencyAtX (float x) noexcept;
    static float yOfDb (float db) noexcept;

    /** One frame as the timer runs it: false when the display is not seen, and nothing ran. */
    bool runFrame();

    /** A seen frame's work: the analysis and the curves; true when anything shown changed. */
    bool drawFrame();

    SpectrumAnalyser analyser;
    juce::TextButton holdButton { "HOLD" };

    // What the last paint drew of each band's reduction (dB, 0 or above), and how often it painted.
    std::array<float, Pardell::numBands> drawnReductionDb {};
    int paints = 0;

    /** The reduction the meters show for a band: the deeper of its two bars. */
    float meterReductionDb (int band) const noexcept;

private:
    void timerCallback() override;
    void followVisibility();
    int crossoverNear (float x) const noexcept;
    float crossoverHz (int knob) const;
    void drawGrid (juce::Graphics&) const;
    void drawBands (juce::Graphics&);
    void drawLegend (juce::Graphics&) const;
    void drawCurve (juce::Graphics&, const juce::Path&, juce::Colour) const;

    PardellAudioProcessor& processor;
    PardellAudioProcessorEditor& face;
    std::array<juce::RangedAudioParameter*, 3> crossoverParameters {};
    std::array<juce::RangedAudioParameter*, Pardell::numBands> soloParameters {};
    void endDrag();

    int draggedCrossover = -1;
    float grabOffset = 0.0f; // from the pointer to the dragged line, in the display's pixels
    bool seen = false, covered = false, coverKnown = false;
    juce::uint32 lastCoverCheck = 0;
    juce::Path inputPath, inputArea, outputPath, heldPath; // kept, so that a frame reuses their storage
    std::array<float, Pardell::numBands> lastReductionDb {};
    std::array<float, 3> lastCrossovers {};
    std::array<bool, Pardell::numBands> lastSolos {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GostrelSpectrumDisplay)
};
