#include "CompressorTestHelpers.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    struct Crossovers { float a, b, c; };

    void setCrossovers (PardellAudioProcessor& processor, Crossovers values)
    {
        setParameter (processor, "crossoverFreqA", values.a);
        setParameter (processor, "crossoverFreqB", values.b);
        setParameter (processor, "crossoverFreqC", values.c);
    }

    void processSilentBlock (PardellAudioProcessor& processor, int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    struct SeparationCase
    {
        const char* name;
        bool settledFirst;
        Crossovers parameters;
        Crossovers expected;
    };

    void PrintTo (const SeparationCase& c, std::ostream* os) { *os << c.name; }

    class CrossoverSeparation : public ::testing::TestWithParam<SeparationCase> {};
}

TEST_P (CrossoverSeparation, LimitsCrossoversAndWritesThemBack)
{
    const auto& c = GetParam();
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    if (c.settledFirst)
        processSilentBlock (processor);

    setCrossovers (processor, c.parameters);

    // The result must hold block after block, not only in the first one.
    for (int block = 0; block < 3; ++block)
    {
        processSilentBlock (processor);
        EXPECT_FLOAT_EQ (processor.engine.crossoverA, c.expected.a);
        EXPECT_FLOAT_EQ (processor.engine.crossoverB, c.expected.b);
        EXPECT_FLOAT_EQ (processor.engine.crossoverC, c.expected.c);
        EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqA"), c.expected.a);
        EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqB"), c.expected.b);
        EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqC"), c.expected.c);
    }
}

INSTANTIATE_TEST_SUITE_P (Rule, CrossoverSeparation, ::testing::Values (
    SeparationCase { "defaults", true, { 1000, 100, 10000 }, { 1000, 100, 10000 } },
    SeparationCase { "lowRaisedIntoMiddle", true, { 1000, 2000, 10000 }, { 1000, 800, 10000 } },
    SeparationCase { "middleLoweredIntoLow", true, { 50, 100, 10000 }, { 125, 100, 10000 } },
    SeparationCase { "middleRaisedIntoHigh", true, { 14000, 100, 10000 }, { 8000, 100, 10000 } },
    SeparationCase { "highLoweredIntoMiddle", true, { 1000, 100, 500 }, { 1000, 100, 1250 } },
    SeparationCase { "freshLowPushesMiddle", false, { 1000, 5000, 10000 }, { 6250, 5000, 10000 } },
    SeparationCase { "freshAllAtBottom", false, { 20, 20, 20 }, { 20, 20, 20 } },
    SeparationCase { "freshAllAtTop", false, { 15000, 15000, 15000 }, { 12000, 15000, 15000 } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The highest split's lower limit comes from the middle split as the rule first limits it
// (before the low split pushes it up): with 1000 / 5000 / 10000 from a fresh engine the middle
// split is kept at 6250 but the highest may still go down to 1250.
TEST (CrossoverSeparation, TheHighestSplitsLimitFollowsTheMiddleSplitBeforeItIsPushed)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    setCrossovers (processor, { 1000, 5000, 10000 });
    processSilentBlock (processor);
    EXPECT_FLOAT_EQ (processor.engine.crossoverA, 6250.0f);
    EXPECT_FLOAT_EQ (processor.engine.crossoverLimits[1].load(), 1250.0f);

    setParameter (processor, "crossoverFreqC", 5000.0f);
    processSilentBlock (processor);
    EXPECT_FLOAT_EQ (processor.engine.crossoverC, 5000.0f);
}

TEST (CrossoverSeparation, LimitsSettleAtTheDefaults)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processSilentBlock (processor);

    const auto& limits = processor.engine.crossoverLimits;
    EXPECT_FLOAT_EQ (limits[0].load(), 125.0f);
    EXPECT_FLOAT_EQ (limits[1].load(), 1250.0f);
    EXPECT_FLOAT_EQ (limits[2].load(), 8000.0f);
    EXPECT_FLOAT_EQ (limits[3].load(), 800.0f);

    // Preparing again does not reopen them.
    processor.prepareToPlay (44100.0, 128);
    EXPECT_FLOAT_EQ (limits[3].load(), 800.0f);
}

//==============================================================================
TEST (BandSplitter, SummedBandsAreFlatAcrossTheSpectrum)
{
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.01f; // quiet, so both saturators act as plain gains
    constexpr float expectedGain = 0.855f * 0.9025f;

    for (const double hz : { 30.0, 100.0, 440.0, 1000.0, 3000.0, 10000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setEveryBand (processor, "ratio", 1.0f);
        setEveryBand (processor, "makeUp", 0.0f);

        auto buffer = makeSine (rate, hz, amplitude, 48000);
        const auto inputLevel = rms (buffer, 0, 24000, 24000);
        processInBlocks (processor, buffer, 512);

        EXPECT_NEAR (rms (buffer, 0, 24000, 24000) / inputLevel, expectedGain, 0.01f);
        EXPECT_NEAR (rms (buffer, 1, 24000, 24000) / inputLevel, expectedGain, 0.01f);
    }
}

TEST (BandSplitter, ShortBlockIsProcessedOverItsOwnLengthOnly)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> storage (2, 512);
    storage.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (storage.getWritePointer (c, 100), 7.0f, 412);

    juce::AudioBuffer<float> shortBlock (storage.getArrayOfWritePointers(), 2, 0, 100);
    juce::MidiBuffer midi;
    processor.processBlock (shortBlock, midi);

    EXPECT_EQ (processor.engine.bandBuffers[0].getNumSamples(), 100);
    for (int c = 0; c < 2; ++c)
        for (int n = 100; n < 512; ++n)
            ASSERT_EQ (storage.getSample (c, n), 7.0f);
}

//==============================================================================
TEST (BandCompressor, SilenceStaysSilent)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f); // every channel
}

