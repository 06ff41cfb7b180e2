/*
 * Test helpers that drive a PardellAudioProcessor offline. setEveryBand writes one value to the
 * four per-band parameters whose names are the prefix followed by 1 to 4. makeSine builds the
 * input signal, processInBlocks feeds a buffer through processBlock in host-sized chunks, and rms
 * measures part of one channel of the result.
 */
#pragma once

#include "PluginProcessor.h"
#include "ParameterHelpers.h"

#include <cmath>
#include <vector>

inline void setEveryBand (PardellAudioProcessor& processor, const juce::String& prefix, float value)
{
    for (int band = 1; band <= 4; ++band)
        setParameter (processor, prefix + juce::String (band), value);
}

/** A stereo sine of the given frequency, identical on both channels. */
inline juce::AudioBuffer<float> makeSine (double sampleRate, double hz, float amplitude, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        /* Phase is computed in double from the sample index rather than accumulated, so a 1 kHz
           sine at 48 kHz repeats exactly every 48 samples. */
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / sampleRate);

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, n, value);
    }

    return buffer;
}

/** Runs the whole buffer through the processor in blocks of blockSize samples, in place. */
inline void processInBlocks (PardellAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        /* The last block is shorter when the length is not a multiple of blockSize: 1000 samples
           in blocks of 256 give 256, 256, 256 and 232. */
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        /* The block refers to the buffer's own channel data starting at start, so processing
           writes its output straight into buffer. */
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

inline float rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getRMSLevel (channel, start, length);
}
