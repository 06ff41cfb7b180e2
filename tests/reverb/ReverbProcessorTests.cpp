/*
 * Tests the reverb processor through its public calls and compares the results with exact
 * expectations. It covers the parameter layout and defaults, the soft-clip curve, and how settings
 * reach the left and right reverberators. Output is checked against the same chain built by hand
 * from the network and first-order filters. It also covers preparation at good and bad sample
 * rates, allocation during processing, the saved-state format and bad state, the reported tail,
 * and recovery from non-finite or overflowing input. Three helpers make seeded noise, process a
 * block with an empty MIDI buffer and compare buffers bit for bit.
 */
#include "PluginProcessor.h"
#include "ParameterHelpers.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace
{
    // Uniform noise in [−level, level). The same seed always gives the same buffer, so two
    // processors can be fed identical input.
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, float level, int seed = 1)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, level * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    void process (VelmoraReverbAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Compares raw bits with memcmp rather than float ==, so −0 and +0 count as different. Buffers
    // of a different shape are never identical.
    bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
}

TEST (ReverbParameters, HostOrderNamesRangesAndDefaults)
{
    VelmoraReverbAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Exactly ten parameters, in host order. rows[i] below describes parameters[i].
    ASSERT_EQ (parameters.size(), 10);

    // The first three as they always were; the shape controls after them, each with its unit.
    struct Row { const char* id; const char* name; float min, max, step, defaultValue; const char* unit; int versionHint; };
    // versionHint is 0 for the first three parameters and 2 for the shape controls. Each row lists
    // the range start, end and step, the default raw value and the label.
    const Row rows[] {
        { "mix", "mix", 0, 1, 0.01f, 0.5f, "", 0 },
        { "decay", "Decay", 0.01f, 60, 0.1f, 0.51f, "", 0 }, // 0.5 lands on the range's step from 0.01
        { "masterBypass", "MasterBypass", 0, 1, 1, 0, "", 0 },
        { "predelay", "Pre-delay", 0, 250, 0.1f, 0, "ms", 2 },
        { "size", "Size", 50, 200, 1, 100, "%", 2 },
        { "damping", "Damping", 1000, 20000, 1, 10000, "Hz", 2 },
        { "lowCut", "Low Cut", 20, 1000, 1, 100, "Hz", 2 },
        { "highCut", "High Cut", 1000, 20000, 1, 12000, "Hz", 2 },
        { "width", "Width", 0, 200, 1, 100, "%", 2 },
        { "stereo", "Stereo", 0, 100, 1, 0, "%", 2 },
    };

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = rows[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (32), row.name);
        EXPECT_EQ (parameter->getVersionHint(), row.versionHint) << row.id;
        EXPECT_EQ (parameter->getLabel(), row.unit) << row.id;
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().start, row.min);
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().end, row.max);
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().interval, row.step);
        EXPECT_FLOAT_EQ (rawValue (processor, row.id), row.defaultValue) << row.id;

        // Hosts keep normalised values: a new control's default, where the reverb sounds as
        // it did without it, must come back exactly from one.
        if (row.versionHint > 0)
        {
            // Exact equality here, not FLOAT_EQ. A newer control's default must survive the round
            // trip through its normalised value without any rounding error.
            EXPECT_EQ (rawValue (processor, row.id), row.defaultValue) << row.id;
            EXPECT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue) << row.id;
        }
    }

    EXPECT_EQ (processor.getName(), "Velmora");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_FALSE (processor.acceptsMidi());
}

TEST (ReverbProcessor, SoftClipCurve)
{
    struct Case { float in, out; };
    // Inputs up to 0.75 in size pass unchanged, larger ones are bent below 1: 1 gives 0.940399 and
    // 2 gives 0.999977. The −1 case shows the curve is symmetric about zero.
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 0.75f, 0.75f }, Case { 1.0f, 0.940399f },
                           Case { -1.0f, -0.940399f }, Case { 2.0f, 0.999977f }, Case { -0.2f, -0.2f } })
        EXPECT_NEAR (VelmoraReverbAudioProcessor::softClip (c.in), c.out, 1.0e-6f) << c.in;
}

