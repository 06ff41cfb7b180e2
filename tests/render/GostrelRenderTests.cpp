/*
 * Runs the gostrel-render program as a child process and checks what it writes against
 * PardellAudioProcessor run in this process. The parameterised render cases cover a channel count,
 * sample rate, file format, bit depth, parameter set and block size, and require output equal to
 * the processor fed in host-sized blocks. The other tests cover the summary line, state loaded
 * from a settings file with --set applied over it, the --list text, and one-line refusals that
 * leave no file behind. They also cover the progress bar, preset files and the side-chain key.
 * Each test works in its own ScratchFolder, and runProgram hands back an exit status and the
 * output text.
 */
#include "PluginProcessor.h"
#include "RenderTestSupport.h"
#include "PresetFiles.h"

namespace
{
    // Every test in this file runs the program whose path is given by the GOSTREL_RENDER_PROGRAM
    // macro.
    const juce::String program = GOSTREL_RENDER_PROGRAM;

    class GostrelRender : public ::testing::TestWithParam<RenderCase> {};
}

TEST_P (GostrelRender, OutputEqualsTheProcessorInHostBlocks)
{
    // The shared helper renders the case with the program and compares the result with this
    // processor type run in the case's block size.
    checkRenderMatchesTheProcessor<PardellAudioProcessor> (program, GetParam());
}

// Each case gives a test name, a channel count, a sample rate, a format, a bit depth, parameter
// values to set and a host block size. The lambda turns the name into the suffix gtest shows.
INSTANTIATE_TEST_SUITE_P (Files, GostrelRender, ::testing::Values (
    RenderCase { "stereoWav16At44k", 2, 44100.0, "wav", 16, {}, 512 },
    RenderCase { "monoWav24At48k", 1, 48000.0, "wav", 24, { { "threshold1", -30.0f }, { "ratio1", 6.0f } }, 512 },
    RenderCase { "stereoWavFloatAt48kBlock100", 2, 48000.0, "wav", 32, { { "crossoverFreqA", 2500.0f }, { "solo2", 1.0f } }, 100 },
    RenderCase { "monoWavFloatAt44k", 1, 44100.0, "wav", 32, { { "makeUp3", -4.5f } }, 64 },
    RenderCase { "stereoAiff24At44k", 2, 44100.0, "aiff", 24, { { "attack2", 40.0f }, { "release2", 900.0f } }, 512 },
    RenderCase { "stereoFlac16At48k", 2, 48000.0, "flac", 16, { { "crossoverFreqB", 2000.0f } }, 1024 },
    RenderCase { "monoFlac24At44k", 1, 44100.0, "flac", 24, {}, 512 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (GostrelRenderCommand, SummaryNamesFramesBlockSizeAndSpeed)
{
    // The crossover rule runs per block, so the block size is part of the result: the summary
    // names it (the table above checks each size against the processor).
    ScratchFolder scratch;
    // One second at 48 kHz gives the 48000 frames the summary must report.
    writeAudioFile (scratch["in.wav"], testSignal (2, 48000.0, 1.0), 48000.0, "wav", 32);

    // Two sizes far apart, so a summary that ignored --block would fail on at least one of them.
    for (const auto blockSize : { 64, 4096 })
    {
        const auto run = runProgram (program, { "--block", juce::String (blockSize), scratch["in.wav"].getFullPathName(),
                                                scratch["out.wav"].getFullPathName() });
        EXPECT_EQ (run.status, 0) << run.output;
        // Only the fixed start of the summary is checked, because the speed after the last comma
        // changes from run to run.
        EXPECT_TRUE (run.output.startsWith ("gostrel-render: 48000 frames, 1.00 s of audio, blocks of " + juce::String (blockSize) + ", ")) << run.output;
        // trim drops the trailing newline, so the line must end exactly with the speed unit.
        EXPECT_TRUE (run.output.trim().endsWith ("x realtime")) << run.output;
    }
}

TEST (GostrelRenderCommand, StateFromTheSettingsFileThenSetsOverIt)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 1.0), 44100.0, "wav", 32);

    // A settings file as the application writes it, holding a state.
    PardellAudioProcessor stored;
    setParameter (stored, "threshold2", -35.0f);
    setParameter (stored, "ratio2", 10.0f);
    juce::MemoryBlock blob;
    stored.getStateInformation (blob);
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (scratch["Gostrel.settings"], options);
        // The state is stored base64-encoded under the "filterState" key, which is where the
        // program's --state must look in a settings file.
        settings.setValue ("filterState", blob.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    // The file sets ratio2 to 10 and --set overrides it with 3, while threshold2 keeps the -35
    // from the file. --quiet keeps the summary out of the output.
    const auto run = runProgram (program, { "--state", scratch["Gostrel.settings"].getFullPathName(), "--set", "ratio2=3", "--quiet",
                                            scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;

    PardellAudioProcessor expectedProcessor;
    setParameter (expectedProcessor, "threshold2", -35.0f);
    setParameter (expectedProcessor, "ratio2", 3.0f);
    // No --block is passed, so this exact comparison holds only if the program's default block is
    // 512.
    const auto expected = processLikeAHost (expectedProcessor, readAudioFile (scratch["in.wav"]).samples, 44100.0, 512);
    EXPECT_EQ (largestDifference (readAudioFile (scratch["out.wav"]).samples, expected), 0.0f);
}

TEST (GostrelRenderCommand, NoTailByDefaultAndListShowsTheParameters)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.5), 44100.0, "wav", 16);
    ASSERT_EQ (runProgram (program, { "--quiet", scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() }).status, 0);
    // Half a second at 44100 Hz is 22050 frames, so an output of the same length shows no tail is
    // added unless asked for.
    EXPECT_EQ (readAudioFile (scratch["out.wav"]).samples.getNumSamples(), 22050);

    const auto list = runProgram (program, { "--list" });
    EXPECT_EQ (list.status, 0);
    // Each parameter line gives the ID, the quoted name, the range, the default and the unit in
    // parentheses, separated by two spaces.
    EXPECT_TRUE (list.output.contains ("threshold1  \"Band 1 Threshold\"  -40 to 0, default -24 (dB)")) << list.output;
    EXPECT_TRUE (list.output.contains ("crossoverFreqB  \"Crossover Frequency 1\"  20 to 15000, default 100 (Hz)")) << list.output;
    // Exactly 36 lines after trimming, so any extra header line, or a parameter added or removed,
    // fails here.
    EXPECT_EQ (juce::StringArray::fromLines (list.output.trim()).size(), 36);
}

