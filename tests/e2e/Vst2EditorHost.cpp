// A minimal Linux VST2 host for the end-to-end test: loads the plug-in through its exported
// entry point, runs a few blocks, then opens the plug-in's editor in a plain X11 window of the
// size effEditGetRect reports, after processing and a chunk save and restore. It prints "WINDOW <id>" and keeps the window up until a line
// arrives on standard input, then closes the editor and the plug-in and unloads it. The line
// "scales" first sends the editor display scales no display has (0, -1, NaN, infinity, 1e9),
// then 2 and 1, and prints the editor's rectangle after each ("SCALE <scale> <w>x<h>").
//
//   vst2_editor_host <plugin.so>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    VstIntPtr dispatch (AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    bool lineOnStandardInput (int timeoutMs)
    {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        return poll (&input, 1, timeoutMs) > 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: vst2_editor_host <plugin.so>\n");
        return 2;
    }

    auto* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "dlopen: %s\n", dlerror());
        return 1;
    }

    using EntryPoint = AEffect* (*) (audioMasterCallback);
    auto entry = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain"));
    auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;

    if (effect == nullptr || effect->magic != kEffectMagic)
    {
        std::fprintf (stderr, "no effect from VSTPluginMain\n");
        return 1;
    }

    dispatch (effect, effOpen);
    dispatch (effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch (effect, effSetBlockSize, 0, 256);
    dispatch (effect, effMainsChanged, 0, 1);

    std::vector<float> left (256), right (256);
    float* channels[] { left.data(), right.data() };
    for (int block = 0; block < 16; ++block)
    {
        left[0] = right[0] = block == 0 ? 1.0f : 0.0f;
        effect->processReplacing (effect, channels, channels, 256);
    }

    // Save the state as a chunk and hand it back, as a host does when it reloads a session.
    void* chunk = nullptr;
    const auto chunkSize = dispatch (effect, effGetChunk, 0, 0, &chunk);
    if (chunkSize <= 0 || chunk == nullptr)
    {
        std::fprintf (stderr, "no chunk\n");
        return 1;
    }

    const std::vector<char> saved (static_cast<char*> (chunk), static_cast<char*> (chunk) + chunkSize);
    dispatch (effect, effSetChunk, 0, (VstIntPtr) saved.size(), const_cast<char*> (saved.data()));

    ERect* rect = nullptr;
    dispatch (effect, effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
    {
        std::fprintf (stderr, "no editor rectangle\n");
        return 1;
    }

    const auto width = rect->right - rect->left, height = rect->bottom - rect->top;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }

    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XStoreName (display, window, "Velmora host");
    XMapWindow (display, window);
    XFlush (display);

    dispatch (effect, effEditOpen, 0, 0, reinterpret_cast<void*> (window));
    std::printf ("WINDOW %lu %d %d\n", (unsigned long) window, width, height);
    std::fflush (stdout);

    const auto runFor = [&] (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        do
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
            }

            dispatch (effect, effEditIdle);

            if (milliseconds > 0)
                poll (nullptr, 0, 10);
        }
        while (std::chrono::steady_clock::now() < end);
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    for (;;)
    {
        while (! lineOnStandardInput (20) && std::chrono::steady_clock::now() < deadline)
            runFor (0);

        char line[64] {};

        if (std::chrono::steady_clock::now() >= deadline || std::fgets (line, sizeof (line), stdin) == nullptr
            || std::strncmp (line, "scales", 6) != 0)
            break;

        // The display scale as REAPER and other hosts send it: effVendorSpecific 'PreS' 'AeCs'.
        for (float scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e9f, 2.0f, 1.0f })
        {
            dispatch (effect, effVendorSpecific, 0x50726553 /* PreS */, 0x41654373 /* AeCs */, nullptr, scale);
            runFor (150);
            ERect* now = nullptr;
            dispatch (effect, effEditGetRect, 0, 0, &now);
            std::printf ("SCALE %g %dx%d\n", (double) scale, now != nullptr ? now->right - now->left : -1, now != nullptr ? now->bottom - now->top : -1);
            std::fflush (stdout);
        }
    }

    dispatch (effect, effEditClose);
    dispatch (effect, effMainsChanged, 0, 0);
    dispatch (effect, effClose);
    XDestroyWindow (display, window);
    XCloseDisplay (display);
    dlclose (library);
    std::printf ("CLOSED\n");
    return 0;
}
