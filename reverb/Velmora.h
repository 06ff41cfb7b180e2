#pragma once

#include <array>
#include <atomic>
#include <vector>

/** A circular buffer read at a fixed fractional distance behind its write position
    (linear interpolation between the two stored samples around it).
*/
class DelayLine
{
public:
    DelayLine (int sampleRate, float capacityMs, float delayMs);

    void setDelay (float delayMs);
    float read() const noexcept;
    void write (float value) noexcept;

    int getLength() const noexcept          { return length; }
    float getDelayInSamples() const noexcept { return wholeDelay + fraction; }

private:
    int writeIndex = 0;
    int readIndex = 0;
    int length;
    float delay;
    float wholeDelay = 0.0f;
    float fraction = 0.0f;
    float sampleRate;
    std::vector<float> buffer;

    void computeDelay (float delayMs);
};

/** The damping filter in each comb's feedback loop: a one-pole low-pass with unity gain at DC. */
class OnePole
{
public:
    OnePole (float cutoffHz, int sampleRate);

    float process (float x) noexcept
    {
        const auto y = (1.0f + coefficient) * x - coefficient * lastOutput;
        lastOutput = y;
        return y;
    }

    float getCoefficient() const noexcept { return coefficient; }

private:
    float cutoff;
    float coefficient;
    float lastOutput = 0.0f;
};

class Comb
{
public:
    Comb (int sampleRate, float delayMs, float gain);

    // The gain may change from any thread while the audio thread runs the comb.
    std::atomic<float> gain;
    DelayLine line;
    OnePole damping;
};

class Allpass
{
public:
    Allpass (int sampleRate, float delayMs, float gain);

    float process (float input) noexcept
    {
        const auto delayed = line.read();
        const auto v = input + gain * delayed;
        line.write (v);
        return delayed - gain * v;
    }

    float gain;
    DelayLine line;
};

/** One channel's reverberator: four damped feedback combs in parallel, then two allpasses
    in series. Decay time and bypass may be set from any thread while `next` runs.
*/
class Velmora
{
public:
    explicit Velmora (int sampleRate);

    float next (float input) noexcept;

    void setDecay (float seconds) noexcept;
    void setBypass (bool shouldBypass) noexcept   { bypass.store (shouldBypass, std::memory_order_relaxed); }

    float getDecay() const noexcept               { return decayTime.load (std::memory_order_relaxed); }
    bool isBypassed() const noexcept              { return bypass.load (std::memory_order_relaxed); }

    /** The comb gain at which a comb of the given delay falls by 60 dB in decaySeconds. */
    static float combGain (float delayMs, float decaySeconds) noexcept;

    static constexpr std::array<float, 4> combDelaysMs { 29.7f, 37.1f, 41.1f, 43.7f };

    std::atomic<float> decayTime { 3.0f };
    std::atomic<bool> bypass { false };
    std::array<Comb, 4> combs;
    std::array<Allpass, 2> allpasses;
};
