#pragma once

#include "FiniteAudio.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

/** Reads and writes of a circular buffer of samples, shared by the delay lines: slot s0 and
    the slot written before it (s1, the last slot before slot 0), weighted as
    s0 + (s1 - s0) * part.
*/
namespace CircularBuffer
{
    inline float interpolated (const float* samples, int length, int index, float part) noexcept
    {
        const auto s0 = samples[index];
        const auto s1 = samples[index == 0 ? length - 1 : index - 1];
        return s0 + (s1 - s0) * part;
    }

    /** The sample delaySamples (at least 0, less than the length) behind slot newest. */
    inline float behind (const float* samples, int length, int newest, float delaySamples) noexcept
    {
        const auto whole = (int) delaySamples;
        auto index = newest - whole;

        if (index < 0)
            index += length;

        return interpolated (samples, length, index, delaySamples - (float) whole);
    }

    /** interpolated () for numSamples slots in turn from index, as vector loops. The
        destination must not overlap the buffer. */
    void readRun (const float* samples, int length, int index, float part, float* destination, int numSamples) noexcept;

    /** Stores the values from slot index on, wrapping; returns the slot after the last. */
    int writeRun (std::vector<float>& buffer, int index, const float* values, int numSamples) noexcept;
}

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
        return CircularBuffer::interpolated (buffer.data(), length, readIndex, fraction);
    }

    void write (float value) noexcept
    {
        buffer[(std::size_t) writeIndex] = value;

        if (++writeIndex == length)
            writeIndex = 0;

        if (++readIndex == length)
            readIndex = 0;
    }

    /** The sample `read` would give if the line trailed its write position by delaySamples
        (at least 0, less than the length): for a delay that moves from sample to sample. */
    float readAt (float delaySamples) const noexcept
    {
        return CircularBuffer::behind (buffer.data(), length, writeIndex, delaySamples);
    }

    /** A delay in milliseconds as the line counts it in samples (single precision, as setDelay),
        at least one: a shorter one would read the slot about to be written, the oldest. */
    float samplesFor (float delayMs) const noexcept  { return std::max (1.0f, (float) ((double) (delayMs * sampleRate) * 0.001)); }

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

    /** A new cutoff; the filter's memory stays, so a moving cutoff does not click. */
    void setCutoff (float cutoffHz, int sampleRate) noexcept;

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

    static float coefficientFor (float cutoffHz, int sampleRate) noexcept;
};

/** The wet signal's delay before the network: written before it is read, so 0 passes the input
    through, and read at a fractional distance that may move from sample to sample. */
class PreDelayLine
{
public:
    /** Room for capacityMs of delay while a block of up to largestBlock samples is written
        ahead of its reads (processStanding). */
    PreDelayLine (int sampleRate, float capacityMs, int largestBlock);

    float process (float input, float delaySamples) noexcept
    {
        buffer[(std::size_t) writeIndex] = input;
        const auto delayed = CircularBuffer::behind (buffer.data(), length, writeIndex, delaySamples);

        if (++writeIndex == length)
            writeIndex = 0;

        return delayed;
    }

    /** Only writes: the line keeps the recent input while no delay is asked for, so that a
        delay that starts to grow reads what really came before. */
    void writeAll (const float* values, int numSamples) noexcept
    {
        writeIndex = CircularBuffer::writeRun (buffer, writeIndex, values, numSamples);
    }

    /** Moves on by numSkipped samples, leaving their slots as they were, then writes one. */
    void skipAndWrite (int numSkipped, float value) noexcept
    {
        writeIndex = (writeIndex + numSkipped) % length;
        writeAll (&value, 1);
    }

