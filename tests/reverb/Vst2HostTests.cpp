// Loads the built Velmora plug-in the way a VST2 host does: dlopen, the exported entry point
// with a host callback of our own, then everything through the dispatcher.
#include "PluginProcessor.h"
#include "StateBlobBytes.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Stands in for the host with the fewest answers possible: audioMasterVersion gets
    // kVstVersion, and every other opcode, audioMasterCurrentId included, gets 0. The plug-in
    // therefore finds no host features to lean on, and every test here runs against that bare
    // host.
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

    // Owns the dlopen handle and every effect created through it. The destructor sends each effect
    // effClose before calling dlclose, because the dispatcher code lives inside the library and
    // would be unmapped once it is closed.
    class LoadedPlugin
    {
    public:
        LoadedPlugin()
        {
            // RTLD_NOW resolves every symbol at load time, so an unresolved symbol leaves library
            // null here and the first test reports it through dlerror. RTLD_LOCAL keeps the
            // plug-in's symbols out of the global namespace.
            library = dlopen (VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        }

        ~LoadedPlugin()
        {
            // Runs while the library is still mapped; each effect sees effClose exactly once, in
            // the order it was opened.
            for (auto* effect : effects)
                effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);

            if (library != nullptr)
                dlclose (library);
        }

        // Gives null when the library failed to load or the symbol is absent; otherwise it casts
        // the symbol to the VST2 entry signature.
        EntryPoint entry (const char* name) const
        {
            return library != nullptr ? reinterpret_cast<EntryPoint> (dlsym (library, name)) : nullptr;
        }

        // Each call creates a fresh instance through the named export, so two calls give two
        // independent effects from one library. "main_macho" can be passed to open the second
        // export.
        AEffect* open (const char* entryName = "VSTPluginMain")
        {
            auto main = entry (entryName);

            if (main == nullptr)
                return nullptr;

            auto* effect = main (hostCallback);

            if (effect != nullptr)
            {
                // Recorded before effOpen so the destructor closes it whatever happens next; a
                // null effect is never tracked or opened.
                effects.push_back (effect);
                effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
            }

            return effect;
        }

        // Public so a test can assert that loading succeeded and print dlerror when it did not.
        void* library = nullptr;

    private:
        std::vector<AEffect*> effects;
    };

    // Defaults every argument to zero or null, so a call site names only what its opcode reads.
    VstIntPtr dispatch (AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                        void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // The zero-filled 256-byte buffer gives "" when the plug-in writes nothing and leaves any
    // shorter write terminated.
    std::string text (AEffect* effect, VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] {};
        dispatch (effect, opcode, index, 0, buffer);
        return buffer;
    }

    // Same order as a host: rate in the float argument, block size in value, then effMainsChanged
    // with 1 to switch processing on. The rate and size are set first so they are in place when
    // processing starts.
    void resume (AEffect* effect, float sampleRate, int blockSize)
    {
        dispatch (effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch (effect, effSetBlockSize, 0, blockSize);
        dispatch (effect, effMainsChanged, 0, 1);
    }

    // The fixed seed 9 makes every call return identical buffers. That lets the hosted and direct
    // paths get the same input without sharing one buffer. With 512 samples, 0–63 are noise in
    // [-0.5, 0.5) and 64–511 are silence, so the later samples carry only the reverb tail.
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
        // processReplacing takes writable input pointers, so it works on a copy and the caller's
        // buffer stays intact for comparison. The output is cleared so any frame the plug-in skips
        // reads 0.
        auto inputCopy = input;
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        output.clear();
        float* inputs[] { inputCopy.getWritePointer (0), inputCopy.getWritePointer (1) };
        float* outputs[] { output.getWritePointer (0), output.getWritePointer (1) };
        effect->processReplacing (effect, inputs, outputs, input.getNumSamples());
        return output;
    }
}