TEST (BandCompressor, CoefficientsAt48k)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processSilentBlock (processor);

    EXPECT_NEAR (processor.engine.attackCoeff[0], 0.99407f, 1.0e-5f);
    EXPECT_NEAR (processor.engine.releaseCoeff[0], 0.99986f, 1.0e-5f);
    EXPECT_FLOAT_EQ (processor.engine.ratioFactor[0], 0.75f);
}

TEST (BandCompressor, SaturatorCurve)
{
    struct Case { float x, drive, y; };
    for (const auto& c : { Case { 1.0f, 0.855f, 0.7922f }, Case { 1.0f, 0.9025f, 0.8135f }, Case { 0.5f, 0.855f, 0.4223f },
                           Case { 0.1f, 0.9025f, 0.0902f }, Case { 3.0f, 0.855f, 1.0f } })
    {
        EXPECT_NEAR (saturate (c.x, c.drive), c.y, 1.0e-4f) << c.x << " at " << c.drive;
        EXPECT_EQ (saturate (-c.x, c.drive), -saturate (c.x, c.drive)) << c.x;
    }
}

TEST (BandCompressor, SteadyToneAboveThresholdPublishesItsReduction)
{
    // A 300 Hz tone at -6 dBFS lies in band 2: g = 0.75 * (-24 - (-6)) = -13.5 dB.
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto buffer = makeSine (48000.0, 300.0, 0.5f, 48000);
    processInBlocks (processor, buffer, 512);

    const auto& reduction = processor.gainReduction;
    EXPECT_NEAR (reduction[1][0].load(), 13.5f, 0.6f);
    EXPECT_EQ (reduction[1][0].load(), reduction[1][1].load());
    EXPECT_LT (reduction[3][0].load(), 0.5f);
}

TEST (BandCompressor, RatioSixteenAtZeroThreshold)
{
    // A steady level of +6 dB below the low crossover sits in band 1: g = -(15/16) * 6 = -5.625 dB.
    auto steadyLevel = [] (float level)
    {
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 48000);
        return buffer;
    };

    auto reductionAt = [&steadyLevel] (float level)
    {
        PardellAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        setParameter (processor, "ratio1", 16.0f);
        setParameter (processor, "threshold1", 0.0f);
        auto buffer = steadyLevel (level);
        processInBlocks (processor, buffer, 512);
        return processor.gainReduction[0][0].load();
    };

    EXPECT_NEAR (reductionAt (1.9953f), 5.625f, 0.01f);
    EXPECT_EQ (reductionAt (0.9f), 0.0f); // below the threshold: no reduction at all
}

TEST (BandCompressor, SoloSelectsBandsButMetersReportAll)
{
    constexpr double rate = 48000.0;
    const auto input = makeSine (rate, 50.0, 0.5f, 24000);

    auto run = [&] (std::initializer_list<int> soloed, PardellAudioProcessor& processor)
    {
        processor.prepareToPlay (rate, 512);
        for (auto band : soloed)
            setParameter (processor, "solo" + juce::String (band), 1.0f);
        auto buffer = input;
        processInBlocks (processor, buffer, 512);
        return buffer;
    };

    PardellAudioProcessor bandThree, none, all;
    const auto bandThreeOutput = run ({ 3 }, bandThree);
    const auto noneOutput = run ({}, none);
    const auto allOutput = run ({ 1, 2, 3, 4 }, all);

    EXPECT_LT (rms (bandThreeOutput, 0, 12000, 12000), 1.0e-3f * rms (noneOutput, 0, 12000, 12000));
    EXPECT_GT (bandThree.gainReduction[0][0].load(), 5.0f); // band 1 still compresses and reports

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 24000; ++n)
            ASSERT_EQ (allOutput.getSample (c, n), noneOutput.getSample (c, n));
}

//==============================================================================
TEST (BandEngineEdges, CrossoversAtOrAboveHalfTheRateStayFinite)
{
    for (const double rate : { 22050.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 256);
        setCrossovers (processor, { 15000, 15000, 15000 });

        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, (int) rate);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

        processInBlocks (processor, buffer, 256);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)) && std::abs (buffer.getSample (c, n)) <= 1.0f);

        // The parameters still follow the separation rule, not the filter clamp.
        EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqA"), 12000.0f);
        EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqC"), 15000.0f);
    }
}

TEST (BandEngineEdges, LongHostBlockEqualsPreparedSizeBlocks)
{
    const auto input = makeSine (44100.0, 700.0, 0.8f, 1000);

    PardellAudioProcessor sliced, reference;
    sliced.prepareToPlay (44100.0, 64);
    reference.prepareToPlay (44100.0, 64);

    auto longBlock = input;
    auto shortBlocks = input;
    {
        ScopedAllocationCounter allocations;
        juce::MidiBuffer midi;
        sliced.processBlock (longBlock, midi);
        if (ScopedAllocationCounter::isAvailable())
        {
            EXPECT_EQ (allocations.count(), 0u);
        }
    }
    processInBlocks (reference, shortBlocks, 64);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (longBlock.getSample (c, n), shortBlocks.getSample (c, n)) << "sample " << n;
}

TEST (BandEngineEdges, LongHostBlockPublishesItsLargestReduction)
{
    // Loud, then silent with a fast release: the last prepared-size slice reduces least.
    auto input = makeSine (48000.0, 300.0, 0.9f, 1024);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (input.getWritePointer (c, 512), 512);

    PardellAudioProcessor longBlock, reference;
    for (auto* processor : { &longBlock, &reference })
    {
        processor->prepareToPlay (48000.0, 128);
        setEveryBand (*processor, "release", 1.0f);
    }

    auto buffer = input;
    juce::MidiBuffer midi;
    longBlock.processBlock (buffer, midi);

    float largest[4][2] {};
    for (int start = 0; start < 1024; start += 128)
    {
        juce::AudioBuffer<float> block (2, 128);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, 128);
        reference.processBlock (block, midi);

        for (size_t k = 0; k < 4; ++k)
            for (size_t c = 0; c < 2; ++c)
                largest[k][c] = juce::jmax (largest[k][c], reference.gainReduction[k][c].load());
    }

    ASSERT_GT (largest[1][0], 10.0f);
    EXPECT_LT (reference.gainReduction[1][0].load(), 1.0f); // the last slice alone shows little
    for (size_t k = 0; k < 4; ++k)
        for (size_t c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (longBlock.gainReduction[k][c].load(), largest[k][c]) << "band " << k + 1 << " channel " << c;
}

