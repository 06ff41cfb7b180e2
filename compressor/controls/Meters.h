#pragma once

#include "ButtonsAndLabels.h"

#include <array>
#include <atomic>

/** One bar of a gain-reduction meter: grows down from the top with the reduction of the
    value it follows, falls back by half per paint, and holds its peak until clicked. Its timer
    repaints only when the next paint would draw something different.
*/
class MeterBand : public juce::Component, private juce::Timer
{
public:
    MeterBand();

    void setupBand (std::atomic<float>& source, bool gainReductionMode, float rangeDb, float decayDivisor,
                    int width, int height, int channel);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;

    bool gainReductionMode = false;
    float rangeDb = 0.0f;
    float decayDivisor = 0.0f;
    float level = 0.0f;
    float peak = 0.0f;
    std::atomic<float>* source = nullptr; // published by the audio thread, read here whole
    juce::Rectangle<int> area;
    juce::ColourGradient fillGradient;
    juce::ColourGradient shadeGradient;

private:
    /** What a paint draws, in pixels: the bar's boundary row (or filled height) and the peak's. */
    struct DrawnRows
    {
        int bar = -1, peak = -1;
        bool operator== (const DrawnRows& other) const noexcept { return bar == other.bar && peak == other.peak; }
    };

    void timerCallback() override;
    int boundaryRow (float value) const noexcept;
    int filledRows (float value) const noexcept;
    float nextLevel() const noexcept;
    DrawnRows rowsFor (float shownLevel, float shownPeak) const noexcept;

    DrawnRows drawn; // what the last paint drew; -1 before the first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterBand)
};

//==============================================================================
/** Two bars (left and right channel) of one band's gain reduction, with frames and a dB scale. */
class GainReductionMeter : public juce::Component
{
public:
    explicit GainReductionMeter (std::array<std::atomic<float>, 2>& gainReduction);

    void paint (juce::Graphics&) override;
    void resized() override {}

    LevelLabel levelLabel;
    std::array<MeterBand, 2> bands;
    juce::Rectangle<int> leftBandBounds { 10, 20, 10, 200 };
    juce::Rectangle<int> rightBandBounds { 21, 20, 10, 200 };
    juce::Rectangle<int> labelBounds { 0, 225, 41, 20 };
    std::array<int, 7> scaleMarks { 0, -6, -12, -18, -24, -30, -36 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
