// What each of Velmora's factory presets does, measured from its impulse response: how long
// the tail lasts and how loud it is beside the direct sound.
#include "PluginProcessor.h"
#include "PresetFiles.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    struct Measured
    {
        double decaySeconds = 0.0;     // until the tail's 50-ms RMS is 60 dB below its loudest
        float tailToDirectDb = 0.0f;   // energy after the first millisecond over the first millisecond's
    };

    Measured measureImpulse (const PresetFiles::FactoryPreset& preset, double seconds)
    {
        VelmoraReverbAudioProcessor processor;
        const auto state = PresetFiles::makeState (preset);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> response (2, frames);
        response.clear();
        response.setSample (0, 0, 0.5f);
        response.setSample (1, 0, 0.5f);
        juce::MidiBuffer midi;

        for (int start = 0; start < frames; start += blockSize)
        {
            juce::AudioBuffer<float> block (response.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, frames - start));
            processor.processBlock (block, midi);
        }

        const auto window = (int) (0.05 * sampleRate), direct = (int) (0.001 * sampleRate);
        Measured result;
        float loudest = 0.0f;
        double energy[2] {};

        for (int n = 0; n < frames; ++n)
            energy[n < direct ? 0 : 1] += (double) response.getSample (0, n) * response.getSample (0, n);

        result.tailToDirectDb = (float) (10.0 * std::log10 (energy[1] / energy[0]));

        int loudestStart = direct;

        for (int start = direct; start + window <= frames; start += window)
        {
            if (response.getRMSLevel (0, start, window) > loudest)
            {
                loudest = response.getRMSLevel (0, start, window);
                loudestStart = start;
            }
        }

        result.decaySeconds = seconds;

        // From the loudest part of the tail on: a pre-delay leaves silence before it.
        for (int start = loudestStart; start + window <= frames; start += window)
        {
            if (response.getRMSLevel (0, start, window) < loudest * 0.001f)
            {
                result.decaySeconds = start / sampleRate;
                break;
            }
        }

        return result;
    }

    struct PresetCase
    {
        const char* name;
        double shortestDecay, longestDecay;        // seconds
        float quietestTail, loudestTail;           // dB beside the direct sound
    };

    void PrintTo (const PresetCase& c, std::ostream* os) { *os << c.name; }

    class VelmoraFactoryPreset : public ::testing::TestWithParam<PresetCase> {};
}

TEST (VelmoraFactoryPresets, EachHasItsOwnNameAndChangesTheDefaults)
{
    const auto& presets = PresetFiles::factoryPresets();
    ASSERT_GE (presets.size(), 3u);

    VelmoraReverbAudioProcessor defaults;
    juce::MemoryBlock defaultState;
    defaults.getStateInformation (defaultState);
    juce::StringArray names;

    for (const auto& preset : presets)
    {
        EXPECT_FALSE (names.contains (preset.name)) << preset.name;
        names.add (preset.name);
        EXPECT_NE (PresetFiles::makeState (preset), defaultState) << preset.name;
    }
}

TEST_P (VelmoraFactoryPreset, TailLastsAndSoundsAsItsPurposeSays)
{
    const auto& c = GetParam();
    const auto* preset = PresetFiles::findFactoryPreset (c.name);
    ASSERT_NE (preset, nullptr);

    const auto result = measureImpulse (*preset, c.longestDecay + 2.0);
    EXPECT_GE (result.decaySeconds, c.shortestDecay);
    EXPECT_LE (result.decaySeconds, c.longestDecay);
    EXPECT_GE (result.tailToDirectDb, c.quietestTail);
    EXPECT_LE (result.tailToDirectDb, c.loudestTail);
}

INSTANTIATE_TEST_SUITE_P (Presets, VelmoraFactoryPreset, ::testing::Values (
    // Measured when chosen: tails of 0.35, 0.85, 2.65 and 8.0 s; tail beside direct -14, -20, -5 and +3 dB.
    // With the shape controls: 0.30, 0.85, 2.60, 8.05 and 1.40 s; -13, -19, -6, +2 and -3 dB.
    PresetCase { "Small Room", 0.15, 0.6, -20.0f, -8.0f },
    PresetCase { "Subtle Ambience", 0.5, 1.5, -30.0f, -15.0f },   // barely heard
    PresetCase { "Long Hall", 2.0, 4.0, -10.0f, -2.0f },          // behind the source
    PresetCase { "Vast Space", 6.0, 20.0, -3.0f, 9.0f },          // as loud as the source
    PresetCase { "Wide Plate", 0.8, 2.5, -10.0f, 2.0f }),
    [] (const auto& caseInfo) { return juce::String (caseInfo.param.name).removeCharacters (" ").toStdString(); });