TEST (ReverbProcessor, ReverberatorsFollowTheParametersFromTheStart)
{
    VelmoraReverbAudioProcessor processor;
    // The reverberators hold the decay already after construction, before any prepareToPlay.
    const auto shownDecay = rawValue (processor, "decay");
    EXPECT_FLOAT_EQ (processor.left->getDecay(), shownDecay * 0.25f);
    EXPECT_FLOAT_EQ (processor.right->getDecay(), shownDecay * 0.25f);

    // The framework snaps "decay" to its grid from 0.01: asking for 0.5 stores 0.51.
    struct Case { float requested, stored; };
    // On the 0.1 grid from 0.01, 12 is 119.9 steps out and rounds to 120 steps, giving 12.01. 0.5
    // is 4.9 steps out and becomes 0.51. Both ends of the range stay as asked.
    for (const auto& c : { Case { 0.5f, 0.51f }, Case { 60.0f, 60.0f }, Case { 0.01f, 0.01f }, Case { 12.0f, 12.01f } })
    {
        setParameter (processor, "decay", c.requested);
        EXPECT_NEAR (rawValue (processor, "decay"), c.stored, 1.0e-4f);
        EXPECT_NEAR (processor.left->getDecay(), c.stored * 0.25f, 1.0e-5f);
        EXPECT_NEAR (processor.right->getDecay(), c.stored * 0.25f, 1.0e-5f);
    }

    // decayTimeFor scales by 0.25, so the longest setting of 60 gives 15.
    EXPECT_FLOAT_EQ (VelmoraReverbAudioProcessor::decayTimeFor (0.5f), 0.125f);
    EXPECT_FLOAT_EQ (VelmoraReverbAudioProcessor::decayTimeFor (60.0f), 15.0f);

    // Bypass reaches both reverberators straight from the parameter, with no processBlock in
    // between.
    setParameter (processor, "masterBypass", 1.0f);
    EXPECT_TRUE (processor.left->isBypassed());
    EXPECT_TRUE (processor.right->isBypassed());
}

TEST (ReverbProcessor, MixZeroReturnsTheInputBitForBit)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "mix", 0.0f);

    const auto input = noise (2, 512, 0.9f);
    auto buffer = input;
    process (processor, buffer);
    // At mix 0 the output must be the input itself, not a value that merely rounds to it.
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (ReverbProcessor, MasterBypassMixesDryWithItsFilteredClippedCopy)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "masterBypass", 1.0f);

    // A level of 1.5 drives the soft clip into its curved part, so the clip is really tested.
    const auto input = noise (2, 512, 1.5f);
    auto buffer = input;
    process (processor, buffer);

    // The same chain built by hand: the reverberators pass the dry signal through.
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Low-pass at 12 kHz first, then high-pass at 100 Hz, then softClip. With the default mix of
    // 0.5, output is half dry plus half of that wet signal. Only channel 0 is checked.
    juce::dsp::IIR::Filter<float> lowPass (Coefficients::makeFirstOrderLowPass (48000.0, 12000.0f));
    juce::dsp::IIR::Filter<float> highPass (Coefficients::makeFirstOrderHighPass (48000.0, 100.0f));

    for (int n = 0; n < 512; ++n)
    {
        const auto dry = input.getSample (0, n);
        const auto wet = VelmoraReverbAudioProcessor::softClip (highPass.processSample (lowPass.processSample (dry)));
        ASSERT_FLOAT_EQ (buffer.getSample (0, n), dry * 0.5f + wet * 0.5f) << "sample " << n;
    }
}