TEST (BandEngineEdges, ZeroLengthBlockRunsTheRuleAndPublishesNoReduction)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto loud = makeSine (48000.0, 300.0, 0.9f, 256);
    juce::MidiBuffer midi;
    processor.processBlock (loud, midi);
    ASSERT_GT (processor.gainReduction[1][0].load(), 1.0f);

    setParameter (processor, "crossoverFreqB", 2000.0f);
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);

    EXPECT_FLOAT_EQ (rawValue (processor, "crossoverFreqB"), 800.0f);
    for (size_t k = 0; k < 4; ++k)
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ (processor.gainReduction[k][c].load(), 0.0f);
}

TEST (BandEngineEdges, MonoBlockEqualsLeftOfIdenticalStereo)
{
    const auto stereoInput = makeSine (48000.0, 120.0, 0.7f, 4096);
    juce::AudioBuffer<float> monoInput (1, 4096);
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, 4096);

    PardellAudioProcessor mono, stereo;
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
    monoLayout.inputBuses.add (juce::AudioChannelSet::disabled()); // the side-chain, off
    monoLayout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (mono.setBusesLayout (monoLayout));

    mono.prepareToPlay (48000.0, 512);
    stereo.prepareToPlay (48000.0, 512);

    auto monoOutput = monoInput;
    auto stereoOutput = stereoInput;
    processInBlocks (mono, monoOutput, 512);
    processInBlocks (stereo, stereoOutput, 512);

    for (int n = 0; n < 4096; ++n)
        ASSERT_EQ (monoOutput.getSample (0, n), stereoOutput.getSample (0, n)) << "sample " << n;

    EXPECT_EQ (mono.gainReduction[0][1].load(), stereo.gainReduction[0][1].load());
}

TEST (BandEngineRealtime, CounterSeesBufferAllocations)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    ScopedAllocationCounter allocations;
    juce::AudioBuffer<float> buffer (2, 4096);
    EXPECT_GT (allocations.count(), 0u);
}

TEST (BandEngineRealtime, ProcessBlockNeverAllocates)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::Random random (3);
    juce::MidiBuffer midi;
    const juce::StringArray ids { "crossoverFreqA", "crossoverFreqB", "crossoverFreqC", "threshold1", "attack2",
                                  "release3", "ratio4", "makeUp1", "solo2", "solo3" };

    for (int block = 0; block < 400; ++block)
    {
        auto* parameter = processor.parameters.getParameter (ids[block % ids.size()]);
        parameter->setValueNotifyingHost (random.nextFloat());

        const auto length = 1 + random.nextInt (512);
        auto buffer = makeSine (48000.0, 50.0 + block * 30.0, random.nextFloat(), length);

        ScopedAllocationCounter allocations;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (allocations.count(), 0u) << "block " << block;
    }

    // Silence into a settled engine takes a path of its own.
    PardellAudioProcessor idle;
    idle.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);

    for (int block = 0; block < 20; ++block)
    {
        silence.clear();
        ScopedAllocationCounter allocations;
        idle.processBlock (silence, midi);
        ASSERT_EQ (allocations.count(), 0u) << "silent block " << block;
    }

    EXPECT_EQ (idle.engine.settledSilenceSlices, 20u);
}

namespace
{
    struct SplitCase
    {
        const char* name;
        double sampleRate;
        float a, b, c;      // crossoverFreqA, B and C
        int numChannels;
        std::vector<int> blockSizes;
    };

    void PrintTo (const SplitCase& c, std::ostream* os) { *os << c.name; }

    class BandSplitterIdentity : public ::testing::TestWithParam<SplitCase> {};

    /** The band saturator as the engine applies it, in a loop of the same shape. */
    void saturateLikeTheEngine (float* samples, int numSamples)
    {
        #pragma omp simd
        for (int n = 0; n < numSamples; ++n)
            samples[n] = saturate (samples[n], 0.855f);
    }
}

