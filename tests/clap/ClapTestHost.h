/*
 * Hosts one CLAP plug-in for tests. Library opens the binary, checks and initialises clap_entry,
 * and hands out factories. Instance creates the single plug-in, answers its host-extension queries
 * and ends the run when a callback arrives on the wrong thread. Tests drive process calls with
 * EventList and OutputList as the host's event queues, save and load state through chunked
 * streams, and call runMainLoop on the constructing thread to deliver timers, descriptor events,
 * requested callbacks and parameter flushes. A Library must outlive each Instance made from it,
 * because the Instance's destructor calls plug-in code that the Library unloads.
 */
#pragma once

// A small CLAP host of our own: loads a .clap through its exported clap_entry, offers the
// plug-in the host side of params, gui, state, tail, preset-load, timer-support and
// posix-fd-support (Linux), and runs the main-thread loop those imply. Built for Linux and
// for Windows (run under Wine); no JUCE, so it exercises only what a host sees.

#include "ClapInterface.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <poll.h>
 #include <time.h>
#endif

namespace clap_test
{
    // Set while a process call runs; the program's allocator counts what happens meanwhile.
    inline thread_local bool countAllocations = false;
    // Nothing in this header adds to it; it is atomic so that any thread with countAllocations set
    // may add to it.
    inline std::atomic<long> allocationsInProcess { 0 };

    // Set on the thread inside a process call: the host's audio thread, for the callbacks CLAP
    // allows only there (and forbids there).
    inline thread_local bool onAudioThread = false;

    // Used inside host callbacks too, so a wrong-thread call ends the run where it happens instead
    // of returning an error to the plug-in.
    [[noreturn]] inline void fail (const std::string& message)
    {
        std::fprintf (stdout, "FAIL: %s\n", message.c_str());
        std::fflush (stdout);
        std::exit (1);
    }

    inline void expect (bool condition, const std::string& message)
    {
        if (! condition)
            fail (message);
    }

    // Milliseconds from a monotonic clock, used only for loop and timer deadlines; the Windows
    // branch counts whole milliseconds.
    inline double nowMs()
    {
       #if defined (_WIN32)
        return (double) GetTickCount64();
       #else
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        // Example: 2 s and 500000 ns give 2000.5 ms.
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
       #endif
    }

    //==============================================================================
    /** Events the host hands to process or flush, kept in the order they were added. */
    class EventList
    {
    public:
        // The C struct holds captureless lambdas, which find this object again through context; a
        // copied EventList would still point at the original.
        EventList()
        {
            list.context = this;
            list.size = [] (const clap::InputEvents* l) { return (std::uint32_t) self (l).events.size(); };
            list.get = [] (const clap::InputEvents* l, std::uint32_t index) -> const clap::EventHeader*
            {
                auto& held = self (l).events;
                // An index past the end gives null rather than reading beyond the vector.
                return index < held.size() ? &held[index].header : nullptr;
            };
        }

        void addValue (clap::Id id, double value, std::uint32_t time)
        {
            clap::ParamValueEvent event {};
            // The header is size, frame offset within the block, core space, value type and flags
            // 0.
            event.header = { sizeof (event), time, clap::coreEventSpace, clap::eventParamValue, 0 };
            event.paramId = id;
            // -1 in each of these fields makes the change apply to the whole parameter rather than
            // to one note, port, channel or key.
            event.noteId = -1;
            event.portIndex = event.channel = event.key = -1;
            event.value = value;
            // Events are not sorted here; callers add them in rising time order, as CLAP expects
            // of input events.
            events.push_back (event);
        }

        void clear()    { events.clear(); }

        // size and get read the vector on each call, so events added after taking this pointer are
        // still seen.
        const clap::InputEvents* get() const    { return &list; }

    private:
        static EventList& self (const clap::InputEvents* l)    { return *static_cast<EventList*> (l->context); }

        std::vector<clap::ParamValueEvent> events;
        clap::InputEvents list {};
    };