//==============================================================================
namespace
{
    struct ErrorCase
    {
        const char* name;
        // Any other text starting with "@" names a file in the scratch folder. Everything else is
        // passed on as written.
        std::vector<const char*> arguments; // "IN" and "OUT" stand for the scratch files
        const char* message;
        // The exit status the program must return for this case.
        int status;
    };

    // Lets gtest print a failing case by its name.
    void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.name; }

    class GostrelRenderErrors : public ::testing::TestWithParam<ErrorCase> {};
}

TEST_P (GostrelRenderErrors, OneLineMessageStatusAndNoOutput)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    // Every fixture is created for every case, so any case can refer to any of them.
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.5), 44100.0, "wav", 16);
    writeAudioFile (scratch["surround.wav"], testSignal (3, 44100.0, 0.1), 44100.0, "wav", 16);
    scratch["text.wav"].replaceWithText ("this is not audio");
    // Thirteen bytes the program must report as a damaged state.
    scratch["damaged.state"].replaceWithData ("VC2!\x05\x00\x00\x00<a></", 13);
    scratch["empty-folder"].createDirectory();
    // The folder holds a file so the test can show a refused render neither deletes the folder nor
    // empties it.
    scratch["full-folder"].getChildFile ("keep.txt").create();

    juce::StringArray arguments;
    for (const auto* argument : c.arguments)
    {
        const juce::String text (argument);
        // "@no/such/folder/out.wav" resolves to a path under a folder that does not exist, which
        // is what the outputFolderMissing case relies on.
        arguments.add (text == "IN" ? scratch["in.wav"].getFullPathName()
                     : text == "OUT" ? scratch["out.wav"].getFullPathName()
                     : text.startsWith ("@") ? scratch[text.substring (1)].getFullPathName()
                     : text);
    }

    const auto before = scratch.numFiles();
    const auto run = runProgram (program, arguments);

    EXPECT_EQ (run.status, c.status) << run.output;
    EXPECT_TRUE (run.output.startsWith ("gostrel-render: ")) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    // The message must be a single line, whatever went wrong.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
    // out.wav must be absent even for cases whose output went to another name.
    EXPECT_FALSE (scratch["out.wav"].exists());
    EXPECT_EQ (scratch.numFiles(), before) << "a temporary file was left behind";
    EXPECT_TRUE (scratch["empty-folder"].isDirectory()) << "the render removed an empty folder";
    EXPECT_TRUE (scratch["full-folder"].getChildFile ("keep.txt").existsAsFile());
}

