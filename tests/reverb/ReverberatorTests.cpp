/*
 * Tests the Velmora delay network on its own, without a processor. They check line lengths and
 * fractional delays per rate, the onset and first value of the impulse response, how decay time
 * maps to comb gains, and bit-exact bypass. A plain double-precision model checks a full second of
 * impulse response within a tolerance. The block paths, process and processPair, must reproduce
 * next's output bit for bit while decay, bypass and shape change between blocks. Tests reach
 * directly into combs and allpasses to read line lengths, delays, gains and damping.
 */
#include "Velmora.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // Expected values for one sample rate. In both cases the comb lines hold a tenth of a second
    // and the allpass lines a fiftieth (4410 and 882 samples at 44.1 kHz).
    struct RateCase
    {
        int sampleRate;
        int combLength, allpassLength;
        // Comb delays in samples are their milliseconds times the rate. For example, 29.7 ms ×
        // 44.1 gives 1309.77.
        float combDelays[4];
        float allpassDelays[2];
        // The whole-sample part of the first comb's delay, where the impulse first comes out.
        int firstNonZero;
        // As the model computes it at 44.1 kHz: the comb reads 0.125 × (1 − 0.77) = 0.02875 at
        // sample 1309. The allpasses, still empty, scale that by −0.707 and then −0.5, and the
        // final ×4 gives 0.04065.
        float firstValue;
        // The negative of the model's damping pole. At 44.1 kHz, b = 2 − cos(2π·10000/44100) ≈
        // 1.8547, and b − √(b² − 1) ≈ 0.2927.
        float dampingCoefficient;
    };

    void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

    class ReverberatorAtRate : public ::testing::TestWithParam<RateCase> {};
}

TEST_P (ReverberatorAtRate, LineLengthsAndFractionalDelays)
{
    const auto& c = GetParam();
    Velmora reverb (c.sampleRate);

    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (reverb.combs[k].line.getLength(), c.combLength);
        EXPECT_NEAR (reverb.combs[k].line.getDelayInSamples(), c.combDelays[k], 0.01f);
    }

    for (size_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ (reverb.allpasses[k].line.getLength(), c.allpassLength);
        EXPECT_NEAR (reverb.allpasses[k].line.getDelayInSamples(), c.allpassDelays[k], 0.01f);
    }

    EXPECT_NEAR (reverb.combs[0].damping.getCoefficient(), c.dampingCoefficient, 1.0e-5f);
}