    /** What the plug-in sends back: value events and gestures, copied. */
    class OutputList
    {
    public:
        struct Received
        {
            // The CLAP event type: parameter value, gesture begin or gesture end.
            std::uint16_t type;
            clap::Id id;
            // Always 0 for gestures.
            double value;
            std::uint32_t time;
        };

        OutputList()
        {
            // As a host's event queue: ready before the audio thread uses it.
            received.reserve (4096);
            // As in EventList, the lambda reaches this object only through context, so the list
            // must not be copied after construction.
            list.context = this;
            list.tryPush = [] (const clap::OutputEvents* l, const clap::EventHeader* event)
            {
                auto& self = *static_cast<OutputList*> (l->context);

                // A null event or one from another space makes tryPush fail, which the plug-in
                // sees as a refused push.
                if (event == nullptr || event->spaceId != clap::coreEventSpace)
                    return false;

                // The size check keeps a shorter event from being read as a full value event.
                if (event->type == clap::eventParamValue && event->size >= sizeof (clap::ParamValueEvent))
                {
                    const auto& value = *reinterpret_cast<const clap::ParamValueEvent*> (event);
                    self.received.push_back ({ event->type, value.paramId, value.value, event->time });
                }
                else if ((event->type == clap::eventParamGestureBegin || event->type == clap::eventParamGestureEnd)
                         && event->size >= sizeof (clap::ParamGestureEvent))
                {
                    const auto& gesture = *reinterpret_cast<const clap::ParamGestureEvent*> (event);
                    self.received.push_back ({ event->type, gesture.paramId, 0.0, event->time });
                }

                // Other core events, and undersized ones, are accepted but not recorded.
                return true;
            };
        }

        const clap::OutputEvents* get() const    { return &list; }

        // Public so tests can read and clear it; more than 4096 entries make the vector grow,
        // which allocates on the audio thread.
        std::vector<Received> received;

    private:
        clap::OutputEvents list {};
    };

    //==============================================================================
    /** The loaded library and its entry. */
    class Library
    {
    public:
        // Any failure ends the test. On success the library stays loaded and init has run with its
        // path, to be matched by deinit in the destructor.
        explicit Library (const std::string& path)
        {
           #if defined (_WIN32)
            handle = LoadLibraryA (path.c_str());
            expect (handle != nullptr, "cannot load " + path);
            entry = reinterpret_cast<const clap::PluginEntry*> (GetProcAddress ((HMODULE) handle, "clap_entry"));
           #else
            handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                fail ("cannot load " + path + ": " + dlerror());
            entry = static_cast<const clap::PluginEntry*> (dlsym (handle, "clap_entry"));
           #endif
            expect (entry != nullptr, path + " exports no clap_entry");
            // Checked before init, so an entry with an incompatible version is never initialised.
            expect (clap::isCompatible (entry->version), "clap_entry declares an incompatible CLAP version");
            expect (entry->init (path.c_str()), "clap_entry.init failed");
        }

        // deinit runs before unloading because its code lives in the library; a copied Library
        // would deinit and unload twice.
        ~Library()
        {
            entry->deinit();
           #if defined (_WIN32)
            FreeLibrary ((HMODULE) handle);
           #else
            dlclose (handle);
           #endif
        }

        // Gives null where the entry offers no factory for id; the cast assumes the factory has
        // the layout of Factory.
        template <typename Factory>
        const Factory* factory (const char* id) const    { return static_cast<const Factory*> (entry->getFactory (id)); }

        const clap::PluginEntry* entry = nullptr;

    private:
        void* handle = nullptr;
    };