// Checks both exports, opens the instance through "main_macho", then checks the identity fields,
// host queries, parameter listing and editor size.
TEST (Vst2Plugin, ExportsBothEntryPointsAndItsIdentity)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.library, nullptr) << dlerror();
    EXPECT_NE (plugin.entry ("VSTPluginMain"), nullptr);
    EXPECT_NE (plugin.entry ("main_macho"), nullptr);

    auto* effect = plugin.open ("main_macho");
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (effect->magic, kEffectMagic);
    // The four characters packed big-endian, which is 0x4b767262, the raw value checked in the
    // binary-interface test below.
    EXPECT_EQ (effect->uniqueID, (VstInt32) juce::ByteOrder::bigEndianInt ("Kvrb"));
    EXPECT_EQ (effect->version, 0x10800);
    EXPECT_EQ (effect->numParams, 10);
    EXPECT_EQ (effect->numPrograms, 1);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->initialDelay, 0);

    // A reverb sounds on after its input stops: no "no sound in stop" flag.
    const VstInt32 expectedFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks;
    // Masks in the two flags that must be absent as well as the three that must be present. The
    // result equals expectedFlags only if all three are set and neither synth nor double-replacing
    // is; other bits are ignored.
    EXPECT_EQ (effect->flags & (expectedFlags | effFlagsIsSynth | effFlagsCanDoubleReplacing), expectedFlags);

    EXPECT_EQ (text (effect, effGetEffectName), "Velmora");
    EXPECT_EQ (text (effect, effGetProductString), "Velmora");
    EXPECT_EQ (text (effect, effGetVendorString), "Korvane");
    EXPECT_EQ (dispatch (effect, effGetVendorVersion), 0x10800);
    EXPECT_EQ (dispatch (effect, effGetVstVersion), kVstVersion);
    EXPECT_EQ (dispatch (effect, effGetPlugCategory), kPlugCategEffect);
    // The tail in samples at JUCE's default rate until the host sets one, then at the host's.
    const auto tailSeconds = VelmoraReverbAudioProcessor().getTailLengthSeconds();
    EXPECT_GT (tailSeconds, 0.25);
    EXPECT_EQ (dispatch (effect, effGetTailSize), (VstIntPtr) (VstInt32) (tailSeconds * 44100.0));
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // Rechecked after effSetSampleRate, so the answer must follow the new rate rather than stay at
    // 44100.
    EXPECT_EQ (dispatch (effect, effGetTailSize), (VstIntPtr) (VstInt32) (tailSeconds * 96000.0));

    // Name, unit and the default's text, as a VST2 host lists them.
    struct Listed { const char* name; const char* unit; const char* text; };
    // Indexed by parameter number in the loop below, so the entries must follow the plug-in's
    // parameter order; there are ten, matching numParams.
    const Listed listed[] { { "mix", "", "0.50" }, { "Decay", "", "0.5" }, { "MasterBypass", "", "Off" },
                            { "Pre-delay", "ms", "0.0" }, { "Size", "%", "100" }, { "Damping", "Hz", "10000" },
                            { "Low Cut", "Hz", "100" }, { "High Cut", "Hz", "12000" }, { "Width", "%", "100" }, { "Stereo", "%", "0" } };

    for (VstInt32 i = 0; i < 10; ++i)
    {
        EXPECT_EQ (text (effect, effGetParamName, i), listed[i].name);
        EXPECT_EQ (text (effect, effGetParamLabel, i), listed[i].unit) << listed[i].name;
        EXPECT_EQ (text (effect, effGetParamDisplay, i), listed[i].text) << listed[i].name;
    }

    // effEditGetRect writes a pointer to a rectangle the plug-in owns into rect; the test only
    // reads it.
    ERect* rect = nullptr;
    dispatch (effect, effEditGetRect, 0, 0, &rect);
    ASSERT_NE (rect, nullptr);
    // Width and height come from the edge differences, not from right and bottom alone, so a
    // nonzero origin still passes.
    EXPECT_EQ (rect->right - rect->left, 464);
    EXPECT_EQ (rect->bottom - rect->top, 492); // the face and the bar of its further controls
}

// In VST2 can-do answers, 1 means supported, -1 means declined and 0 means unknown. Every event
// and MIDI query must be declined, while unknown strings such as "MPE" get 0.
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