// The splitter writes the filter arithmetic out, four filters to a vector; it must give the
// bits of the record's filter objects' own processing: each of the eight filters over the whole
// block in turn through LinkwitzRileyFilter's processSample, snapped to zero after each block.
TEST_P (BandSplitterIdentity, BitIdenticalToTheFilterObjects)
{
    using Filter = juce::dsp::LinkwitzRileyFilter<float>;
    using Type = juce::dsp::LinkwitzRileyFilterType;
    const auto& c = GetParam();
    const auto largestBlock = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());

    PardellAudioProcessor processor;
    if (c.numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.inputBuses.add (juce::AudioChannelSet::disabled()); // the side-chain, off
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor.setBusesLayout (mono));
    }
    processor.prepareToPlay (c.sampleRate, largestBlock);
    setParameter (processor, "crossoverFreqA", c.a);
    setParameter (processor, "crossoverFreqB", c.b);
    setParameter (processor, "crossoverFreqC", c.c);
    setEveryBand (processor, "ratio", 1.0f);
    setEveryBand (processor, "makeUp", 0.0f);

    const juce::dsp::ProcessSpec spec { c.sampleRate, (juce::uint32) largestBlock, 2 };
    std::array<Filter, 8> filters; // low A, allpass C, high A, allpass B, low B, high B, low C, high C
    for (auto& filter : filters)
        filter.prepare (spec);

    auto runFilter = [] (Filter& filter, Type type, float hz, juce::AudioBuffer<float>& buffer)
    {
        filter.setType (type);
        filter.setCutoffFrequency (hz);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (ch, n, filter.processSample (ch, buffer.getSample (ch, n)));
        filter.snapToZero();
    };

    juce::Random random (21);
    juce::MidiBuffer midi;

    for (int block = 0; block < 12; ++block)
    {
        const auto length = c.blockSizes[(size_t) block % c.blockSizes.size()];
        juce::AudioBuffer<float> input (c.numChannels, length);
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int n = 0; n < length; ++n)
                input.setSample (ch, n, block == 7 ? 0.0f : (random.nextFloat() - 0.5f) * (block == 3 ? 1.0e-6f : 1.0f));

        auto processed = input;
        processor.processBlock (processed, midi);

        // The cutoffs the engine used this block, as it hands them to the filters; and the
        // engine's flush-to-zero mode.
        juce::ScopedNoDenormals noDenormals;
        const auto clamp = [&c] (float hz) { return juce::jmin (hz, (float) (c.sampleRate * 0.45)); };
        const auto& e = processor.engine;
        auto lowHalf = input, highHalf = input;
        runFilter (filters[0], Type::lowpass, clamp (e.crossoverA), lowHalf);
        runFilter (filters[1], Type::allpass, clamp (e.crossoverC), lowHalf);
        runFilter (filters[2], Type::highpass, clamp (e.crossoverA), highHalf);
        runFilter (filters[3], Type::allpass, clamp (e.crossoverB), highHalf);
        std::array<juce::AudioBuffer<float>, 4> bands { lowHalf, lowHalf, highHalf, highHalf };
        runFilter (filters[4], Type::lowpass, clamp (e.crossoverB), bands[0]);
        runFilter (filters[5], Type::highpass, clamp (e.crossoverB), bands[1]);
        runFilter (filters[6], Type::lowpass, clamp (e.crossoverC), bands[2]);
        runFilter (filters[7], Type::highpass, clamp (e.crossoverC), bands[3]);

        // With ratio 1 and 0 dB make-up each band leaves the compressor through the saturator only.
        for (auto& band : bands)
            for (int ch = 0; ch < band.getNumChannels(); ++ch)
                saturateLikeTheEngine (band.getWritePointer (ch), length);

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int n = 0; n < length; ++n)
            {
                ASSERT_EQ (e.lowHalf.getSample (ch, n), lowHalf.getSample (ch, n)) << "block " << block << " sample " << n;
                ASSERT_EQ (e.highHalf.getSample (ch, n), highHalf.getSample (ch, n)) << "block " << block << " sample " << n;

                for (size_t k = 0; k < 4; ++k)
                    ASSERT_EQ (e.bandBuffers[k].getSample (ch, n), bands[k].getSample (ch, n)) << "band " << k + 1 << " block " << block << " sample " << n;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (BandSplitter, BandSplitterIdentity, ::testing::Values (
    SplitCase { "defaultsAt44k", 44100.0, 1000, 100, 10000, 2, { 256 } },
    SplitCase { "movedAt48kUnevenBlocks", 48000.0, 2500, 300, 6000, 2, { 64, 1, 100, 512 } },
    SplitCase { "crowdedAt96k", 96000.0, 2000, 1900, 2100, 2, { 128 } },
    SplitCase { "clampedAt22k", 22050.0, 15000, 15000, 15000, 2, { 256, 7 } },
    SplitCase { "lowAt8k", 8000.0, 500, 40, 3000, 2, { 33 } },
    SplitCase { "monoAt44k", 44100.0, 1200, 150, 8000, 1, { 256, 3 } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
namespace
{
    /** Counts every change notification of the three crossover parameters, from any thread. */
    struct CrossoverChangeCounter : private juce::AudioProcessorParameter::Listener
    {
        explicit CrossoverChangeCounter (PardellAudioProcessor& p) : processor (p)
        {
            for (auto* id : ids)
                processor.parameters.getParameter (id)->addListener (this);
        }

        ~CrossoverChangeCounter() override
        {
            for (auto* id : ids)
                processor.parameters.getParameter (id)->removeListener (this);
        }

        std::atomic<int> changes { 0 };

    private:
        void parameterValueChanged (int, float) override            { ++changes; }
        void parameterGestureChanged (int, bool) override           {}

        static constexpr const char* ids[] { "crossoverFreqA", "crossoverFreqB", "crossoverFreqC" };
        PardellAudioProcessor& processor;
    };

    struct WriteBackCase
    {
        const char* name;
        Crossovers parameters;
        int expectedWriteBacks; // in the first block after the change
    };

    void PrintTo (const WriteBackCase& c, std::ostream* os) { *os << c.name; }

    class CrossoverWriteBack : public ::testing::TestWithParam<WriteBackCase> {};
}

TEST_P (CrossoverWriteBack, NotifiesOnlyWhenTheLimitedValueDiffers)
{
    const auto& c = GetParam();
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processSilentBlock (processor);
    setCrossovers (processor, c.parameters);

    CrossoverChangeCounter counter (processor);
    processSilentBlock (processor);
    EXPECT_EQ (counter.changes.load(), c.expectedWriteBacks);

    // Settled: block after block the parameters already hold what the rule gives.
    counter.changes = 0;
    for (int block = 0; block < 10; ++block)
        processSilentBlock (processor);
    EXPECT_EQ (counter.changes.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Rule, CrossoverWriteBack, ::testing::Values (
    WriteBackCase { "defaults", { 1000, 100, 10000 }, 0 },
    WriteBackCase { "lowRaisedIntoMiddle", { 1000, 2000, 10000 }, 1 },
    // 1.25 x 101 = 126.25 Hz, which the parameter holds as 126 Hz: the rule keeps producing
    // 126.25, and writing it again would change nothing.
    WriteBackCase { "limitOffTheHertzGrid", { 50, 101, 10000 }, 1 },
    WriteBackCase { "crowded", { 2000, 1900, 2100 }, 2 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
namespace
{
    struct ClosedFormCase
    {
        const char* name;
        int band;               // 1 to 4
        double toneHz;
        float crossoverC;       // moved down for band 4, so its tone lies far from the split
        float amplitude, thresholdDb, ratio, makeUpDb;
    };

    void PrintTo (const ClosedFormCase& c, std::ostream* os) { *os << c.name; }

    class BandCompressorClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};
}

// A steady tone in one soloed band, quiet enough that both saturators act as their drive
// gains: the band's published reduction and the output level follow the hard-knee formula.
// The band filters' magnitudes at the tone come from their own closed forms (Linkwitz-Riley
// low and high passes under the bilinear transform).
TEST_P (BandCompressorClosedForm, SteadyToneGainAndMakeUp)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    PardellAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    setParameter (processor, "crossoverFreqC", c.crossoverC);
    setParameter (processor, "solo" + juce::String (c.band), 1.0f);

    for (int band = 1; band <= 4; ++band)
    {
        const auto n = juce::String (band);
        setParameter (processor, "threshold" + n, c.thresholdDb);
        setParameter (processor, "ratio" + n, c.ratio);
        setParameter (processor, "makeUp" + n, c.makeUpDb);
        setParameter (processor, "attack" + n, 0.5f);
        setParameter (processor, "release" + n, 1100.0f);
    }

    auto buffer = makeSine (rate, c.toneHz, c.amplitude, 72000);
    processInBlocks (processor, buffer, 512);

    auto ratioTo = [&c] (double cutoff) { return std::tan (juce::MathConstants<double>::pi * c.toneHz / rate) / std::tan (juce::MathConstants<double>::pi * cutoff / rate); };
    auto lowPass = [&ratioTo] (double cutoff) { const auto r4 = std::pow (ratioTo (cutoff), 4.0); return 1.0 / (1.0 + r4); };
    auto highPass = [&ratioTo] (double cutoff) { const auto r4 = std::pow (ratioTo (cutoff), 4.0); return r4 / (1.0 + r4); };
    const auto a = (double) processor.engine.crossoverA, b = (double) processor.engine.crossoverB, cc = (double) processor.engine.crossoverC;
    const double bandMagnitude[] { lowPass (a) * lowPass (b), lowPass (a) * highPass (b), highPass (a) * lowPass (cc), highPass (a) * highPass (cc) };

    const auto k = (size_t) c.band - 1;
    const auto levelDb = (float) (20.0 * std::log10 (c.amplitude * bandMagnitude[k]));
    const auto gainDb = juce::jmin (0.0f, (1.0f - 1.0f / c.ratio) * (c.thresholdDb - levelDb));
    const auto expectedOutputDb = levelDb + gainDb + c.makeUpDb + 20.0f * std::log10 (0.855f * 0.9025f);
    const auto measuredOutputDb = 20.0f * std::log10 (rms (buffer, 0, 48000, 24000) * std::sqrt (2.0f));

    EXPECT_NEAR (processor.gainReduction[k][0].load(), -gainDb, 0.15f);
    EXPECT_NEAR (processor.gainReduction[k][1].load(), -gainDb, 0.15f);
    EXPECT_NEAR (measuredOutputDb, expectedOutputDb, 0.15f);
}

INSTANTIATE_TEST_SUITE_P (BandCompressor, BandCompressorClosedForm, ::testing::Values (
    ClosedFormCase { "band1Ratio4", 1, 60.0, 10000, 0.1f, -30.0f, 4.0f, 0.0f },
    ClosedFormCase { "band1BelowThreshold", 1, 60.0, 10000, 0.02f, -24.0f, 8.0f, 10.0f },
    ClosedFormCase { "band2Ratio2MakeUp6", 2, 316.0, 10000, 0.05f, -40.0f, 2.0f, 6.0f },
    ClosedFormCase { "band2Ratio16MakeUpMinus10", 2, 316.0, 10000, 0.3f, -40.0f, 16.0f, -10.0f },
    ClosedFormCase { "band3Ratio4MakeUp12", 3, 3162.0, 10000, 0.1f, -36.0f, 4.0f, 12.0f },
    ClosedFormCase { "band3AtThreshold", 3, 3162.0, 10000, 0.1f, -20.0f, 6.0f, 3.0f },
    ClosedFormCase { "band4Ratio8", 4, 14000.0, 2800, 0.1f, -35.0f, 8.0f, 4.0f },
    ClosedFormCase { "band4Ratio1", 4, 14000.0, 2800, 0.2f, -40.0f, 1.0f, -4.0f }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (BandCompressor, DetectorIsStereoLinked)
{
    // The louder channel sets one gain for both: a tone on one side only is reduced exactly as
    // that side is when both carry it, and the silent side stays silent.
    const auto tone = makeSine (48000.0, 300.0, 0.5f, 24000);

    auto run = [&tone] (bool left, bool right)
    {
        PardellAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto buffer = tone;
        if (! left)  buffer.clear (0, 0, 24000);
        if (! right) buffer.clear (1, 0, 24000);
        processInBlocks (processor, buffer, 512);
        return std::make_pair (buffer, processor.gainReduction[1][0].load());
    };

    const auto [both, bothReduction] = run (true, true);
    const auto [leftOnly, leftReduction] = run (true, false);
    const auto [rightOnly, rightReduction] = run (false, true);

    ASSERT_GT (bothReduction, 10.0f);
    EXPECT_EQ (leftReduction, bothReduction);
    EXPECT_EQ (rightReduction, bothReduction);

    for (int n = 0; n < 24000; ++n)
    {
        ASSERT_EQ (leftOnly.getSample (0, n), both.getSample (0, n)) << "sample " << n;
        ASSERT_EQ (rightOnly.getSample (1, n), both.getSample (1, n)) << "sample " << n;
        ASSERT_EQ (leftOnly.getSample (1, n), 0.0f);
        ASSERT_EQ (rightOnly.getSample (0, n), 0.0f);
    }
}

TEST (BandCompressor, AttackAndReleaseTimesOnALevelStep)
{
    // A DC step of 0.5 (-6 dB) lies in band 1. Rising, the envelope passes 1 - 1/e of the step
    // (3.98 dB below it) and then 1 - 1/e^2 (1.26 dB below) one attack time later; falling, it
    // passes 1/e (8.69 dB below) and then 1/e^2 (17.37 dB below) one release time later. Timing
    // between two marks leaves out the band filters' delay.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 16;
    constexpr float attackMs = 20.0f, releaseMs = 100.0f, factor = 15.0f / 16.0f;
    const auto overThresholdDb = 20.0f * std::log10 (0.5f) + 40.0f;

    PardellAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    setParameter (processor, "crossoverFreqB", 400.0f);
    setParameter (processor, "threshold1", -40.0f);
    setParameter (processor, "ratio1", 16.0f);
    setParameter (processor, "attack1", attackMs);
    setParameter (processor, "release1", releaseMs);

    // Feeds a steady level until the published reduction crosses the mark; returns the
    // milliseconds that took.
    auto timeToCross = [&] (float level, float markDb, bool rising)
    {
        juce::MidiBuffer midi;
        for (int block = 0; block < (int) rate / blockSize; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, blockSize);
            processor.processBlock (buffer, midi);

            const auto reduction = processor.gainReduction[0][0].load();
            if (rising ? reduction >= markDb : reduction <= markDb)
                return (float) ((block + 1) * blockSize) * 1000.0f / (float) rate;
        }
        return -1.0f;
    };

    const auto blockMs = 1000.0f * blockSize / (float) rate;
    ASSERT_GT (timeToCross (0.5f, factor * (overThresholdDb - 3.98f), true), 0.0f);
    EXPECT_NEAR (timeToCross (0.5f, factor * (overThresholdDb - 1.26f), true), attackMs, 2.0f * blockMs);
    ASSERT_GT (timeToCross (0.5f, factor * overThresholdDb - 0.05f, true), 0.0f); // settled at the step

    ASSERT_GT (timeToCross (0.0f, factor * (overThresholdDb - 8.69f), false), 0.0f);
    EXPECT_NEAR (timeToCross (0.0f, factor * (overThresholdDb - 17.37f), false), releaseMs, 2.0f * blockMs);
}

namespace
{
    struct SettledSilenceCase
    {
        const char* name;
        int numChannels;
        int preparedSize;
        std::vector<int> hostBlockSizes; // cycled through
        float releaseMs;
        int silentSeconds;
        const char* soloedBand;          // or nullptr
    };

    void PrintTo (const SettledSilenceCase& c, std::ostream* os) { *os << c.name; }

    class SettledSilence : public ::testing::TestWithParam<SettledSilenceCase> {};

    std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** Noise bursts between long silences; parts of the silence are negative zeros and
        denormals, which hosts also send. */
    juce::AudioBuffer<float> burstsAndSilence (int numChannels, double rate, int silentSeconds)
    {
        const auto burst = (int) (0.05 * rate);
        const auto silence = silentSeconds * (int) rate;
        juce::AudioBuffer<float> buffer (numChannels, 2 * (burst + silence));
        buffer.clear();
        juce::Random random (11);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);

            for (const auto start : { 0, burst + silence })
                for (int n = start; n < start + burst; ++n)
                    samples[n] = 0.8f * (random.nextFloat() * 2.0f - 1.0f);

            for (int n = burst + silence / 2; n < burst + silence / 2 + 3000; ++n)
                samples[n] = -0.0f;

            for (int n = burst + 3 * silence / 4; n < burst + 3 * silence / 4 + 700; ++n)
                samples[n] = (n % 2 == 0 ? 1.0e-40f : -1.0e-41f);
        }

        return buffer;
    }

    /** The processor twice, with the settled-silence shortcut and without it (the reference),
        fed the same host blocks: every output bit (zeros' signs and NaNs included), every
        published reduction and every envelope must agree after every block. */
    struct ShortcutAgainstFullPath
    {
        PardellAudioProcessor shortcut, fullPath;

        ShortcutAgainstFullPath (int numChannels, double rate, int preparedSize)
        {
            fullPath.engine.settledSilenceShortcut = false;

            for (auto* processor : { &shortcut, &fullPath })
            {
                if (numChannels == 1)
                {
                    juce::AudioProcessor::BusesLayout monoLayout;
                    monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
                    monoLayout.inputBuses.add (juce::AudioChannelSet::disabled()); // the side-chain, off
                    monoLayout.outputBuses.add (juce::AudioChannelSet::mono());
                    EXPECT_TRUE (processor->setBusesLayout (monoLayout));
                }

                processor->prepareToPlay (rate, preparedSize);
            }
        }

        void setBoth (const juce::String& id, float normalisedValue)
        {
            for (auto* processor : { &shortcut, &fullPath })
                processor->parameters.getParameter (id)->setValueNotifyingHost (normalisedValue);
        }

        /** Runs `input` through both in host blocks cycling through `blockSizes`, calling
            `beforeBlock (start)` before each; returns the shortcut's output. */
        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes,
                                      std::function<void (int)> beforeBlock = {})
        {
            auto shortcutOutput = input, fullOutput = input;
            const auto numChannels = input.getNumChannels();
            juce::MidiBuffer midi;
            int start = 0;

            for (size_t block = 0; start < input.getNumSamples(); ++block)
            {
                const auto length = juce::jmin (blockSizes[block % blockSizes.size()], input.getNumSamples() - start);

                if (beforeBlock)
                    beforeBlock (start);

                juce::AudioBuffer<float> a (shortcutOutput.getArrayOfWritePointers(), numChannels, start, length);
                juce::AudioBuffer<float> b (fullOutput.getArrayOfWritePointers(), numChannels, start, length);
                shortcut.processBlock (a, midi);
                fullPath.processBlock (b, midi);

                for (size_t k = 0; k < 4; ++k)
                {
                    if (bitsOf (shortcut.engine.envelope[k]) != bitsOf (fullPath.engine.envelope[k]))
                    {
                        ADD_FAILURE() << "envelope " << k << " differs after block " << block;
                        return shortcutOutput;
                    }

                    for (size_t channel = 0; channel < 2; ++channel)
                    {
                        if (bitsOf (shortcut.gainReduction[k][channel].load()) != bitsOf (fullPath.gainReduction[k][channel].load()))
                        {
                            ADD_FAILURE() << "reduction " << k << " differs after block " << block;
                            return shortcutOutput;
                        }
                    }
                }

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    for (int n = start; n < start + length; ++n)
                    {
                        if (bitsOf (shortcutOutput.getSample (channel, n)) != bitsOf (fullOutput.getSample (channel, n)))
                        {
                            ADD_FAILURE() << "channel " << channel << ", sample " << n << ": " << shortcutOutput.getSample (channel, n)
                                          << " with the shortcut, " << fullOutput.getSample (channel, n) << " without";
                            return shortcutOutput;
                        }
                    }
                }

                start += length;
            }

            return shortcutOutput;
        }
    };
}

// Silence into a settled engine skips the splitter and the gain stages; what comes out, what
// the meters are told and where the envelopes stand must be what the full path gives, through
// negative zeros and denormals, settings moved in the silence and the bursts after it.
TEST_P (SettledSilence, ShortcutIsBitIdenticalToTheFullPath)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    const auto input = burstsAndSilence (c.numChannels, rate, c.silentSeconds);

    ShortcutAgainstFullPath both (c.numChannels, rate, c.preparedSize);
    for (auto* processor : { &both.shortcut, &both.fullPath })
    {
        setEveryBand (*processor, "release", c.releaseMs);
        if (c.soloedBand != nullptr)
            setParameter (*processor, c.soloedBand, 1.0f);
    }

    // Settings move in the middle of the silence: a threshold and a crossover.
    bool changedInSilence = false;
    const auto output = both.run (input, c.hostBlockSizes, [&] (int start)
    {
        if (! changedInSilence && start > input.getNumSamples() / 3)
        {
            for (auto* processor : { &both.shortcut, &both.fullPath })
            {
                setParameter (*processor, "threshold2", -40.0f);
                setParameter (*processor, "crossoverFreqC", 4000.0f);
            }
            changedInSilence = true;
        }
    });

    // The shortcut was taken for most of the silence, and the second burst came through.
    EXPECT_GT (both.shortcut.engine.settledSilenceSlices * (std::uint64_t) c.preparedSize, (std::uint64_t) (rate * c.silentSeconds) / 2);
    EXPECT_EQ (both.fullPath.engine.settledSilenceSlices, 0u);
    EXPECT_GT (output.getMagnitude (0, input.getNumSamples() - (int) rate * c.silentSeconds - 1000, 1000), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (BandEngine, SettledSilence, ::testing::Values (
    SettledSilenceCase { "StereoHostBlocksOfThePreparedSize", 2, 512, { 512 }, 1.0f, 1, nullptr },
    SettledSilenceCase { "StereoUnevenAndLongerHostBlocks", 2, 256, { 100, 256, 1000, 1, 0, 37 }, 1.0f, 1, nullptr },
    SettledSilenceCase { "MonoUnevenBlocks", 1, 512, { 512, 77, 300 }, 1.0f, 1, nullptr },
    SettledSilenceCase { "HighBandSoloed", 2, 512, { 512 }, 1.0f, 1, "solo4" },
    SettledSilenceCase { "DefaultReleaseTakesSecondsToSettle", 2, 512, { 512 }, 150.0f, 4, nullptr }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

namespace
{
    class NonFiniteSetting : public ::testing::TestWithParam<const char*> {};
}

// A host may send a NaN setting; the full path then gives NaN out or NaN envelopes, and the
// shortcut must not hide that: a settled engine gets the NaN in silence, then the setting back
// and a burst.
TEST_P (NonFiniteSetting, SilenceAfterItMatchesTheFullPath)
{
    constexpr double rate = 48000.0;
    const juce::String id (GetParam());
    ShortcutAgainstFullPath both (2, rate, 512);
    const auto usual = both.shortcut.parameters.getParameter (id)->getValue();

    juce::AudioBuffer<float> silence (2, 24000), burst (2, 24000);
    silence.clear();
    burst.clear();
    juce::Random random (2);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 2400; ++n)
            burst.setSample (c, n, 0.8f * (random.nextFloat() * 2.0f - 1.0f));

    both.run (silence, { 512 });
    ASSERT_GT (both.shortcut.engine.settledSilenceSlices, 0u);

    both.setBoth (id, std::numeric_limits<float>::quiet_NaN());
    both.run (silence, { 512 });
    both.setBoth (id, usual);
    both.run (burst, { 512 });
}

INSTANTIATE_TEST_SUITE_P (BandEngine, NonFiniteSetting, ::testing::Values ("makeUp1", "release2", "crossoverFreqA", "threshold3", "ratio4"),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param); });

namespace
{
    struct TimeChangeCase
    {
        const char* name;
        const char* parameter;  // set to `earlier` before the run and to `later` at the switch
        float earlier, later;
        double firstRate;       // the rate the switched processor runs at before the switch
        bool switchBeforeStep;  // else at its end
    };

    void PrintTo (const TimeChangeCase& c, std::ostream* os) { *os << c.name; }

    class TimeSettings : public ::testing::TestWithParam<TimeChangeCase> {};
}

// Attack and release coefficients follow their parameters and the rate at the next block. A
// processor switched at a point where the old setting left no trace (silence before a DC step
// for the attack and the rate, the end of the step for the release) must then match, bit for
// bit, one that had the new setting all along, and differ from one that kept the old value.
TEST_P (TimeSettings, TakeEffectAtTheNextBlock)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;

    PardellAudioProcessor switched, newAllAlong, oldAllAlong;
    switched.prepareToPlay (c.firstRate, blockSize);
    newAllAlong.prepareToPlay (rate, blockSize);
    oldAllAlong.prepareToPlay (rate, blockSize);

    for (auto* processor : { &switched, &newAllAlong, &oldAllAlong })
    {
        setParameter (*processor, "crossoverFreqB", 400.0f);
        setParameter (*processor, "threshold1", -40.0f);
        setParameter (*processor, "ratio1", 16.0f);
    }

    setParameter (switched, c.parameter, c.earlier);
    setParameter (oldAllAlong, c.parameter, c.earlier);
    setParameter (newAllAlong, c.parameter, c.later);

    // Silence, a DC step of 0.5 in band 1, silence again; the switch comes before the step for
    // the attack and at its end for the release.
    const int stepStart = 40 * blockSize, stepEnd = 400 * blockSize, total = 800 * blockSize;
    const auto switchAt = c.switchBeforeStep ? stepStart : stepEnd;
    juce::MidiBuffer midi;
    std::vector<float> outputs[3];

    for (int start = 0; start < total; start += blockSize)
    {
        if (start == switchAt)
        {
            if (c.firstRate != rate)
                switched.prepareToPlay (rate, blockSize);
            setParameter (switched, c.parameter, c.later);
        }

        int index = 0;
        for (auto* processor : { &switched, &newAllAlong, &oldAllAlong })
        {
            juce::AudioBuffer<float> block (2, blockSize);
            block.clear();
            if (start >= stepStart && start < stepEnd)
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.5f, blockSize);

            processor->processBlock (block, midi);
            if (start >= switchAt)
                outputs[index].insert (outputs[index].end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
            ++index;
        }
    }

    ASSERT_FALSE (outputs[0].empty());
    EXPECT_TRUE (outputs[0] == outputs[1]);
    if (c.earlier != c.later)
    {
        EXPECT_FALSE (outputs[0] == outputs[2]);
    }
}

INSTANTIATE_TEST_SUITE_P (BandCompressor, TimeSettings, ::testing::Values (
    TimeChangeCase { "AttackShortened", "attack1", 50.0f, 5.0f, 48000.0, true },
    TimeChangeCase { "ReleaseLengthened", "release1", 20.0f, 300.0f, 48000.0, false },
    TimeChangeCase { "RateChangedUnderTheSameRelease", "release1", 300.0f, 300.0f, 44100.0, true }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The saturation loops in use (the AVX2 build on this machine) must give the baseline build's
// bits: any float in, any gain, every tail length a vector leaves, under the engine's denormal mode.
TEST (SaturatorLoopsIdentity, LoopsInUseGiveTheBaselineBits)
{
    const auto& inUse = SaturatorLoops::forThisMachine();

    if (&inUse == &SaturatorLoops::baseline)
        GTEST_SKIP() << "the baseline loops are in use here";

    juce::ScopedNoDenormals noDenormals;
    juce::Random random (5);
    std::vector<float> input, gains;

    // A dense sweep over the range where the curve bends, then every kind of float (random bit
    // patterns: NaNs, infinities, denormals, huge and tiny values) and the special values.
    for (int i = -200000; i <= 200000; ++i)
        input.push_back ((float) i * 2.0e-5f);
    const auto sweepLength = input.size();

    for (int i = 0; i < 200000; ++i)
    {
        const auto bits = (std::uint32_t) random.nextInt64();
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        input.push_back (value);
    }
    for (const auto special : { 0.0f, -0.0f, 1.0e-40f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        input.push_back (special);

    for (size_t i = 0; i < input.size(); ++i)
        gains.push_back (i % 97 == 0 ? 0.0f : random.nextFloat() * 20.0f);

    // Runs both builds over `length` values from `offset`; compares every output bit.
    auto compare = [&] (size_t offset, int length, float drive)
    {
        std::vector<float> baseline (input.begin() + (long) offset, input.begin() + (long) offset + length), used = baseline;
        SaturatorLoops::baseline.scaled (baseline.data(), gains.data() + offset, length, drive);
        inUse.scaled (used.data(), gains.data() + offset, length, drive);

        for (int n = 0; n < length; ++n)
            ASSERT_EQ (bitsOf (baseline[(size_t) n]), bitsOf (used[(size_t) n])) << "scaled, input " << input[offset + (size_t) n];

        baseline.assign (input.begin() + (long) offset, input.begin() + (long) offset + length);
        used = baseline;
        SaturatorLoops::baseline.plain (baseline.data(), length, drive);
        inUse.plain (used.data(), length, drive);

        for (int n = 0; n < length; ++n)
            ASSERT_EQ (bitsOf (baseline[(size_t) n]), bitsOf (used[(size_t) n])) << "plain, input " << input[offset + (size_t) n];
    };

    for (const auto drive : { 0.855f, 0.9025f })
    {
        SCOPED_TRACE (drive);
        compare (0, (int) input.size(), drive);

        // Every length up to three vectors, in chunks through the sweep, so every tail slot sees
        // values on the curve.
        for (int length = 1; length <= 24; ++length)
            for (size_t offset = 0; offset + (size_t) length <= sweepLength; offset += 40000)
                compare (offset, length, drive);
    }
}

// The AVX2 build is taken only after it gives the baseline's bits; a build off by one bit in
// one sample is refused.
TEST (SaturatorLoopsIdentity, ABuildThatDiffersIsRefused)
{
    const SaturatorLoops offByOneBit {
        [] (float* samples, const float* gains, int numSamples, float drive) noexcept
        {
            SaturatorLoops::baseline.scaled (samples, gains, numSamples, drive);
        },
        [] (float* samples, int numSamples, float drive) noexcept
        {
            SaturatorLoops::baseline.plain (samples, numSamples, drive);
            if (numSamples > 6000)
                samples[6000] = std::nextafter (samples[6000], 2.0f);
        } };

    EXPECT_TRUE (SaturatorLoops::agreesWithBaseline (SaturatorLoops::baseline));
    EXPECT_FALSE (SaturatorLoops::agreesWithBaseline (offByOneBit));
}
