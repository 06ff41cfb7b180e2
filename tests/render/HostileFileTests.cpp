// Hostile files through every form the renderer's --state takes (a state blob, the application's
// settings file, a .vstpreset, an LV2 preset): each is refused with one line and exit 1, or read
// as far as it is sound; nothing crashes, nothing hangs, nothing is written.
#include "PluginProcessor.h"
#include "RenderTestSupport.h"
#include "StateBlobBytes.h"

namespace
{
    const juce::String program = VELMORA_RENDER_PROGRAM;

    juce::MemoryBlock bytes (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); }

    juce::MemoryBlock goodBlob()
    {
        VelmoraReverbAudioProcessor processor;
        setParameter (processor, "mix", 0.8f);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    std::string settingsWith (const std::string& filterState, const std::string& extraValues = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + extraValues
             + "  <VALUE name=\"filterState\" val=\"" + filterState + "\"/>\n</PROPERTIES>\n";
    }

    std::string lv2PresetWith (const std::string& stateString)
    {
        return "<https://korvane.com/plugins/velmora/presets/x>\n"
               "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
               "    <http://lv2plug.in/ns/ext/state#state> [\n"
               "        <https://korvane.com/plugins/velmora:StateString> \"" + stateString + "\"\n    ] .\n";
    }

    juce::MemoryBlock vst3PresetWith (const juce::MemoryBlock& state, juce::int64 listOffsetShift)
    {
        juce::MemoryOutputStream out;
        out.write ("VST3", 4);
        out.writeInt (1);
        out.write ("00000000000000000000000000000000", 32);
        out.writeInt64 (48 + (juce::int64) state.getSize() + listOffsetShift);
        out.write (state.getData(), state.getSize());
        out.write ("List", 4);
        out.writeInt (1);
        out.write ("Comp", 4);
        out.writeInt64 (48);
        out.writeInt64 ((juce::int64) state.getSize());
        return out.getMemoryBlock();
    }

    struct HostileCase
    {
        const char* name;
        std::function<juce::MemoryBlock()> content;   // nullptr: a folder where the file should be
        const char* extension;
        bool renders;                                  // the sound part of the file is used
    };

    void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

    class HostileStateFile : public ::testing::TestWithParam<HostileCase> {};

    std::string nested (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "&lt;a&gt;";
        for (int i = 0; i < levels; ++i) text += "&lt;/a&gt;";
        return text;
    }
}

TEST_P (HostileStateFile, IsRefusedWithOneLineOrReadAsFarAsItIsSound)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.1), 44100.0, "wav", 16);
    const auto stateFile = scratch[juce::String ("state.") + c.extension];

    if (c.content == nullptr)
        ASSERT_TRUE (stateFile.createDirectory().wasOk());
    else
        ASSERT_TRUE (stateFile.replaceWithData (c.content().getData(), c.content().getSize()));

    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    const auto run = runProgram (program, { "--state", stateFile.getFullPathName(), "--tail", "0", "--quiet",
                                            scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() });
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedAt, 20000.0) << "it hung";

    if (c.renders)
    {
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_TRUE (scratch["out.wav"].existsAsFile());
        return;
    }

    EXPECT_EQ (run.status, 1) << run.output;
    EXPECT_TRUE (run.output.startsWith ("velmora-render: ")) << run.output;
    EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
    EXPECT_FALSE (scratch["out.wav"].exists());
}

