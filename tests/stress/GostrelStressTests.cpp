#include "PluginProcessor.h"
#include "StressHarness.h"

TEST (GostrelConcurrency, AudioHostAndMessageThreadsTogether)
{
    PardellAudioProcessor processor;
    runConcurrently (processor, 2, 3.0);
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
