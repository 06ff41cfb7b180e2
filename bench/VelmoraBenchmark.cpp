// processBlock of the reverb against JUCE's own juce::dsp::Reverb at its defaults on the
// same input. Reports audio seconds processed per CPU second.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::AudioBuffer<float> makeInput (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    void reportRate (benchmark::State& state, double sampleRate, int blockSize)
    {
        state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                                  benchmark::Counter::kIsRate);
    }

    void processBlockOfVelmora (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        VelmoraReverbAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        const auto input = makeInput (blockSize);
        auto buffer = input;
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRate (state, sampleRate, blockSize);
    }

    void processBlockOfJuceReverb (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        juce::dsp::Reverb reverb;
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        const auto input = makeInput (blockSize);
        auto buffer = input;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            juce::dsp::AudioBlock<float> block (buffer);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRate (state, sampleRate, blockSize);
    }
}

BENCHMARK (processBlockOfVelmora)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockOfJuceReverb)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });

BENCHMARK_MAIN();