INSTANTIATE_TEST_SUITE_P (Render, HostileStateFile, ::testing::Values (
    // LV2 presets: an overlong zero once made JUCE's string stop short while the copy ran on
    // ("double free or corruption"); JUCE's base64 reader allocates the count it reads.
    HostileCase { "Lv2PresetWithAnOverlongZero", [] { return bytes (lv2PresetWith ("12.AB\xc0\x80" "CDEFGHIJKLMN")); }, "ttl", false },
    HostileCase { "Lv2PresetWithASurrogate", [] { return bytes (lv2PresetWith ("12.AB\xed\xa0\x80" "CDEFGHIJKLMN")); }, "ttl", false },
    HostileCase { "Lv2PresetWithANegativeCount", [] { return bytes (lv2PresetWith ("-1.AAAA")); }, "ttl", false },
    HostileCase { "Lv2PresetTruncated", [] { auto text = lv2PresetWith (goodBlob().toBase64Encoding().toStdString()); return bytes (text.substr (0, text.size() / 2)); }, "ttl", false },
    // Settings files: the count before the base64 characters, negative, huge or more than the
    // characters hold; a good state beside damage JUCE never parses is still read.
    HostileCase { "SettingsWithANegativeCount", [] { return bytes (settingsWith ("-1.AAAA")); }, "settings", false },
    HostileCase { "SettingsWithAHugeCount", [] { return bytes (settingsWith ("4000000000.AAAA")); }, "settings", false },
    HostileCase { "SettingsWithACountTheTextCannotHold", [] { return bytes (settingsWith ("100.AAAA")); }, "settings", false },
    HostileCase { "SettingsWithABlobOfOverlongText", [] { return bytes (settingsWith (stateBlobAround ("<parameters a=\"\xc0\x80\"/>").toBase64Encoding().toStdString())); }, "settings", false },
    HostileCase { "SettingsWithAnOverlongZeroOutside", [] { return bytes (settingsWith (goodBlob().toBase64Encoding().toStdString(), "  <VALUE name=\"x\" val=\"\xc0\x80\"/>\n")); }, "settings", false },
    // JUCE keeps the last of two entries of a name: the guard must read the same one.
    HostileCase { "SettingsWithAGoodStateThenANegativeCount", [] { return bytes (settingsWith ("-1.AAAA", "  <VALUE name=\"filterState\" val=\"" + goodBlob().toBase64Encoding().toStdString() + "\"/>\n")); }, "settings", false },
    HostileCase { "SettingsWithDeepNestingInTheDeviceSetUp", [] { return bytes (settingsWith (goodBlob().toBase64Encoding().toStdString(), "  <VALUE name=\"audioSetup\" val=\"" + nested (100) + "\"/>\n")); }, "settings", true },
    // JUCE's reader takes time in the number of entities times the text's length.
    HostileCase { "SettingsWithAHundredThousandNestedEntities", [] { return bytes (settingsWith (goodBlob().toBase64Encoding().toStdString(), "  <VALUE name=\"audioSetup\" val=\"" + nested (100000) + "\"/>\n")); }, "settings", false },
    // State blobs and .vstpreset files.
    HostileCase { "BlobWithOverlongText", [] { return stateBlobAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"mix\" value=\"0\xc0\x80\"/></parameters>"); }, "chunk", false },
    HostileCase { "BlobTruncated", [] { auto blob = goodBlob(); blob.setSize (blob.getSize() - 7); return blob; }, "chunk", false },
    HostileCase { "Vst3PresetWithItsListPastTheEnd", [] { return vst3PresetWith (goodBlob(), 1 << 20); }, "vstpreset", false },
    HostileCase { "Vst3PresetTruncated", [] { auto file = vst3PresetWith (goodBlob(), 0); file.setSize (60); return file; }, "vstpreset", false },
    HostileCase { "AFolderInItsPlace", nullptr, "settings", false }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

#if ! JUCE_WINDOWS
// Files that are no files: a pipe nobody writes to (reading it would wait for ever), a link to
// an endless device, and a sparse file of 2 GB. Each, under every name a state comes in, is
// refused at once with one line, and nothing is written.
TEST (HostileStateFile, PipesDevicesAndHugeFilesAreRefusedWithoutWaiting)
{
    struct Special { const char* name; const char* make; };
    const Special specials[] = {
        { "pipe", "mkfifo \"$0\"" },
        { "link to /dev/zero", "ln -s /dev/zero \"$0\"" },
        { "sparse 2 GB file", "truncate -s 2G \"$0\"" },
    };

    for (const auto& special : specials)
    {
        for (const char* extension : { "vstpreset", "chunk", "settings", "ttl" })
        {
            ScratchFolder scratch;
            writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.1), 44100.0, "wav", 16);
            const auto stateFile = scratch[juce::String ("state.") + extension];
            const auto what = juce::String (special.name) + " as ." + extension;
            ASSERT_EQ (std::system (("sh -c '" + juce::String (special.make) + "' " + stateFile.getFullPathName().quoted()).toRawUTF8()), 0) << what;

            juce::ChildProcess child;
            ASSERT_TRUE (child.start (juce::StringArray { program, "--state", stateFile.getFullPathName(), "--tail", "0", "--quiet",
                                                          scratch["in.wav"].getFullPathName(), scratch["out.wav"].getFullPathName() },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

            if (! child.waitForProcessToFinish (20000))
            {
                child.kill();
                ADD_FAILURE() << what << ": the renderer was still waiting after 20 s";
                continue;
            }

            const auto output = child.readAllProcessOutput();
            EXPECT_EQ (child.getExitCode(), 1u) << what << ": " << output;
            EXPECT_TRUE (output.startsWith ("velmora-render: ")) << what << ": " << output;
            EXPECT_EQ (output.trim().indexOfChar ('\n'), -1) << what << ", one line: " << output;
            EXPECT_FALSE (scratch["out.wav"].exists()) << what;
        }
    }
}
#endif

#if JUCE_USE_FLAC
// A FLAC file whose header claims more than it holds: cut in half, or a STREAMINFO claiming
// 2^36 - 1 frames in a short file. Either renders the frames it really holds, with the warning
// a cut WAV gets, never silence up to the claim; and rendered to a .wav name, it is a WAV.
TEST (HostileInputFile, FlacThatClaimsMoreThanItHoldsRendersWhatItHolds)
{
    ScratchFolder scratch;
    constexpr int frames = 2 * 44100;
    writeAudioFile (scratch["whole.flac"], testSignal (2, 44100.0, 2.0), 44100.0, "flac", 16);
    juce::MemoryBlock whole;
    ASSERT_TRUE (scratch["whole.flac"].loadFileAsData (whole));

    // The total sample count: the low 36 bits of the 64 bits at byte 18 (after "fLaC", the
    // block header and STREAMINFO's block and frame sizes).
    auto lying = whole;
    auto* info = static_cast<juce::uint8*> (lying.getData()) + 18;
    juce::uint64 packed = 0;
    for (int i = 0; i < 8; ++i) packed = (packed << 8) | info[i];
    ASSERT_EQ ((int) (packed & ((juce::uint64 (1) << 36) - 1)), frames) << "not the STREAMINFO the test expects";
    packed |= (juce::uint64 (1) << 36) - 1;
    for (int i = 7; i >= 0; --i, packed >>= 8) info[i] = (juce::uint8) (packed & 0xff);
    ASSERT_TRUE (scratch["lying.flac"].replaceWithData (lying.getData(), lying.getSize()));
    ASSERT_TRUE (scratch["cut.flac"].replaceWithData (whole.getData(), whole.getSize() / 2));

    struct Case { const char* input; int leastFrames, mostFrames; };

    for (const auto& c : { Case { "cut.flac", frames / 3, frames * 2 / 3 }, Case { "lying.flac", frames, frames } })
    {
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        const auto run = runProgram (program, { "--tail", "0", scratch[c.input].getFullPathName(), scratch["out.wav"].getFullPathName() });
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedAt, 30000.0) << c.input;
        ASSERT_EQ (run.status, 0) << c.input << ": " << run.output;
        EXPECT_TRUE (run.output.contains (" claims ") && run.output.contains ("; rendering those")) << c.input << ": " << run.output;

        const auto rendered = readAudioFile (scratch["out.wav"]);
        EXPECT_EQ (rendered.formatName, "WAV file") << c.input;
        EXPECT_GE (rendered.samples.getNumSamples(), c.leastFrames) << c.input;
        EXPECT_LE (rendered.samples.getNumSamples(), c.mostFrames) << c.input;
        EXPECT_EQ (rendered.bits, 16) << c.input;
    }
}
#endif

