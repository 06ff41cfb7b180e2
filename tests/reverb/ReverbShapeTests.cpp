// The controls beyond mix and decay: what each does to the sound, that they move without
// clicks, and that states with and without them load as they were saved.
#include "PluginProcessor.h"
#include "ParameterHelpers.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace
{
    using Settings = std::map<juce::String, float>;

    // Holds the two output channels of one render, each the same length as the input it came from.
    struct Rendered
    {
        std::vector<float> left, right;
    };

    /** A fresh processor with the settings, wet only, fed the input (left and right). */
    Rendered render (double rate, const Settings& settings, const std::vector<float>& inputLeft, const std::vector<float>& inputRight,
                     std::function<void (VelmoraReverbAudioProcessor&, size_t position)> between = {})
    {
        // Each call builds its own processor, so no state carries over from one render to the
        // next. Comparing two renders therefore compares only their settings.
        VelmoraReverbAudioProcessor processor;
        // The blocks below are 256 samples long, the same as the block size passed to
        // prepareToPlay. The last block may be shorter.
        processor.prepareToPlay (rate, 256);
        // Mix is set before the settings, so a "mix" entry in settings would override it.
        setParameter (processor, "mix", 1.0f);

        for (const auto& [id, value] : settings)
            setParameter (processor, id, value);

        // Processing runs in place over these copies, so out starts as the input and ends as the
        // output. inputRight must be at least as long as inputLeft, because its block pointers
        // follow inputLeft's positions.
        Rendered out { inputLeft, inputRight };
        juce::MidiBuffer midi;

        for (size_t start = 0; start < inputLeft.size(); start += 256)
        {
            // Called before each block with the block's first sample index, so a test can move
            // parameters partway through a render.
            if (between)
                between (processor, start);

            // For example, 8000 samples give 31 full blocks (7936 samples) and a final block of
            // 64.
            const auto length = (int) std::min<size_t> (256, inputLeft.size() - start);
            // The AudioBuffer wraps these pointers rather than owning its own data, so
            // processBlock writes straight into out's vectors.
            float* channels[] { out.left.data() + start, out.right.data() + start };
            juce::AudioBuffer<float> block (channels, 2, length);
            processor.processBlock (block, midi);
        }

        return out;
    }

    /** The same mono signal on both channels, processed as one block. */
    Rendered processAsOneBlock (VelmoraReverbAudioProcessor& processor, const std::vector<float>& x)
    {
        // Unlike render, this function neither prepares the processor nor sets mix, so the caller
        // must do both first. The whole signal goes through a single processBlock call.
        Rendered out { x, x };
        float* channels[] { out.left.data(), out.right.data() };
        juce::AudioBuffer<float> buffer (channels, 2, (int) x.size());
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return out;
    }

    std::vector<float> impulse (size_t length)
    {
        // A unit sample at index 0 with zeros after it, so the output is the impulse response.
        std::vector<float> x (length, 0.0f);
        x[0] = 1.0f;
        return x;
    }

    std::vector<float> whiteNoise (size_t length, int seed, float level = 0.25f)
    {
        // The fixed seed makes every run produce the same samples. Using different seeds gives
        // channels that do not match.
        juce::Random random (seed);
        std::vector<float> x (length);

        for (auto& v : x)
            v = level * (random.nextFloat() * 2.0f - 1.0f);

        return x;
    }

    size_t firstNonZero (const std::vector<float>& x)
    {
        for (size_t n = 0; n < x.size(); ++n)
            if (x[n] != 0.0f)
                return n;

        // Returns the length when every sample is zero, so an all-silent output never matches a
        // real onset index.
        return x.size();
    }

    /** Energy of a stretch of signal between two frequencies, from its spectrum. */
    double bandEnergy (const std::vector<float>& x, size_t start, double rate, double lowHz, double highHz)
    {
        // Order 14 gives a 16384-point transform. At 48 kHz each bin is about 2.93 Hz wide.
        constexpr int order = 14;
        constexpr int size = 1 << order;
        juce::dsp::FFT fft (order);
        // performFrequencyOnlyForwardTransform needs a buffer of twice the FFT size. The unused
        // half stays zero, and so do samples past the end of x, which acts as zero padding.
        std::vector<float> data (2 * size, 0.0f);

        for (int n = 0; n < size && start + (size_t) n < x.size(); ++n)
            data[(size_t) n] = x[start + (size_t) n] * (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) n / size));

        fft.performFrequencyOnlyForwardTransform (data.data());
        double energy = 0.0;

        // Bin 0 (DC) and everything from Nyquist upward are skipped. For 30–150 Hz at 48 kHz the
        // loop sums bins 11 to 51.
        for (int bin = 1; bin < size / 2; ++bin)
        {
            const auto hz = bin * rate / size;

            if (hz >= lowHz && hz < highHz)
                energy += (double) data[(size_t) bin] * data[(size_t) bin];
        }

        return energy;
    }

    // Normalised correlation from start to the end of a: 1 for identical channels, near 0 for
    // unrelated ones. b must be at least as long as a. Two silent stretches give 0/0.
    double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t start)
    {
        double ab = 0, aa = 0, bb = 0;

        for (size_t n = start; n < a.size(); ++n)
        {
            ab += (double) a[n] * b[n];
            aa += (double) a[n] * a[n];
            bb += (double) b[n] * b[n];
        }

        return ab / std::sqrt (aa * bb);
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Compares raw bytes, so -0 and +0 count as different, while two NaNs with the same bit
        // pattern count as equal.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    struct ControlCase
    {
        const char* name;
        // Each case carries its whole check as a lambda, so one parameterised test runs them all.
        std::function<void()> check;
    };

    // Makes gtest print the case's name instead of its bytes when reporting a parameter.
    void PrintTo (const ControlCase& c, std::ostream* os) { *os << c.name; }

    class ReverbControl : public ::testing::TestWithParam<ControlCase> {};
}