TEST_P (ReverberatorAtRate, ImpulseResponseStartsAtTheFirstCombTap)
{
    const auto& c = GetParam();
    Velmora reverb (c.sampleRate);
    std::vector<float> response;

    // Collects ten samples past the expected onset, enough to read the first non-zero value.
    for (int n = 0; n < c.firstNonZero + 10; ++n)
        response.push_back (reverb.next (n == 0 ? 1.0f : 0.0f));

    for (int n = 0; n < c.firstNonZero; ++n)
        ASSERT_EQ (response[(size_t) n], 0.0f) << "sample " << n;

    EXPECT_NEAR (response[(size_t) c.firstNonZero], c.firstValue, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Rates, ReverberatorAtRate, ::testing::Values (
    RateCase { 44100, 4410, 882, { 1309.77f, 1636.11f, 1812.51f, 1927.17f }, { 220.5f, 74.97f }, 1309, 0.04065f, -0.29272f },
    RateCase { 48000, 4800, 960, { 1425.6f, 1780.8f, 1972.8f, 2097.6f }, { 240.0f, 81.6f }, 1425, 0.07070f, -0.31580f }),
    [] (const auto& caseInfo) { return "At" + std::to_string (caseInfo.param.sampleRate); });

TEST (Reverberator, SilenceInSilenceOut)
{
    Velmora reverb (44100);

    for (int n = 0; n < 10000; ++n)
        ASSERT_EQ (reverb.next (0.0f), 0.0f);
}

TEST (Reverberator, CombGainsFollowTheDecayTime)
{
    struct Case { float seconds; float gains[4]; };
    // Each gain is 10^(−3·delayMs / (decay·1000)). For 3 s and 29.7 ms that is 10^−0.0297 ≈
    // 0.933899.
    const Case cases[] {
        { 3.0f,   { 0.933899f, 0.918121f, 0.909704f, 0.904274f } },
        { 0.125f, { 0.193731f, 0.128706f, 0.103181f, 0.089372f } },
        { 15.0f,  { 0.986416f, 0.983060f, 0.981251f, 0.980077f } },
    };

    Velmora reverb (44100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        reverb.setDecay (c.seconds);
        // The decay is stored and returned exactly as given.
        EXPECT_EQ (reverb.getDecay(), c.seconds);

        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (reverb.combs[k].gain.load(), c.gains[k], 2.0e-6f);
    }

    // The shortest decay the processor sets drives the longer combs' gains below float range.
    reverb.setDecay (0.0025f);
    // At 0.0025 s, comb 2's gain is 10^−49.3, below the smallest float subnormal, so it becomes 0.
    // Comb 1's 10^−44.5 is subnormal, and comb 0's 10^−35.6 is still a normal float.
    EXPECT_EQ (reverb.combs[2].gain.load(), 0.0f);
    EXPECT_EQ (reverb.combs[3].gain.load(), 0.0f);
    EXPECT_EQ (std::fpclassify (reverb.combs[1].gain.load()), FP_SUBNORMAL);
    EXPECT_GT (reverb.combs[0].gain.load(), 0.0f);
}

TEST (Reverberator, BypassPassesInputBitForBitAndFreezesTheTail)
{
    // Both networks get the same impulse for 3000 samples, so a live tail is running when bypass
    // starts.
    Velmora bypassed (48000), reference (48000);

    for (int n = 0; n < 3000; ++n)
    {
        const auto input = n == 0 ? 1.0f : 0.0f;
        bypassed.next (input);
        reference.next (input);
    }

    bypassed.setBypass (true);
    // A byte comparison shows that -0, the tiny value, the huge value and NaN all pass unchanged,
    // sign and payload included.
    for (const float input : { 0.3f, -1.5f, 1.0e-30f, 1234.5f, -0.0f, std::nanf ("") })
    {
        const auto output = bypassed.next (input);
        EXPECT_EQ (std::memcmp (&output, &input, sizeof (float)), 0);
    }

    // Resuming continues the tail exactly where it stopped.
    bypassed.setBypass (false);
    // The reference was never bypassed. Matching it sample for sample shows bypass left the
    // network's state untouched rather than letting it run on.
    for (int n = 0; n < 5000; ++n)
        ASSERT_EQ (bypassed.next (0.0f), reference.next (0.0f)) << "sample " << n;
}

//==============================================================================
namespace
{
    /** The network written out plainly, in double precision: each delay line keeps everything
        ever written and reads it back delayed by its fractional length.
    */
    class ModelNetwork
    {
    public:
        ModelNetwork (int sampleRate, double decaySeconds)
        {
            // Delays are float milliseconds, and a line's length in samples is a float too.
            auto samplesFor = [sampleRate] (float delayMs) { return (double) (float) ((double) (delayMs * (float) sampleRate) * 0.001); };

            for (const float delayMs : { 29.7f, 37.1f, 41.1f, 43.7f })
                combs.push_back ({ Line (samplesFor (delayMs)), std::pow (10.0, -3.0 * delayMs / (decaySeconds * 1000.0)), 0.0 });

            // A 5.0 ms allpass with gain 0.707, followed by a 1.7 ms allpass with gain 0.5.
            allpasses = { { Line (samplesFor (5.0f)), 0.707 }, { Line (samplesFor (1.7f)), 0.5 } };

            const auto b = 2.0 - std::cos (2.0 * 3.14159265358979323846 * 10000.0 / sampleRate);
            // Pole of a one-pole low-pass at 10 kHz, about 0.2927 at 44.1 kHz and 0.3158 at 48
            // kHz.
            dampingPole = b - std::sqrt (b * b - 1.0);
        }

        double next (double input)
        {
            double sum = 0.0;
            for (auto& comb : combs)
            {
                // Reading before writing makes a written value come back exactly whole samples
                // later, interpolated toward the next older sample by fraction.
                const auto delayed = comb.line.read();
                // The damping filter smooths only the feedback path. The comb's output added to
                // sum is the undamped delayed value.
                comb.lowPassed = (1.0 - dampingPole) * delayed + dampingPole * comb.lowPassed;
                comb.line.write (comb.gain * comb.lowPassed + 0.125 * input);
                sum += delayed;
            }

            auto signal = sum;
            for (auto& allpass : allpasses)
            {
                const auto delayed = allpass.line.read();
                // Each allpass stores the signal plus gain times its delayed value, and outputs
                // the delayed value minus gain times what it stored.
                const auto v = signal + allpass.gain * delayed;
                allpass.line.write (v);
                signal = delayed - allpass.gain * v;
            }

            return 4.0 * signal;
        }

    private:
        struct Line
        {
            // Splits the delay, for example 1309.77 into 1309 whole samples and a fraction of
            // 0.77.
            explicit Line (double delaySamples) : whole ((size_t) std::floor (delaySamples)), fraction (delaySamples - std::floor (delaySamples)) {}

            // Returns 0 for back = 0 and for any point before the first write, so the network
            // starts in silence.
            double written (size_t back) const { return back <= history.size() && back > 0 ? history[history.size() - back] : 0.0; }
            double read() const                { return written (whole) + (written (whole + 1) - written (whole)) * fraction; }
            // History only grows. A one-second run keeps at most one value per sample per line.
            void write (double value)          { history.push_back (value); }

            size_t whole;
            double fraction;
            std::vector<double> history;
        };

        struct Comb { Line line; double gain, lowPassed; };
        struct Allpass { Line line; double gain; };

        std::vector<Comb> combs;
        std::vector<Allpass> allpasses;
        double dampingPole = 0.0;
    };

    struct ResponseCase { int sampleRate; float decaySeconds; };

    void PrintTo (const ResponseCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.decaySeconds << " s"; }

    class ReverberatorResponse : public ::testing::TestWithParam<ResponseCase> {};
}

TEST_P (ReverberatorResponse, ImpulseResponseMatchesThePlainModel)
{
    const auto& c = GetParam();
    Velmora reverb (c.sampleRate);
    reverb.setDecay (c.decaySeconds);
    ModelNetwork model (c.sampleRate, c.decaySeconds);

    // A whole second: every comb has recirculated many times and the allpasses have diffused it.
    for (int n = 0; n < c.sampleRate; ++n)
    {
        const auto input = n == 0 ? 1.0f : 0.0f;
        const auto expected = model.next (input);
        // The tolerance allows 1e-5 absolute plus 1e-4 relative, leaving room for float
        // accumulation against the double-precision model.
        ASSERT_NEAR (reverb.next (input), expected, 1.0e-5 + 1.0e-4 * std::abs (expected)) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Network, ReverberatorResponse, ::testing::Values (
    ResponseCase { 44100, 3.0f }, ResponseCase { 44100, 0.125f }, ResponseCase { 44100, 15.0f },
    ResponseCase { 48000, 3.0f }, ResponseCase { 48000, 0.125f }, ResponseCase { 48000, 15.0f }),
    [] (const auto& caseInfo)
    {
        // For example, "At44100Decay125ms".
        return "At" + std::to_string (caseInfo.param.sampleRate) + "Decay" + std::to_string ((int) (caseInfo.param.decaySeconds * 1000)) + "ms";
    });

//==============================================================================
namespace
{
    // shape defaults to a value-initialised VelmoraShape. Its first field is the pre-delay in
    // milliseconds.
    struct BlockPathCase { int sampleRate; float decaySeconds; std::vector<int> blockSizes; VelmoraShape shape {}; };

    void PrintTo (const BlockPathCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.decaySeconds << " s"; }

    class ReverberatorBlockPath : public ::testing::TestWithParam<BlockPathCase> {};

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
}

// The block path is an optimisation of next: the same bits for any block sizes, with decay
// and bypass changed between blocks.
TEST_P (ReverberatorBlockPath, BitIdenticalToNextSampleBySample)
{
    const auto& c = GetParam();
    Velmora blockwise (c.sampleRate), reference (c.sampleRate);
    std::vector<float> input (7000), output (7000);

    for (auto* reverb : { &blockwise, &reference })
    {
        // Both networks receive identical shape calls, so they begin in the same state.
        reverb->setShape (c.shape);
        reverb->jumpToShape();
    }

    for (size_t n = 0; n < input.size(); ++n)
        input[n] = n < 3000 ? std::sin (0.01f * (float) n) * (n % 7 == 0 ? 1.0f : -0.3f) : (n == 5000 ? 1.0f : 0.0f);

    size_t position = 0;
    int round = 0;

    while (position < input.size())
    {
        // Block sizes cycle through the list, and the final block is cut to whatever input
        // remains.
        const auto length = std::min ((size_t) c.blockSizes[(size_t) round % c.blockSizes.size()], input.size() - position);

        // Settings change between blocks, as a host's automation arrives.
        const auto decay = round % 5 == 4 ? 0.2f : c.decaySeconds;
        const auto bypassed = round % 7 == 3;
        for (auto* reverb : { &blockwise, &reference })
        {
            reverb->setDecay (decay);
            reverb->setBypass (bypassed);
        }

        blockwise.process (input.data() + position, output.data() + position, (int) length);

        for (size_t n = position; n < position + length; ++n)
        {
            const auto expected = reference.next (input[n]);
            // Bit comparison, so any difference in rounding between the paths would fail.
            ASSERT_TRUE (sameBits (output[n], expected)) << "sample " << n << ": " << output[n] << " instead of " << expected;
        }

        position += length;
        ++round;
    }
}

INSTANTIATE_TEST_SUITE_P (Network, ReverberatorBlockPath, ::testing::Values (
    BlockPathCase { 44100, 3.0f, { 512 } },
    BlockPathCase { 48000, 15.0f, { 64, 1, 300, 73, 74, 75, 1000 } },
    BlockPathCase { 8000, 0.125f, { 256, 13 } },
    BlockPathCase { 1000, 3.0f, { 100, 1, 2 } },
    BlockPathCase { 96000, 3.0f, { 4096, 17 } },
    // A shape that stands still runs the same fast path: the same bits as next's own loop.
    BlockPathCase { 44100, 3.0f, { 512, 7, 129 }, { 12.3f, 1.7f, 0.6f, 2500.0f } },
    BlockPathCase { 48000, 1.0f, { 64, 1, 300 }, { 0.0f, 0.5f, 1.0f, 20000.0f } },
    // The longest pre-delay, where a block written ahead of its reads comes closest to them.
    BlockPathCase { 48000, 3.0f, { 512, 128, 5 }, { 250.0f, 2.0f, 1.0f, 10000.0f } },
    BlockPathCase { 44100, 3.0f, { 4096, 127 }, { 250.0f, 1.0f, 0.0f, 10000.0f } }),
    [] (const auto& caseInfo)
    {
        const auto& shape = caseInfo.param.shape;
        // For example, "At48000ShapedPreDelay250". The current cases all produce distinct names.
        return "At" + std::to_string (caseInfo.param.sampleRate) + (shape == VelmoraShape {} ? "" : "Shaped")
             + (shape.preDelayMs > 0.0f ? "PreDelay" + std::to_string ((int) shape.preDelayMs) : "");
    });

// A NaN that entered while the network stood at its plain shape must not come back when a
// glide starts to read the pre-delay line.
TEST (Reverberator, NonFiniteInputBeforeAGlideStaysSilenced)
{
    Velmora reverb (48000);
    std::vector<float> block (512, 0.1f), output (512);
    // A NaN in the last sample and an infinity in the middle both enter the network before any
    // glide.
    block.back() = std::numeric_limits<float>::quiet_NaN();
    block[200] = std::numeric_limits<float>::infinity();
    reverb.process (block.data(), output.data(), 512);

    // A new shape starts a glide, which begins reading the pre-delay line.
    reverb.setShape ({ 3.0f, 1.2f, 0.0f, 10000.0f });
    std::fill (block.begin(), block.end(), 0.1f);

    for (int round = 0; round < 20; ++round)
    {
        // Twenty blocks of 512 samples: every output must stay finite.
        reverb.process (block.data(), output.data(), 512);

        for (const auto y : output)
            ASSERT_TRUE (std::isfinite (y)) << "round " << round;
    }
}

// Two networks run together (the processor's stereo path) give each one's own bits: standing,
// gliding (one or both), bypassed, with a pre-delay, in blocks of any length.
TEST (Reverberator, PairedNetworksGiveEachItsOwnBits)
{
    // The paired networks run through processPair and the alone networks through process. Each
    // side's pair receives identical setting calls.
    Velmora pairedLeft (48000), pairedRight (48000), aloneLeft (48000), aloneRight (48000);
    std::vector<float> inputLeft (20000), inputRight (20000), pairedOut[2], aloneOut[2];

    for (size_t n = 0; n < inputLeft.size(); ++n)
    {
        inputLeft[n] = std::sin (0.013f * (float) n) * (n % 5 == 0 ? 0.9f : -0.2f);
        inputRight[n] = n % 3000 == 7 ? 1.0f : 0.1f * std::cos (0.029f * (float) n);
    }

    for (auto& out : pairedOut) out.assign (inputLeft.size(), 0.0f);
    for (auto& out : aloneOut) out.assign (inputLeft.size(), 0.0f);

    const int blockSizes[] { 512, 17, 128, 1000, 1, 333 };
    size_t position = 0;

    for (int round = 0; position < inputLeft.size(); ++round)
    {
        const auto length = std::min ((size_t) blockSizes[round % 6], inputLeft.size() - position);

        // Now and then a new shape for one side or both, a bypass, a new decay.
        const VelmoraShape shapes[] { {}, { 7.5f, 1.3f, 0.0f, 6000.0f }, { 0.0f, 0.8f, 0.7f, 10000.0f } };
        for (auto* reverb : { &pairedLeft, &aloneLeft })
        {
            // Left changes shape every seventh round from round 2, and right every thirteenth from
            // round 4. The sides therefore glide at different times, sometimes overlapping.
            if (round % 7 == 2) reverb->setShape (shapes[(round / 7) % 3]);
            // Bypass and the decay changes apply only to the left side.
            reverb->setBypass (round % 11 == 5);
            reverb->setDecay (round % 4 == 0 ? 0.4f : 2.0f);
        }
        for (auto* reverb : { &pairedRight, &aloneRight })
            if (round % 13 == 4) reverb->setShape (shapes[(round / 13 + 1) % 3]);

        const float* in[] { inputLeft.data() + position, inputRight.data() + position };
        float* paired[] { pairedOut[0].data() + position, pairedOut[1].data() + position };
        // processPair takes two input pointers and two output pointers, left first.
        Velmora::processPair (pairedLeft, pairedRight, in, paired, (int) length);
        aloneLeft.process (in[0], aloneOut[0].data() + position, (int) length);
        aloneRight.process (in[1], aloneOut[1].data() + position, (int) length);
        position += length;
    }

    // Each channel of the paired output must match its own network run alone, bit for bit.
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < inputLeft.size(); ++n)
            ASSERT_TRUE (sameBits (pairedOut[c][n], aloneOut[c][n])) << "channel " << c << ", sample " << n;
}
