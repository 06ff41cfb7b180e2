// The controls that came after the first 28 parameters: side-chain, knee, band bypass, mix and
// output. At their defaults the engine is bit for bit what it was; each moves without a step.
#include "CompressorTestHelpers.h"
#include "AllocationCounter.h"
#include "Saturator.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;

    /** Noise with a few loud bursts, so that every band compresses some of the time. */
    juce::AudioBuffer<float> makeProgramme (int numSamples, int seed = 7)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            const auto loud = (n / 4800) % 3 == 0 ? 0.8f : 0.1f;

            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, loud * (random.nextFloat() * 2.0f - 1.0f));
        }

        return buffer;
    }

    juce::AudioBuffer<float> processed (juce::AudioBuffer<float> buffer, std::initializer_list<std::pair<const char*, float>> settings,
                                        int blockSize = 512)
    {
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, blockSize);

        for (const auto& [id, value] : settings)
            setParameter (processor, id, value);

        processInBlocks (processor, buffer, blockSize);
        return buffer;
    }

    /** Main and key as the host's four-channel buffer has them (main 1-2, key 3-4), in blocks;
        returns the main output and, per block, band 1's to band 4's published reduction. */
    struct KeyedRun
    {
        juce::AudioBuffer<float> output;
        std::vector<std::array<float, 4>> reductions;
    };

    KeyedRun runWithKey (PardellAudioProcessor& processor, const juce::AudioBuffer<float>& main,
                         const juce::AudioBuffer<float>* key, int blockSize = 480)
    {
        KeyedRun run { juce::AudioBuffer<float> (2, main.getNumSamples()), {} };
        juce::MidiBuffer midi;
        const auto channels = key != nullptr ? 4 : 2;
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int start = 0; start + blockSize <= main.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, main, c, start, blockSize);

            for (int c = 2; c < channels; ++c)
                block.copyFrom (c, 0, *key, c - 2, start, blockSize);

            processor.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                run.output.copyFrom (c, start, block, c, 0, blockSize);

            run.reductions.push_back ({ processor.gainReduction[0][0].load(), processor.gainReduction[1][0].load(),
                                        processor.gainReduction[2][0].load(), processor.gainReduction[3][0].load() });
        }

        return run;
    }

    /** The key bus as a host sets it up: mono, stereo or switched off. */
    void setKeyBus (PardellAudioProcessor& processor, const juce::AudioChannelSet& key)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (PardellAudioProcessor::sidechainBus) = key;
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < a.getNumSamples(); ++n)
                ASSERT_EQ (a.getSample (c, n), b.getSample (c, n)) << "channel " << c << ", sample " << n;
    }
}

//==============================================================================
TEST (LaterControls, AppendedAfterTheFirst28WithDefaultsThatChangeNothing)
{
    PardellAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 36);

    struct Expected { const char* id; float value; };
    const Expected expected[] { { "sidechain", 0.0f }, { "knee", 0.0f }, { "bypass1", 0.0f }, { "bypass2", 0.0f },
                                { "bypass3", 0.0f }, { "bypass4", 0.0f }, { "mix", 100.0f }, { "output", 0.0f } };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[28 + (int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getVersionHint(), 2);
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), expected[i].value) << expected[i].id;
    }

    EXPECT_EQ (parameters[30]->getName (64), "Band 1 Bypass");
    EXPECT_EQ (processor.parameters.getParameter ("mix")->getText (0.5f, 16), "50.0");
    EXPECT_EQ (processor.parameters.getParameter ("mix")->getLabel(), "%");
    EXPECT_EQ (processor.parameters.getParameter ("output")->getLabel(), "dB");
    EXPECT_EQ (processor.parameters.getParameter ("knee")->getValueForText ("6 dB"), processor.parameters.getParameter ("knee")->convertTo0to1 (6.0f));
}

