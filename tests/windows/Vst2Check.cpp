// Loads a VST2 plug-in the way a Windows host does (LoadLibrary, VSTPluginMain with a host
// callback of our own, then everything through the dispatcher) and reports what a host sees:
//   vst2_check PLUGIN.dll STATE INPUT.f32 OUTPUT.f32 CHUNK_OUT
// It prints the identity and the parameters, hands STATE over as the plug-in's chunk, runs
// INPUT (interleaved stereo 32-bit floats) through processReplacing at 48 kHz in blocks of
// 512 into OUTPUT, and writes the chunk the plug-in gives back to CHUNK_OUT.
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    // When the plug-in asks for the host's version it gets kVstVersion. Every other request is
    // answered with 0, so this host offers nothing else.
    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    // Reads the whole file as bytes. A file that cannot be opened gives an empty vector, not an
    // error.
    std::vector<char> readFile (const char* path)
    {
        std::ifstream file (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    }

    // The buffer starts zeroed, so if the plug-in writes nothing the result is an empty string
    // rather than garbage.
    std::string text (AEffect* effect, VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] {};
        effect->dispatcher (effect, opcode, index, 0, buffer, 0.0f);
        return buffer;
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: vst2_check PLUGIN.dll STATE INPUT.f32 OUTPUT.f32 CHUNK_OUT\n");
        return 2;
    }

    auto* library = LoadLibraryA (argv[1]);
    // A library that fails to load and one without the export end at the same message.
    auto entry = library != nullptr ? reinterpret_cast<AEffect* (*) (audioMasterCallback)> (
                                          reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")))
                                    : nullptr;

    if (entry == nullptr)
    {
        std::fprintf (stderr, "vst2_check: %s has no VSTPluginMain\n", argv[1]);
        return 1;
    }

    auto* effect = entry (hostCallback);

    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        std::fprintf (stderr, "vst2_check: VSTPluginMain gave no effect\n");
        return 1;
    }

    // effOpen has to come before any other dispatcher call.
    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
    std::printf ("name=%s\nvendor=%s\nproduct=%s\nvendorVersion=%d\nuniqueID=%08x\nversion=%d\n",
                 text (effect, effGetEffectName).c_str(), text (effect, effGetVendorString).c_str(),
                 text (effect, effGetProductString).c_str(),
                 (int) effect->dispatcher (effect, effGetVendorVersion, 0, 0, nullptr, 0.0f),
                 (unsigned) effect->uniqueID, (int) effect->version);
    std::printf ("inputs=%d\noutputs=%d\nparameters=%d\nhasEditor=%d\nchunks=%d\n", (int) effect->numInputs,
                 (int) effect->numOutputs, (int) effect->numParams, (effect->flags & effFlagsHasEditor) != 0 ? 1 : 0,
                 (effect->flags & effFlagsProgramChunks) != 0 ? 1 : 0);

    auto state = readFile (argv[2]);
    // The chunk is handed over before the parameters are printed, so the printed values are the
    // ones the state restored.
    effect->dispatcher (effect, effSetChunk, 0, (VstIntPtr) state.size(), state.data(), 0.0f);

    for (VstInt32 i = 0; i < effect->numParams; ++i)
        std::printf ("parameter %d %s=%g\n", (int) i, text (effect, effGetParamName, i).c_str(), effect->getParameter (effect, i));

    // Sample rate and block size are set while processing is off. effMainsChanged with 1 then
    // turns processing on. The 512 matches the longest block sent below.
    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher (effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    const auto inputBytes = readFile (argv[3]);
    // Integer division drops a trailing partial float, and frames counts stereo pairs, so an odd
    // float count also loses its last value. For example, 1030 floats give 515 frames: one block
    // of 512, then one of 3.
    std::vector<float> input (inputBytes.size() / sizeof (float)), output (input.size());
    std::memcpy (input.data(), inputBytes.data(), input.size() * sizeof (float));
    const auto frames = input.size() / 2;
    // Buffers 0 and 1 are inputs and 2 and 3 are outputs. Keeping them apart means
    // processReplacing never sees input and output in the same memory.
    std::vector<float> channels[4] { std::vector<float> (512), std::vector<float> (512), std::vector<float> (512), std::vector<float> (512) };

    for (size_t start = 0; start < frames; start += 512)
    {
        // Only the last block can be shorter than 512.
        const auto length = std::min<size_t> (512, frames - start);

        for (size_t n = 0; n < length; ++n)
            for (int c = 0; c < 2; ++c)
                channels[c][n] = input[(start + n) * 2 + (size_t) c];

        float* ins[] { channels[0].data(), channels[1].data() };
        float* outs[] { channels[2].data(), channels[3].data() };
        effect->processReplacing (effect, ins, outs, (VstInt32) length);

        for (size_t n = 0; n < length; ++n)
            for (int c = 0; c < 2; ++c)
                output[(start + n) * 2 + (size_t) c] = channels[2 + c][n];
    }

    // Processing is switched off before the careless section changes the block size.
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);

    // A careless host: block size 0, then more frames than that, outputs shared or missing, a
    // NaN setting and a NaN sample. Nothing may be written past the buffers given, and the
    // output must stay finite.
    {
        // Each output channel has 4096 guard floats after its 262144 frames, so any write past the
        // frames the plug-in was given changes a guard value.
        constexpr int guardLength = 4096, carelessFrames = 1 << 18;
        constexpr float guardValue = 12345.0f;
        // Unguarded, JUCE would copy a megabyte into a temporary buffer sized from block size 0.
        std::vector<float> left (carelessFrames + guardLength, guardValue), right (carelessFrames + guardLength, guardValue);
        std::vector<float> inLeft (carelessFrames, 0.25f), inRight (inLeft);
        inLeft[10] = std::numeric_limits<float>::quiet_NaN();
        // Parameter 0's value is saved so it can be restored before the chunk is fetched, keeping
        // the NaN out of the saved state.
        const auto mix = effect->getParameter (effect, 0);
        effect->setParameter (effect, 0, std::numeric_limits<float>::quiet_NaN());
        effect->dispatcher (effect, effSetBlockSize, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        float* ins[] { inLeft.data(), inRight.data() };
        // Both outputs point at left; in the second call the right output is null, so right gets
        // samples only from its first channel.
        float* shared[] { left.data(), left.data() };
        float* missing[] { right.data(), nullptr };
        effect->processReplacing (effect, ins, shared, carelessFrames);
        effect->processReplacing (effect, ins, missing, carelessFrames);
        effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->setParameter (effect, 0, mix);

        auto intact = [&] (const std::vector<float>& channel)
        {
            for (int n = 0; n < carelessFrames; ++n)
                if (! std::isfinite (channel[(size_t) n]))
                    return false;
            // The given frames must be finite and every guard value unchanged.
            return std::all_of (channel.begin() + carelessFrames, channel.end(), [] (float v) { return v == guardValue; });
        };

        if (! intact (left) || ! intact (right))
        {
            std::fprintf (stderr, "vst2_check: a careless host's buffers were overrun or got non-finite samples\n");
            return 1;
        }

        std::printf ("carelessHost=ok\n");
    }

    void* chunk = nullptr;
    // effGetChunk returns the size and points chunk at memory the plug-in holds, so the chunk is
    // written out before effClose.
    const auto chunkSize = effect->dispatcher (effect, effGetChunk, 0, 0, &chunk, 0.0f);
    std::ofstream (argv[4], std::ios::binary).write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
    std::ofstream (argv[5], std::ios::binary).write (static_cast<const char*> (chunk), (std::streamsize) chunkSize);

    // The plug-in is closed before its library is freed, and nothing from the plug-in is touched
    // after FreeLibrary.
    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    FreeLibrary (library);
    // Reports stereo frames, not floats.
    std::printf ("processed=%zu\n", frames);
    return 0;
}