// Both instances come from one loaded library; the chunk taken from the first must carry all ten
// values into the second.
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

    // Gives 0.25, 0.35 … 0.85 for indices 3 to 9, a distinct value per control.
    for (VstInt32 index = 3; index < 10; ++index) // the shape controls, each somewhere of its own
        first->setParameter (first, index, 0.1f * (float) index - 0.05f);

    void* chunk = nullptr;
    const auto size = dispatch (first, effGetChunk, 0, 0, &chunk);
    // The chunk must be longer than 9 bytes and open with the four-byte "VC2!" magic.
    ASSERT_GT (size, 9);
    ASSERT_NE (chunk, nullptr);
    EXPECT_EQ (std::memcmp (chunk, "VC2!", 4), 0);

    // Copies the bytes into memory the test owns, so the second instance is fed data that does not
    // point into the first instance's storage.
    const std::vector<char> saved (static_cast<char*> (chunk), static_cast<char*> (chunk) + size);

    // Precondition: if a default already matched, restoring would prove nothing for that index, so
    // ASSERT stops the test.
    for (VstInt32 index = 3; index < 10; ++index)
        ASSERT_NE (second->getParameter (second, index), first->getParameter (first, index)) << "already equal: " << index;

    dispatch (second, effSetChunk, 0, (VstIntPtr) saved.size(), const_cast<char*> (saved.data()));

    for (VstInt32 index = 0; index < 10; ++index)
    {
        // Covers indices 0–2 too, so mix, decay and masterBypass must also survive the chunk.
        EXPECT_FLOAT_EQ (second->getParameter (second, index), first->getParameter (first, index)) << index;
    }
}

// Compares the hosted instance with a processor used directly, both at 48000 Hz and 512-sample
// blocks, bit for bit.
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
        // Eight blocks let reverb state carry across calls on both sides. Because of the fixed
        // seed, each side's fresh testSignal holds the same samples.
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
    // After effSetBypass with 1, the output must equal the input exactly, and parameter 2 must
    // still read 0.
    const auto bypassed = processThroughHost (effect, input);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 512; ++n)
            ASSERT_EQ (bypassed.getSample (c, n), input.getSample (c, n));
    EXPECT_EQ (effect->getParameter (effect, 2), 0.0f);
}

//==============================================================================
// Our interface headers against the VST 2.4 binary layout on 64-bit hosts, as numbers written
// here rather than taken from the headers, so a wrong value in them fails.
static_assert (sizeof (void*) == 8, "the offsets below are those of 64-bit hosts");
// The sizes and offsets are checked as literal numbers, so a header that drifted from the binary
// layout fails to compile.
static_assert (sizeof (AEffect) == 192);
static_assert (offsetof (AEffect, magic) == 0 && offsetof (AEffect, dispatcher) == 8 && offsetof (AEffect, process) == 16);
static_assert (offsetof (AEffect, setParameter) == 24 && offsetof (AEffect, getParameter) == 32);
static_assert (offsetof (AEffect, numPrograms) == 40 && offsetof (AEffect, numParams) == 44);
// flags ends at 60, and resvd1 starts at 64, the next 8-byte boundary for a pointer.
static_assert (offsetof (AEffect, numInputs) == 48 && offsetof (AEffect, numOutputs) == 52 && offsetof (AEffect, flags) == 56);
static_assert (offsetof (AEffect, resvd1) == 64 && offsetof (AEffect, resvd2) == 72 && offsetof (AEffect, initialDelay) == 80);
// initialDelay fills 80–83 and ioRatio starts at 92, so offsets 84 and 88 hold two 32-bit fields
// not checked here. object then starts at 96, which is 8-aligned.
static_assert (offsetof (AEffect, ioRatio) == 92 && offsetof (AEffect, object) == 96 && offsetof (AEffect, user) == 104);
static_assert (offsetof (AEffect, uniqueID) == 112 && offsetof (AEffect, version) == 116);
static_assert (offsetof (AEffect, processReplacing) == 120 && offsetof (AEffect, processDoubleReplacing) == 128);
// Four 16-bit edges in the order top, left, bottom, right; the raw rectangle read below relies on
// this order.
static_assert (sizeof (ERect) == 8 && offsetof (ERect, left) == 2 && offsetof (ERect, bottom) == 4 && offsetof (ERect, right) == 6);
static_assert (sizeof (VstEvent) == 32 && sizeof (VstMidiEvent) == 32 && offsetof (VstMidiEvent, midiData) == 24);
static_assert (sizeof (VstEvents) == 32 && offsetof (VstEvents, events) == 16);
static_assert (sizeof (VstMidiSysexEvent) == 48 && offsetof (VstMidiSysexEvent, sysexDump) == 32);
static_assert (sizeof (VstTimeInfo) == 88 && offsetof (VstTimeInfo, timeSigNumerator) == 64 && offsetof (VstTimeInfo, flags) == 84);
static_assert (sizeof (VstPinProperties) == 128 && offsetof (VstPinProperties, flags) == 64 && offsetof (VstPinProperties, shortLabel) == 72);
static_assert (sizeof (VstSpeakerProperties) == 112 && offsetof (VstSpeakerProperties, name) == 16 && offsetof (VstSpeakerProperties, type) == 80);
static_assert (sizeof (VstSpeakerArrangement) == 904 && offsetof (VstSpeakerArrangement, speakers) == 8);