// In this table, refusals of argument values or missing arguments use status 2, and file and
// content problems use 1, except flacAt32Bits, which uses 1.
INSTANTIATE_TEST_SUITE_P (Command, GostrelRenderErrors, ::testing::Values (
    ErrorCase { "missingInput", { "@nothing.wav", "OUT" }, "does not exist", 1 },
    ErrorCase { "notAudio", { "@text.wav", "OUT" }, "not a WAV, AIFF or FLAC file", 1 },
    ErrorCase { "threeChannels", { "@surround.wav", "OUT" }, "only mono and stereo", 1 },
    ErrorCase { "unknownParameter", { "--set", "loudness=3", "IN", "OUT" }, "unknown parameter 'loudness'", 2 },
    ErrorCase { "valueOutOfRange", { "--set", "threshold1=5", "IN", "OUT" }, "threshold1 must lie from -40 to 0, not 5", 2 },
    ErrorCase { "valueNotANumber", { "--set", "ratio1=4x", "IN", "OUT" }, "ratio1 takes a number from 1 to 16", 2 },
    ErrorCase { "outputFolderMissing", { "IN", "@no/such/folder/out.wav" }, "cannot write", 1 },
    ErrorCase { "outputIsAnEmptyFolder", { "IN", "@empty-folder" }, "is a folder", 1 },
    ErrorCase { "outputIsAFolderWithFiles", { "IN", "@full-folder" }, "is a folder", 1 },
    ErrorCase { "flacAt32Bits", { "--bits", "32", "IN", "@out.flac" }, "cannot hold 32-bit samples", 1 },
    ErrorCase { "formatAgainstTheOutputsName", { "--format", "flac", "IN", "OUT" }, "does not match the output's name out.wav", 2 },
    ErrorCase { "damagedState", { "--state", "@damaged.state", "IN", "OUT" }, "is damaged", 1 },
    ErrorCase { "badBlockSize", { "--block", "0", "IN", "OUT" }, "--block must be a whole number", 2 },
    ErrorCase { "noOutputNamed", { "IN" }, "usage:", 2 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (GostrelRenderCommand, ProgressBarOnlyOnATerminal)
{
    ScratchFolder scratch;
    // Six seconds at 44100 Hz give the 264600 frames expected in the piped summary.
    writeAudioFile (scratch["long.wav"], testSignal (2, 44100.0, 6.0), 44100.0, "wav", 16);
    const juce::StringArray files { scratch["long.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() };

    // runProgramOnATerminal gives the program a terminal, which is the only case where the bar is
    // expected.
    const auto onTerminal = runProgramOnATerminal (program, files);
    EXPECT_EQ (onTerminal.status, 0) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("] 100%")) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("[####")) << onTerminal.output;

    auto quietArguments = files;
    quietArguments.insert (0, "--quiet");
    // --quiet must suppress the bar even on a terminal, so no percent sign may appear at all.
    EXPECT_FALSE (runProgramOnATerminal (program, quietArguments).output.contains ("%"));

    // With the output piped, the bar is left out but the frame summary is still printed.
    const auto piped = runProgram (program, files);
    EXPECT_EQ (piped.status, 0);
    EXPECT_FALSE (piped.output.contains ("%")) << piped.output;
    EXPECT_TRUE (piped.output.contains ("264600 frames")) << piped.output;
}

//==============================================================================
namespace
{
    // A VST3 component state as a JUCE plug-in that replaces a VST2 writes it: the VST2 bank
    // wrapping before the blob and JUCE's private data after it.
    juce::MemoryBlock wrappedLikeJucesVst3 (const juce::MemoryBlock& blob)
    {
        juce::MemoryOutputStream out;
        for (auto value : { 0x56737457, 8, 1, 0 })                         // "VstW", header size, version, bypass
            out.writeIntBigEndian (value);
        // A zeroed 160-byte bank starting "CcnK", whose last four bytes hold the blob's size
        // big-endian, as swapIfLittleEndian produces.
        juce::MemoryBlock bank (160, true);
        std::memcpy (bank.getData(), "CcnK", 4);
        const auto chunkSize = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) blob.getSize());
        std::memcpy (static_cast<char*> (bank.getData()) + 156, &chunkSize, 4);
        out.write (bank.getData(), bank.getSize());
        // The blob follows the bank unchanged, so unwrapping it must give exactly the state the
        // plain file holds.
        out.write (blob.getData(), blob.getSize());
        const juce::String privateData ("private");
        // The trailer is a zero, the private text, its length, then the marker string. The two
        // 64-bit values are written in JUCE's little-endian order.
        out.writeInt64 (0);
        out.write (privateData.toRawUTF8(), (size_t) privateData.length());
        out.writeInt64 (privateData.length());
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }
}

TEST (GostrelRenderCommand, PresetFilesGiveTheSameOutputAsTheirStateAndDamagedOnesAreRefused)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.5), 44100.0, "wav", 32);

    PardellAudioProcessor stored;
    setParameter (stored, "threshold1", -33.0f);
    setParameter (stored, "makeUp2", -6.0f);
    juce::MemoryBlock blob;
    stored.getStateInformation (blob);
    ASSERT_TRUE (scratch["plain.state"].replaceWithData (blob.getData(), blob.getSize()));

    // An arbitrary class ID, the same for both presets, so only the wrapping differs between them.
    const juce::uint8 classId[16] { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    const auto preset = PresetFiles::makeVst3Preset (blob, classId);
    // A preset in the form a host saves for a plug-in with the wrapped state, which the program
    // must unwrap.
    const auto wrapped = PresetFiles::makeVst3Preset (wrappedLikeJucesVst3 (blob), classId);
    const PresetFiles::FactoryPreset named { "A \"Quoted\" Preset", "Back\\slash", {} };
    const auto lv2 = PresetFiles::makeLv2Preset ("https://korvane.com/plugins/gostrel", named, blob);
    ASSERT_TRUE (scratch["ours.vstpreset"].replaceWithData (preset.getData(), preset.getSize()));
    ASSERT_TRUE (scratch["from-a-host.vstpreset"].replaceWithData (wrapped.getData(), wrapped.getSize()));
    ASSERT_TRUE (scratch["preset.ttl"].replaceWithText (lv2));

    auto render = [&] (const juce::String& stateFile, const juce::String& output)
    {
        return runProgram (program, { "--quiet", "--state", scratch[stateFile].getFullPathName(),
                                      scratch["in.wav"].getFullPathName(), scratch[output].getFullPathName() });
    };

    ASSERT_EQ (render ("plain.state", "expected.wav").status, 0);
    const auto expected = readAudioFile (scratch["expected.wav"]).samples;
    ASSERT_EQ (runProgram (program, { "--quiet", scratch["in.wav"].getFullPathName(), scratch["default.wav"].getFullPathName() }).status, 0);
    // Guards the test: if the state equalled the defaults, the equality checks below would prove
    // nothing.
    ASSERT_GT (largestDifference (expected, readAudioFile (scratch["default.wav"]).samples), 0.0f) << "the state changes nothing";

    for (const auto* file : { "ours.vstpreset", "from-a-host.vstpreset", "preset.ttl" })
    {
        const auto run = render (file, juce::String (file) + ".wav");
        ASSERT_EQ (run.status, 0) << file << ": " << run.output;
        EXPECT_EQ (largestDifference (expected, readAudioFile (scratch[juce::String (file) + ".wav"]).samples), 0.0f) << file;
    }

    // Damaged files: cut short, a chunk list or chunk past the end, a second state in the Turtle.
    auto damaged = [&] (const juce::String& name, juce::MemoryBlock data) { ASSERT_TRUE (scratch[name].replaceWithData (data.getData(), data.getSize())); };
    // Only the first 40 bytes of a good preset are kept.
    damaged ("short.vstpreset", juce::MemoryBlock (preset.getData(), 40));
    auto listPastEnd = preset;
    // 2^40 in little-endian order points far past the end of any of these files.
    const auto farAway = juce::ByteOrder::swapIfBigEndian ((juce::uint64) 1 << 40);
    std::memcpy (static_cast<char*> (listPastEnd.getData()) + 40, &farAway, 8);
    damaged ("list-past-end.vstpreset", listPastEnd);
    auto chunkPastEnd = preset;
    // The same far offset overwrites the preset's last eight bytes.
    std::memcpy (static_cast<char*> (chunkPastEnd.getData()) + chunkPastEnd.getSize() - 8, &farAway, 8);
    damaged ("chunk-past-end.vstpreset", chunkPastEnd);
    // The same preset twice, the second renamed, so the file holds two states and the program must
    // refuse rather than pick one.
    ASSERT_TRUE (scratch["two-states.ttl"].replaceWithText (lv2 + lv2.replace ("A \\\"Quoted\\\" Preset", "Other")));

    for (const auto* file : { "short.vstpreset", "list-past-end.vstpreset", "chunk-past-end.vstpreset", "two-states.ttl" })
    {
        const auto run = render (file, "damaged.wav");
        EXPECT_EQ (run.status, 1) << file << ": " << run.output;
        // All four damage kinds must end in the same message, exit status 1 and no output file.
        EXPECT_TRUE (run.output.contains ("holds no state")) << file << ": " << run.output;
        EXPECT_FALSE (scratch["damaged.wav"].exists()) << file;
    }
}

