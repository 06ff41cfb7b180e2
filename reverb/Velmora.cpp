#include "Velmora.h"

#include <cmath>

namespace
{
    constexpr float combCapacityMs = 100.0f;
    constexpr float allpassCapacityMs = 20.0f;
    // A little beyond the longest pre-delay, for the interpolation's second sample.
    constexpr float preDelayCapacityMs = Velmora::longestPreDelayMs + 1.0f;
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
    const auto samples = samplesFor (delayMs);
    wholeDelay = std::floor (samples);
    fraction = samples - wholeDelay;
}

void CircularBuffer::readRun (const float* samples, int length, int index, float part, float* destination, int numSamples) noexcept
{
    int done = 0;

    while (done < numSamples)
    {
        // s1 of index 0 is the last slot; everywhere else the slot before.
        if (index == 0)
        {
            destination[done++] = interpolated (samples, length, 0, part);
            index = 1 % length;
            continue;
        }

        const auto run = std::min (numSamples - done, length - index);
        auto* out = destination + done;
        const auto* s0 = samples + index;

        // The destination never overlaps the buffer, so the loop runs as vectors.
        #pragma omp simd
        for (int i = 0; i < run; ++i)
            out[i] = s0[i] + (s0[i - 1] - s0[i]) * part;

        done += run;
        index += run;

        if (index == length)
            index = 0;
    }
}

int CircularBuffer::writeRun (std::vector<float>& buffer, int index, const float* values, int numSamples) noexcept
{
    const auto length = (int) buffer.size();
    int done = 0;

    while (done < numSamples)
    {
        const auto run = std::min (numSamples - done, length - index);
        std::copy (values + done, values + done + run, buffer.begin() + index);
        done += run;
        index += run;

        if (index == length)
            index = 0;
    }

    return index;
}

void DelayLine::readAhead (float* destination, int numSamples) const noexcept
{
    CircularBuffer::readRun (buffer.data(), length, readIndex, fraction, destination, numSamples);
}

void DelayLine::writeAll (const float* values, int numSamples) noexcept
{
    writeIndex = CircularBuffer::writeRun (buffer, writeIndex, values, numSamples);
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
    : cutoff (cutoffHz),
      coefficient (coefficientFor (cutoffHz, sampleRate))
{
}

float OnePole::coefficientFor (float cutoffHz, int sampleRate) noexcept
{
    const auto b = (float) (2.0 - std::cos (2.0 * pi * (double) cutoffHz / (double) sampleRate));
    return (float) (std::sqrt ((double) (b * b) - 1.0) - (double) b);
}

void OnePole::setCutoff (float cutoffHz, int sampleRate) noexcept
{
    if (cutoffHz == cutoff)
        return;

    cutoff = cutoffHz;
    coefficient = coefficientFor (cutoffHz, sampleRate);
}

//==============================================================================
PreDelayLine::PreDelayLine (int rate, float capacityMs, int largestBlock)
    : longestDelay ((int) std::ceil ((double) capacityMs * (double) rate * 0.001)),
      length (longestDelay + 2 + largestBlock),
      buffer ((size_t) length, 0.0f)
{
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

void PreDelayLine::processStanding (const float* input, float* output, int numSamples, float delaySamples) noexcept
{
    // Every sample read is written first (the delay may be shorter than the block); the line
    // holds a block beyond its longest delay, so no write reaches a slot still to be read.
    const auto firstWritten = writeIndex;
    writeAll (input, numSamples);

    const auto whole = (int) delaySamples;
    auto index = firstWritten - whole;

    if (index < 0)
        index += length;

    CircularBuffer::readRun (buffer.data(), length, index, delaySamples - (float) whole, output, numSamples);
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
      allpasses { { { sampleRate, allpassDelaysMs[0], 0.707f }, { sampleRate, allpassDelaysMs[1], 0.5f } } },
      preDelay (sampleRate, preDelayCapacityMs, largestChunk),
      rate (sampleRate)
{
    // Construction places the read index only through setDelay.
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].line.setDelay (combDelaysMs[k]);

    allpasses[0].line.setDelay (allpassDelaysMs[0]);
    allpasses[1].line.setDelay (allpassDelaysMs[1]);

    applyStandingShape();
}

void Velmora::process (const float* input, float* output, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        // Bypass freezes the network, as in next; it is looked at once per chunk.
        if (bypass.load (std::memory_order_relaxed))
        {
            const auto length = std::min (std::max (chunkLength, 1), numSamples - start);
            std::copy (input + start, input + start + length, output + start);
            start += length;
            continue;
        }

        followTarget();

        // At rates where a delay is under one sample a chunk would hold nothing: sample by
        // sample, as while the shape moves.
        if (current != target || chunkLength < 1)
        {
            const auto length = std::min (glidePiece, numSamples - start);
            processShaped (input + start, output + start, length);
            start += length;
            continue;
        }

        const auto length = std::min (chunkLength, numSamples - start);
        processChunk (throughPreDelay (input + start, length), output + start, length);
        start += length;
    }
}

const float* Velmora::throughPreDelay (const float* input, int length) noexcept
{
    if (current.preDelayMs == 0.0f)
    {
        // A pre-delay that starts to grow from 0 reads at most one sample from before its
        // glide (it grows by a quarter of a sample per sample): only the last is kept, NaN and
        // infinities silenced, which costs the plain network nothing.
        preDelay.skipAndWrite (length - 1, FiniteAudio::isNonFinite (input[length - 1]) ? 0.0f : input[length - 1]);
        return input;
    }

    for (int i = 0; i < length; ++i)
        delayedInput[i] = FiniteAudio::isNonFinite (input[i]) ? 0.0f : input[i];

    preDelay.processStanding (delayedInput, delayedInput, length, preDelaySamples);
    return delayedInput;
}

bool Velmora::standsReadyForAChunk() noexcept
{
    if (bypass.load (std::memory_order_relaxed))
        return false;

    followTarget();
    return current == target && chunkLength >= 1;
}

void Velmora::processPair (Velmora& left, Velmora& right, const float* const* input, float* const* output, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        // Both networks standing: their chunks together, so that the two damping recursions
        // overlap. Otherwise each on its own for a while (a glide, a bypass).
        if (! (left.standsReadyForAChunk() && right.standsReadyForAChunk()))
        {
            const auto length = std::min (glidePiece, numSamples - start);
            left.process (input[0] + start, output[0] + start, length);
            right.process (input[1] + start, output[1] + start, length);
            start += length;
            continue;
        }

        const auto length = std::min ({ left.chunkLength, right.chunkLength, numSamples - start });
        const auto* leftInput = left.throughPreDelay (input[0] + start, length);
        const auto* rightInput = right.throughPreDelay (input[1] + start, length);

        left.readCombsAhead (length);
        right.readCombsAhead (length);
        auto leftLanes = left.dampingLanes(), rightLanes = right.dampingLanes();

        for (int i = 0; i < length; ++i)
        {
            left.dampAndFeed (leftLanes, leftInput, i);
            right.dampAndFeed (rightLanes, rightInput, i);
        }

        left.finishChunk (leftLanes, output[0] + start, length);
        right.finishChunk (rightLanes, output[1] + start, length);
        start += length;
    }
}

