// What a render does to the files around it: it writes only a regular file (or the one a link
// names), reports every failed write with the earlier output left as it was, and reads the
// length an input really has.
#include "CheckedFileOutput.h"
#include "PluginProcessor.h"
#include "RenderTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const juce::String program = VELMORA_RENDER_PROGRAM;

    juce::String typeOf (const juce::File& file)
    {
        struct stat info {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "missing";
        if (S_ISLNK (info.st_mode)) return "link";
        if (S_ISCHR (info.st_mode)) return "character device";
        if (S_ISFIFO (info.st_mode)) return "fifo";
        if (S_ISDIR (info.st_mode)) return "folder";
        return S_ISREG (info.st_mode) ? "file" : "other";
    }

    struct OddOutputCase
    {
        const char* name;
        const char* make;         // shell command run in the scratch folder to make "out"
        const char* message;      // expected in the one line; nullptr: the render succeeds
        const char* typeAfter;    // what "out" is afterwards
    };

    void PrintTo (const OddOutputCase& c, std::ostream* os) { *os << c.name; }

    class RenderOutputPath : public ::testing::TestWithParam<OddOutputCase> {};

    int shell (const juce::File& folder, const juce::String& command)
    {
        return std::system (("cd " + folder.getFullPathName().quoted ('\'') + " && " + command).toRawUTF8());
    }
}

TEST_P (RenderOutputPath, ReplacesOnlyARegularFile)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.2), 44100.0, "wav", 16);
    writeAudioFile (scratch["old.wav"], testSignal (2, 44100.0, 0.05, 7), 44100.0, "wav", 16);

    if (shell (scratch.folder, c.make) != 0)
        GTEST_SKIP() << "cannot make the output here (" << c.make << "): not root?";

    const auto filesBefore = scratch.numFiles();
    const auto run = runProgram (program, { "--tail", "0", "--quiet", scratch["in.wav"].getFullPathName(), scratch["out"].getFullPathName() });

    if (c.message == nullptr)
    {
        ASSERT_EQ (run.status, 0) << run.output;
    }
    else
    {
        EXPECT_EQ (run.status, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_EQ (scratch.numFiles(), filesBefore) << "a temporary file was left behind";
    }

    EXPECT_EQ (typeOf (scratch["out"]), juce::String (c.typeAfter));
}

