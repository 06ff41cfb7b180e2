#pragma once

// Runs a built renderer program as a user would and compares what it wrote with the product's
// processor run over the same input in blocks, as a host runs it.
#include "ParameterHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

struct ProgramRun
{
    int status = -1;
    juce::String output; // standard output and error together
};

/** Runs the program with the arguments, without a terminal. */
inline ProgramRun runProgram (const juce::String& program, const juce::StringArray& arguments)
{
    juce::StringArray command (program);
    command.addArray (arguments);

    juce::ChildProcess child;
    ProgramRun run;

    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.status = (int) child.getExitCode();
    return run;
}

/** Runs the program inside a pseudo-terminal (util-linux's script), as from a shell. */
inline ProgramRun runProgramOnATerminal (const juce::String& program, const juce::StringArray& arguments)
{
    juce::StringArray quoted (program.quoted ('\''));
    for (const auto& argument : arguments)
        quoted.add (argument.quoted ('\''));

    return runProgram ("script", { "-qec", quoted.joinIntoString (" "), "/dev/null" });
}

/** A test signal: a tone and some noise, different on the two channels. */
inline juce::AudioBuffer<float> testSignal (int numChannels, double sampleRate, double seconds, int seed = 1)
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (c, n, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * n / sampleRate)
                                        + 0.2f * (random.nextFloat() - 0.5f));

    return buffer;
}

inline juce::AudioFormat* formatFor (juce::AudioFormatManager& formats, const juce::String& shortName)
{
    return formats.findFormatForFileExtension (shortName == "aiff" ? ".aiff" : "." + shortName);
}

inline void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            const juce::String& format, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (formatFor (formats, format)->createWriterFor (stream.get(), sampleRate,
                                                         (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String formatName;
};

inline AudioFile readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFile result;

    if (reader == nullptr)
        return result;

    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

/** The processor over the input in blocks of blockSize, as a host runs it, the last block short. */
template <typename Processor>
juce::AudioBuffer<float> processLikeAHost (Processor& processor, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize)
{
    if (input.getNumChannels() == 1)
    {
        // The main buses mono; a side-chain bus stays as it is.
        auto mono = processor.getBusesLayout();
        mono.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        processor.setBusesLayout (mono);
    }

    processor.prepareToPlay (sampleRate, blockSize);
    auto output = input;
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }

    return output;
}

/** Largest difference between two buffers of the same shape, or infinity when the shapes differ
    or a sample is not finite. */
inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    // jmax passes over a NaN difference: a NaN or an infinity anywhere is the largest there is.
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto difference = std::abs (a.getSample (c, n) - b.getSample (c, n));
            if (! std::isfinite (a.getSample (c, n)) || ! std::isfinite (b.getSample (c, n)) || ! std::isfinite (difference))
                return std::numeric_limits<float>::infinity();
            largest = juce::jmax (largest, difference);
        }

    return largest;
}

/** A scratch folder of the test's own, removed afterwards. */
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile ("render-test");

    ScratchFolder()  { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }
    int numFiles() const { return folder.getNumberOfChildFiles (juce::File::findFiles); }
};

//==============================================================================
struct RenderCase
{
    const char* name;
    int numChannels;
    double sampleRate;
    const char* format;
    int bits;                                   // 32 is floating point
    std::vector<std::pair<const char*, float>> parameters;
    int blockSize;
};

inline void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

/** Renders a file of the case's kind with the program and checks it against the processor. */
template <typename Processor>
void checkRenderMatchesTheProcessor (const juce::String& program, const RenderCase& c)
{
    ScratchFolder scratch;
    const auto input = scratch[juce::String ("in.") + c.format];
    const auto output = scratch[juce::String ("out.") + c.format];
    writeAudioFile (input, testSignal (c.numChannels, c.sampleRate, 1.5), c.sampleRate, c.format, c.bits);

    juce::StringArray arguments { "--tail", "0", "--block", juce::String (c.blockSize), "--quiet" };
    for (const auto& [id, value] : c.parameters)
        arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });
    arguments.addArray ({ input.getFullPathName(), output.getFullPathName() });

    const auto run = runProgram (program, arguments);
    ASSERT_EQ (run.status, 0) << run.output;

    // What the file holds, exactly, run through the processor as a host would.
    const auto source = readAudioFile (input);
    Processor processor;
    for (const auto& [id, value] : c.parameters)
        setParameter (processor, id, value);
    const auto expected = processLikeAHost (processor, source.samples, c.sampleRate, c.blockSize);

    const auto rendered = readAudioFile (output);
    EXPECT_EQ (rendered.formatName, source.formatName);
    EXPECT_EQ (rendered.bits, source.bits);
    EXPECT_EQ (rendered.isFloat, source.isFloat);
    EXPECT_EQ (rendered.sampleRate, c.sampleRate);

    // Float output holds the processor's samples exactly; integer output within its rounding
    // and the writer's and reader's differing full-scale factors (2 steps).
    const auto tolerance = c.bits == 32 ? 0.0f : 2.0f / (float) (1 << (c.bits - 1));
    EXPECT_LE (largestDifference (rendered.samples, expected), tolerance);
}
