// What each of Gostrel's factory presets does, measured on signals of the kind it is meant for:
// the preset table is only right while these hold.
#include "CompressorTestHelpers.h"
#include "PresetFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // A processor as a host has it after loading the preset's state blob.
    std::unique_ptr<PardellAudioProcessor> loadPreset (const PresetFiles::FactoryPreset& preset,
                                                       std::initializer_list<std::pair<const char*, float>> changes = {})
    {
        auto processor = std::make_unique<PardellAudioProcessor>();
        const auto state = PresetFiles::makeState (preset);
        processor->setStateInformation (state.getData(), (int) state.getSize());

        for (const auto& [id, value] : changes)
            setParameter (*processor, id, value);

        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    // Music-like material: a bass line at 55-82 Hz, a mid-range tone and noise tilted towards the
    // lows (white noise through a 1.5 kHz one-pole low-pass), scaled to an RMS level in dBFS.
    juce::AudioBuffer<float> mixSignal (float rmsDb, double seconds, unsigned seed = 7)
    {
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> signal (2, frames);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        const auto pole = (float) std::exp (-juce::MathConstants<double>::twoPi * 1500.0 / sampleRate);
        float lowPassed[2] {};

        for (int n = 0; n < frames; ++n)
        {
            const auto t = n / sampleRate;
            const auto bassHz = ((int) (t * 2.0) % 2 == 0) ? 55.0 : 82.4;
            const auto bass = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * bassHz * t);
            const auto mid = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);

            for (int c = 0; c < 2; ++c)
            {
                lowPassed[c] = (1.0f - pole) * white (random) + pole * lowPassed[c];
                signal.setSample (c, n, bass + mid + 1.5f * lowPassed[c] + 0.05f * white (random));
            }
        }

        signal.applyGain (juce::Decibels::decibelsToGain (rmsDb) / signal.getRMSLevel (0, 0, frames));
        return signal;
    }

    // Drums: a kick (a 55 Hz sine falling in pitch and level) on every beat at 120 bpm and a
    // noise snare on the off-beats.
    juce::AudioBuffer<float> drumSignal (double seconds)
    {
        const auto frames = (int) (seconds * sampleRate);
        const auto beat = (int) (sampleRate / 2.0);
        juce::AudioBuffer<float> signal (2, frames);
        std::mt19937 random (11);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);

        for (int n = 0; n < frames; ++n)
        {
            const auto sinceKick = (n % beat) / sampleRate;
            const auto sinceSnare = ((n + beat / 2) % beat) / sampleRate;
            const auto kick = 0.9f * (float) (std::exp (-sinceKick * 12.0) * std::sin (juce::MathConstants<double>::twoPi * (55.0 + 60.0 * std::exp (-sinceKick * 30.0)) * sinceKick));
            const auto snare = 0.5f * (float) std::exp (-sinceSnare * 25.0);

            for (int c = 0; c < 2; ++c)
                signal.setSample (c, n, kick + snare * white (random));
        }

        return signal;
    }

    // A voice: a 180 Hz buzz with its harmonics up to 4 kHz, syllables 200 ms long with gaps,
    // and a sibilant hiss (noise high-passed at 6 kHz) on every fourth syllable.
    juce::AudioBuffer<float> voiceSignal (double seconds)
    {
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> signal (2, frames);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        const auto pole = (float) std::exp (-juce::MathConstants<double>::twoPi * 6000.0 / sampleRate);
        float low = 0.0f;
        const auto syllable = (int) (0.25 * sampleRate);

        for (int n = 0; n < frames; ++n)
        {
            const auto t = n / sampleRate;
            const auto index = n / syllable, within = n % syllable;
            const auto voiced = within < (int) (0.2 * sampleRate) ? 1.0f : 0.0f;
            float buzz = 0.0f;

            for (int harmonic = 1; harmonic * 180 < 4000; ++harmonic)
                buzz += (float) std::sin (juce::MathConstants<double>::twoPi * 180.0 * harmonic * t) / (float) harmonic;

            const auto noise = white (random);
            low = (1.0f - pole) * noise + pole * low;
            const auto hiss = index % 4 == 3 ? 0.6f * (noise - low) : 0.0f;

            for (int c = 0; c < 2; ++c)
                signal.setSample (c, n, voiced * (0.25f * buzz + hiss));
        }

        return signal;
    }

    struct Measured
    {
        std::array<float, 4> reductionDb {};  // each band's largest published reduction, second half
        float levelChangeDb = 0.0f;           // output RMS over input RMS, second half
        float hitFrontGainDb = 0.0f;          // output over input peak in each hit's first 5 ms, second half
    };

    // Hits start every hitSpacing samples (drumSignal: every half beat).
    Measured measure (PardellAudioProcessor& processor, juce::AudioBuffer<float> signal, int hitSpacing = 0)
    {
        const auto input = signal;
        const auto half = signal.getNumSamples() / 2;
        Measured result;
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, length);
            processor.processBlock (block, midi);

            if (start >= half)
                for (int band = 0; band < 4; ++band)
                    for (const auto& channel : processor.gainReduction[(size_t) band])
                        result.reductionDb[(size_t) band] = juce::jmax (result.reductionDb[(size_t) band], channel.load());
        }

        const auto outputRms = signal.getRMSLevel (0, half, half);
        result.levelChangeDb = juce::Decibels::gainToDecibels (outputRms / input.getRMSLevel (0, half, half));

        if (hitSpacing > 0)
        {
            const auto front = (int) (0.005 * sampleRate);
            float inputPeaks = 0.0f, outputPeaks = 0.0f;

            for (int start = (half / hitSpacing + 1) * hitSpacing; start + front <= signal.getNumSamples(); start += hitSpacing)
            {
                inputPeaks += input.getMagnitude (0, start, front);
                outputPeaks += signal.getMagnitude (0, start, front);
            }

            result.hitFrontGainDb = juce::Decibels::gainToDecibels (outputPeaks / inputPeaks);
        }

        return result;
    }
}