INSTANTIATE_TEST_SUITE_P (Render, RenderOutputPath, ::testing::Values (
    OddOutputCase { "DeviceNode", "mknod out c 1 3", "is a device", "character device" },
    OddOutputCase { "Fifo", "mkfifo out", "is a pipe (FIFO)", "fifo" },
    OddOutputCase { "LinkToDevFull", "ln -s /dev/full out", "is a device", "link" },
    OddOutputCase { "LinkToAFileNotMadeYet", "ln -s later.wav out", nullptr, "link" },
    OddOutputCase { "LinkIntoAMissingFolder", "ln -s no/such/folder/x.wav out", "into a folder that does not exist", "link" },
    OddOutputCase { "LinkToAFolder", "mkdir folder && ln -s folder out", "is a folder", "link" },
    OddOutputCase { "LinkToAnEarlierRender", "ln -s old.wav out", nullptr, "link" },
    OddOutputCase { "NewFile", "true", nullptr, "file" }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// Through a link the file it names gets the render, and the link stays.
TEST (RenderOutputPath, ALinkedFileIsReplacedAndTheLinkKept)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.2), 44100.0, "wav", 16);
    writeAudioFile (scratch["old.wav"], testSignal (2, 44100.0, 0.05, 7), 44100.0, "wav", 16);
    ASSERT_EQ (::symlink ("old.wav", scratch["out.wav"].getFullPathName().toRawUTF8()), 0);

    const auto run = runProgram (program, { "--tail", "0", "--quiet", scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_EQ (typeOf (scratch["out.wav"]), "link");
    EXPECT_EQ (readAudioFile (scratch["old.wav"]).samples.getNumSamples(), (int) (0.2 * 44100.0));
}

namespace
{
    struct WriteLimitCase
    {
        const char* name;
        int limitKiB;       // bash's ulimit -f unit
        double inputSeconds;
    };

    void PrintTo (const WriteLimitCase& c, std::ostream* os) { *os << c.name; }

    class RenderWriteFailure : public ::testing::TestWithParam<WriteLimitCase> {};
}

// A write that fails (a file-size limit with SIGXFSZ ignored, as a full disk fails it) once
// gave a truncated file and exit 0; a failure only at the last flush too.
TEST_P (RenderWriteFailure, ExitsWithOneLineAndKeepsTheEarlierOutput)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (1, 8000.0, c.inputSeconds), 8000.0, "wav", 16);
    writeAudioFile (scratch["keep.wav"], testSignal (1, 8000.0, 0.01, 3), 8000.0, "wav", 16);
    juce::MemoryBlock before;
    ASSERT_TRUE (scratch["keep.wav"].loadFileAsData (before));

    const auto command = "trap '' XFSZ; ulimit -f " + juce::String (c.limitKiB) + "; exec " + program.quoted ('\'')
                       + " --tail 0 --quiet in.wav keep.wav";
    const auto run = runProgram ("bash", { "-c", "cd " + scratch.folder.getFullPathName().quoted ('\'') + " && " + command });

    EXPECT_EQ (run.status, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("writing")) << run.output;
    EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
    juce::MemoryBlock after;
    ASSERT_TRUE (scratch["keep.wav"].loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (scratch.numFiles(), 2) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P (Render, RenderWriteFailure, ::testing::Values (
    WriteLimitCase { "LimitReachedMidway", 16, 4.0 },        // 64 KB of samples against 16 KiB
    WriteLimitCase { "LimitReachedAtTheLastFlush", 1, 0.1 }), // 1.6 KB, all in the stdio buffer until the close
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

namespace
{
    /** A little-endian 32-bit field of a file, overwritten. */
    void patchField (const juce::File& file, juce::int64 offset, juce::uint32 value)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_LE (offset + 4, (juce::int64) data.getSize());
        juce::ByteOrder::littleEndianInt (&value); // (no-op on little-endian hosts; keeps intent)
        std::memcpy (static_cast<char*> (data.getData()) + offset, &value, 4);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    juce::int64 dataChunkOffset (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());
        for (size_t i = 12; i + 4 <= data.getSize(); ++i)
            if (std::memcmp (bytes + i, "data", 4) == 0)
                return (juce::int64) i;
        return -1;
    }
}

// What a pipe writer emits (size fields 0xFFFFFFFF) and a cut file (a header claiming more than
// there is): JUCE's reader pads with silence up to what the header says, once a 4 GB file.
TEST (RenderInput, LengthIsWhatTheFileHoldsNotWhatItsHeaderClaims)
{
    ScratchFolder scratch;
    constexpr double rate = 8000.0;
    writeAudioFile (scratch["true.wav"], testSignal (2, rate, 0.25), rate, "wav", 16);
    const auto truth = readAudioFile (scratch["true.wav"]).samples;
    const auto dataChunk = dataChunkOffset (scratch["true.wav"]);
    ASSERT_GT (dataChunk, 0);

    ASSERT_TRUE (scratch["true.wav"].copyFileTo (scratch["streamed.wav"]));
    patchField (scratch["streamed.wav"], 4, 0xffffffffu);
    patchField (scratch["streamed.wav"], dataChunk + 4, 0xffffffffu);

    // Cut: the header says 0.25 s, the file holds 0.125 s (and half a frame).
    juce::MemoryBlock whole;
    ASSERT_TRUE (scratch["true.wav"].loadFileAsData (whole));
    const auto keptFrames = truth.getNumSamples() / 2;
    ASSERT_TRUE (scratch["cut.wav"].replaceWithData (whole.getData(), (size_t) (dataChunk + 8 + keptFrames * 4 + 2)));

    // The intact file rendered the same way: what the others must give, up to their length.
    const auto reference = runProgram (program, { "--tail", "0", "--quiet", "--set", "mix=0", scratch["true.wav"].getFullPathName(),
                                                  scratch["out-true.wav"].getFullPathName() });
    ASSERT_EQ (reference.status, 0) << reference.output;
    auto intact = readAudioFile (scratch["out-true.wav"]).samples;
    ASSERT_EQ (intact.getNumSamples(), truth.getNumSamples());

    for (const auto& [name, frames] : { std::pair<const char*, int> { "streamed.wav", truth.getNumSamples() },
                                        std::pair<const char*, int> { "cut.wav", keptFrames } })
    {
        SCOPED_TRACE (name);
        const auto output = scratch["out-" + juce::String (name)];
        const auto run = runProgram (program, { "--tail", "0", "--quiet", "--set", "mix=0", scratch[name].getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_LT (output.getSize(), 4 * (juce::int64) truth.getNumSamples() + 1000);
        const auto rendered = readAudioFile (output).samples;
        ASSERT_EQ (rendered.getNumSamples(), frames);

        juce::AudioBuffer<float> expected (intact.getArrayOfWritePointers(), 2, 0, frames);
        EXPECT_EQ (largestDifference (rendered, expected), 0.0f);
    }
}

// NaN and infinite samples in a float file are silenced where they enter: the output is finite
// and, away from them, the processor's own.
TEST (RenderInput, NonFiniteSamplesGiveFiniteOutput)
{
    ScratchFolder scratch;
    constexpr double rate = 44100.0;
    auto input = testSignal (2, rate, 0.5);
    auto cleaned = input;
    input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 2000, std::numeric_limits<float>::infinity());
    cleaned.setSample (0, 1000, 0.0f);
    cleaned.setSample (1, 2000, 0.0f);
    writeAudioFile (scratch["in.wav"], input, rate, "wav", 32);

    const auto run = runProgram (program, { "--tail", "0", "--quiet", scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.output;
    const auto rendered = readAudioFile (scratch["out.wav"]).samples;

    VelmoraReverbAudioProcessor reference;
    const auto expected = processLikeAHost (reference, cleaned, rate, 512);
    EXPECT_EQ (largestDifference (rendered, expected), 0.0f);
}

// The stream under every render: a failure only at the flush on closing (all the bytes still in
// the stdio buffer) or at any write must reach the flag the renderer reads after the writer
// deleted the stream.
TEST (CheckedFileOutput, ReportsAFailureAtTheLastFlushAndAtAnyWrite)
{
    ASSERT_TRUE (juce::File ("/dev/full").exists());

    bool failed = false;
    {
        CheckedFileOutput full (juce::File ("/dev/full"), failed);
        ASSERT_TRUE (full.openedOk());
        EXPECT_TRUE (full.write ("RIFF", 4)); // buffered: no error yet
    }
    EXPECT_TRUE (failed);

    ScratchFolder scratch;
    failed = false;
    {
        CheckedFileOutput good (scratch["good.bin"], failed);
        EXPECT_TRUE (good.write ("RIFF", 4));
        EXPECT_TRUE (good.setPosition (0));
        EXPECT_EQ (good.getPosition(), 0);
    }
    EXPECT_FALSE (failed);
    EXPECT_EQ (scratch["good.bin"].getSize(), 4);

    failed = false;
    {
        CheckedFileOutput unopenable (scratch["no/such/folder/x.bin"], failed);
        EXPECT_FALSE (unopenable.openedOk());
        EXPECT_FALSE (unopenable.write ("x", 1));
    }
    EXPECT_TRUE (failed);
}
