/*
 * Runs the built Velmora render program on files written to a scratch folder and checks what it
 * writes against VelmoraReverbAudioProcessor driven directly in host-sized blocks. The
 * parameterised file cases all go through checkRenderMatchesTheProcessor and vary channels, rate,
 * format, bits, parameters and block size. The tail tests rebuild the expected length by applying
 * the quiet-run rule to the processor's own output. The command tests cover explicit tails, state
 * from a saved chunk with format conversion, and refusals that leave no output file.
 */
#include "PluginProcessor.h"
#include "RenderTestSupport.h"

namespace
{
    // Every test runs this built executable as a child process, so the results reflect the
    // program's command line and exit status.
    const juce::String program = VELMORA_RENDER_PROGRAM;

    class VelmoraRender : public ::testing::TestWithParam<RenderCase> {};
}

TEST_P (VelmoraRender, OutputEqualsTheProcessorInHostBlocks)
{
    checkRenderMatchesTheProcessor<VelmoraReverbAudioProcessor> (program, GetParam());
}

// Each case's parameters go to the program as --set and to the reference processor through
// setParameter; bits 32 writes float and must match exactly, while integer cases allow two steps,
// e.g. 2/32768 at 16 bits.
INSTANTIATE_TEST_SUITE_P (Files, VelmoraRender, ::testing::Values (
    RenderCase { "stereoWav16At44k", 2, 44100.0, "wav", 16, {}, 512 },
    RenderCase { "monoWav24At48kUsesTheLeftPath", 1, 48000.0, "wav", 24, { { "mix", 0.8f } }, 512 },
    RenderCase { "stereoWavFloatAt48kBlock100", 2, 48000.0, "wav", 32, { { "decay", 30.0f }, { "mix", 1.0f } }, 100 },
    RenderCase { "stereoAiff16At48kBypassed", 2, 48000.0, "aiff", 16, { { "masterBypass", 1.0f } }, 256 },
    RenderCase { "monoFlac24At44k", 1, 44100.0, "flac", 24, { { "decay", 2.0f } }, 512 },
    RenderCase { "stereoWavFloatAt48kShaped", 2, 48000.0, "wav", 32,
                 { { "predelay", 40.0f }, { "size", 160.0f }, { "damping", 3000.0f }, { "lowCut", 300.0f },
                   { "highCut", 6000.0f }, { "width", 150.0f }, { "stereo", 80.0f } }, 512 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

namespace
{
    class VelmoraRenderTail : public ::testing::TestWithParam<int> {};
}

// The default tail of a few seconds ends once the output has stayed below -120 dBFS for 50 ms,
// counted per sample: the same frames whatever the block size (the first quiet block, with
// small blocks a zero crossing, once ended it early).
TEST_P (VelmoraRenderTail, EndsAfterFiftyQuietMillisecondsWhateverTheBlockSize)
{
    ScratchFolder scratch;
    constexpr double rate = 44100.0;
    const auto blockSize = GetParam();
    writeAudioFile (scratch["in.wav"], testSignal (2, rate, 0.1), rate, "wav", 32);
    const auto input = readAudioFile (scratch["in.wav"]).samples;

    const auto run = runProgram (program, { "--set", "decay=0.5", "--block", juce::String (blockSize), "--quiet",
                                            scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    const auto rendered = readAudioFile (scratch["out.wav"]).samples;

    // The processor's own output, sample by sample, up to where the rule ends it.
    VelmoraReverbAudioProcessor reference;
    setParameter (reference, "decay", 0.5f);
    // The reference input is the 0.1 s signal followed by 5 s of silence, so the processor has
    // room to ring out past where the rule should end the tail.
    juce::AudioBuffer<float> expected (2, (int) (5.0 * rate) + input.getNumSamples());
    expected.clear();
    for (int c = 0; c < 2; ++c)
        expected.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    // The reference always uses blocks of 512, so a match for blocks of 1 and 8 shows that the
    // rendered length and samples do not depend on the block size.
    expected = processLikeAHost (reference, expected, rate, 512);

    // At 44100 Hz this is ceil(2205.0) = 2205 samples.
    const auto quietStretch = (int) std::ceil (0.05 * rate);
    int end = input.getNumSamples(), quiet = 0;
    // A sample counts as quiet only when both channels are below 1e-6 (-120 dBFS), and any louder
    // sample resets the count. The loop exits one past the sample that completes 2205 quiet
    // samples in a row, so end is the frame count the render must produce.
    for (; end < expected.getNumSamples() && quiet < quietStretch; ++end)
        quiet = juce::jmax (std::abs (expected.getSample (0, end)), std::abs (expected.getSample (1, end))) < 1.0e-6f ? quiet + 1 : 0;

    ASSERT_LT (end, expected.getNumSamples()) << "the tail never fell silent within 5 s";
    // 0.3 * 44100 = 13230 frames of tail at least.
    EXPECT_GT (end - input.getNumSamples(), (int) (0.3 * rate)) << "a 0.125 s decay rings for more than 0.3 s";
    ASSERT_EQ (rendered.getNumSamples(), end);
    // A view over the first end frames of expected, without copying, so both buffers have the same
    // shape for largestDifference.
    juce::AudioBuffer<float> expectedPart (expected.getArrayOfWritePointers(), 2, 0, end);
    EXPECT_EQ (largestDifference (rendered, expectedPart), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Blocks, VelmoraRenderTail, ::testing::Values (1, 8, 512),
                          [] (const auto& caseInfo) { return "block" + std::to_string (caseInfo.param); });

TEST (VelmoraRenderCommand, TailAsAskedOrNone)
{
    ScratchFolder scratch;
    constexpr double rate = 44100.0;
    writeAudioFile (scratch["in.wav"], testSignal (2, rate, 0.5), rate, "wav", 32);
    const auto input = readAudioFile (scratch["in.wav"]).samples;

    // A long decay: the tail runs for exactly the time asked.
    auto run = runProgram (program, { "--set", "decay=60", "--tail", "1.25", "--quiet", scratch["in.wav"].getFullPathName(), scratch["long.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    // An explicit tail is rounded up to whole frames: 22050 input frames + ceil(1.25 * 44100) =
    // 22050 + 55125 = 77175.
    EXPECT_EQ (readAudioFile (scratch["long.wav"]).samples.getNumSamples(), input.getNumSamples() + (int) std::ceil (1.25 * rate));

    // No tail asked: as long as the input.
    run = runProgram (program, { "--tail", "0", "--quiet", scratch["in.wav"].getFullPathName(), scratch["none.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_EQ (readAudioFile (scratch["none.wav"]).samples.getNumSamples(), input.getNumSamples());
}

TEST (VelmoraRenderCommand, StateFromASavedChunkAndFormatConversion)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 48000.0, 1.0), 48000.0, "wav", 16);

    VelmoraReverbAudioProcessor stored;
    setParameter (stored, "mix", 0.9f);
    setParameter (stored, "decay", 12.0f);
    juce::MemoryBlock chunk;
    stored.getStateInformation (chunk);
    ASSERT_TRUE (scratch["session.chunk"].replaceWithData (chunk.getData(), chunk.getSize()));

    // --format wav with --bits 32 must yield float samples; the state chunk alone sets mix and
    // decay here.
    const auto run = runProgram (program, { "--state", scratch["session.chunk"].getFullPathName(), "--tail", "0", "--format", "wav", "--bits", "32",
                                            "--quiet", scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;

    const auto rendered = readAudioFile (scratch["out.wav"]);
    EXPECT_TRUE (rendered.isFloat);
    EXPECT_EQ (rendered.bits, 32);

    VelmoraReverbAudioProcessor expectedProcessor;
    // The same chunk restores the reference processor, so an exact match means the program applied
    // the stored state fully.
    expectedProcessor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto expected = processLikeAHost (expectedProcessor, readAudioFile (scratch["in.wav"]).samples, 48000.0, 512);
    EXPECT_EQ (largestDifference (rendered.samples, expected), 0.0f);

    // A Gostrel state is refused by name.
    const juce::String gostrelXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams><PARAM id=\"lock\" value=\"1\"/></savedParams>");
    juce::MemoryBlock foreign;
    // The chunk is built with copyXmlToBinary from a savedParams root; the program must name it as
    // another product's state, exit with status 1 and never create the output.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (gostrelXml), foreign);
    ASSERT_TRUE (scratch["gostrel.chunk"].replaceWithData (foreign.getData(), foreign.getSize()));
    const auto refused = runProgram (program, { "--state", scratch["gostrel.chunk"].getFullPathName(), scratch["in.wav"].getFullPathName(),
                                                scratch["other.wav"].getFullPathName() });
    EXPECT_EQ (refused.status, 1);
    EXPECT_TRUE (refused.output.contains ("belongs to another product")) << refused.output;
    EXPECT_FALSE (scratch["other.wav"].exists());
}

TEST (VelmoraRenderCommand, RefusesASidechainItHasNoInputFor)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 48000.0, 0.5), 48000.0, "wav", 24);
    writeAudioFile (scratch["key.wav"], testSignal (2, 48000.0, 0.5), 48000.0, "wav", 24);
    const auto run = runProgram (program, { "--sidechain", scratch["key.wav"].getFullPathName(), scratch["in.wav"].getFullPathName(),
                                            scratch["out.wav"].getFullPathName() });
    // A side-chain this product cannot take is a usage error: status 2, not the 1 of a refused
    // state, and no output file.
    EXPECT_EQ (run.status, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("has no side-chain input")) << run.output;
    EXPECT_FALSE (scratch["out.wav"].exists());
}