// The output's name decides its format; --format chooses for other names; the input's depth
// stays where the format holds it (32-bit float WAV in, AIFF and FLAC take 24 bits).
TEST (HostileInputFile, TheOutputsNameDecidesItsFormat)
{
    ScratchFolder scratch;
    writeAudioFile (scratch["in.wav"], testSignal (2, 44100.0, 0.2), 44100.0, "wav", 32);

    struct Case { const char* output; const char* format; const char* magic; const char* extension; int bits; };

    for (const auto& c : { Case { "out.aif", nullptr, "FORM", "aif", 24 }, Case { "out.AIFF", nullptr, "FORM", "aif", 24 },
                           Case { "out.raw", "aiff", "FORM", "aif", 24 }, Case { "out.wav", "wav", "RIFF", "wav", 32 },
                          #if JUCE_USE_FLAC
                           Case { "out.flac", nullptr, "fLaC", "flac", 24 },
                          #endif
                           Case { "out", nullptr, "RIFF", "wav", 32 } })
    {
        juce::StringArray arguments { "--tail", "0", "--quiet" };
        if (c.format != nullptr)
            arguments.addArray ({ "--format", c.format });
        arguments.addArray ({ scratch["in.wav"].getFullPathName(), scratch[c.output].getFullPathName() });

        const auto run = runProgram (program, arguments);
        ASSERT_EQ (run.status, 0) << c.output << ": " << run.output;
        juce::MemoryBlock written;
        ASSERT_TRUE (scratch[c.output].loadFileAsData (written)) << c.output;
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (written.getData()), 4), c.magic) << c.output;

        // Read back under the name its format has.
        const auto named = scratch[juce::String ("check.") + c.extension];
        ASSERT_TRUE (named.replaceWithData (written.getData(), written.getSize()));
        EXPECT_EQ (readAudioFile (named).bits, c.bits) << c.output;
        scratch[c.output].deleteFile();
        named.deleteFile();
    }
}