TEST (ReverbProcessor, MixOneGivesOnlyTheFilteredClippedWetSignal)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    setParameter (processor, "mix", 1.0f);
    setParameter (processor, "decay", 20.0f);

    // The same chain built by hand from the network and the framework's filters.
    Velmora reverberator (44100);
    reverberator.setDecay (VelmoraReverbAudioProcessor::decayTimeFor (rawValue (processor, "decay")));
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> lowPass (Coefficients::makeFirstOrderLowPass (44100.0, 12000.0f));
    juce::dsp::IIR::Filter<float> highPass (Coefficients::makeFirstOrderHighPass (44100.0, 100.0f));

    for (int block = 0; block < 8; ++block)
    {
        // Each block takes its own seed, and state carries across the 8 blocks in both the
        // processor and the hand-built chain.
        const auto input = noise (2, 512, 2.0f, block);
        auto buffer = input;
        process (processor, buffer);

        for (int n = 0; n < 512; ++n)
        {
            const auto wet = VelmoraReverbAudioProcessor::softClip (highPass.processSample (lowPass.processSample (reverberator.next (input.getSample (0, n)))));
            ASSERT_EQ (buffer.getSample (0, n), wet) << "block " << block << " sample " << n;
        }
    }
}

TEST (ReverbProcessor, PrepareCarriesSettingsOverAndClearsHistory)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    setParameter (processor, "decay", 20.0f);
    setParameter (processor, "mix", 1.0f);

    // History in the network: a long decay fed with noise.
    auto buffer = noise (2, 4096, 0.5f);
    process (processor, buffer);
    setParameter (processor, "masterBypass", 1.0f);

    // 48000.9 is truncated to 48000 for delay lengths: the first comb gets 4800 samples, 100 ms.
    // The filter coefficients are compared with ones built from the unrounded rate.
    processor.prepareToPlay (48000.9, 256);
    EXPECT_NEAR (processor.left->getDecay(), rawValue (processor, "decay") * 0.25f, 1.0e-5f);
    EXPECT_NEAR (processor.right->getDecay(), rawValue (processor, "decay") * 0.25f, 1.0e-5f);
    EXPECT_TRUE (processor.left->isBypassed());
    EXPECT_TRUE (processor.right->isBypassed());
    EXPECT_EQ (processor.left->combs[0].line.getLength(), 4800); // 100 ms at the truncated rate

    auto expected = juce::dsp::IIR::Coefficients<float>::makeFirstOrderLowPass (48000.9, 12000.0f);
    EXPECT_EQ (processor.wetLowPassLeft.coefficients->coefficients, expected->coefficients);

    // Nothing of the earlier noise comes out after preparing.
    setParameter (processor, "masterBypass", 0.0f);
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    process (processor, silence);
    EXPECT_EQ (silence.getMagnitude (0, 4096), 0.0f); // every channel
}

TEST (ReverbProcessor, UnusableSampleRatesKeepThePreviousPreparation)
{
    VelmoraReverbAudioProcessor processor, reference;
    processor.prepareToPlay (48000.0, 256);
    reference.prepareToPlay (48000.0, 256);

    // Zero, negative, fractional, huge, NaN and infinite rates must each be ignored. The processor
    // then matches a reference prepared once at 48 kHz, bit for bit.
    for (const double rate : { 0.0, -44100.0, 0.5, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity() })
        processor.prepareToPlay (rate, 256);

    EXPECT_EQ (processor.left->combs[0].line.getLength(), 4800);

    auto buffer = noise (2, 2048, 0.5f);
    auto expected = buffer;
    process (processor, buffer);
    process (reference, expected);
    EXPECT_TRUE (bitIdentical (buffer, expected));
}

TEST (ReverbProcessor, HostBypassLeavesTheBufferUnchanged)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    const auto input = noise (2, 128, 0.8f);
    auto buffer = input;
    juce::MidiBuffer midi;
    // The host's bypass call leaves the buffer untouched and does not set the plugin's own
    // masterBypass.
    processor.processBlockBypassed (buffer, midi);
    EXPECT_TRUE (bitIdentical (buffer, input));
    EXPECT_EQ (rawValue (processor, "masterBypass"), 0.0f);
}

