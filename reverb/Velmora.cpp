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
}

void Velmora::setDecay (float seconds) noexcept
{
    decayTime.store (seconds, std::memory_order_relaxed);

    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].gain.store (combGain (combDelaysMs[k], seconds), std::memory_order_relaxed);
}