namespace
{
    // memcpy reads the bytes at an offset without alignment or aliasing assumptions. The tests
    // below therefore depend on the numbers alone, not on the header's member declarations.
    template <typename T>
    T fieldAt (const AEffect* effect, size_t offset)
    {
        T value;
        std::memcpy (&value, reinterpret_cast<const char*> (effect) + offset, sizeof (T));
        return value;
    }

    using RawDispatcher = std::intptr_t (*) (void*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
    using RawGetParameter = float (*) (void*, std::int32_t);
}

// Reads the same fields the named test checks, but at the hand-written offsets.
TEST (Vst2BinaryInterface, EffectRecordAtTheStandardOffsets)
{
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);

    EXPECT_EQ (fieldAt<std::int32_t> (effect, 0), 0x56737450); // 'VstP'
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 40), 1);         // programs
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 44), 10);        // parameters
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 48), 2);         // inputs
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 52), 2);         // outputs
    // Repeats the named flags check with raw bit values, so a wrong header constant cannot hide a
    // wrong bit.
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 56) & (1 | 16 | 32 | 256 | 512 | 4096), 1 | 16 | 32);
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 80), 0);         // initial delay
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 112), 0x4b767262); // 'Kvrb'
    EXPECT_EQ (fieldAt<std::int32_t> (effect, 116), 0x10800);
    EXPECT_NE (fieldAt<void*> (effect, 120), nullptr);         // processReplacing

    // Fetches the getParameter function pointer at offset 32 and calls it directly. 0.5 is mix at
    // its default, matching the "0.50" listed above.
    auto getParameter = fieldAt<RawGetParameter> (effect, 32);
    ASSERT_NE (getParameter, nullptr);
    EXPECT_FLOAT_EQ (getParameter (effect, 0), 0.5f); // mix at its default
}

TEST (Vst2BinaryInterface, OpcodesByTheirNumbers)
{
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);
    // The dispatcher pointer at offset 8, called below with plain opcode numbers.
    auto dispatcher = fieldAt<RawDispatcher> (effect, 8);
    ASSERT_NE (dispatcher, nullptr);

    struct TextCase { std::int32_t opcode, index; const char* expected; };
    // The expected strings are the same names the named-opcode test gets, plus parameter names at
    // indices 1 and 2.
    for (const auto& c : { TextCase { 45, 0, "Velmora" }, TextCase { 47, 0, "Korvane" }, TextCase { 48, 0, "Velmora" },
                           TextCase { 8, 1, "Decay" }, TextCase { 8, 2, "MasterBypass" } })
    {
        char buffer[256] {};
        dispatcher (effect, c.opcode, c.index, 0, buffer, 0.0f);
        EXPECT_STREQ (buffer, c.expected) << "opcode " << c.opcode;
    }

    struct ValueCase { std::int32_t opcode; std::intptr_t expected; };
    // This instance never gets a rate, so the tail is computed at 44100.
    const auto tailAt44k = (std::intptr_t) (VstInt32) (VelmoraReverbAudioProcessor().getTailLengthSeconds() * 44100.0);
    for (const auto& c : { ValueCase { 49, 0x10800 }, ValueCase { 58, 2400 }, ValueCase { 35, 1 }, ValueCase { 52, tailAt44k } })
        EXPECT_EQ (dispatcher (effect, c.opcode, 0, 0, nullptr, 0.0f), c.expected) << "opcode " << c.opcode;

    char receive[] = "receiveVstEvents";
    // The same query and answer as in CanDoAnswers, sent by number.
    EXPECT_EQ (dispatcher (effect, 51, 0, 0, receive, 0.0f), -1);

    // Editor rectangle: four 16-bit values, top, left, bottom, right.
    void* rect = nullptr;
    // The plug-in writes a pointer to its rectangle into rect.
    dispatcher (effect, 13, 0, 0, &rect, 0.0f);
    ASSERT_NE (rect, nullptr);
    std::int16_t edges[4];
    std::memcpy (edges, rect, sizeof (edges));
    // edges[3] − edges[1] is right minus left, and edges[2] − edges[0] is bottom minus top.
    EXPECT_EQ (edges[3] - edges[1], 464);
    EXPECT_EQ (edges[2] - edges[0], 492);

    // Chunk out (23) and back in (24).
    void* chunk = nullptr;
    // The chunk size comes back as the return value and the data through the pointer argument.
    const auto size = dispatcher (effect, 23, 0, 0, &chunk, 0.0f);
    ASSERT_GT (size, 9);
    EXPECT_EQ (std::memcmp (chunk, "VC2!", 4), 0);
}