//==============================================================================
float Velmora::delayMsFor (size_t filter, const VelmoraShape& shape) noexcept
{
    const auto base = filter < 4 ? combDelaysMs[filter] : allpassDelaysMs[filter - 4];
    return base * shape.size + shape.spreadMs;
}

void Velmora::setShape (const VelmoraShape& shape) noexcept
{
    const auto store = [] (std::atomic<float>& destination, float value, float lowest, float highest)
    {
        if (! std::isnan (value))
            destination.store (std::clamp (value, lowest, highest), std::memory_order_relaxed);
    };

    store (targetPreDelayMs, shape.preDelayMs, 0.0f, longestPreDelayMs);
    store (targetSize, shape.size, smallestSize, largestSize);
    store (targetSpreadMs, shape.spreadMs, 0.0f, largestSpreadMs);
    store (targetDampingHz, shape.dampingHz, lowestDampingHz, highestDampingHz);
    shapeGeneration.fetch_add (1, std::memory_order_release);
}

VelmoraShape Velmora::getShape() const noexcept
{
    return { targetPreDelayMs.load (std::memory_order_relaxed), targetSize.load (std::memory_order_relaxed),
             targetSpreadMs.load (std::memory_order_relaxed), targetDampingHz.load (std::memory_order_relaxed) };
}

void Velmora::followTarget() noexcept
{
    if (targetChanged())
    {
        seenGeneration = shapeGeneration.load (std::memory_order_acquire);
        target = getShape();
    }

    // setDecay's gains are worked out for the shape it last saw; a glide's end may have stored
    // gains for an older decay after them. Whichever wrote last, the next chunk puts right.
    if (decayTime.load (std::memory_order_relaxed) != gainsDecay)
        updateCombGains (current);
}

void Velmora::jumpToShape() noexcept
{
    seenGeneration = shapeGeneration.load (std::memory_order_acquire);
    target = getShape();
    current = target;
    applyStandingShape();
}

void Velmora::updateCombGains (const VelmoraShape& shape) noexcept
{
    const auto decay = decayTime.load (std::memory_order_relaxed);

    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].gain.store (combGain (delayMsFor (k, shape), decay), std::memory_order_relaxed);

    gainsDecay = decay;
}

// The current shape as it stands: each line set as a new one is, so a network back at the
// defaults is the plain one again.
void Velmora::applyStandingShape() noexcept
{
    setFilters (current);
    placeLines();
}

// What a shape sets besides the delays: the damping (one coefficient for all four combs) and
// the comb gains for the shape's delays.
void Velmora::setFilters (const VelmoraShape& shape) noexcept
{
    for (auto& comb : combs)
        comb.damping.setCutoff (shape.dampingHz, rate);

    updateCombGains (shape);
}

