#include "Velmora.h"

#include <cmath>

namespace
{
    constexpr float combCapacityMs = 100.0f;
    constexpr float allpassCapacityMs = 20.0f;
    constexpr float dampingCutoffHz = 10000.0f;
    constexpr double pi = 3.14159265358979323846;
}

//==============================================================================
DelayLine::DelayLine (int rate, float capacityMs, float delayMs)
    : length ((int) std::ceil ((double) (capacityMs * (float) rate) * 0.001)),
      delay (delayMs),
      sampleRate ((float) rate),
      buffer ((size_t) length, 0.0f)
{
    computeDelay (delayMs);
}

void DelayLine::computeDelay (float delayMs)
{
    delay = delayMs;
    const auto samples = (float) ((double) (delayMs * sampleRate) * 0.001);
    wholeDelay = std::floor (samples);
    fraction = samples - wholeDelay;
}

void DelayLine::readAhead (float* destination, int numSamples) const noexcept
{
    const auto* samples = buffer.data();
    auto index = readIndex;
    int done = 0;

    while (done < numSamples)
    {
        // s1 of index 0 is the last slot; everywhere else the slot before.
        if (index == 0)
        {
            destination[done++] = samples[0] + (samples[length - 1] - samples[0]) * fraction;
            index = 1 % length;
            continue;
        }

        const auto run = std::min (numSamples - done, length - index);
        auto* out = destination + done;
        const auto* s0 = samples + index;

        // The destination never overlaps the line, so the loop runs as vectors.
        #pragma omp simd
        for (int i = 0; i < run; ++i)
            out[i] = s0[i] + (s0[i - 1] - s0[i]) * fraction;

        done += run;
        index += run;

        if (index == length)
            index = 0;
    }
}

void DelayLine::writeAll (const float* values, int numSamples) noexcept
{
    int done = 0;

    while (done < numSamples)
    {
        const auto run = std::min (numSamples - done, length - writeIndex);
        std::copy (values + done, values + done + run, buffer.begin() + writeIndex);
        done += run;
        writeIndex += run;

        if (writeIndex == length)
            writeIndex = 0;
    }

    readIndex = (readIndex + numSamples) % length;
}

void DelayLine::setDelay (float delayMs)
{
    computeDelay (delayMs);
    readIndex = writeIndex - (int) wholeDelay;

    if (readIndex < 0)
        readIndex += length;
}

//==============================================================================
OnePole::OnePole (float cutoffHz, int sampleRate)
    : cutoff (cutoffHz)
{
    const auto b = (float) (2.0 - std::cos (2.0 * pi * (double) cutoff / (double) sampleRate));
    coefficient = (float) (std::sqrt ((double) (b * b) - 1.0) - (double) b);
}

Comb::Comb (int sampleRate, float delayMs, float combGainValue)
    : gain (combGainValue),
      line (sampleRate, combCapacityMs, delayMs),
      damping (dampingCutoffHz, sampleRate)
{
}

Allpass::Allpass (int sampleRate, float delayMs, float allpassGain)
    : gain (allpassGain),
      line (sampleRate, allpassCapacityMs, delayMs)
{
}

//==============================================================================
float Velmora::combGain (float delayMs, float decaySeconds) noexcept
{
    return (float) std::pow (10.0, (-3.0 * (double) delayMs) / ((double) decaySeconds * 1000.0));
}

Velmora::Velmora (int sampleRate)
    : combs { { { sampleRate, combDelaysMs[0], combGain (combDelaysMs[0], 3.0f) },
                { sampleRate, combDelaysMs[1], combGain (combDelaysMs[1], 3.0f) },
                { sampleRate, combDelaysMs[2], combGain (combDelaysMs[2], 3.0f) },
                { sampleRate, combDelaysMs[3], combGain (combDelaysMs[3], 3.0f) } } },
      allpasses { { { sampleRate, 5.0f, 0.707f }, { sampleRate, 1.7f, 0.5f } } }
{
    // Construction places the read index only through setDelay.
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].line.setDelay (combDelaysMs[k]);

    allpasses[0].line.setDelay (5.0f);
    allpasses[1].line.setDelay (1.7f);

    chunkLength = largestChunk;

    for (const auto& comb : combs)
        chunkLength = std::min (chunkLength, comb.line.getWholeDelay());

    for (const auto& allpass : allpasses)
        chunkLength = std::min (chunkLength, allpass.line.getWholeDelay());
}

void Velmora::process (const float* input, float* output, int numSamples) noexcept
{
    // At rates where a delay is under one sample a chunk would hold nothing: sample by sample.
    if (chunkLength < 1)
    {
        for (int i = 0; i < numSamples; ++i)
            output[i] = next (input[i]);
        return;
    }

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - start);

        // Bypass freezes the network, as in next; it is looked at once per chunk.
        if (bypass.load (std::memory_order_relaxed))
            std::copy (input + start, input + start + length, output + start);
        else
            processChunk (input + start, output + start, length);
    }
}

void Velmora::processChunk (const float* input, float* output, int numSamples) noexcept
{
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].line.readAhead (combOutput[k], numSamples);

    // The damping filters are the only recursions: the four combs run side by side, one vector
    // lane each, with the same single-precision operations as next.
    using Lanes = float __attribute__ ((vector_size (16)));
    Lanes gains, coefficients, onePlusCoefficients, previous;

    for (size_t k = 0; k < combs.size(); ++k)
    {
        gains[k] = combs[k].gain.load (std::memory_order_relaxed);
        coefficients[k] = combs[k].damping.getCoefficient();
        onePlusCoefficients[k] = 1.0f + coefficients[k];
        previous[k] = combs[k].damping.getLastOutput();
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const Lanes delayed { combOutput[0][i], combOutput[1][i], combOutput[2][i], combOutput[3][i] };
        const auto y = onePlusCoefficients * delayed - coefficients * previous;
        previous = y;
        const auto in = FiniteAudio::isNonFinite (input[i]) ? 0.0f : input[i]; // as in next
        const auto feedback = gains * y + inputScale * in;

        for (size_t k = 0; k < 4; ++k)
            combFeedback[k][i] = feedback[k];
    }

    for (size_t k = 0; k < combs.size(); ++k)
    {
        combs[k].damping.setLastOutput (previous[k]);
        combs[k].line.writeAll (combFeedback[k], numSamples);
    }

    // The same additions in the same order as next, from 0.
    #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
        signal[i] = 0.0f + combOutput[0][i] + combOutput[1][i] + combOutput[2][i] + combOutput[3][i];

    for (auto& allpass : allpasses)
    {
        allpass.line.readAhead (scratch, numSamples);
        const auto g = allpass.gain;

        #pragma omp simd
        for (int i = 0; i < numSamples; ++i)
        {
            const auto delayed = scratch[i];
            const auto v = signal[i] + g * delayed;
            scratch[i] = v;
            signal[i] = delayed - g * v;
        }

        allpass.line.writeAll (scratch, numSamples);
    }

    #pragma omp simd
    for (int i = 0; i < numSamples; ++i)
        output[i] = outputScale * signal[i];
}

void Velmora::setDecay (float seconds) noexcept
{
    if (! (std::isfinite (seconds) && seconds > 0.0f))
        return;

    decayTime.store (seconds, std::memory_order_relaxed);

    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].gain.store (combGain (combDelaysMs[k], seconds), std::memory_order_relaxed);
}

void Velmora::clear() noexcept
{
    for (auto& comb : combs)
    {
        comb.line.clear();
        comb.damping.setLastOutput (0.0f);
    }

    for (auto& allpass : allpasses)
        allpass.line.clear();
}
