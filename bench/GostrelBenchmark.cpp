// processBlock of the compressor against what a JUCE developer would otherwise write: the
// same Linkwitz-Riley network with four juce::dsp::Compressor bands at the same settings.
// Reports audio seconds processed per CPU second.
#include "PluginProcessor.h"
#include "SpectrumDisplay.h"
#include "PluginEditor.h"

#include "BenchmarkSupport.h"

namespace
{
    /** The straightforward JUCE version of a four-band compressor. */
    struct ReferenceMultiband
    {
        using Filter = juce::dsp::LinkwitzRileyFilter<float>;
        using Type = juce::dsp::LinkwitzRileyFilterType;

        // Each filter keeps its own state and runs on one buffer only. Each half gets an allpass
        // at the other half's crossover (the low half at 10 kHz, the high half at 100 Hz), so all
        // four bands carry the same phase shifts and sum back flat.
        Filter lowA, allpassC, highA, allpassB, lowB, highB, lowC, highC;
        // One compressor per band, so each band's envelope follows only its own signal.
        std::array<juce::dsp::Compressor<float>, 4> compressors;
        std::array<juce::AudioBuffer<float>, 4> bands;
        // Scratch buffers sized in prepare, so that process, with makeCopyOf's avoidReallocating
        // set, does not allocate while a block of at most the prepared size is timed.
        juce::AudioBuffer<float> lowHalf, highHalf;

        void prepare (double sampleRate, int blockSize)
        {
            // Stereo, with the benchmark's block size as the largest block the filters and
            // compressors will see.
            const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
            const std::pair<Filter*, std::pair<Type, float>> settings[] {
                { &lowA, { Type::lowpass, 1000.0f } }, { &allpassC, { Type::allpass, 10000.0f } },
                { &highA, { Type::highpass, 1000.0f } }, { &allpassB, { Type::allpass, 100.0f } },
                { &lowB, { Type::lowpass, 100.0f } }, { &highB, { Type::highpass, 100.0f } },
                { &lowC, { Type::lowpass, 10000.0f } }, { &highC, { Type::highpass, 10000.0f } } };

            // Each filter is prepared first and then given its type and cutoff from the table.
            for (auto& [filter, setting] : settings)
            {
                filter->prepare (spec);
                filter->setType (setting.first);
                filter->setCutoffFrequency (setting.second);
            }

            // Threshold in dB, ratio 4:1, and attack and release in milliseconds, the same for all
            // four bands.
            for (auto& compressor : compressors)
            {
                compressor.prepare (spec);
                compressor.setThreshold (-24.0f);
                compressor.setRatio (4.0f);
                compressor.setAttack (3.5f);
                compressor.setRelease (150.0f);
            }

            for (auto& band : bands)
                band.setSize (2, blockSize);

            lowHalf.setSize (2, blockSize);
            highHalf.setSize (2, blockSize);
        }

        // Wraps the whole buffer as a block and filters every channel in place.
        static void run (Filter& filter, juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            // Both halves copy the input before any filter runs, because run overwrites its
            // buffer.
            lowHalf.makeCopyOf (buffer, true);
            highHalf.makeCopyOf (buffer, true);
            run (lowA, lowHalf);
            run (allpassC, lowHalf);
            run (highA, highHalf);
            run (allpassB, highHalf);
            // Bands are copied only after the half-stage filters, so every band includes its
            // half's split and allpass.
            bands[0].makeCopyOf (lowHalf, true);
            bands[1].makeCopyOf (lowHalf, true);
            bands[2].makeCopyOf (highHalf, true);
            bands[3].makeCopyOf (highHalf, true);
            run (lowB, bands[0]);
            run (highB, bands[1]);
            run (lowC, bands[2]);
            run (highC, bands[3]);

            // Cleared because the compressed bands are summed into it with addFrom.
            buffer.clear();
            // 12 dB of make-up gain is a factor of about 3.98, applied to each band as it is
            // added.
            const auto makeUp = juce::Decibels::decibelsToGain (12.0f);

            for (size_t k = 0; k < 4; ++k)
            {
                juce::dsp::AudioBlock<float> block (bands[k]);
                compressors[k].process (juce::dsp::ProcessContextReplacing<float> (block));

                // Adds buffer.getNumSamples() samples, so each band must be at least as long as
                // the block.
                for (int c = 0; c < 2; ++c)
                    buffer.addFrom (c, 0, bands[k], c, 0, buffer.getNumSamples(), makeUp);
            }
        }
    };