TEST (GostrelFactoryPresets, EachHasItsOwnNameAndChangesTheDefaults)
{
    const auto& presets = PresetFiles::factoryPresets();
    ASSERT_GE (presets.size(), 4u);

    PardellAudioProcessor defaults;
    juce::MemoryBlock defaultState;
    defaults.getStateInformation (defaultState);
    juce::StringArray names;

    for (const auto& preset : presets)
    {
        EXPECT_FALSE (names.contains (preset.name)) << preset.name;
        names.add (preset.name);
        EXPECT_NE (PresetFiles::makeState (preset), defaultState) << preset.name;

        // Every setting names a parameter and lies in its range, so the blob holds it exactly
        // (a later setting of the same parameter overrides an earlier one).
        auto loaded = loadPreset (preset);
        std::map<juce::String, float> finalSettings;
        for (const auto& [id, value] : preset.settings)
            finalSettings[id] = value;

        for (const auto& [id, value] : finalSettings)
        {
            ASSERT_NE (loaded->parameters.getParameter (id), nullptr) << preset.name << ": " << id;
            EXPECT_EQ (rawValue (*loaded, id), value) << preset.name << ": " << id;
        }
    }
}

TEST (GostrelFactoryPresets, GentleGlueTouchesEveryBandLightlyAndKeepsTheLevel)
{
    auto processor = loadPreset (*PresetFiles::findFactoryPreset ("Gentle Glue"));
    const auto result = measure (*processor, mixSignal (-14.0f, 4.0));

    // A mix has little above 10 kHz to compress: the top band may stay untouched.
    for (int band = 0; band < 4; ++band)
    {
        EXPECT_GE (result.reductionDb[(size_t) band], band < 3 ? 0.3f : 0.0f) << "band " << band + 1;
        EXPECT_LE (result.reductionDb[(size_t) band], 6.0f) << "band " << band + 1;
    }

    EXPECT_NEAR (result.levelChangeDb, 0.0f, 3.0f);
}

TEST (GostrelFactoryPresets, DrumBusCompressesTheHitsButLetsTheirFrontThrough)
{
    const auto& preset = *PresetFiles::findFactoryPreset ("Drum Bus");
    auto processor = loadPreset (preset);
    const auto hitSpacing = (int) (sampleRate / 4.0);
    const auto result = measure (*processor, drumSignal (4.0), hitSpacing);
    EXPECT_GE (result.reductionDb[0], 4.0f);

    // Its slow attack is what keeps the punch: with the fastest attack the front of each hit
    // comes out lower.
    auto fastAttack = loadPreset (preset, { { "attack1", 0.5f }, { "attack2", 0.5f }, { "attack3", 0.5f }, { "attack4", 0.5f } });
    const auto flattened = measure (*fastAttack, drumSignal (4.0), hitSpacing);
    EXPECT_GT (result.hitFrontGainDb, flattened.hitFrontGainDb + 2.0f);
}