    //==============================================================================
    /** One plug-in instance with the host around it. */
    class Instance
    {
    public:
        // The constructing thread becomes the main thread for all later checks. With
        // offerLoopSupport false, timer and descriptor support are hidden, so the plug-in must run
        // without them.
        Instance (const Library& library, bool offerLoopSupport = true)
            : loopSupport (offerLoopSupport), mainThread (std::this_thread::get_id())
        {
            host.version = clap::ourVersion;
            host.hostData = this;
            host.name = "Korvane test host";
            host.vendor = "Korvane";
            host.url = "https://korvane.com";
            host.versionText = "1.0";
            // The host lambdas are captureless and reach this Instance through hostData.
            host.getExtension = [] (const clap::Host* h, const char* id) { return self (h).hostExtension (id); };
            // Restart and process requests are accepted and ignored.
            host.requestRestart = [] (const clap::Host*) {};
            host.requestProcess = [] (const clap::Host*) {};
            // Only sets a flag, so a request from any thread is answered by runMainLoop on the
            // main thread.
            host.requestCallback = [] (const clap::Host* h) { self (h).callbackRequested = true; };

            // Each callback from the thread CLAP's headers name for it, or the test fails.
            hostParams.rescan = [] (const clap::Host* h, std::uint32_t) { self (h).onMainThread ("params.rescan"); ++self (h).rescans; };
            hostParams.clear = [] (const clap::Host* h, clap::Id, std::uint32_t) { self (h).onMainThread ("params.clear"); };
            // Allowed from any thread but the audio one; runMainLoop serves the flag, and only
            // while processing is off.
            hostParams.requestFlush = [] (const clap::Host* h)
            {
                expect (! onAudioThread, "params.request_flush called from the audio thread");
                self (h).flushRequested = true;
            };

            hostGui.resizeHintsChanged = [] (const clap::Host*) {};
            // Counts requests, keeps the latest size and always grants it; no window is resized.
            hostGui.requestResize = [] (const clap::Host* h, std::uint32_t w, std::uint32_t height)
            {
                expect (! onAudioThread, "gui.request_resize called from the audio thread");
                ++self (h).resizeRequests;
                self (h).requestedWidth = w;
                self (h).requestedHeight = height;
                return true;
            };
            hostGui.requestShow = [] (const clap::Host*) { return true; };
            hostGui.requestHide = [] (const clap::Host*) { return true; };
            hostGui.closed = [] (const clap::Host*, bool) {};

            // The opposite rule to the others: this one fails unless it is called from inside
            // process.
            hostTail.changed = [] (const clap::Host* h)
            {
                expect (onAudioThread, "tail.changed called from outside the audio thread");
                ++self (h).tailChanges;
            };

            // Only the latest message is kept; a null message is stored as a placeholder so a test
            // can still see that an error came.
            hostPresetLoad.onError = [] (const clap::Host* h, std::uint32_t, const char*, const char*, std::int32_t, const char* message)
            {
                self (h).onMainThread ("preset_load.on_error");
                self (h).presetError = message != nullptr ? message : "(no message)";
            };
            hostPresetLoad.loaded = [] (const clap::Host* h, std::uint32_t, const char*, const char*)
            {
                self (h).onMainThread ("preset_load.loaded");
                ++self (h).presetsLoaded;
            };

            // Ids start at 1 and rise per registration, so none repeat within an Instance. A
            // period of 0 is raised to 1 ms, and the first tick is due one period after
            // registration.
            hostTimers.registerTimer = [] (const clap::Host* h, std::uint32_t period, clap::Id* id)
            {
                self (h).onMainThread ("timer_support.register_timer");
                expect (id != nullptr, "register_timer without an id to fill");
                *id = self (h).nextTimerId++;
                self (h).timers.push_back ({ *id, period < 1 ? 1u : period, nowMs() });
                return true;
            };
            // Gives false for an id that is not registered.
            hostTimers.unregisterTimer = [] (const clap::Host* h, clap::Id id)
            {
                self (h).onMainThread ("timer_support.unregister_timer");
                auto& registered = self (h).timers;

                for (auto it = registered.begin(); it != registered.end(); ++it)
                    if (it->id == id)
                        return (registered.erase (it), true);

                return false;
            };

            // The flags are ignored: runMainLoop always polls for reading and reports only fdRead.
            hostFds.registerFd = [] (const clap::Host* h, int fd, std::uint32_t)
            {
                self (h).onMainThread ("posix_fd_support.register_fd");
                self (h).fds.push_back (fd);
                return true;
            };
            // Flag changes are accepted without effect.
            hostFds.modifyFd = [] (const clap::Host*, int, std::uint32_t) { return true; };
            hostFds.unregisterFd = [] (const clap::Host* h, int fd)
            {
                self (h).onMainThread ("posix_fd_support.unregister_fd");
                auto& watched = self (h).fds;

                for (auto it = watched.begin(); it != watched.end(); ++it)
                    if (*it == fd)
                        return (watched.erase (it), true);

                return false;
            };

            // The factory must list exactly one plug-in, and that one is always created.
            auto* factory = library.factory<clap::PluginFactory> (clap::pluginFactoryId);
            expect (factory != nullptr && factory->getPluginCount (factory) == 1, "the plug-in factory offers no single plug-in");
            descriptor = factory->getPluginDescriptor (factory, 0);
            expect (descriptor != nullptr, "no descriptor");
            plugin = factory->createPlugin (factory, &host, descriptor->id);
            expect (plugin != nullptr, "create_plugin failed");
            // Extensions are queried once after init and cached. Any may be null, and each place
            // that uses one checks it.
            expect (plugin->init (plugin), "init failed");

            params = extension<clap::PluginParams> (clap::extParams);
            state = extension<clap::PluginState> (clap::extState);
            gui = extension<clap::PluginGui> (clap::extGui);
            timerSupport = extension<clap::PluginTimerSupport> (clap::extTimerSupport);
            fdSupport = extension<clap::PluginPosixFdSupport> (clap::extPosixFdSupport);
        }