// Mix is set to 0.3 first; after each damaged chunk it must still read 0.3, so any partial restore
// fails.
TEST (Vst2Plugin, DamagedChunksChangeNothing)
{
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);
    effect->setParameter (effect, 0, 0.3f);

    // Copies the blob's bytes into a vector so single bytes can be changed or cut off.
    auto framed = [] (const std::string& text)
    {
        const auto blob = stateBlobAround (text);
        const auto* bytes = static_cast<const char*> (blob.getData());
        return std::vector<char> (bytes, bytes + blob.getSize());
    };

    // A session file damaged into deep nesting: JUCE's recursive parser would overflow the stack.
    std::string nested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"mix\" value=\"0.9\"/>";
    // 300000 levels of nesting, opened here and closed below.
    for (int i = 0; i < 300000; ++i)
        nested += "<a>";
    for (int i = 0; i < 300000; ++i)
        nested += "</a>";
    nested += "</parameters>";

    // An overlong zero (C0 80) once made JUCE's strings stop short while a copy ran on; a
    // truncated chunk; a length field that claims more than the chunk holds.
    auto truncated = framed ("<parameters><PARAM id=\"mix\" value=\"0.9\"/></parameters>");
    // Cuts the last 5 bytes off an otherwise valid chunk.
    truncated.resize (truncated.size() - 5);
    auto overclaiming = framed ("<parameters><PARAM id=\"mix\" value=\"0.9\"/></parameters>");
    // Byte 4 is the first byte after the four-byte magic checked in the chunk tests.
    overclaiming[4] = '\x7f';

    // In order: deep nesting, a non-numeric value, the overlong zero, the truncated chunk and the
    // overclaiming one. Each blob is a copy, so blob.data() gives the non-const pointer that
    // dispatch takes.
    for (auto blob : { framed (nested), framed ("<parameters><PARAM id=\"mix\" value=\"-\"/></parameters>"),
                       framed ("<parameters><PARAM id=\"mix\" value=\"0.9\xc0\x80\"/></parameters>"), truncated, overclaiming })
    {
        // The size passed is the vector's real size, even for the blob whose length field claims
        // more.
        dispatch (effect, effSetChunk, 0, (VstIntPtr) blob.size(), blob.data());
        EXPECT_FLOAT_EQ (effect->getParameter (effect, 0), 0.3f);
    }
}

//==============================================================================
namespace
{
    // own passes two separate buffers; shared passes one buffer for both channels; secondNull
    // nulls the right pointer; allNull nulls both.
    enum class Outputs { own, shared, secondNull, allNull };

    struct CarelessHostCase
    {
        const char* name;
        VstIntPtr announcedBlockSize;  // < 0: never announced
        // Frames handed to each processReplacing call, checked against whatever block size was
        // announced.
        VstInt32 framesPerCall;
        Outputs outputs;
        // When true, processReplacing gets a null input array and the expected output is computed
        // from silence.
        bool nullInputs;
    };

    // Lets gtest print a case by its name instead of a byte dump.
    void PrintTo (const CarelessHostCase& c, std::ostream* os) { *os << c.name; }

