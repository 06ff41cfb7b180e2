// Both CLAP plug-ins' process as a host calls it (loaded through clap_entry, stereo noise at
// -6 dBFS in separate input and output buffers), without events and with one parameter change
// in the middle of every block (the block is split there). Reports audio seconds processed
// per CPU second; compare with the processors' processBlock benchmarks.
#include "ClapTestHost.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    void processOfThePlugIn (benchmark::State& state, const char* path, bool withEvent)
    {
        const auto blockSize = (std::uint32_t) state.range (0);
        clap_test::Library library (path);
        clap_test::Instance instance (library);

        if (! instance.activate (48000.0, blockSize))
        {
            state.SkipWithError ("activation failed");
            return;
        }

        std::vector<float> inputs[2], outputs[2];
        std::mt19937 random (1);
        std::uniform_real_distribution<float> sample (-0.5f, 0.5f);

        for (int channel = 0; channel < 2; ++channel)
        {
            inputs[channel].resize (blockSize);
            outputs[channel].resize (blockSize);

            for (auto& x : inputs[channel])
                x = sample (random);
        }

        float* in[] { inputs[0].data(), inputs[1].data() };
        float* out[] { outputs[0].data(), outputs[1].data() };

        // The first parameter moved between two values at mid-block, every block.
        clap::ParamInfo first {};
        instance.params->getInfo (instance.plugin, 0, &first);
        clap_test::EventList events[2];
        events[0].addValue (first.id, first.minValue + (first.maxValue - first.minValue) * 0.25, blockSize / 2);
        events[1].addValue (first.id, first.minValue + (first.maxValue - first.minValue) * 0.75, blockSize / 2);
        size_t block = 0;

        for (auto _ : state)
        {
            instance.process (in, out, blockSize, withEvent ? &events[++block % 2] : nullptr);
            benchmark::DoNotOptimize (out[0]);
        }

        state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / 48000.0,
                                                                  benchmark::Counter::kIsRate);
    }

    void gostrelClap (benchmark::State& state)                { processOfThePlugIn (state, GOSTREL_CLAP, false); }
    void gostrelClapWithEvents (benchmark::State& state)      { processOfThePlugIn (state, GOSTREL_CLAP, true); }
    void velmoraClap (benchmark::State& state)                { processOfThePlugIn (state, VELMORA_CLAP, false); }
    void velmoraClapWithEvents (benchmark::State& state)      { processOfThePlugIn (state, VELMORA_CLAP, true); }
}

BENCHMARK (gostrelClap)->Arg (64)->Arg (512);
BENCHMARK (gostrelClapWithEvents)->Arg (64)->Arg (512);
BENCHMARK (velmoraClap)->Arg (64)->Arg (512);
BENCHMARK (velmoraClapWithEvents)->Arg (64)->Arg (512);

BENCHMARK_MAIN();