        // Processing is stopped and the plug-in deactivated before destroy, then the test checks
        // that destroy unregistered every timer and descriptor.
        ~Instance()
        {
            if (processing)
                plugin->stopProcessing (plugin);

            if (active)
                plugin->deactivate (plugin);

            plugin->destroy (plugin);
            expect (timers.empty(), "the plug-in left a timer registered after destroy");
            expect (fds.empty(), "the plug-in left a file descriptor registered after destroy");
        }

        template <typename Extension>
        const Extension* extension (const char* id) const    { return static_cast<const Extension*> (plugin->getExtension (plugin, id)); }

        //==============================================================================
        bool activate (double rate, std::uint32_t maxFrames)
        {
            // The minimum frame count is fixed at 1. If activation succeeds, processing starts at
            // once; if startProcessing then fails, the instance stays active but not processing.
            active = plugin->activate (plugin, rate, 1, maxFrames);

            if (active)
                processing = plugin->startProcessing (plugin);

            return active;
        }

        // A second call does nothing, since both flags are already false.
        void deactivate()
        {
            if (processing)
                plugin->stopProcessing (plugin);

            if (active)
                plugin->deactivate (plugin);

            active = processing = false;
        }

        /** One process call over planar stereo buffers (the output may be the input), with a
            side-chain key on a second input port where one is given. */
        std::int32_t process (float* const* in, float* const* out, std::uint32_t frames, const EventList* events = nullptr,
                              OutputList* output = nullptr, float* const* key = nullptr)
        {
            // Both input ports are stereo with 32-bit buffers, no latency and a zero constant
            // mask; the key port is always built but counted only when key is given.
            clap::AudioBuffer inputs[2] { { const_cast<float**> (in), nullptr, 2, 0, 0 }, { const_cast<float**> (key), nullptr, 2, 0, 0 } };
            clap::AudioBuffer outputBuffer { const_cast<float**> (out), nullptr, 2, 0, 0 };
            // These empty fallbacks give the plug-in valid queues. They are built before
            // countAllocations is set, so the reserve in OutputList falls outside the counted
            // span.
            EventList none;
            OutputList ignored;
            clap::Process call {};
            // steadyTime counts frames already processed: after calls of 512 and 256 frames, the
            // third call sees 768.
            call.steadyTime = steadyTime;
            call.framesCount = frames;
            call.audioInputs = inputs;
            call.audioOutputs = &outputBuffer;
            call.audioInputsCount = key != nullptr ? 2 : 1;
            call.audioOutputsCount = 1;
            call.inEvents = (events != nullptr ? events : &none)->get();
            call.outEvents = (output != nullptr ? output : &ignored)->get();
            steadyTime += frames;
            // Both flags are set just around the plug-in call, so only its own work is counted and
            // thread-checked.
            countAllocations = onAudioThread = true;
            const auto status = plugin->process (plugin, &call);
            countAllocations = onAudioThread = false;
            return status;
        }