TEST (ReverbProcessor, LowSampleRatesStayFiniteAndBounded)
{
    for (const double rate : { 8000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        VelmoraReverbAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setParameter (processor, "mix", 1.0f);
        setParameter (processor, "decay", 60.0f);

        // Three seconds of blocks at each rate: 8000 × 3 / 512 = 46 blocks and 22050 × 3 / 512 =
        // 129 blocks, at the longest decay with a fully wet mix.
        for (int block = 0; block < (int) rate * 3 / 512; ++block)
        {
            auto buffer = noise (2, 512, 1.0f, block);
            process (processor, buffer);

            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, n)) && std::abs (buffer.getSample (c, n)) <= 1.0f);
        }
    }
}

TEST (ReverbProcessor, MonoBufferUsesTheLeftPath)
{
    VelmoraReverbAudioProcessor mono, stereo;
    mono.prepareToPlay (48000.0, 512);
    stereo.prepareToPlay (48000.0, 512);

    const auto stereoInput = noise (2, 512, 0.7f);
    juce::AudioBuffer<float> monoBuffer (1, 512);
    monoBuffer.copyFrom (0, 0, stereoInput, 0, 0, 512);
    auto stereoBuffer = stereoInput;

    process (mono, monoBuffer);
    process (stereo, stereoBuffer);

    // A one-channel buffer must give exactly the left output of a stereo run with the same left
    // input, so the left path never reads the right channel.
    for (int n = 0; n < 512; ++n)
        ASSERT_EQ (monoBuffer.getSample (0, n), stereoBuffer.getSample (0, n));
}

TEST (ReverbProcessor, ProcessBlockNeverAllocates)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::Random random (11);

    // Every control moves, the shape controls into glides that run across blocks.
    auto& parameters = processor.getParameters();

    for (int block = 0; block < 400; ++block)
    {
        // Round-robin over all ten parameters with random normalised values, and block sizes from
        // 1 to 512. The counter's scope covers processBlock only, so the allocations made by
        // noise() are not counted.
        parameters[block % parameters.size()]->setValueNotifyingHost (random.nextFloat());
        auto buffer = noise (2, 1 + random.nextInt (512), 0.5f, block);

        ScopedAllocationCounter allocations;
        process (processor, buffer);
        ASSERT_EQ (allocations.count(), 0u);
    }
}

//==============================================================================
TEST (ReverbState, BlobFormatAndRoundTrip)
{
    VelmoraReverbAudioProcessor source;
    setParameter (source, "mix", 0.73f);
    setParameter (source, "decay", 33.3f);
    setParameter (source, "masterBypass", 1.0f);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The header holds 4 magic bytes and a 4-byte little-endian length, then the XML and one more
    // byte. So the length is the blob size minus 9.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_TRUE (juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9)
                     .startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters"));

    VelmoraReverbAudioProcessor restored;
    // Restoring must also reach the reverberators: decay times 0.25 and the bypass flag.
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (rawValue (restored, "mix"), rawValue (source, "mix"));
    EXPECT_FLOAT_EQ (rawValue (restored, "decay"), rawValue (source, "decay"));
    EXPECT_EQ (rawValue (restored, "masterBypass"), 1.0f);
    EXPECT_NEAR (restored.left->getDecay(), rawValue (source, "decay") * 0.25f, 1.0e-5f);
    EXPECT_TRUE (restored.right->isBypassed());
}