    /** `process` of each sample in turn at a delay that stands still, bit for bit, as one write
        of the block (at most largestBlock samples) and then one vector loop of reads. In place
        is allowed. */
    void processStanding (const float* input, float* output, int numSamples, float delaySamples) noexcept;

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    /** The longest delay the line can give, in samples. */
    float getLongestDelay() const noexcept { return (float) longestDelay; }

private:
    int writeIndex = 0;
    int longestDelay;
    int length; // the longest delay, its interpolation's second sample and a block written ahead
    std::vector<float> buffer;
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

/** What a user shapes a network with beyond its decay. At these defaults the network is the
    plain one, bit for bit. */
struct VelmoraShape
{
    float preDelayMs = 0.0f;     // before the network
    float size = 1.0f;           // all six delays scaled together
    float spreadMs = 0.0f;       // added to all six delays: how one channel's network differs
    float dampingHz = 10000.0f;  // the combs' damping cutoff

    bool operator== (const VelmoraShape& other) const noexcept
    {
        return preDelayMs == other.preDelayMs && size == other.size && spreadMs == other.spreadMs && dampingHz == other.dampingHz;
    }

    bool operator!= (const VelmoraShape& other) const noexcept { return ! operator== (other); }
};

/** One channel's reverberator: four damped feedback combs in parallel, then two allpasses
    in series. Decay time and bypass may be set from any thread while `next` runs; so may the
    shape, which the network glides to (see setShape).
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

        if (! isPlain())
        {
            float output;
            processShaped (&input, &output, 1);
            return output;
        }

        // A NaN or infinite sample would stay in the delay lines for good: it enters as silence.
        const auto finite = FiniteAudio::isNonFinite (input) ? 0.0f : input;
        preDelay.writeAll (&finite, 1);
        const auto u = inputScale * finite;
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

    /** `process` of a left and a right network, the same bits, faster: while both stand, their
        chunks run together. */
    static void processPair (Velmora& left, Velmora& right, const float* const* input, float* const* output, int numSamples) noexcept;

    /** Ignores a decay that is not finite and above zero: such a comb gain would fill the delay
        lines with NaN or infinities that no later setting could clear. */
    void setDecay (float seconds) noexcept;

    /** Silence in every delay line and filter. Audio thread; the delay lines keep their
        allocation. */
    void clear() noexcept;
    void setBypass (bool shouldBypass) noexcept   { bypass.store (shouldBypass, std::memory_order_relaxed); }

    /** The shape the network moves to: delays glide there at a bounded speed (no clicks, a
        short change of pitch at most) and the damping along a smooth path. Values outside the
        ranges below are held to them; a NaN leaves that part of the shape as it was. */
    void setShape (const VelmoraShape&) noexcept;

    /** Takes the shape set last at once, without gliding: for a network that has not yet run. */
    void jumpToShape() noexcept;

    VelmoraShape getShape() const noexcept;

    /** The shape the audio has reached; the audio thread's view. */
    const VelmoraShape& getCurrentShape() const noexcept  { return current; }

    static constexpr float longestPreDelayMs = 250.0f;
    static constexpr float smallestSize = 0.5f, largestSize = 2.0f;
    static constexpr float largestSpreadMs = 1.0f;
    static constexpr float lowestDampingHz = 1000.0f, highestDampingHz = 20000.0f;

    /** How fast the delays glide: the size by up to 2 (200 points) a second, so the longest
        comb's pitch moves by under 9 %; the spread by 2 ms a second; the pre-delay by 250 ms a
        second. The damping moves by up to 20 octaves a second. */
    static constexpr float sizePerSecond = 2.0f, spreadMsPerSecond = 2.0f, preDelayMsPerSecond = 250.0f;
    static constexpr float dampingOctavesPerSecond = 20.0f;

    /** The delay of filter k (combs 0 to 3, then allpasses 4 and 5) in a shape, in ms. */
    static float delayMsFor (size_t filter, const VelmoraShape&) noexcept;

    float getDecay() const noexcept               { return decayTime.load (std::memory_order_relaxed); }
    bool isBypassed() const noexcept              { return bypass.load (std::memory_order_relaxed); }

    /** The comb gain at which a comb of the given delay falls by 60 dB in decaySeconds. */
    static float combGain (float delayMs, float decaySeconds) noexcept;