// The lines at the current shape's delays, and what depends on them.
void Velmora::placeLines() noexcept
{
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].line.setDelay (delayMsFor (k, current));

    for (size_t k = 0; k < allpasses.size(); ++k)
        allpasses[k].line.setDelay (delayMsFor (4 + k, current));

    preDelaySamples = std::min ((float) ((double) current.preDelayMs * rate * 0.001), preDelay.getLongestDelay());

    chunkLength = largestChunk;

    for (const auto& comb : combs)
        chunkLength = std::min (chunkLength, comb.line.getWholeDelay());

    for (const auto& allpass : allpasses)
        chunkLength = std::min (chunkLength, allpass.line.getWholeDelay());
}

VelmoraShape Velmora::stepTowardsTarget (int numSamples) const noexcept
{
    const auto seconds = (float) numSamples / (float) rate;
    const auto towards = [] (float from, float to, float largestStep)
    {
        return std::abs (to - from) <= largestStep ? to : from + std::copysign (largestStep, to - from);
    };

    VelmoraShape next;
    next.preDelayMs = towards (current.preDelayMs, target.preDelayMs, preDelayMsPerSecond * seconds);
    next.size = towards (current.size, target.size, sizePerSecond * seconds);
    next.spreadMs = towards (current.spreadMs, target.spreadMs, spreadMsPerSecond * seconds);

    // In octaves, as the ear hears a cutoff move.
    const auto octaves = std::log2 (target.dampingHz / current.dampingHz);
    const auto largestOctaves = dampingOctavesPerSecond * seconds;
    next.dampingHz = std::abs (octaves) <= largestOctaves ? target.dampingHz
                                                          : current.dampingHz * std::exp2 (std::copysign (largestOctaves, octaves));
    return next;
}

void Velmora::processShaped (const float* input, float* output, int numSamples) noexcept
{
    followTarget();

    // Every delay moves in a straight line from where it stands to where this piece ends.
    const auto reached = stepTowardsTarget (numSamples);
    const auto moving = reached != current;
    std::array<float, 6> from {}, step {};
    const auto perSample = 1.0f / (float) numSamples;

    for (size_t k = 0; k < 6; ++k)
    {
        auto& line = k < 4 ? combs[k].line : allpasses[k - 4].line;
        from[k] = line.getDelayInSamples();
        step[k] = moving ? (line.samplesFor (delayMsFor (k, reached)) - from[k]) * perSample : 0.0f;
    }

    const auto preDelayTo = std::min ((float) ((double) reached.preDelayMs * rate * 0.001), preDelay.getLongestDelay());
    const auto preDelayStep = (preDelayTo - preDelaySamples) * perSample;

    if (moving)
        setFilters (reached);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto along = (float) (i + 1);
        const auto x = FiniteAudio::isNonFinite (input[i]) ? 0.0f : input[i];
        const auto u = inputScale * preDelay.process (x, i + 1 == numSamples ? preDelayTo : preDelaySamples + preDelayStep * along);
        auto sum = 0.0f;

        for (size_t k = 0; k < combs.size(); ++k)
        {
            auto& comb = combs[k];
            const auto delayed = comb.line.readAt (from[k] + step[k] * along);
            const auto damped = comb.damping.process (delayed);
            comb.line.write (comb.gain.load (std::memory_order_relaxed) * damped + u);
            sum += delayed;
        }

        for (size_t k = 0; k < allpasses.size(); ++k)
        {
            auto& allpass = allpasses[k];
            const auto delayed = allpass.line.readAt (from[4 + k] + step[4 + k] * along);
            const auto v = sum + allpass.gain * delayed;
            allpass.line.write (v);
            sum = delayed - allpass.gain * v;
        }

        output[i] = outputScale * sum;
    }

    // The filters were set for the piece's end already; the lines move there.
    if (moving)
    {
        current = reached;
        placeLines();
    }
}

void Velmora::processChunk (const float* input, float* output, int numSamples) noexcept
{
    readCombsAhead (numSamples);
    auto lanes = dampingLanes();

    for (int i = 0; i < numSamples; ++i)
        dampAndFeed (lanes, input, i);

    finishChunk (lanes, output, numSamples);
}

void Velmora::readCombsAhead (int numSamples) noexcept
{
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].line.readAhead (combOutput[k], numSamples);
}

Velmora::DampingLanes Velmora::dampingLanes() const noexcept
{
    DampingLanes lanes;

    for (size_t k = 0; k < combs.size(); ++k)
    {
        lanes.gains[k] = combs[k].gain.load (std::memory_order_relaxed);
        lanes.coefficients[k] = combs[k].damping.getCoefficient();
        lanes.onePlusCoefficients[k] = 1.0f + lanes.coefficients[k];
        lanes.previous[k] = combs[k].damping.getLastOutput();
    }

    return lanes;
}

void Velmora::finishChunk (const DampingLanes& lanes, float* output, int numSamples) noexcept
{
    for (size_t k = 0; k < combs.size(); ++k)
    {
        combs[k].damping.setLastOutput (lanes.previous[k]);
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

    // For the delays the network stands at or is gliding to; a glide works out its own.
    const auto shape = getShape();

    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].gain.store (combGain (delayMsFor (k, shape), seconds), std::memory_order_relaxed);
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

    preDelay.clear();
}