    class Vst2CarelessHost : public ::testing::TestWithParam<CarelessHostCase> {};

    /** A channel with a guard zone after it, so a write past the frames the host gave shows. */
    struct GuardedChannel
    {
        static constexpr int guardLength = 4096;
        static constexpr float guardValue = 12345.0f;

        // Allocates frames + 4096 floats, all set to guardValue, then zeroes the first frames. For
        // 1000 frames, indices 1000 to 5095 form the guard.
        explicit GuardedChannel (int frames) : samples ((size_t) (frames + guardLength), guardValue), length (frames)
        {
            std::fill (samples.begin(), samples.begin() + frames, 0.0f);
        }

        bool guardIntact() const
        {
            // Every float from length to the end must still equal guardValue; a single write past
            // the frames fails the check.
            return std::all_of (samples.begin() + length, samples.end(), [] (float v) { return v == guardValue; });
        }

        std::vector<float> samples;
        int length;
    };
}

// JUCE's VST2 client trusted the host: shared or null outputs made it write a temporary buffer
// sized from the announced block with more frames than that, or into null. Our entry hands it
// only what it can take; the sound is the processor's own wherever the host gave a channel.
TEST_P (Vst2CarelessHost, ProcessesWithinTheBuffersItWasGiven)
{
    // The block size is announced only for nonnegative values, and the sample rate is always set
    // before effMainsChanged switches processing on.
    const auto& c = GetParam();
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    if (c.announcedBlockSize >= 0)
        dispatch (effect, effSetBlockSize, 0, c.announcedBlockSize);
    dispatch (effect, effMainsChanged, 0, 1);

    VelmoraReverbAudioProcessor direct;
    // The direct processor is prepared once with 512 and then gets blocks of framesPerCall frames,
    // the same frames the hosted instance is given.
    direct.prepareToPlay (48000.0, 512);

    // Three calls, so state left by an earlier call feeds the next one on both sides.
    for (int call = 0; call < 3; ++call)
    {
        const auto input = testSignal (c.framesPerCall);
        auto hostInput = input;
        GuardedChannel left (c.framesPerCall), right (c.framesPerCall);
        float* inputs[] { hostInput.getWritePointer (0), hostInput.getWritePointer (1) };
        // An explicit array of two, because the cases below replace one or both pointers.
        float* outputs[2] { left.samples.data(), right.samples.data() };

        if (c.outputs == Outputs::shared)
            outputs[1] = outputs[0];
        else if (c.outputs == Outputs::secondNull)
            outputs[1] = nullptr;
        else if (c.outputs == Outputs::allNull)
            outputs[0] = outputs[1] = nullptr;

        // Null inputs are passed as a null array pointer, not as two null channels.
        effect->processReplacing (effect, c.nullInputs ? nullptr : inputs, outputs, c.framesPerCall);

        auto expected = input;
        if (c.nullInputs)
            expected.clear();
        juce::MidiBuffer midi;
        direct.processBlock (expected, midi);

        EXPECT_TRUE (left.guardIntact());
        EXPECT_TRUE (right.guardIntact());

        // Shared outputs hold the last channel written, the right one.
        const int expectedChannel = c.outputs == Outputs::shared ? 1 : 0;
        // With all outputs null nothing was written, so only the guards are checked. Otherwise the
        // left buffer is compared with the expected channel.
        if (c.outputs != Outputs::allNull)
        {
            for (int n = 0; n < c.framesPerCall; ++n)
                ASSERT_EQ (left.samples[(size_t) n], expected.getSample (expectedChannel, n)) << "call " << call << " frame " << n;
        }

        // The right buffer is compared only for own: with shared it is never passed, and with
        // secondNull it is replaced by null.
        if (c.outputs == Outputs::own)
        {
            for (int n = 0; n < c.framesPerCall; ++n)
                ASSERT_EQ (right.samples[(size_t) n], expected.getSample (1, n)) << "call " << call << " frame " << n;
        }
    }
}