TEST_P (ReverbControl, ShapesTheWetSignal)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Controls, ReverbControl, ::testing::Values (
    ControlCase { "PreDelayMovesTheWetSignalByExactlyItsLength", []
    {
        // 10 ms of pre-delay is 441 samples at 44.1 kHz and 480 at 48 kHz. Checking both rates
        // shows the delay is converted from milliseconds using the current rate.
        for (const auto [rate, samples] : { std::pair { 44100.0, 441u }, std::pair { 48000.0, 480u } })
        {
            const auto x = impulse (8000);
            const auto plain = render (rate, {}, x, x);
            const auto delayed = render (rate, { { "predelay", 10.0f } }, x, x);

            ASSERT_EQ (firstNonZero (delayed.left), firstNonZero (plain.left) + samples);

            // Exact equality at every index shows pre-delay only shifts the wet signal and does
            // not change it. The loop stops where the shifted index would run past the end.
            for (size_t n = 0; n + samples < x.size(); ++n)
                ASSERT_EQ (delayed.left[n + samples], plain.left[n]) << "sample " << n << " at " << rate;
        }
    } },
    ControlCase { "SizeScalesTheFirstCombEchoesDelay", []
    {
        const auto x = impulse (6000);
        const auto plain = firstNonZero (render (44100.0, {}, x, x).left);
        EXPECT_EQ (plain, 1309u); // comb 1 at 29.7 ms: 1309.77 samples

        // A size of 200 doubles the first comb's 1309.77 samples and a size of 50 halves it. The
        // onset lands on the whole-sample part of the fractional delay.
        EXPECT_EQ (firstNonZero (render (44100.0, { { "size", 200.0f } }, x, x).left), 2619u);  // 2619.54
        EXPECT_EQ (firstNonZero (render (44100.0, { { "size", 50.0f } }, x, x).left), 654u);    // 654.885
    } },
    ControlCase { "WidthAtItsMonoEndGivesIdenticalWetChannels", []
    {
        // Two seeds give two independent channels, so any sameness in the output must come from
        // width.
        const auto l = whiteNoise (20000, 1), r = whiteNoise (20000, 2);
        const auto mono = render (48000.0, { { "width", 0.0f } }, l, r);
        EXPECT_TRUE (sameBits (mono.left, mono.right));

        // And wider than built: the channels' difference grows against their sum.
        const auto asBuilt = render (48000.0, {}, l, r), wide = render (48000.0, { { "width", 200.0f } }, l, r);
        // Correlation starts at sample 5000, after the onset. The wider setting must lower it by
        // more than 0.05 compared with the default.
        EXPECT_LT (correlation (wide.left, wide.right, 5000), correlation (asBuilt.left, asBuilt.right, 5000) - 0.05);
    } },
    ControlCase { "StereoGivesAMonoSourceADifferentLeftAndRight", []
    {
        // The same noise feeds both channels. Any difference between the outputs must therefore
        // come from the stereo control.
        const auto x = whiteNoise (48000, 3);
        const auto plain = render (48000.0, {}, x, x);
        // At the default setting a mono source gives bit-identical wet channels.
        EXPECT_TRUE (sameBits (plain.left, plain.right));

        const auto spread = render (48000.0, { { "stereo", 100.0f } }, x, x);
        const auto c = correlation (spread.left, spread.right, 5000);
        EXPECT_LT (c, 0.5) << "correlation " << c;

        const auto half = render (48000.0, { { "stereo", 50.0f } }, x, x);
        // Half the setting must still decorrelate the channels, though less strictly than full
        // (below 0.9 rather than below 0.5).
        EXPECT_LT (correlation (half.left, half.right, 5000), 0.9);
    } },
    ControlCase { "LowAndHighCutShapeTheWetSpectrum", []
    {
        const auto x = whiteNoise (48000, 4);
        const auto plain = render (48000.0, {}, x, x);
        const auto lowCut = render (48000.0, { { "lowCut", 1000.0f } }, x, x);
        const auto highCut = render (48000.0, { { "highCut", 1000.0f } }, x, x);
        // Opening both cuts to 20 Hz and 20 kHz must raise both bands by 1.5 times over the
        // defaults, so the default cuts already trim both ends.
        const auto open = render (48000.0, { { "lowCut", 20.0f }, { "highCut", 20000.0f } }, x, x);

        // Both bands are measured from sample 10000 onward, past the onset. A 16384-sample window
        // from there still fits inside the 48000-sample signal.
        const auto below = [] (const Rendered& r) { return bandEnergy (r.left, 10000, 48000.0, 30.0, 150.0); };
        const auto above = [] (const Rendered& r) { return bandEnergy (r.left, 10000, 48000.0, 8000.0, 16000.0); };

        EXPECT_LT (below (lowCut), 0.1 * below (plain));
        EXPECT_LT (above (highCut), 0.1 * above (plain));
        EXPECT_GT (below (open), 1.5 * below (plain));
        EXPECT_GT (above (open), 1.5 * above (plain));
    } },
    ControlCase { "DampingShortensTheHighFrequencyDecay", []
    {
        // One second of impulse response at 48 kHz. The 8-second decay keeps the tail loud enough
        // to measure from half a second in.
        const auto x = impulse (48000);
        const Settings longDecay { { "decay", 8.0f } };
        auto dark = longDecay, bright = longDecay;
        dark["damping"] = 2000.0f;
        bright["damping"] = 20000.0f;

        // The late tail's highs against its lows: darker with a low damping cutoff, brighter
        // with a high one, than the default 10 kHz.
        const auto tilt = [&] (const Settings& settings)
        {
            const auto r = render (48000.0, settings, x, x);
            // Tilt is high-band energy divided by low-band energy over the tail from sample 24000.
            // A lower damping cutoff should make it smaller.
            return bandEnergy (r.left, 24000, 48000.0, 4000.0, 10000.0) / bandEnergy (r.left, 24000, 48000.0, 200.0, 1000.0);
        };

        const auto plainTilt = tilt (longDecay);
        EXPECT_LT (tilt (dark), 0.1 * plainTilt);
        EXPECT_GT (tilt (bright), 1.2 * plainTilt);
    } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// Moving any control while a tone plays changes the sound smoothly: no sample may jump by more
// than the tone itself moves from one sample to the next, allowing for the pitch a gliding
// delay bends it by.
TEST (ReverbControl, SweepsWhileAudioPlaysLeaveNoClicks)
{
    constexpr double rate = 44100.0;
    constexpr double toneHz = 220.0;
    // Four seconds at 44.1 kHz is 176400 samples.
    const auto length = (size_t) (4.0 * rate);
    std::vector<float> tone (length);

    for (size_t n = 0; n < length; ++n)
        tone[n] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (double) n / rate)
                * (float) std::min (1.0, (double) n / (0.05 * rate));

    struct Move { double at; const char* id; float value; };
    // Moves at 3.0 s and 3.4 s change two controls in the same block, to check that changes made
    // together are also smooth.
    const Move moves[] {
        { 0.6, "predelay", 180.0f }, { 1.0, "size", 200.0f }, { 1.4, "stereo", 100.0f }, { 1.6, "size", 50.0f },
        { 1.8, "predelay", 3.0f }, { 2.2, "damping", 1500.0f }, { 2.4, "lowCut", 600.0f }, { 2.6, "highCut", 1500.0f },
        { 2.8, "width", 0.0f }, { 3.0, "size", 137.0f }, { 3.0, "predelay", 250.0f }, { 3.2, "width", 200.0f },
        { 3.4, "stereo", 0.0f }, { 3.4, "lowCut", 20.0f },
    };

    const auto out = render (rate, { { "decay", 6.0f } }, tone, tone, [&] (VelmoraReverbAudioProcessor& processor, size_t position)
    {
        for (const auto& move : moves)
            if ((size_t) (move.at * rate) / 256 == position / 256)
                setParameter (processor, move.id, move.value);
    });

    // A click is a step far larger than the steps the signal itself takes around it. A gliding
    // delay bends the tail's pitch (the comb's content is squeezed or stretched with it), so the
    // signal's own steps are measured, not assumed from the tone.
    constexpr size_t neighbourhood = 441, apart = 3; // 10 ms either side, beyond the filters' smear
    double worst = 0.0;

    for (const auto* channel : { &out.left, &out.right })
    {
        const auto& y = *channel;
        // steps[0] stays zero because the first sample has no predecessor.
        std::vector<double> steps (length, 0.0);

        for (size_t n = 1; n < length; ++n)
            steps[n] = std::abs ((double) y[n] - (double) y[n - 1]);

        // Checking starts at 0.3 s, after the fade-in and the wet onset. It stops where the window
        // would run past the end.
        for (size_t n = (size_t) (0.3 * rate); n + neighbourhood < length; ++n)
        {
            double around = 0.0;

            for (auto k = n - neighbourhood; k <= n + neighbourhood; ++k)
                if (k + apart <= n || k >= n + apart)
                    around = std::max (around, steps[k]);

            // The 1e-9 keeps the ratio finite where the surrounding signal is silent.
            worst = std::max (worst, steps[n] / (around + 1.0e-9));
            // A step may be up to twice the largest step nearby. The 1e-7 margin keeps near-silent
            // stretches from failing on rounding.
            ASSERT_LE (steps[n], 2.0 * around + 1.0e-7) << "a step of " << steps[n] << " at " << (double) n / rate
                                                        << " s where the signal steps by " << around;
        }
    }

    // Printed only for inspection. The assertion above decides whether the test passes.
    std::cout << "largest step against the signal's own around it: " << worst << std::endl;
}

//==============================================================================
TEST (ReverbControl, AStateOfTheEarlierBuildLoadsWithTheNewControlsAtTheirDefaults)
{
    // What the build with only mix, decay and masterBypass wrote.
    const juce::String earlier = "<parameters><PARAM id=\"mix\" value=\"0.3\"/><PARAM id=\"decay\" value=\"7.01\"/>"
                                 "<PARAM id=\"masterBypass\" value=\"0.0\"/></parameters>";
    juce::MemoryBlock blob;
    // Wraps the XML in the binary form that setStateInformation reads. parseXML must succeed here,
    // because its result is dereferenced directly.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (earlier), blob);

    const auto x = whiteNoise (30000, 5);
    const auto loadInto = [&] (VelmoraReverbAudioProcessor& processor)
    {
        // The state is loaded before prepareToPlay, the same order a host uses when restoring a
        // session.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        processor.prepareToPlay (48000.0, 512);
        return processAsOneBlock (processor, x);
    };

    // moved has every shape control at 33 before loading. The test checks that loading resets
    // controls absent from the state rather than leaving them where they were.
    VelmoraReverbAudioProcessor fresh, moved;

    for (const auto* id : VelmoraReverbAudioProcessor::Ids::shapeControls)
        setParameter (moved, id, 33.0f);

    const auto a = loadInto (fresh), b = loadInto (moved);

    for (auto* processor : { &fresh, &moved })
    {
        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            // Parameters with a version hint above 0 are treated as the new controls. The old
            // state never mentions them, so each must come back at its default.
            if (ranged->getVersionHint() > 0)
            {
                EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
            }
        }
    }

    EXPECT_FLOAT_EQ (rawValue (moved, "decay"), 7.01f);
    // Identical bits from both processors show that nothing from the moved controls survived the
    // load.
    EXPECT_TRUE (sameBits (a.left, b.left) && sameBits (a.right, b.right));

    // Today's sound: a processor that never had the controls moved, mix and decay set.
    VelmoraReverbAudioProcessor plain;
    setParameter (plain, "mix", 0.3f);
    setParameter (plain, "decay", 7.01f);
    plain.prepareToPlay (48000.0, 512);
    const auto c = processAsOneBlock (plain, x);
    // The loaded state must also sound bit for bit like a processor given only mix and decay
    // directly.
    EXPECT_TRUE (sameBits (a.left, c.left) && sameBits (a.right, c.right));
}