        //==============================================================================
        std::vector<unsigned char> saveState (std::uint64_t mostPerWrite = 1u << 20)
        {
            // Each write keeps at most mostPerWrite bytes and reports how many it took, so a small
            // limit checks that the plug-in loops on partial writes. With a limit of 3, a 10-byte
            // write keeps 3 and returns 3.
            struct Sink { std::vector<unsigned char> bytes; std::uint64_t most; } sink { {}, mostPerWrite };
            clap::OutputStream stream { &sink, [] (const clap::OutputStream* s, const void* data, std::uint64_t size) -> std::int64_t
            {
                auto& to = *static_cast<Sink*> (s->context);
                const auto taken = size < to.most ? size : to.most;
                to.bytes.insert (to.bytes.end(), static_cast<const unsigned char*> (data), static_cast<const unsigned char*> (data) + taken);
                return (std::int64_t) taken;
            } };
            // A missing state extension or a failed save ends the test.
            expect (state != nullptr && state->save (plugin, &stream), "state save failed");
            return sink.bytes;
        }

        bool loadState (const std::vector<unsigned char>& bytes, std::uint64_t mostPerRead = 1u << 20)
        {
            // Each read gives the least of what remains, what was asked and mostPerRead, and 0 at
            // the end. With 10 bytes held, position 8, 5 asked and limit 4, it gives 2.
            struct Source { const std::vector<unsigned char>& bytes; size_t at; std::uint64_t most; } source { bytes, 0, mostPerRead };
            clap::InputStream stream { &source, [] (const clap::InputStream* s, void* data, std::uint64_t size) -> std::int64_t
            {
                auto& from = *static_cast<Source*> (s->context);
                auto taken = (std::uint64_t) (from.bytes.size() - from.at);
                taken = taken < size ? taken : size;
                taken = taken < from.most ? taken : from.most;
                std::memcpy (data, from.bytes.data() + from.at, (size_t) taken);
                from.at += (size_t) taken;
                return (std::int64_t) taken;
            } };
            // Gives false instead of failing, so tests can feed bad data and check that it is
            // rejected.
            return state != nullptr && state->load (plugin, &stream);
        }

        //==============================================================================
        /** The host's main-thread loop for a while: JUCE's file descriptors and timers, the
            callbacks and flushes the plug-in asked for. */
        void runMainLoop (double milliseconds, OutputList* flushed = nullptr)
        {
            // The do-while runs at least one pass, even for zero milliseconds.
            const auto end = nowMs() + milliseconds;

            do
            {
                // The wait is capped by the nearest timer deadline; an overdue timer makes it
                // negative, and the poll then returns without blocking.
                double wait = end - nowMs();

                for (auto& timer : timers)
                    wait = std::fmin (wait, timer.last + timer.period - nowMs());

               #if ! defined (_WIN32)
                // Rebuilt on every pass because callbacks may register or unregister descriptors.
                std::vector<pollfd> watched;

                for (auto fd : fds)
                    watched.push_back ({ fd, POLLIN, 0 });

                // Any returned event on a descriptor, errors and hang-ups included, reaches the
                // plug-in as fdRead.
                if (poll (watched.data(), (nfds_t) watched.size(), wait > 0 ? (int) std::ceil (wait) : 0) > 0)
                    for (auto& w : watched)
                        if (w.revents != 0 && fdSupport != nullptr)
                            fdSupport->onFd (plugin, w.fd, clap::fdRead);
               #else
                // No descriptor support here; pending window messages are pumped so that plug-in
                // windows on this thread are serviced.
                MSG message;

                while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
                {
                    TranslateMessage (&message);
                    DispatchMessageA (&message);
                }

                // Sleeps 1 ms only while more than a millisecond remains; otherwise Sleep(0) just
                // yields.
                Sleep (wait > 1 ? 1 : 0);
               #endif

                const auto now = nowMs();

                // Indexed and re-read each time because onTimer may register or unregister timers.
                // A due timer fires once per pass and its next deadline counts from now: with
                // period 10, last 0 and a pass at 35, one tick fires and the next is due at 45.
                for (size_t i = 0; i < timers.size(); ++i)
                {
                    if (now >= timers[i].last + timers[i].period)
                    {
                        timers[i].last = now;

                        if (timerSupport != nullptr)
                            timerSupport->onTimer (plugin, timers[i].id);
                    }
                }

                // The flag is cleared before the call, so a request made inside on_main_thread is
                // served on a later pass.
                if (callbackRequested)
                {
                    callbackRequested = false;
                    plugin->onMainThread (plugin);
                }

                // Flushes wait while processing is on, when parameter changes go through process
                // instead; flushed output goes to flushed when it is given.
                if (flushRequested && ! processing && params != nullptr)
                {
                    flushRequested = false;
                    EventList none;
                    OutputList ignored;
                    params->flush (plugin, none.get(), (flushed != nullptr ? flushed : &ignored)->get());
                }
            }
            while (nowMs() < end);
        }