// For example, the first case announces 64 frames but gives 1000 per call, 936 more than
// announced. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P (Vst2Plugin, Vst2CarelessHost, ::testing::Values (
    CarelessHostCase { "MoreFramesThanAnnounced", 64, 1000, Outputs::own, false },
    CarelessHostCase { "SharedOutputsAndMoreFramesThanAnnounced", 64, 1000, Outputs::shared, false },
    CarelessHostCase { "SecondOutputNullAndBlockSizeZero", 0, 700, Outputs::secondNull, false },
    CarelessHostCase { "AllOutputsNullAndBlockSizeZero", 0, 700, Outputs::allNull, false },
    CarelessHostCase { "SharedOutputsLongerThanTheScratch", 8192, 5000, Outputs::shared, false },
    CarelessHostCase { "NoBlockSizeEverAnnounced", -1, 3000, Outputs::own, false },
    CarelessHostCase { "NullInputs", 512, 512, Outputs::own, true }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// A host that never resumes gets JUCE's own first-call resume (at JUCE's default rate); one that
// processes after suspending gets silence, where JUCE would use the channel list it freed.
TEST (Vst2Plugin, ProcessWithoutResumeAfterSuspendOrWithNoFrames)
{
    // This instance gets no rate, block size or effMainsChanged before its first processReplacing.
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);

    auto input = testSignal (256);
    std::vector<float> left (256, 1.0f), right (256, 1.0f);
    float* inputs[] { input.getWritePointer (0), input.getWritePointer (1) };
    float* outputs[] { left.data(), right.data() };

    effect->processReplacing (effect, inputs, outputs, 256);
    VelmoraReverbAudioProcessor direct;
    // Prepared at 44100, JUCE's default rate, to match the hosted first-call resume.
    direct.prepareToPlay (44100.0, 1024);
    auto expected = input;
    juce::MidiBuffer midi;
    direct.processBlock (expected, midi);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ (left[(size_t) n], expected.getSample (0, n)) << n;

    // Refills left with 1.0 so any write by the three calls below shows: zero frames, negative
    // frames, and a null output array.
    std::fill (left.begin(), left.end(), 1.0f);
    effect->processReplacing (effect, inputs, outputs, 0);
    effect->processReplacing (effect, inputs, outputs, -5);
    effect->processReplacing (effect, inputs, nullptr, 256);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 1.0f; }));

    // Suspended: silence, not a crash.
    dispatch (effect, effMainsChanged, 0, 0);
    // After effMainsChanged with 0, the right buffer must be all zeros: silence written, not left
    // over from the first call.
    effect->processReplacing (effect, inputs, outputs, 256);
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return v == 0.0f; }));

    // A rate no device runs at is ignored: the tail in samples stays that of the last good rate.
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    // The tail at 48000 is the reference; each of the four rates below must leave it unchanged.
    const auto tail = dispatch (effect, effGetTailSize);
    for (const float rate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        dispatch (effect, effSetSampleRate, 0, 0, nullptr, rate);
    EXPECT_EQ (dispatch (effect, effGetTailSize), tail);
}

// A NaN from the host as a parameter value or as an input sample: the output stays finite and
// the plug-in sounds as before.
TEST (Vst2Plugin, NonFiniteParameterValuesAndSamplesDoNotStick)
{
    // NaN goes to parameters 0–2, and NaN and infinity go into two input samples. Decay is then
    // restored, and 50 further blocks must give finite output that is still above 1e-4.
    LoadedPlugin plugin;
    auto* effect = plugin.open();
    ASSERT_NE (effect, nullptr);
    resume (effect, 48000.0f, 512);
    // Saved before the NaN writes so decay can be set back to its default.
    const auto decay = effect->getParameter (effect, 1);

    for (VstInt32 index = 0; index < 3; ++index)
        effect->setParameter (effect, index, std::numeric_limits<float>::quiet_NaN());

    auto input = testSignal (512);
    input.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 20, std::numeric_limits<float>::infinity());
    auto output = processThroughHost (effect, input);
    // Only decay is restored; mix and bypass keep the NaN they were sent.
    effect->setParameter (effect, 1, decay);

    for (int block = 0; block < 50; ++block)
        output = processThroughHost (effect, testSignal (512));

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 512; ++n)
            ASSERT_TRUE (std::isfinite (output.getSample (c, n)));

    // getMagnitude over both channels; a value above 1e-4 shows the plug-in still sounds and was
    // not silenced by the non-finite values.
    EXPECT_GT (output.getMagnitude (0, 512), 1.0e-4f);
}
