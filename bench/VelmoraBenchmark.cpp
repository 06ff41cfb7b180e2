// processBlock of the reverb against JUCE's own juce::dsp::Reverb at its defaults on the
// same input. Reports audio seconds processed per CPU second.
#include "PluginProcessor.h"

#include "BenchmarkSupport.h"

namespace
{
    void processBlockOfJuceReverb (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        juce::dsp::Reverb reverb;
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

        runAudioBenchmark (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        });
    }
}

BENCHMARK_TEMPLATE (processBlockBenchmark, VelmoraReverbAudioProcessor)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockOfJuceReverb)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });

BENCHMARK_MAIN();