TEST (GostrelFactoryPresets, VocalLevelsTheVoiceHoldsBackSibilanceAndLeavesTheLows)
{
    auto processor = loadPreset (*PresetFiles::findFactoryPreset ("Vocal"));
    const auto result = measure (*processor, voiceSignal (4.0));
    EXPECT_EQ (result.reductionDb[0], 0.0f);
    EXPECT_GE (result.reductionDb[1], 2.0f);
    EXPECT_GE (result.reductionDb[2], 2.0f);
    EXPECT_GE (result.reductionDb[3], 6.0f);
}

TEST (GostrelFactoryPresets, LowEndControlCompressesOnlyTheBass)
{
    auto processor = loadPreset (*PresetFiles::findFactoryPreset ("Low End Control"));
    const auto result = measure (*processor, mixSignal (-14.0f, 4.0));
    EXPECT_GE (result.reductionDb[0], 4.0f);

    for (int band = 1; band < 4; ++band)
        EXPECT_EQ (result.reductionDb[(size_t) band], 0.0f) << "band " << band + 1;
}

TEST (GostrelFactoryPresets, BroadcastLevellerBringsQuietAndLoudClose)
{
    // 24 dB apart going in.
    auto forLoud = loadPreset (*PresetFiles::findFactoryPreset ("Broadcast Leveller"));
    auto forQuiet = loadPreset (*PresetFiles::findFactoryPreset ("Broadcast Leveller"));
    const auto loud = measure (*forLoud, mixSignal (-6.0f, 4.0));
    const auto quiet = measure (*forQuiet, mixSignal (-30.0f, 4.0));
    const auto apartAfter = (-6.0f + loud.levelChangeDb) - (-30.0f + quiet.levelChangeDb);
    EXPECT_LE (apartAfter, 10.0f) << "loud " << loud.levelChangeDb << " dB, quiet " << quiet.levelChangeDb << " dB";
    EXPECT_GT (apartAfter, 0.0f);
}

TEST (GostrelFactoryPresets, ParallelBusLiftsQuietPassagesAndLeavesLoudOnesNearlyAsTheyWere)
{
    const auto& preset = *PresetFiles::findFactoryPreset ("Parallel Bus");
    auto forQuiet = loadPreset (preset);
    auto forLoud = loadPreset (preset);
    const auto quiet = measure (*forQuiet, mixSignal (-30.0f, 4.0));
    const auto loud = measure (*forLoud, mixSignal (-6.0f, 4.0));

    // Hard compression on the wet half...
    EXPECT_GE (loud.reductionDb[0], 12.0f);
    // ...which lifts the quiet passage well above the loud one's change, while the dry half
    // keeps the loud one within a few dB of where it was.
    EXPECT_GT (quiet.levelChangeDb, loud.levelChangeDb + 8.0f) << "quiet " << quiet.levelChangeDb << " dB, loud " << loud.levelChangeDb << " dB";
    EXPECT_NEAR (loud.levelChangeDb, 0.0f, 6.0f);
}

TEST (GostrelFactoryPresets, KickDuckLowersTheBassOnlyUnderTheKey)
{
    auto withKey = [] (bool keyed)
    {
        auto processor = loadPreset (*PresetFiles::findFactoryPreset ("Kick Duck"));
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (PardellAudioProcessor::sidechainBus) = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (sampleRate, blockSize);

        const auto main = mixSignal (-14.0f, 4.0);
        const auto key = drumSignal (4.0);
        std::array<float, 4> largest {};
        juce::AudioBuffer<float> block (4, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= main.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
            {
                block.copyFrom (c, 0, main, c, start, blockSize);
                block.copyFrom (c + 2, 0, key, c, start, blockSize);

                if (! keyed)
                    block.clear (c + 2, 0, blockSize);
            }

            processor->processBlock (block, midi);

            for (size_t band = 0; band < 4; ++band)
                largest[band] = juce::jmax (largest[band], processor->gainReduction[band][0].load());
        }

        return largest;
    };

    const auto keyed = withKey (true);
    EXPECT_GE (keyed[0], 6.0f);

    for (size_t band = 1; band < 4; ++band)
        EXPECT_EQ (keyed[band], 0.0f) << "band " << band + 1;

    // The mix's own bass, however loud, does not duck it: only the key does.
    EXPECT_EQ (withKey (false)[0], 0.0f);
}