    // Range 0 is the sample rate and range 1 the block size. Preparation happens before the timed
    // loop, and runAudioBenchmark restores the input before every call.
    void processBlockOfReference (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        ReferenceMultiband reference;
        reference.prepare (sampleRate, blockSize);

        runAudioBenchmark (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& buffer) { reference.process (buffer); });
    }
}

namespace
{
    // Silence into a settled engine, as an idle application runs it: with the shortcut (range 2
    // is 1) and through the full path (0).
    void processBlockOfSilence (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        PardellAudioProcessor processor;
        // The shortcut choice is made before prepareToPlay and before any block runs.
        processor.engine.settledSilenceShortcut = state.range (2) != 0;
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // processBlock replaces the buffer in place, so clearing it each time gives every
            // block exact silence, whatever the previous block left.
            buffer.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportAudioRate (state, sampleRate, blockSize);
    }
}

namespace
{
    // The later controls off their defaults: range 2 is 1 for the side-chain on, fed a key of
    // its own on channels 3 and 4; 0 for a soft knee with a parallel mix and output gain.
    void processBlockWithLaterControls (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const auto keyed = state.range (2) != 0;
        PardellAudioProcessor processor;
        auto layout = processor.getBusesLayout();
        // The side-chain bus is made stereo before prepareToPlay, so the processor expects four
        // channels and the buffer below carries them.
        layout.inputBuses.getReference (PardellAudioProcessor::sidechainBus) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);

        // setValueNotifyingHost takes a normalised value, so the plain value is converted through
        // the parameter's range first.
        auto set = [&processor] (const char* id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        if (keyed)
        {
            set ("sidechain", 1.0f);
        }
        else
        {
            set ("knee", 6.0f);
            set ("mix", 50.0f);
            set ("output", -3.0f);
        }

        const auto main = makeBenchmarkInput (blockSize);
        juce::AudioBuffer<float> input (4, blockSize);
        // Channels 0 and 1 carry the main noise. Channels 2 and 3 (c % 2 maps them to 0 and 1)
        // carry the same noise at half its level, a constant gain because the ramp starts and ends
        // at 0.5.
        for (int c = 0; c < 4; ++c)
            input.copyFromWithRamp (c, 0, main.getReadPointer (c % 2), blockSize, c < 2 ? 1.0f : 0.5f, c < 2 ? 1.0f : 0.5f);

        // Allocated once here; makeCopyOf then refills it in place every iteration.
        auto buffer = input;
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportAudioRate (state, sampleRate, blockSize);
    }
}

