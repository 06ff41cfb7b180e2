// libFuzzer target: arbitrary bytes handed to the built Velmora plug-in as a VST2 chunk through
// its exported entry point, then the chunk read back and a block processed.
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    void* library = nullptr;
    AEffect* effect = nullptr;

    // Closes the plug-in the way a host does before the process exits, while its message
    // thread still runs, instead of leaving it to static destruction.
    void closePlugin()
    {
        effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        dlclose (library);
    }

    AEffect* openPlugin()
    {
        library = dlopen (VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
        {
            std::fprintf (stderr, "dlopen: %s\n", dlerror());
            std::abort();
        }

        using EntryPoint = AEffect* (*) (audioMasterCallback);
        effect = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain")) (hostCallback);
        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher (effect, effSetBlockSize, 0, 64, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        std::atexit (closePlugin);
        return effect;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static AEffect* const plugin = openPlugin();

    std::vector<std::uint8_t> chunk (data, data + size);
    plugin->dispatcher (plugin, effSetChunk, 0, (VstIntPtr) chunk.size(), chunk.data(), 0.0f);

    void* saved = nullptr;
    const auto savedSize = plugin->dispatcher (plugin, effGetChunk, 0, 0, &saved, 0.0f);
    if (savedSize <= 0 || saved == nullptr)
        __builtin_trap();

    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    left[0] = right[0] = 1.0f;
    float* channels[] { left.data(), right.data() };
    plugin->processReplacing (plugin, channels, channels, 64);

    for (auto sample : left)
        if (! std::isfinite (sample))
            __builtin_trap();

    return 0;
}
