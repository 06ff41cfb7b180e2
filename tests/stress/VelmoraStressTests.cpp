#include "PluginProcessor.h"
#include "StressHarness.h"

TEST (VelmoraConcurrency, AudioHostAndMessageThreadsTogether)
{
    VelmoraReverbAudioProcessor processor;
    runConcurrently (processor, 2, 3.0);
}

TEST (VelmoraSoak, OutputStaysFiniteAndWithinTheMixBound)
{
    const auto summary = soak<VelmoraReverbAudioProcessor> (10.0, { 1, 2 }, [] (VelmoraReverbAudioProcessor& processor,
                                                                               const juce::AudioBuffer<float>& dry,
                                                                               const juce::AudioBuffer<float>& wet)
    {
        // The soft clip keeps the wet part below 1, so the output is at most a mix of the two.
        const auto mix = processor.parameters.getRawParameterValue ("mix")->load();

        for (int c = 0; c < wet.getNumChannels(); ++c)
            for (int n = 0; n < wet.getNumSamples(); ++n)
            {
                const auto y = wet.getSample (c, n);
                const auto bound = std::abs (dry.getSample (c, n)) * (1.0f - mix) + mix + 1.0e-5f;

                if (! std::isfinite (y) || std::abs (y) > bound)
                {
                    ADD_FAILURE() << "sample " << n << " of channel " << c << " is " << y << ", bound " << bound;
                    return false;
                }
            }

        return true;
    });

    std::cout << "Velmora soak: " << summary.audioSeconds / 60.0 << " minutes of audio, largest output "
              << summary.largestOutput << "\n";
    EXPECT_GT (summary.audioSeconds, 60.0);
}