// Every later control set explicitly to its default, moved away and back, gives the engine's
// output bit for bit: the paths they add are taken only off their defaults.
TEST (LaterControls, AtTheirDefaultsTheOutputIsBitIdentical)
{
    const auto input = makeProgramme (48000);
    const auto plain = processed (input, {});
    const auto atDefaults = processed (input, { { "sidechain", 0.0f }, { "knee", 0.0f }, { "bypass2", 0.0f }, { "mix", 100.0f }, { "output", 0.0f } });
    expectIdentical (plain, atDefaults);

    // Moved during the first second, back at the defaults before the second begins.
    PardellAudioProcessor reference, moved;
    auto first = input, second = input;

    for (auto* p : { &reference, &moved })
        p->prepareToPlay (rate, 512);

    auto firstHalf = makeProgramme (48000, 11);
    auto firstHalfMoved = firstHalf;
    processInBlocks (reference, firstHalf, 512);
    setParameter (moved, "knee", 12.0f);
    setParameter (moved, "mix", 30.0f);
    setParameter (moved, "output", -6.0f);
    setParameter (moved, "bypass3", 1.0f);
    processInBlocks (moved, firstHalfMoved, 512);
    for (const auto* id : { "knee", "mix", "output", "bypass3" })
        setParameter (moved, id, moved.parameters.getParameter (id)->convertFrom0to1 (moved.parameters.getParameter (id)->getDefaultValue()));

    // A second of silence lets every envelope and filter settle the same way in both.
    juce::AudioBuffer<float> silence (2, 96000);
    silence.clear();
    auto silenceMoved = silence;
    processInBlocks (reference, silence, 512);
    processInBlocks (moved, silenceMoved, 512);
    processInBlocks (reference, first, 512);
    processInBlocks (moved, second, 512);
    expectIdentical (first, second);
}

//==============================================================================
TEST (Knee, CurveJoinsTheHardKneeAndPassesHalfwayAtTheThreshold)
{
    struct Case { float threshold, ratio, knee; };

    for (const auto& c : { Case { -24.0f, 4.0f, 12.0f }, Case { -40.0f, 16.0f, 24.0f }, Case { 0.0f, 2.0f, 6.0f }, Case { -10.0f, 1.0f, 8.0f } })
    {
        const auto factor = 1.0f - 1.0f / c.ratio;
        auto hard = [&] (float level) { return std::min (0.0f, factor * (c.threshold - level)); };

        for (float level = -100.0f; level <= 20.0f; level += 0.25f)
        {
            EXPECT_EQ (PardellAudioProcessor::gainChangeDb (level, c.threshold, factor, 0.0f), hard (level));
            const auto soft = PardellAudioProcessor::gainChangeDb (level, c.threshold, factor, c.knee);

            if (std::abs (level - c.threshold) >= c.knee / 2.0f)
            {
                EXPECT_EQ (soft, hard (level)) << level;
            }
            else
            {
                EXPECT_LE (soft, 0.0f);
            }

            // The curve rounds the corner from below: it starts reducing half a knee early, and
            // never by more than its value at the threshold beyond the hard knee.
            EXPECT_LE (soft, hard (level) + 1.0e-5f) << level;
            EXPECT_GE (soft, hard (level) - factor * c.knee / 8.0f - 1.0e-5f) << level;
        }

        // At the threshold, the quadratic's value: ratioFactor x knee / 8, a quarter of what the
        // hard knee applies at the knee's top and half its own slope there.
        EXPECT_NEAR (PardellAudioProcessor::gainChangeDb (c.threshold, c.threshold, factor, c.knee), -factor * c.knee / 8.0f, 1.0e-5f);
        // Continuous at both ends of the knee.
        const auto top = c.threshold + c.knee / 2.0f;
        EXPECT_NEAR (PardellAudioProcessor::gainChangeDb (top - 1.0e-3f, c.threshold, factor, c.knee), hard (top), 1.0e-3f);
    }
}

