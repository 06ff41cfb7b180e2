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
