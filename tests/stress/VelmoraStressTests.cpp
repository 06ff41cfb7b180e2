/*
 * Stress and soak tests for the Velmora reverb processor. Two tests race one parameter write
 * against another, or a parameter write against prepareToPlay, using runTogether to start both at
 * a random offset. After each round, reverberatorsFollowParameters checks that the left and right
 * reverberators hold the decay and bypass that the parameter tree reports. A third test hands the
 * processor to runConcurrently. The soak checks every block for finite output that stays within a
 * bound set by the mix.
 */
#include "PluginProcessor.h"
#include "StressHarness.h"
#include "ParameterHelpers.h"

namespace
{
    /** Runs two actions at once, each started after a random spin of up to maxSpin turns, so
        over many rounds they meet at every offset.
    */
    void runTogether (const std::function<void()>& first, const std::function<void()>& second, juce::Random& random, int maxSpin)
    {
        // Each thread counts in and waits until both have, so the random spins, not thread
        // start-up, decide which action goes first and by how much.
        std::atomic<int> ready { 0 };
        const auto spinFirst = random.nextInt (maxSpin), spinSecond = random.nextInt (maxSpin);

        auto start = [&ready] (int spin)
        {
            ++ready;
            while (ready.load() < 2) {}
            // The volatile counter keeps the compiler from removing the empty loop, so a spin of N
            // turns really takes time.
            for (volatile int i = 0; i < spin; ++i) {}
        };

        std::thread a ([&] { start (spinFirst); first(); });
        std::thread b ([&] { start (spinSecond); second(); });
        a.join();
        b.join();
    }

    /** Whether both reverberators follow what the parameters show. */
    ::testing::AssertionResult reverberatorsFollowParameters (VelmoraReverbAudioProcessor& processor)
    {
        // The expected decay comes from the processor's own decayTimeFor applied to the raw value,
        // so an exact != comparison is fair.
        const auto decay = VelmoraReverbAudioProcessor::decayTimeFor (rawValue (processor, "decay"));
        const auto bypass = rawValue (processor, "masterBypass") != 0.0f;

        for (auto* reverberator : { processor.left.get(), processor.right.get() })
            if (reverberator->getDecay() != decay || reverberator->isBypassed() != bypass)
                return ::testing::AssertionFailure() << (reverberator == processor.left.get() ? "left" : "right")
                                                     << " has decay " << reverberator->getDecay() << " and bypass "
                                                     << reverberator->isBypassed() << "; parameters say " << decay
                                                     << " and " << bypass;

        return ::testing::AssertionSuccess();
    }
}

// A click on PASSTHRU while the host automates decay: neither change may be lost.
TEST (VelmoraConcurrency, DecayAndBypassChangedTogetherBothLand)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::Random random (3);

    for (int round = 0; round < 3000; ++round)
    {
        // Decays fall between 0.01 and 59.01 in the parameter's own units. Bypass alternates, so
        // every round really changes it and a lost write shows up.
        const auto decay = 0.01f + random.nextFloat() * 59.0f;
        const auto bypass = round % 2 == 0 ? 1.0f : 0.0f;
        runTogether ([&] { setParameter (processor, "decay", decay); },
                     [&] { setParameter (processor, "masterBypass", bypass); }, random, 2000);

        ASSERT_TRUE (reverberatorsFollowParameters (processor)) << "round " << round;
    }
}

// A host change that lands while prepareToPlay replaces the reverberators.
TEST (VelmoraConcurrency, ChangesDuringPrepareAreNeverLost)
{
    VelmoraReverbAudioProcessor processor;
    juce::Random random (5);

    for (int round = 0; round < 600; ++round)
    {
        const auto decay = 0.01f + random.nextFloat() * 59.0f;
        const auto bypass = random.nextBool() ? 1.0f : 0.0f;
        // Alternating the sample rate means no two consecutive rounds prepare at the same rate.
        // The spin range is ten times that of the first test, so the parameter writes land at many
        // more points within the prepare.
        runTogether ([&] { processor.prepareToPlay (round % 2 == 0 ? 44100.0 : 48000.0, 64); },
                     [&] { setParameter (processor, "decay", decay); setParameter (processor, "masterBypass", bypass); },
                     random, 20000);

        ASSERT_TRUE (reverberatorsFollowParameters (processor)) << "round " << round;
    }
}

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
                // For example, with dry 0.5 and mix 0.3 the bound is 0.5 * 0.7 + 0.3 + 0.00001 =
                // 0.65001. The small constant covers float rounding.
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
    // Six rates, six block sizes and two channel counts at about 10 s each come to roughly 720 s.
    // The check returns on its first failure, so a total under a minute also shows that the soak
    // stopped early.
    EXPECT_GT (summary.audioSeconds, 60.0);
}
