// processBlock of the reverb, and the built VST2 plug-in's processReplacing as a host calls
// it, against JUCE's own juce::dsp::Reverb at its defaults on the same input. Reports audio
// seconds processed per CPU second.
#include "PluginProcessor.h"

#include "BenchmarkSupport.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <dlfcn.h>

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

    /** The processor with every shape control away from its default: pre-delay, size, damping,
        cuts, width and stereo, standing (the fast path) after the first block. */
    void processBlockShaped (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        VelmoraReverbAudioProcessor processor;

        for (const auto& [id, value] : { std::pair { "predelay", 40.0f }, std::pair { "size", 160.0f }, std::pair { "damping", 4000.0f },
                                         std::pair { "lowCut", 250.0f }, std::pair { "highCut", 8000.0f }, std::pair { "width", 150.0f },
                                         std::pair { "stereo", 70.0f } })
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        processor.prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;
        runAudioBenchmark (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); });
    }

    /** The same while size and pre-delay glide all the time: the network's slow path. */
    void processBlockGliding (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        VelmoraReverbAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        auto* size = processor.parameters.getParameter ("size");
        auto* preDelay = processor.parameters.getParameter ("predelay");
        juce::MidiBuffer midi;
        int block = 0;

        runAudioBenchmark (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& buffer)
        {
            // Targets that flip every half second keep the delays on the move.
            const auto flip = (int) (++block * blockSize / sampleRate * 2.0) % 2 == 0;
            size->setValueNotifyingHost (flip ? 1.0f : 0.0f);
            preDelay->setValueNotifyingHost (flip ? 1.0f : 0.0f);
            processor.processBlock (buffer, midi);
        });
    }

    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    /** The built plug-in as a host runs it: loaded through its entry point, resumed, and fed
        through processReplacing with separate input and output buffers.
    */
    void processReplacingOfThePlugIn (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        auto* library = dlopen (VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        auto* entry = library != nullptr ? reinterpret_cast<AEffect* (*) (audioMasterCallback)> (dlsym (library, "VSTPluginMain")) : nullptr;
        auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;

        if (effect == nullptr)
        {
            state.SkipWithError ("cannot load " VELMORA_PLUGIN_PATH);
            return;
        }

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
        effect->dispatcher (effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

        const auto input = makeBenchmarkInput (blockSize);
        juce::AudioBuffer<float> output (2, blockSize);
        auto inputCopy = input;
        float* inputs[] { inputCopy.getWritePointer (0), inputCopy.getWritePointer (1) };
        float* outputs[] { output.getWritePointer (0), output.getWritePointer (1) };

        for (auto _ : state)
        {
            effect->processReplacing (effect, inputs, outputs, blockSize);
            benchmark::DoNotOptimize (outputs[0]);
        }

        reportAudioRate (state, sampleRate, blockSize);
        effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        dlclose (library);
    }
}

BENCHMARK (processReplacingOfThePlugIn)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK_TEMPLATE (processBlockBenchmark, VelmoraReverbAudioProcessor)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockShaped)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockGliding)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockOfJuceReverb)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });

BENCHMARK_MAIN();