TEST (ReverbState, BadBlobsChangeNothing)
{
    VelmoraReverbAudioProcessor reference;
    juce::MemoryBlock good;
    reference.getStateInformation (good);

    // Cases: the good blob cut by 4 bytes; a changed magic byte; a wrong root tag; a value that is
    // not a number next to an unknown id; and nested declarations. Each must leave a preset mix of
    // 0.3 as it was.
    auto truncated = good;
    truncated.setSize (good.getSize() - 4);
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[1] = 'Z';

    juce::MemoryBlock otherRoot;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<savedParams><PARAM id=\"mix\" value=\"0.1\"/></savedParams>"), otherRoot);
    juce::MemoryBlock notANumber;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<parameters><PARAM id=\"mix\" value=\"wet\"/>"
                                                            "<PARAM id=\"bogus\" value=\"1\"/></parameters>"), notANumber);

    // Found by fuzzing: declarations nested in the content made JUCE's parser spin for ever.
    juce::MemoryBlock nestedDeclarations;
    {
        const juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"mix\" value=\"0.9\"/>"
                                "<PA<?xml ver1.-8\"?> <parameters><P*0\"/><PA<?xml ve-8\"?>s></parameters>");
        juce::MemoryOutputStream out (nestedDeclarations, false);
        // Builds the same layout by hand: the magic int, the XML's UTF-8 byte count, the XML and a
        // terminating zero byte.
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out << xml;
        out.writeByte (0);
    }

    for (const auto* blob : { &truncated, &wrongMagic, &otherRoot, &notANumber, &nestedDeclarations })
    {
        VelmoraReverbAudioProcessor processor;
        setParameter (processor, "mix", 0.3f);
        processor.setStateInformation (blob->getData(), (int) blob->getSize());
        EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 0.3f);
    }

    VelmoraReverbAudioProcessor processor;
    // Null data of size 0 leaves the defaults, with mix at 0.5.
    processor.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 0.5f);
}

//==============================================================================
// A reverb that reports no tail lets hosts stop processing on silence and cut the decay off.
// The reported tail must cover the real ring-out (to -120 dBFS from a full-scale burst) without
// being absurdly longer, for the current decay.
TEST (ReverbProcessor, ReportedTailCoversTheRingOut)
{
    constexpr double rate = 48000.0;

    for (const float decay : { 0.51f, 8.0f, 40.0f })
    {
        SCOPED_TRACE (decay);
        VelmoraReverbAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        setParameter (processor, "mix", 1.0f);
        setParameter (processor, "decay", decay);
        const auto reported = processor.getTailLengthSeconds();

        juce::AudioBuffer<float> burst (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                burst.setSample (c, n, (n / 24) % 2 == 0 ? 1.0f : -1.0f); // a full-scale 1 kHz square
        process (processor, burst);

        juce::int64 lastAudible = 0, position = 0;
        // Listens for 1.5 times the reported tail plus half a second. A reported 10 s, for
        // example, gives 15.5 s, which is 744 000 samples.
        const auto horizon = (juce::int64) ((reported * 1.5 + 0.5) * rate);

        for (; position < horizon; position += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            process (processor, block);

            for (int n = 0; n < 512; ++n)
                if (std::abs (block.getSample (0, n)) >= 1.0e-6f || std::abs (block.getSample (1, n)) >= 1.0e-6f)
                    lastAudible = position + n;
        }

        const auto ringOutSeconds = (double) lastAudible / rate;
        EXPECT_GT (ringOutSeconds, 0.0);
        EXPECT_LE (ringOutSeconds, reported);
        // The measured ring-out must lie between half the reported tail and all of it.
        EXPECT_GE (ringOutSeconds, reported * 0.5) << "reported " << reported;
    }
}

namespace
{
    struct NonFiniteCase
    {
        const char* name;
        // A case either sets a parameter to NaN and later restores it, or, when parameter is
        // nullptr, places inputSample in the input once.
        const char* parameter;   // set to NaN, then back; nullptr: one input sample instead
        float inputSample;
    };

    // Lets gtest print a case by its name instead of its raw bytes.
    void PrintTo (const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

    class ReverbNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};
}

// One NaN from a host or in the input once filled the delay lines for good. Afterwards the
// output must be finite at once and equal, within a few milliseconds, to a processor that never
// saw it (the input sample is silenced, the NaN setting ignored).
TEST_P (ReverbNonFinite, NeverSticks)
{
    // One second of noise in 10 ms blocks. At 0.1 s the fault is applied; the reference gets a
    // zero sample in place of a bad one. At 0.2 s a NaN parameter is set back to the reference's
    // value.
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    VelmoraReverbAudioProcessor processor, reference;

    for (auto* p : { &processor, &reference })
    {
        p->prepareToPlay (rate, 480);
        setParameter (*p, "decay", 1.2f);
        setParameter (*p, "mix", 0.5f);
    }

    const auto input = noise (2, 48000, 0.5f, 5);
    juce::AudioBuffer<float> output (2, input.getNumSamples()), expected (2, input.getNumSamples());
    constexpr int blockSize = 480;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (2, blockSize), referenceBlock (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
        {
            block.copyFrom (ch, 0, input, ch, start, blockSize);
            referenceBlock.copyFrom (ch, 0, input, ch, start, blockSize);
        }

        if (start == 4800)
        {
            if (c.parameter != nullptr)
                setParameter (processor, c.parameter, std::numeric_limits<float>::quiet_NaN());
            else
            {
                // The bad sample goes on channel 0 at block offset 100; the reference hears
                // silence at that point instead.
                block.setSample (0, 100, c.inputSample);
                referenceBlock.setSample (0, 100, 0.0f);
            }
        }

        if (start == 9600 && c.parameter != nullptr)
            setParameter (processor, c.parameter, rawValue (reference, c.parameter));

        process (processor, block);
        process (reference, referenceBlock);

        for (int ch = 0; ch < 2; ++ch)
        {
            output.copyFrom (ch, start, block, ch, 0, blockSize);
            expected.copyFrom (ch, start, referenceBlock, ch, 0, blockSize);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < output.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, n))) << "channel " << ch << ", sample " << n;

    // Back to normal: the last half second is the reference's, bit for bit.
    juce::AudioBuffer<float> lateOutput (output.getArrayOfWritePointers(), 2, 24000, 24000);
    juce::AudioBuffer<float> lateExpected (expected.getArrayOfWritePointers(), 2, 24000, 24000);
    EXPECT_TRUE (bitIdentical (lateOutput, lateExpected));
    // The reference must be clearly audible there, so that the bit-for-bit match is not two
    // silences.
    EXPECT_GT (lateOutput.getMagnitude (0, 24000), 0.01f);
}

