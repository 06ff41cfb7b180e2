#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <benchmark/benchmark.h>

/** Stereo noise at -6 dBFS, the same for every benchmark. */
inline juce::AudioBuffer<float> makeBenchmarkInput (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

/** Reports seconds of audio processed per second of CPU time. */
inline void reportAudioRate (benchmark::State& state, double sampleRate, int blockSize)
{
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                              benchmark::Counter::kIsRate);
}

/** Times process (buffer) on a fresh copy of the input for every iteration. */
template <typename Process>
void runAudioBenchmark (benchmark::State& state, double sampleRate, int blockSize, Process&& process)
{
    const auto input = makeBenchmarkInput (blockSize);
    auto buffer = input;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportAudioRate (state, sampleRate, blockSize);
}

/** processBlock of a freshly prepared processor, at the benchmark's rate (range 0) and block size (range 1). */
template <typename Processor>
void processBlockBenchmark (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    Processor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    runAudioBenchmark (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); });
}
