// Loads the built Velmora plug-in the way a VST2 host does: dlopen, the exported entry point
// with a host callback of our own, then everything through the dispatcher.
#include "PluginProcessor.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        switch (opcode)
        {
            case audioMasterVersion:  return kVstVersion;
            case audioMasterCurrentId: return 0;
            default:                  return 0;
        }
    }

    using EntryPoint = AEffect* (*) (audioMasterCallback);

    class LoadedPlugin
    {
    public:
        LoadedPlugin()
        {
            library = dlopen (VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        }

        ~LoadedPlugin()
        {
            for (auto* effect : effects)
                effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);

            if (library != nullptr)
                dlclose (library);
        }

        EntryPoint entry (const char* name) const
        {
            return library != nullptr ? reinterpret_cast<EntryPoint> (dlsym (library, name)) : nullptr;
        }

        AEffect* open (const char* entryName = "VSTPluginMain")
        {
            auto main = entry (entryName);

            if (main == nullptr)
                return nullptr;

            auto* effect = main (hostCallback);

            if (effect != nullptr)
            {
                effects.push_back (effect);
                effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
            }

            return effect;
        }

        void* library = nullptr;

    private:
        std::vector<AEffect*> effects;
    };

    VstIntPtr dispatch (AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                        void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    std::string text (AEffect* effect, VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] {};
        dispatch (effect, opcode, index, 0, buffer);
        return buffer;
    }

    void resume (AEffect* effect, float sampleRate, int blockSize)
    {
        dispatch (effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch (effect, effSetBlockSize, 0, blockSize);
        dispatch (effect, effMainsChanged, 0, 1);
    }

    juce::AudioBuffer<float> testSignal (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (9);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, n < 64 ? random.nextFloat() - 0.5f : 0.0f);

        return buffer;
    }

    juce::AudioBuffer<float> processThroughHost (AEffect* effect, const juce::AudioBuffer<float>& input)
    {
        auto inputCopy = input;
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        output.clear();
        float* inputs[] { inputCopy.getWritePointer (0), inputCopy.getWritePointer (1) };
        float* outputs[] { output.getWritePointer (0), output.getWritePointer (1) };
        effect->processReplacing (effect, inputs, outputs, input.getNumSamples());
        return output;
    }
}

TEST (Vst2Plugin, ExportsBothEntryPointsAndItsIdentity)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.library, nullptr) << dlerror();
    EXPECT_NE (plugin.entry ("VSTPluginMain"), nullptr);
    EXPECT_NE (plugin.entry ("main_macho"), nullptr);

    auto* effect = plugin.open ("main_macho");
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (effect->magic, kEffectMagic);
    EXPECT_EQ (effect->uniqueID, (VstInt32) juce::ByteOrder::bigEndianInt ("Kvrb"));
    EXPECT_EQ (effect->version, 0x10800);
    EXPECT_EQ (effect->numParams, 3);
    EXPECT_EQ (effect->numPrograms, 1);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->initialDelay, 0);

    const VstInt32 expectedFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsNoSoundInStop;
    EXPECT_EQ (effect->flags & (expectedFlags | effFlagsIsSynth | effFlagsCanDoubleReplacing), expectedFlags);

    EXPECT_EQ (text (effect, effGetEffectName), "Velmora");
    EXPECT_EQ (text (effect, effGetProductString), "Velmora");
    EXPECT_EQ (text (effect, effGetVendorString), "Korvane");
    EXPECT_EQ (dispatch (effect, effGetVendorVersion), 0x10800);
    EXPECT_EQ (dispatch (effect, effGetVstVersion), kVstVersion);
    EXPECT_EQ (dispatch (effect, effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (dispatch (effect, effGetTailSize), 0);

    EXPECT_EQ (text (effect, effGetParamName, 0), "mix");
    EXPECT_EQ (text (effect, effGetParamName, 1), "Decay");
    EXPECT_EQ (text (effect, effGetParamName, 2), "MasterBypass");

    ERect* rect = nullptr;
    dispatch (effect, effEditGetRect, 0, 0, &rect);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, 464);
    EXPECT_EQ (rect->bottom - rect->top, 464);
}

TEST (Vst2Plugin, CanDoAnswers)
{
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);

    struct Case { const char* query; VstIntPtr answer; };
    const Case cases[] {
        { "receiveVstEvents", -1 }, { "receiveVstMidiEvent", -1 }, { "receiveVstMidiEvents", -1 },
        { "sendVstEvents", -1 }, { "sendVstMidiEvent", -1 }, { "sendVstMidiEvents", -1 },
        { "receiveVstTimeInfo", 1 }, { "conformsToWindowRules", 1 }, { "supportsViewDpiScaling", 1 }, { "bypass", 1 },
        { "openCloseAnyThread", -1 }, { "MPE", 0 }, { "somethingElse", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dispatch (effect, effCanDo, 0, 0, const_cast<char*> (c.query)), c.answer) << c.query;
}

TEST (Vst2Plugin, ChunkFromOneInstanceRestoresAnother)
{
    LoadedPlugin plugin;
    auto* first = plugin.open();
    auto* second = plugin.open();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    first->setParameter (first, 0, 0.25f);  // mix
    first->setParameter (first, 1, 0.5f);   // decay
    first->setParameter (first, 2, 1.0f);   // masterBypass

    void* chunk = nullptr;
    const auto size = dispatch (first, effGetChunk, 0, 0, &chunk);
    ASSERT_GT (size, 9);
    ASSERT_NE (chunk, nullptr);
    EXPECT_EQ (std::memcmp (chunk, "VC2!", 4), 0);

    const std::vector<char> saved (static_cast<char*> (chunk), static_cast<char*> (chunk) + size);
    dispatch (second, effSetChunk, 0, (VstIntPtr) saved.size(), const_cast<char*> (saved.data()));

    for (VstInt32 index = 0; index < 3; ++index)
        EXPECT_FLOAT_EQ (second->getParameter (second, index), first->getParameter (first, index)) << index;
}

TEST (Vst2Plugin, ProcessReplacingMatchesTheProcessorClass)
{
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);
    resume (effect, 48000.0f, 512);

    VelmoraReverbAudioProcessor direct;
    direct.prepareToPlay (48000.0, 512);

    const auto input = testSignal (512);

    for (int block = 0; block < 8; ++block)
    {
        const auto hosted = processThroughHost (effect, block == 0 ? input : testSignal (512));
        auto expected = block == 0 ? input : testSignal (512);
        juce::MidiBuffer midi;
        direct.processBlock (expected, midi);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                ASSERT_EQ (hosted.getSample (c, n), expected.getSample (c, n)) << "block " << block << " sample " << n;
    }

    // The host's bypass passes the input unchanged and leaves "masterBypass" alone.
    dispatch (effect, effSetBypass, 0, 1);
    const auto bypassed = processThroughHost (effect, input);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 512; ++n)
            ASSERT_EQ (bypassed.getSample (c, n), input.getSample (c, n));
    EXPECT_EQ (effect->getParameter (effect, 2), 0.0f);
}