        //==============================================================================
        const clap::PluginDescriptor* descriptor = nullptr;
        const clap::Plugin* plugin = nullptr;
        // Null where the plug-in lacks that extension; gui is only stored here for tests to use.
        const clap::PluginParams* params = nullptr;
        const clap::PluginState* state = nullptr;
        const clap::PluginGui* gui = nullptr;
        const clap::PluginTimerSupport* timerSupport = nullptr;
        const clap::PluginPosixFdSupport* fdSupport = nullptr;

        /** A callback CLAP allows only on the main thread. */
        void onMainThread (const char* what) const
        {
            expect (std::this_thread::get_id() == mainThread, std::string (what) + " called from a thread other than the main thread");
        }

        // Set only by activate and deactivate, and read by the destructor.
        bool active = false, processing = false;
        // Atomic because the plug-in may set these from threads other than the main one.
        std::atomic<bool> flushRequested { false }, callbackRequested { false };
        std::atomic<int> rescans { 0 }, tailChanges { 0 }, presetsLoaded { 0 }, resizeRequests { 0 };
        std::string presetError;
        std::uint32_t requestedWidth = 0, requestedHeight = 0;

        // last is the nowMs time of registration or of the latest tick.
        struct Timer { clap::Id id; std::uint32_t period; double last; };
        std::vector<Timer> timers;
        std::vector<int> fds;

    private:
        static Instance& self (const clap::Host* h)    { return *static_cast<Instance*> (h->hostData); }

        // Timer and descriptor support are offered only outside Windows and only with loopSupport
        // set; a null or unknown id gives null.
        const void* hostExtension (const char* id) const
        {
            if (id == nullptr)
                return nullptr;

            if (std::strcmp (id, clap::extParams) == 0)          return &hostParams;
            if (std::strcmp (id, clap::extGui) == 0)             return &hostGui;
            if (std::strcmp (id, clap::extTail) == 0)            return &hostTail;
            if (std::strcmp (id, clap::extPresetLoad) == 0)      return &hostPresetLoad;
           #if ! defined (_WIN32)
            if (loopSupport && std::strcmp (id, clap::extTimerSupport) == 0)    return &hostTimers;
            if (loopSupport && std::strcmp (id, clap::extPosixFdSupport) == 0)  return &hostFds;
           #endif
            return nullptr;
        }

        bool loopSupport;
        std::thread::id mainThread;
        // Frames processed so far, passed to each process call as its steady time.
        std::int64_t steadyTime = 0;
        clap::Id nextTimerId = 1;
        // The plug-in keeps pointers to these structs, so an Instance must stay at one address and
        // not be copied or moved.
        clap::Host host {};
        clap::HostParams hostParams {};
        clap::HostGui hostGui {};
        clap::HostTail hostTail {};
        clap::HostPresetLoad hostPresetLoad {};
        clap::HostTimerSupport hostTimers {};
        clap::HostPosixFdSupport hostFds {};
    };
}