// A steady tone at the threshold in one soloed band: the hard knee reduces nothing there, a
// soft knee the quadratic's value, as the meters publish it.
TEST (Knee, ReductionAtTheThresholdThroughTheEngine)
{
    for (const auto knee : { 0.0f, 12.0f, 24.0f })
    {
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setParameter (processor, "knee", knee);
        setParameter (processor, "solo2", 1.0f);
        setParameter (processor, "attack2", 0.5f);
        setParameter (processor, "release2", 1100.0f);
        setParameter (processor, "ratio2", 4.0f);

        // 316 Hz sits in band 2's middle: its split level is the tone's, within 0.05 dB.
        auto buffer = makeSine (rate, 316.0, 0.1f, 48000);
        processInBlocks (processor, buffer, 512);
        const auto levelDb = 20.0f * std::log10 (processor.engine.envelope[1]);
        setParameter (processor, "threshold2", levelDb);
        const auto threshold = rawValue (processor, "threshold2");
        auto more = makeSine (rate, 316.0, 0.1f, 48000);
        processInBlocks (processor, more, 512);

        const auto expected = -PardellAudioProcessor::gainChangeDb (levelDb, threshold, 0.75f, knee);
        EXPECT_NEAR (processor.gainReduction[1][0].load(), expected, 0.1f) << "knee " << knee;

        if (knee > 0.0f)
        {
            EXPECT_GT (processor.gainReduction[1][0].load(), 0.75f * knee / 8.0f - 0.3f);
        }
    }
}

//==============================================================================
// A bypassed band is its split signal, unsaturated and without make-up; the others compress
// as before; solo still picks bands.
TEST (BandBypass, PassesTheSplitSignal)
{
    const auto input = makeProgramme (24000);

    // Every band bypassed: the output saturator over the sum of the split bands, which is
    // the input allpassed, flat in magnitude.
    {
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setEveryBand (processor, "bypass", 1.0f);
        juce::MidiBuffer midi;
        auto block = makeSine (rate, 440.0, 0.25f, 512);
        auto copy = block;
        processor.processBlock (block, midi);

        for (int n = 0; n < 512; ++n)
        {
            float sum = 0.0f;

            for (size_t k = 0; k < 4; ++k)
                sum += processor.engine.bandBuffers[k].getSample (0, n);

            // Within a rounding of the vector tanhf the engine's loop may use.
            ASSERT_NEAR (block.getSample (0, n), saturate (sum, 0.9025f), 1.0e-6f) << n;
        }

        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ (processor.gainReduction[k][0].load(), 0.0f);

        auto steady = makeSine (rate, 440.0, 0.25f, 24000);
        auto bypassed = steady;
        processInBlocks (processor, bypassed, 512);
        const auto inDb = juce::Decibels::gainToDecibels (rms (steady, 0, 12000, 12000));
        const auto sumDb = juce::Decibels::gainToDecibels (rms (bypassed, 0, 12000, 12000));
        // The output saturator's small-signal gain only: no compression, no make-up.
        EXPECT_NEAR (sumDb - inDb, 20.0f * std::log10 (0.9025f), 0.15f);
    }

    // Band 2 bypassed and soloed: a tone in band 2 comes through at its own level, the
    // unsoloed bands silent, while band 1, unbypassed, still reports its reduction.
    {
        auto tone = makeSine (rate, 316.0, 0.3f, 24000);
        auto low = makeSine (rate, 50.0, 0.5f, 24000);
        for (int c = 0; c < 2; ++c)
            tone.addFrom (c, 0, low, c, 0, 24000);
        // Band 2 without compression but 12 dB of make-up: bypassed, the make-up is gone.
        const auto plain = processed (tone, { { "solo2", 1.0f }, { "ratio2", 1.0f } });
        const auto bypassed = processed (tone, { { "solo2", 1.0f }, { "ratio2", 1.0f }, { "bypass2", 1.0f } });
        auto soloOnly = processed (makeSine (rate, 316.0, 0.3f, 24000), { { "solo2", 1.0f }, { "bypass2", 1.0f } });
        const auto bypassedDb = juce::Decibels::gainToDecibels (rms (bypassed, 0, 12000, 12000));
        const auto toneDb = juce::Decibels::gainToDecibels (0.3f / std::sqrt (2.0f));
        EXPECT_NEAR (bypassedDb - toneDb, 20.0f * std::log10 (0.9025f), 0.3f);
        EXPECT_GT (juce::Decibels::gainToDecibels (rms (plain, 0, 12000, 12000)) - bypassedDb, 6.0f);
        EXPECT_NEAR (rms (soloOnly, 0, 12000, 12000), rms (bypassed, 0, 12000, 12000), 0.02f);

        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setParameter (processor, "bypass2", 1.0f);
        auto both = tone;
        processInBlocks (processor, both, 512);
        EXPECT_GT (processor.gainReduction[0][0].load(), 3.0f);
        EXPECT_EQ (processor.gainReduction[1][0].load(), 0.0f);
    }
}

