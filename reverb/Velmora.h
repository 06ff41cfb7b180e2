#pragma once

#include "FiniteAudio.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

    float read() const noexcept
    {
        const auto s0 = buffer[(std::size_t) readIndex];
        const auto s1 = buffer[(std::size_t) (readIndex == 0 ? length - 1 : readIndex - 1)];
        return s0 + (s1 - s0) * fraction;
    }

    void write (float value) noexcept
    {
        buffer[(std::size_t) writeIndex] = value;

        if (++writeIndex == length)
            writeIndex = 0;

        if (++readIndex == length)
            readIndex = 0;
    }

    int getLength() const noexcept          { return length; }
    float getDelayInSamples() const noexcept { return wholeDelay + fraction; }
    int getWholeDelay() const noexcept      { return (int) wholeDelay; }

    /** What `read` would return for each of the next numSamples samples, with `write` called
        between them. Valid for numSamples up to the whole delay: every sample read was written
        before the first of them.
    */
    void readAhead (float* destination, int numSamples) const noexcept;

    /** `write` of each value in turn. */
    void writeAll (const float* values, int numSamples) noexcept;

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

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
    float getLastOutput() const noexcept  { return lastOutput; }
    void setLastOutput (float y) noexcept { lastOutput = y; }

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

    float next (float input) noexcept
    {
        // Bypass freezes the network: nothing is read, written or advanced.
        if (bypass.load (std::memory_order_relaxed))
            return input;

        // A NaN or infinite sample would stay in the delay lines for good: it enters as silence.
        const auto u = inputScale * (FiniteAudio::isNonFinite (input) ? 0.0f : input);
        auto sum = 0.0f;

        for (auto& comb : combs)
        {
            const auto delayed = comb.line.read();
            const auto damped = comb.damping.process (delayed);
            comb.line.write (comb.gain.load (std::memory_order_relaxed) * damped + u);
            sum += delayed;
        }

        const auto diffused = allpasses[1].process (allpasses[0].process (sum));
        return outputScale * diffused;
    }

    /** The same as `next` for each sample in turn, bit for bit, only faster: the block runs in
        chunks no longer than the network's shortest delay, in which every delayed sample was
        written before the chunk, so reads and writes become plain loops over the chunk and only
        the combs' damping filters remain as per-sample recursions. In place is allowed.
    */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** Ignores a decay that is not finite and above zero: such a comb gain would fill the delay
        lines with NaN or infinities that no later setting could clear. */
    void setDecay (float seconds) noexcept;

    /** Silence in every delay line and filter. Audio thread; the delay lines keep their
        allocation. */
    void clear() noexcept;
    void setBypass (bool shouldBypass) noexcept   { bypass.store (shouldBypass, std::memory_order_relaxed); }

    float getDecay() const noexcept               { return decayTime.load (std::memory_order_relaxed); }
    bool isBypassed() const noexcept              { return bypass.load (std::memory_order_relaxed); }

    /** The comb gain at which a comb of the given delay falls by 60 dB in decaySeconds. */
    static float combGain (float delayMs, float decaySeconds) noexcept;

    static constexpr std::array<float, 4> combDelaysMs { 29.7f, 37.1f, 41.1f, 43.7f };
    static constexpr float inputScale = 0.125f;  // headroom for four combs summed
    static constexpr float outputScale = 4.0f;

    std::atomic<float> decayTime { 3.0f };
    std::atomic<bool> bypass { false };
    std::array<Comb, 4> combs;
    std::array<Allpass, 2> allpasses;

private:
    static constexpr int largestChunk = 128;

    void processChunk (const float* input, float* output, int numSamples) noexcept;

    int chunkLength = 1; // the shortest whole delay, at most largestChunk
    float combOutput[4][largestChunk] {};
    float combFeedback[4][largestChunk] {};
    float signal[largestChunk] {};
    float scratch[largestChunk] {};
};