    static constexpr std::array<float, 4> combDelaysMs { 29.7f, 37.1f, 41.1f, 43.7f };
    static constexpr std::array<float, 2> allpassDelaysMs { 5.0f, 1.7f };
    static constexpr float inputScale = 0.125f;  // headroom for four combs summed
    static constexpr float outputScale = 4.0f;

    std::atomic<float> decayTime { 3.0f };
    std::atomic<bool> bypass { false };
    std::array<Comb, 4> combs;
    std::array<Allpass, 2> allpasses;
    PreDelayLine preDelay;

private:
    static constexpr int largestChunk = 128;

    // While the shape moves the network runs sample by sample in pieces this long, each a
    // straight line from one point of the glide to the next.
    static constexpr int glidePiece = 32;

    void processChunk (const float* input, float* output, int numSamples) noexcept;

    // A standing chunk in its three steps, so that two networks can share the middle one.
    using Lanes = float __attribute__ ((vector_size (16)));
    struct DampingLanes { Lanes gains, coefficients, onePlusCoefficients, previous; };

    void readCombsAhead (int numSamples) noexcept;
    DampingLanes dampingLanes() const noexcept;
    void finishChunk (const DampingLanes&, float* output, int numSamples) noexcept;

    /** The damping filters are the only recursions: the four combs run side by side, one
        vector lane each, with the same single-precision operations as next. */
    void dampAndFeed (DampingLanes& lanes, const float* input, int i) noexcept
    {
        const Lanes delayed { combOutput[0][i], combOutput[1][i], combOutput[2][i], combOutput[3][i] };
        const auto y = lanes.onePlusCoefficients * delayed - lanes.coefficients * lanes.previous;
        lanes.previous = y;
        const auto in = FiniteAudio::isNonFinite (input[i]) ? 0.0f : input[i]; // as in next
        const auto feedback = lanes.gains * y + inputScale * in;

        for (size_t k = 0; k < 4; ++k)
            combFeedback[k][i] = feedback[k];
    }

    /** The input through the pre-delay line, for a standing chunk. */
    const float* throughPreDelay (const float* input, int length) noexcept;

    /** Follows the targets; true when the next chunk can run on the standing path. */
    bool standsReadyForAChunk() noexcept;

    /** Any shape, standing or moving, sample by sample: the network of next with delays that
        may change from one sample to the next. */
    void processShaped (const float* input, float* output, int numSamples) noexcept;

    bool isPlain() const noexcept { return current == VelmoraShape {} && target == VelmoraShape {} && ! targetChanged(); }
    bool targetChanged() const noexcept { return shapeGeneration.load (std::memory_order_acquire) != seenGeneration; }

    /** Reads a newer shape, if one was set, and the decay, into the audio thread's view. */
    void followTarget() noexcept;
    void applyStandingShape() noexcept;
    void setFilters (const VelmoraShape&) noexcept;
    void placeLines() noexcept;
    void updateCombGains (const VelmoraShape&) noexcept;
    VelmoraShape stepTowardsTarget (int numSamples) const noexcept;

    int rate;

    // Written by setShape on any thread: each part on its own, then the generation, which the
    // audio thread reads before it takes them.
    std::atomic<float> targetPreDelayMs { 0.0f }, targetSize { 1.0f }, targetSpreadMs { 0.0f }, targetDampingHz { 10000.0f };
    std::atomic<std::uint32_t> shapeGeneration { 0 };

    // The audio thread's own.
    std::uint32_t seenGeneration = 0;
    VelmoraShape target, current;
    float gainsDecay = 3.0f;     // the decay the comb gains were last worked out for here
    float preDelaySamples = 0.0f;

    int chunkLength = 1; // the shortest whole delay, at most largestChunk
    float combOutput[4][largestChunk] {};
    float combFeedback[4][largestChunk] {};
    float signal[largestChunk] {};
    float delayedInput[largestChunk] {};
    float scratch[largestChunk] {};
};
