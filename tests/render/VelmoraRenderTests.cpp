#include "PluginProcessor.h"
#include "RenderTestSupport.h"

namespace
{
    const juce::String program = VELMORA_RENDER_PROGRAM;

    class VelmoraRender : public ::testing::TestWithParam<RenderCase> {};

    /** Peak of one block of the processor fed with silence. */
    float nextSilentBlockPeak (VelmoraReverbAudioProcessor& processor, int numChannels, int blockSize)
    {
        juce::AudioBuffer<float> block (numChannels, blockSize);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block.getMagnitude (0, blockSize);
    }
}

TEST_P (VelmoraRender, OutputEqualsTheProcessorInHostBlocks)
{
    checkRenderMatchesTheProcessor<VelmoraReverbAudioProcessor> (program, GetParam());
}

INSTANTIATE_TEST_SUITE_P (Files, VelmoraRender, ::testing::Values (
    RenderCase { "stereoWav16At44k", 2, 44100.0, "wav", 16, {}, 512 },
    RenderCase { "monoWav24At48kUsesTheLeftPath", 1, 48000.0, "wav", 24, { { "mix", 0.8f } }, 512 },
    RenderCase { "stereoWavFloatAt48kBlock100", 2, 48000.0, "wav", 32, { { "decay", 30.0f }, { "mix", 1.0f } }, 100 },
    RenderCase { "stereoAiff16At48kBypassed", 2, 48000.0, "aiff", 16, { { "masterBypass", 1.0f } }, 256 },
    RenderCase { "monoFlac24At44k", 1, 44100.0, "flac", 24, { { "decay", 2.0f } }, 512 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (VelmoraRenderCommand, TailRunsOnUntilItFallsBelowMinus120dB)
{
    ScratchFolder scratch;
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    writeAudioFile (scratch["in.wav"], testSignal (2, rate, 0.5), rate, "wav", 32);
    const auto input = readAudioFile (scratch["in.wav"]).samples;

    // A short decay: the default tail of a few seconds ends early, at the first block below
    // -120 dBFS, and every block written before it is the processor's own output.
    auto run = runProgram (program, { "--set", "decay=0.5", "--quiet", scratch["in.wav"].getFullPathName(), scratch["short.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    auto shortTail = readAudioFile (scratch["short.wav"]).samples;

    VelmoraReverbAudioProcessor reference;
    setParameter (reference, "decay", 0.5f);
    const auto expectedBody = processLikeAHost (reference, input, rate, blockSize);
    int tailBlocks = 0;
    while (nextSilentBlockPeak (reference, 2, blockSize) >= 1.0e-6f)
        ++tailBlocks;

    EXPECT_GT (tailBlocks, 0);
    EXPECT_LT (tailBlocks * blockSize, (int) (5.0 * rate));
    EXPECT_EQ (shortTail.getNumSamples(), input.getNumSamples() + tailBlocks * blockSize);

    juce::AudioBuffer<float> body (shortTail.getArrayOfWritePointers(), 2, 0, input.getNumSamples());
    EXPECT_EQ (largestDifference (body, expectedBody), 0.0f);

    // A long decay: the tail runs for exactly the time asked.
    run = runProgram (program, { "--set", "decay=60", "--tail", "1.25", "--quiet", scratch["in.wav"].getFullPathName(), scratch["long.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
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

    const auto run = runProgram (program, { "--state", scratch["session.chunk"].getFullPathName(), "--tail", "0", "--format", "wav", "--bits", "32",
                                            "--quiet", scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;

    const auto rendered = readAudioFile (scratch["out.wav"]);
    EXPECT_TRUE (rendered.isFloat);
    EXPECT_EQ (rendered.bits, 32);

    VelmoraReverbAudioProcessor expectedProcessor;
    expectedProcessor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto expected = processLikeAHost (expectedProcessor, readAudioFile (scratch["in.wav"]).samples, 48000.0, 512);
    EXPECT_EQ (largestDifference (rendered.samples, expected), 0.0f);

    // A Gostrel state is refused by name.
    const juce::String gostrelXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams><PARAM id=\"lock\" value=\"1\"/></savedParams>");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (gostrelXml), foreign);
    ASSERT_TRUE (scratch["gostrel.chunk"].replaceWithData (foreign.getData(), foreign.getSize()));
    const auto refused = runProgram (program, { "--state", scratch["gostrel.chunk"].getFullPathName(), scratch["in.wav"].getFullPathName(),
                                                scratch["other.wav"].getFullPathName() });
    EXPECT_EQ (refused.status, 1);
    EXPECT_TRUE (refused.output.contains ("belongs to another product")) << refused.output;
    EXPECT_FALSE (scratch["other.wav"].exists());
}