//==============================================================================
TEST (Mix, AllDryIsTheInputAndHalfIsTheAverage)
{
    const auto input = makeProgramme (48000);

    for (const auto blockSize : { 64, 512, 1000 })
    {
        expectIdentical (processed (input, { { "mix", 0.0f } }, blockSize), input);

        const auto wet = processed (input, {}, blockSize);
        const auto half = processed (input, { { "mix", 50.0f } }, blockSize);
        const auto louder = processed (input, { { "output", 6.0f } }, blockSize);
        const auto gain = juce::Decibels::decibelsToGain (6.0f);

        for (int c = 0; c < 2; ++c)
        {
            for (int n = 0; n < input.getNumSamples(); ++n)
            {
                ASSERT_EQ (half.getSample (c, n), wet.getSample (c, n) * 0.5f + input.getSample (c, n) * 0.5f) << n;
                ASSERT_EQ (louder.getSample (c, n), wet.getSample (c, n) * gain) << n;
            }
        }
    }
}

// The largest step from one sample to the next while a control moves stays within that of
// the same audio with the control standing at either end: no click, no zipper.
TEST (LaterControls, MovingWhileAudioPlaysLeavesNoStep)
{
    struct Move { const char* id; float from, to; };
    const Move moves[] { { "mix", 100.0f, 0.0f }, { "output", -24.0f, 24.0f }, { "knee", 0.0f, 24.0f },
                         { "bypass1", 0.0f, 1.0f }, { "bypass2", 0.0f, 1.0f } };

    auto largestStep = [] (const juce::AudioBuffer<float>& b, int from)
    {
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int n = from + 1; n < b.getNumSamples(); ++n)
                largest = std::max (largest, std::abs (b.getSample (c, n) - b.getSample (c, n - 1)));
        return largest;
    };

    // A low tone, loud enough to compress: its own steps are small, so a jump stands out.
    auto tone = makeSine (rate, 80.0, 0.6f, 48000);
    auto upper = makeSine (rate, 240.0, 0.3f, 48000);
    for (int c = 0; c < 2; ++c)
        tone.addFrom (c, 0, upper, c, 0, 48000);

    for (const auto& move : moves)
    {
        const auto atFrom = processed (tone, { { move.id, move.from } });
        const auto atTo = processed (tone, { { move.id, move.to } });
        const auto bound = std::max (largestStep (atFrom, 24000), largestStep (atTo, 24000));

        // Toggled back and forth every 100 ms during the second half second.
        PardellAudioProcessor processor;
        processor.prepareToPlay (rate, 256);
        setParameter (processor, move.id, move.from);
        auto moving = tone;
        juce::MidiBuffer midi;

        for (int start = 0; start < 48000; start += 256)
        {
            if (start >= 24000 && (start / 4800) % 2 == 1)
                setParameter (processor, move.id, move.to);
            else if (start >= 24000)
                setParameter (processor, move.id, move.from);

            juce::AudioBuffer<float> block (moving.getArrayOfWritePointers(), 2, start, juce::jmin (256, 48000 - start));
            processor.processBlock (block, midi);
        }

        EXPECT_LE (largestStep (moving, 24000), bound * 1.25f) << move.id;
    }
}

//==============================================================================
namespace
{
    /** A kick: a 55 Hz burst, 120 ms long, every half second. */
    juce::AudioBuffer<float> makeKicks (int numSamples)
    {
        juce::AudioBuffer<float> key (2, numSamples);
        key.clear();

        for (int n = 0; n < numSamples; ++n)
        {
            const auto t = (n % 24000) / rate;

            if (t < 0.12)
                for (int c = 0; c < 2; ++c)
                    key.setSample (c, n, 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * 55.0 * t) * std::exp (-t * 20.0)));
        }

        return key;
    }

    /** A steady synth: a 70 Hz fundamental in band 1 and a loud 2 kHz partial in band 3. */
    juce::AudioBuffer<float> makeSynth (int numSamples)
    {
        auto synth = makeSine (rate, 70.0, 0.12f, numSamples);
        auto partial = makeSine (rate, 2000.0, 0.3f, numSamples);
        for (int c = 0; c < 2; ++c)
            synth.addFrom (c, 0, partial, c, 0, numSamples);
        return synth;
    }
}

