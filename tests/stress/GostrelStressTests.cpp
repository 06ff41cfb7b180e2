#include "PluginProcessor.h"
#include "SpectrumDisplay.h"
#include "StressHarness.h"

#include <thread>

TEST (GostrelConcurrency, AudioHostAndMessageThreadsTogether)
{
    PardellAudioProcessor processor;
    runConcurrently (processor, 2, 3.0);
}

// The spectrum display's hand-over as a host and a display use it: the audio thread processes
// blocks while the message thread starts and stops listening and analyses what arrives (under
// ThreadSanitizer in the sanitizer trees).
TEST (GostrelConcurrency, SpectrumTapWhileTheDisplayComesAndGoes)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    SpectrumAnalyser analyser;
    const auto end = juce::Time::getMillisecondCounter() + 3000;

    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        processor.spectrumTap.setListening (round % 7 != 0);
        analyser.takeFrom (processor.spectrumTap);
        analyser.analyse (48000.0, 30.0);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (analyser.transformsRun, 10);
}

TEST (GostrelSoak, OutputStaysFiniteAndWithinFullScale)
{
    const auto summary = soak<PardellAudioProcessor> (10.0, { 1, 2 }, [] (PardellAudioProcessor&, const juce::AudioBuffer<float>& dry,
                                                                          const juce::AudioBuffer<float>& wet)
    {
        // The saturators keep the compressed signal within full scale; the mix brings back
        // the input, however loud, and the output gain lifts the two by up to 24 dB.
        const auto limit = juce::Decibels::decibelsToGain (24.0f) * juce::jmax (1.0f, dry.getMagnitude (0, dry.getNumSamples()));

        for (int c = 0; c < wet.getNumChannels(); ++c)
            for (int n = 0; n < wet.getNumSamples(); ++n)
            {
                const auto y = wet.getSample (c, n);
                if (! std::isfinite (y) || std::abs (y) > limit)
                {
                    ADD_FAILURE() << "sample " << n << " of channel " << c << " is " << y;
                    return false;
                }
            }

        return true;
    });

    std::cout << "Gostrel soak: " << summary.audioSeconds / 60.0 << " minutes of audio, largest output "
              << summary.largestOutput << "\n";
    EXPECT_GT (summary.audioSeconds, 60.0);
}