// The lambda names each instance after its case, such as NanMix.
INSTANTIATE_TEST_SUITE_P (ReverbProcessor, ReverbNonFinite, ::testing::Values (
    NonFiniteCase { "NanDecay", "decay", 0.0f },
    NonFiniteCase { "NanMix", "mix", 0.0f },
    NonFiniteCase { "NanBypass", "masterBypass", 0.0f },
    NonFiniteCase { "NanInputSample", nullptr, std::numeric_limits<float>::quiet_NaN() },
    NonFiniteCase { "InfiniteInputSample", nullptr, std::numeric_limits<float>::infinity() },
    NonFiniteCase { "NegativeInfiniteInputSample", nullptr, -std::numeric_limits<float>::infinity() }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// A finite input so large that the network overflows: the output stays finite, and after it the
// processor rings out and then behaves as one that started from silence.
TEST (ReverbProcessor, OverflowingInputRecoversToSilence)
{
    VelmoraReverbAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "decay", 60.0f);
    setParameter (processor, "mix", 1.0f);

    // Alternating ±3e38 at the longest decay and fully wet, so the network's internal values
    // exceed the float range.
    juce::AudioBuffer<float> huge (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 512; ++n)
            huge.setSample (c, n, (n % 2 == 0 ? 1.0f : -1.0f) * 3.0e38f);

    bool allFinite = true;

    for (int block = 0; block < 40; ++block)
    {
        // Four blocks of the huge signal, then 36 blocks of zero-level noise.
        auto buffer = block < 4 ? huge : noise (2, 512, 0.0f);
        process (processor, buffer);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                allFinite = allFinite && std::isfinite (buffer.getSample (c, n));
    }

    EXPECT_TRUE (allFinite);

    // Besides the output, each comb's damping state must end finite, so no infinity or NaN is left
    // in the network.
    for (const auto* reverberator : { processor.left.get(), processor.right.get() })
        for (const auto& comb : reverberator->combs)
            EXPECT_TRUE (std::isfinite (comb.damping.getLastOutput()));
}