namespace
{
    // The audio thread's side of the spectrum display: range 2 is 1 while a display listens
    // (the ring drained outside the timing, as the message thread drains it), 0 while none does.
    void processBlockWithDisplay (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        PardellAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        // Set after prepareToPlay, for the whole run.
        processor.spectrumTap.setListening (state.range (2) != 0);
        const auto input = makeBenchmarkInput (blockSize);
        auto buffer = input;
        juce::MidiBuffer midi;
        // Capacity-sized, so one pull can take everything the ring holds.
        std::vector<float> drainedInput (SpectrumTap::capacity), drainedOutput (SpectrumTap::capacity);
        int blocks = 0;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));

            // The ring is drained every 16 blocks: 8192 frames at 512 samples, 1024 at 64. It must
            // hold that many frames, or droppedFrames below ends the run with an error.
            if (++blocks % 16 == 0)
            {
                // The drain belongs to the message thread, so its cost is kept out of the measured
                // time.
                state.PauseTiming();
                processor.spectrumTap.pull (drainedInput.data(), drainedOutput.data(), (int) drainedInput.size());
                state.ResumeTiming();
            }
        }

        if (processor.spectrumTap.droppedFrames() != 0)
            state.SkipWithError ("the ring overflowed: the measure would miss its writes");

        reportAudioRate (state, sampleRate, blockSize);
    }

    // The message thread's side: one frame of the display (30 a second) with a frame's worth
    // of pink-ish noise handed over, or with silence (range 0 is 1 for noise).
    void displayFrame (benchmark::State& state)
    {
        constexpr double sampleRate = 48000.0;
        // 48000 / 30 gives 1600 frames per display frame.
        const auto framesPerFrame = (int) (sampleRate / 30.0);
        const auto noise = state.range (0) != 0;
        SpectrumTap tap;
        tap.setListening (true);
        SpectrumAnalyser analyser;
        std::vector<float> signal ((size_t) framesPerFrame);
        juce::Random random (5);
        float smoothed = 0.0f;

        for (auto& sample : signal)
        {
            // A one-pole smoother with a coefficient of 0.97 tilts the uniform noise toward the
            // low end. Its standard deviation falls to about 0.071, and the factor of 4 brings it
            // back to about 0.28.
            smoothed = 0.97f * smoothed + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
            sample = noise ? 4.0f * smoothed : 0.0f;
        }

        for (auto _ : state)
        {
            // The same signal is handed over as both input and output, as the tap's two curves.
            tap.push (signal.data(), signal.data(), framesPerFrame);
            analyser.takeFrom (tap);
            benchmark::DoNotOptimize (analyser.analyse (sampleRate, 30.0));
        }

        // The number of transforms this run's analyser performed over all its iterations, reported
        // raw rather than as a rate.
        state.counters["transforms"] = (double) analyser.transformsRun;
    }
}

namespace
{
    // One paint of the display with noise on both curves, into an image as the software
    // renderer paints a window (range 0 is 1 with HOLD on, a third curve).
    void displayPaint (benchmark::State& state)
    {
        // The editor, the display and the image painting below need JUCE's GUI and message-thread
        // setup for the whole scope.
        const juce::ScopedJuceInitialiser_GUI gui;
        PardellAudioProcessor processor;
        // Sets the rate the processor reports as well as the one it prepares for, both at 48 kHz
        // with blocks of 512.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        PardellAudioProcessorEditor face (processor, processor.parameters);
        GostrelSpectrumDisplay display (processor, face);
        display.analyser.setHold (state.range (0) != 0);
        processor.spectrumTap.setListening (true);

        juce::Random random (5);
        // One transform's worth of samples at 48 kHz, uniform in [-0.5, 0.5).
        std::vector<float> noise ((size_t) SpectrumAnalyser::fftSizeFor (48000.0));

        for (auto& sample : noise)
            sample = random.nextFloat() - 0.5f;

        // The curves are filled and drawn once before timing, so the loop measures painting alone.
        processor.spectrumTap.push (noise.data(), noise.data(), (int) noise.size());
        display.drawFrame();
        // ARGB at the display's own size, cleared on creation.
        juce::Image image (juce::Image::ARGB, GostrelSpectrumDisplay::width, GostrelSpectrumDisplay::height, true);

        for (auto _ : state)
        {
            // A fresh Graphics context is made for every paint, as a window repaint would use.
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
        }
    }
}

BENCHMARK (displayPaint)->Arg (0)->Arg (1);
// 48 kHz, both block sizes, and the display off or on: four cases.
BENCHMARK (processBlockWithDisplay)->ArgsProduct ({ { 48000 }, { 64, 512 }, { 0, 1 } });
BENCHMARK (displayFrame)->Arg (0)->Arg (1);

// The same rates and block sizes as the reference at the next line, so each result has a direct
// counterpart.
BENCHMARK_TEMPLATE (processBlockBenchmark, PardellAudioProcessor)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockOfReference)->ArgsProduct ({ { 44100, 48000 }, { 64, 512 } });
BENCHMARK (processBlockWithLaterControls)->ArgsProduct ({ { 48000 }, { 64, 512 }, { 0, 1 } });
// Only 512-sample blocks, with the shortcut off (0) and on (1).
BENCHMARK (processBlockOfSilence)->ArgsProduct ({ { 48000 }, { 512 }, { 0, 1 } });

BENCHMARK_MAIN();