TEST (ReverbControl, NewControlsRoundTripThroughAState)
{
    // Every value differs from its default, so a control that failed to restore would show up as a
    // mismatch.
    const Settings settings { { "predelay", 37.5f }, { "size", 160.0f }, { "damping", 3300.0f }, { "lowCut", 240.0f },
                              { "highCut", 7000.0f }, { "width", 140.0f }, { "stereo", 70.0f } };
    VelmoraReverbAudioProcessor source, restored;

    for (const auto& [id, value] : settings)
        setParameter (source, id, value);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    // Loading into a separate processor means the values can only have come through the blob.
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    // Compared exactly, so even a rounding change in save and load would fail.
    for (const auto& [id, value] : settings)
        EXPECT_EQ (rawValue (restored, id), rawValue (source, id)) << id;
}

TEST (ReverbControl, ReportedTailCoversPreDelayAndSize)
{
    VelmoraReverbAudioProcessor processor;
    const auto plain = processor.getTailLengthSeconds();
    setParameter (processor, "predelay", 250.0f);
    // 250 ms of pre-delay adds exactly 0.25 s to the reported tail.
    EXPECT_NEAR (processor.getTailLengthSeconds() - plain, 0.25, 1.0e-6);
    setParameter (processor, "size", 200.0f);
    // The further 50.4 ms equals the longest comb delay (43.7 ms) plus both allpass delays (5.0
    // and 1.7 ms), as the model network lists them.
    EXPECT_NEAR (processor.getTailLengthSeconds() - plain, 0.25 + 0.0437 + 0.0067, 1.0e-5);
}

// A host that processes without a usable preparation (its rate refused) and moves a cut: the
// cut filters wait for a rate, and the dry signal still passes.
TEST (ReverbControl, CutsMovedBeforeAUsablePreparationLeaveTheSoundFinite)
{
    VelmoraReverbAudioProcessor processor;
    // A rate of 0 is the preparation the host's refused rate leaves behind.
    processor.prepareToPlay (0.0, 512);
    setParameter (processor, "lowCut", 500.0f);
    setParameter (processor, "highCut", 3000.0f);

    const auto x = whiteNoise (2048, 6);
    const auto out = processAsOneBlock (processor, x);

    for (size_t n = 0; n < x.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (out.left[n]));
        // Exact equality means the wet path contributes nothing in this block and the dry half
        // reaches the output unfiltered.
        ASSERT_EQ (out.left[n], x[n] * 0.5f) << "sample " << n << ": the dry half, the wet not yet come";
    }
}