// --sidechain: the key file on the side-chain bus, as a host feeds it; a key shorter than the
// input goes on as silence.
TEST (GostrelRenderCommand, SidechainFeedsTheKeyAsAHostDoes)
{
    struct Case { int mainChannels, keyChannels; };

    // Stereo key under stereo main, mono under mono, and mono key under stereo main.
    for (const auto& c : { Case { 2, 2 }, Case { 1, 1 }, Case { 2, 1 } })
    {
        SCOPED_TRACE (juce::String (c.mainChannels) + " main channels, " + juce::String (c.keyChannels) + " key channels");
        ScratchFolder scratch;
        const auto input = testSignal (c.mainChannels, 48000.0, 1.0, 3);
        // The key is half the input's length, so the later blocks must receive silence on the key
        // channels.
        auto key = testSignal (c.keyChannels, 48000.0, 0.5, 4);
        key.applyGain (4.0f); // loud enough to duck every band
        writeAudioFile (scratch["in.wav"], input, 48000.0, "wav", 32);
        writeAudioFile (scratch["key.wav"], key, 48000.0, "wav", 32);

        const auto run = runProgram (program, { "--quiet", "--set", "sidechain=1", "--sidechain", scratch["key.wav"].getFullPathName(),
                                                scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
        ASSERT_EQ (run.status, 0) << run.output;

        PardellAudioProcessor expectedProcessor;
        auto layout = expectedProcessor.getBusesLayout();
        // The main input and output take the main channel count, and the side-chain bus takes the
        // key's. The layout must be accepted, or the comparison means nothing.
        layout.inputBuses.getReference (0) = layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (c.mainChannels);
        layout.inputBuses.getReference (PardellAudioProcessor::sidechainBus) = juce::AudioChannelSet::canonicalChannelSet (c.keyChannels);
        ASSERT_TRUE (expectedProcessor.setBusesLayout (layout));
        setParameter (expectedProcessor, "sidechain", 1.0f);
        // 512 matches the program's default block, since the run above passes no --block.
        expectedProcessor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> expected (c.mainChannels, input.getNumSamples());
        // One buffer carries the main channels first and the key channels after them, as
        // processBlock receives all input buses.
        juce::AudioBuffer<float> block (c.mainChannels + c.keyChannels, 512);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += 512)
        {
            const auto length = juce::jmin (512, input.getNumSamples() - start);
            // 48000 frames make 93 full blocks and a last one of 384 frames. setSize shrinks the
            // buffer without reallocating it.
            block.setSize (block.getNumChannels(), length, false, false, true);
            // Clearing every block leaves the key channels silent once the key has run out.
            block.clear();

            for (int ch = 0; ch < c.mainChannels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, length);

            // The key's 24000 frames end inside the block starting at 23552, which gets 448 key
            // frames. Later blocks get none.
            for (int ch = 0; ch < c.keyChannels && start < key.getNumSamples(); ++ch)
                block.copyFrom (c.mainChannels + ch, 0, key, ch, start, juce::jmin (length, key.getNumSamples() - start));

            expectedProcessor.processBlock (block, midi);

            // Only the main channels go to the expected output, because the key channels are input
            // only.
            for (int ch = 0; ch < c.mainChannels; ++ch)
                expected.copyFrom (ch, start, block, ch, 0, length);
        }

        const auto rendered = readAudioFile (scratch["out.wav"]).samples;
        EXPECT_EQ (largestDifference (rendered, expected), 0.0f);

        // And the key made a difference: without it the sound is another.
        ASSERT_EQ (runProgram (program, { "--quiet", "--set", "sidechain=1", scratch["in.wav"].getFullPathName(),
                                          scratch["unkeyed.wav"].getFullPathName() }).status, 0);
        // With sidechain=1 but no key file, the output must differ by more than 0.01, proving the
        // key reached the processor.
        EXPECT_GT (largestDifference (readAudioFile (scratch["unkeyed.wav"]).samples, rendered), 0.01f);
    }
}

TEST (GostrelRenderCommand, SidechainRefusesAKeyItCannotUseInOneLine)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 48000.0, 0.5), 48000.0, "wav", 24);
    writeAudioFile (scratch["key44.wav"], testSignal (2, 44100.0, 0.5), 44100.0, "wav", 24);
    writeAudioFile (scratch["key6.wav"], testSignal (6, 48000.0, 0.1), 48000.0, "wav", 24);
    scratch["notaudio.wav"].replaceWithText ("not audio");

    struct Refusal { const char* key; const char* says; };
    // A key at another sample rate, one with six channels, a missing file and a file that is not
    // audio.
    for (const auto& r : { Refusal { "key44.wav", "they must match" }, Refusal { "key6.wav", "mono or stereo" },
                           Refusal { "missing.wav", "does not exist" }, Refusal { "notaudio.wav", "cannot read" } })
    {
        const auto run = runProgram (program, { "--sidechain", scratch[r.key].getFullPathName(), scratch["in.wav"].getFullPathName(),
                                                scratch["out.wav"].getFullPathName() });
        EXPECT_NE (run.status, 0) << r.key;
        EXPECT_TRUE (run.output.contains (r.says)) << run.output;
        // A refusal must stay on one line, checked after trimming the final newline.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_FALSE (scratch["out.wav"].exists()) << r.key;
    }
}