TEST (Sidechain, BandOneDucksUnderTheKickAndTheOtherBandsFollowTheirOwnKeyBands)
{
    const auto numSamples = 96000;
    const auto synth = makeSynth (numSamples);
    const auto kicks = makeKicks (numSamples);

    PardellAudioProcessor processor;
    setKeyBus (processor, juce::AudioChannelSet::stereo());
    processor.prepareToPlay (rate, 480);
    setParameter (processor, "sidechain", 1.0f);
    // Band 1 listens for the kick; the upper bands sit above what the kick leaks into them
    // (its 55 Hz is 21 dB down at 100 Hz's high-pass) and below the synth's partial.
    auto duckSettings = [] (PardellAudioProcessor& p)
    {
        setEveryBand (p, "threshold", -20.0f);
        setParameter (p, "threshold1", -30.0f);
        setEveryBand (p, "release", 40.0f);
    };
    duckSettings (processor);
    const auto run = runWithKey (processor, synth, &kicks);

    // Per half second (kick period): band 1's reduction right after the kick against the
    // gap before the next one.
    for (size_t period = 1; period < 4; ++period)
    {
        const auto first = period * 50;   // blocks of 480 at 48 kHz: 50 per half second
        const auto during = run.reductions[first + 3][0];
        const auto gap = run.reductions[first + 45][0];
        EXPECT_GT (during, 6.0f) << "period " << period;
        EXPECT_LT (gap, 1.0f) << "period " << period;

        // The kick has nothing above band 1: the synth's loud 2 kHz partial is not reduced.
        for (size_t k = 1; k < 4; ++k)
            EXPECT_LT (run.reductions[first + 3][k], 0.5f) << "band " << k + 1;
    }

    // What is heard of band 1 ducks: during the kick its level is well below that in the gap.
    PardellAudioProcessor bandOne;
    setKeyBus (bandOne, juce::AudioChannelSet::stereo());
    bandOne.prepareToPlay (rate, 480);
    setParameter (bandOne, "sidechain", 1.0f);
    duckSettings (bandOne);
    setParameter (bandOne, "solo1", 1.0f);
    const auto heard = runWithKey (bandOne, synth, &kicks).output;
    const auto duckedRms = rms (heard, 0, 24000 + 480 * 3, 480);
    const auto openRms = rms (heard, 0, 24000 + 480 * 45, 480);
    EXPECT_LT (duckedRms, openRms * 0.5f);

    // Without the side-chain the synth's own 2 kHz partial drives band 3.
    PardellAudioProcessor own;
    setKeyBus (own, juce::AudioChannelSet::stereo());
    own.prepareToPlay (rate, 480);
    duckSettings (own);
    const auto ownRun = runWithKey (own, synth, &kicks);
    EXPECT_GT (ownRun.reductions.back()[2], 3.0f);
}

TEST (Sidechain, OffIgnoresTheKeyAndAMissingOrHostileKeyIsSilence)
{
    const auto numSamples = 48000;
    const auto synth = makeSynth (numSamples);
    const auto kicks = makeKicks (numSamples);
    juce::AudioBuffer<float> silentKey (2, numSamples);
    silentKey.clear();

    using Set = juce::AudioChannelSet;
    auto runOf = [&] (bool sidechain, const juce::AudioBuffer<float>* key, const Set& keyBus = Set::stereo())
    {
        PardellAudioProcessor processor;
        setKeyBus (processor, keyBus);
        processor.prepareToPlay (rate, 480);
        setParameter (processor, "sidechain", sidechain ? 1.0f : 0.0f);
        return runWithKey (processor, synth, key).output;
    };

    // Off: the key changes nothing, bit for bit against a host that gives no key at all.
    expectIdentical (runOf (false, &kicks), runOf (false, nullptr));
    expectIdentical (runOf (false, &kicks), processed (synth, {}, 480));

    // On, with no key channels in the buffer, with the key bus switched off (as a new instance
    // has it, and the kicks in channels the bus does not own), or with a key of NaN and
    // infinities: as with a silent key.
    const auto silent = runOf (true, &silentKey);
    expectIdentical (runOf (true, nullptr), silent);
    expectIdentical (runOf (true, &kicks, Set::disabled()), silent);
    EXPECT_FALSE (PardellAudioProcessor().getBus (true, PardellAudioProcessor::sidechainBus)->isEnabled());

    juce::AudioBuffer<float> hostile (2, numSamples);
    for (int n = 0; n < numSamples; ++n)
        for (int c = 0; c < 2; ++c)
            hostile.setSample (c, n, n % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    expectIdentical (runOf (true, &hostile), silent);

    // A mono key feeds both detector channels: as a stereo key with the same signal.
    const auto stereo = runOf (true, &kicks);
    const auto mono = runOf (true, &kicks, Set::mono());
    expectIdentical (mono, stereo);
    // And the kicks do reach the detectors.
    float largestDifference = 0.0f;
    for (int n = 0; n < numSamples; ++n)
        largestDifference = std::max (largestDifference, std::abs (stereo.getSample (0, n) - silent.getSample (0, n)));
    EXPECT_GT (largestDifference, 0.01f);
}

TEST (Sidechain, LayoutsAcceptAMonoStereoOrDisabledKeyWithEitherMain)
{
    PardellAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    for (const auto& main : { Set::mono(), Set::stereo() })
    {
        for (const auto& key : { Set::disabled(), Set::mono(), Set::stereo(), Set::create5point1() })
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (main);
            layout.inputBuses.add (key);
            layout.outputBuses.add (main);
            EXPECT_EQ (processor.checkBusesLayoutSupported (layout), key != Set::create5point1())
                << main.getDescription() << " with a key of " << key.getDescription();
        }
    }

    EXPECT_EQ (processor.getBus (true, PardellAudioProcessor::sidechainBus)->getName(), "Sidechain");
}

//==============================================================================
// A state saved before the later controls existed loads with them at their defaults, even
// over an instance where they were moved.
TEST (LaterControls, AnEarlierStateLoadsWithThemAtTheirDefaults)
{
    PardellAudioProcessor processor;
    setParameter (processor, "mix", 40.0f);
    setParameter (processor, "sidechain", 1.0f);
    setParameter (processor, "bypass4", 1.0f);

    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<savedParams>");
    xml << "<PARAM id=\"threshold1\" value=\"-31.0\"/><PARAM id=\"crossoverFreqA\" value=\"1000.0\"/></savedParams>";
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (rawValue (processor, "threshold1"), -31.0f);
    EXPECT_EQ (rawValue (processor, "mix"), 100.0f);
    EXPECT_EQ (rawValue (processor, "sidechain"), 0.0f);
    EXPECT_EQ (rawValue (processor, "bypass4"), 0.0f);

    // And a new state round-trips them.
    setParameter (processor, "knee", 9.5f);
    setParameter (processor, "output", -3.2f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    PardellAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (rawValue (restored, "knee"), 9.5f);
    EXPECT_NEAR (rawValue (restored, "output"), -3.2f, 1.0e-4f);
}

TEST (LaterControls, ProcessBlockNeverAllocatesWithTheKeyAndEveryGlide)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    PardellAudioProcessor processor;
    setKeyBus (processor, juce::AudioChannelSet::stereo());
    processor.prepareToPlay (rate, 512);
    juce::Random random (5);
    juce::MidiBuffer midi;
    const juce::StringArray ids { "sidechain", "knee", "bypass1", "bypass3", "mix", "output", "threshold2" };

    for (int block = 0; block < 300; ++block)
    {
        auto* parameter = processor.parameters.getParameter (ids[block % ids.size()]);
        parameter->setValueNotifyingHost (random.nextFloat());
        const auto length = 1 + random.nextInt (512);
        juce::AudioBuffer<float> buffer (4, length);

        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < length; ++n)
                buffer.setSample (c, n, random.nextFloat() - 0.5f);

        ScopedAllocationCounter allocations;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (allocations.count(), 0u) << "block " << block;
    }
}
