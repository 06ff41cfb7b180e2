// clap_check: our CLAP host run against Gostrel.clap and Velmora.clap, on Linux and under Wine.
// Each mode checks what it can by itself and prints what a script compares with the renderers
// (key=value lines); any failure prints "FAIL: ..." and exits with 1.
//
//   clap_check describe PLUGIN
//   clap_check process  PLUGIN STATE INPUT.f32 OUTPUT.f32 SAVED_STATE
//   clap_check presets  PLUGIN PRESET_FOLDER [OTHER_PRODUCT_PRESET_FOLDER]
//   clap_check events   PLUGIN PARAMETER_NAME VALUE
//   clap_check editor   PLUGIN CYCLES [DRAG_SECONDS] [--no-loop-support]
//   clap_check threads  PLUGIN AUTOMATED_PARAMETER_NAME [order|echo|instances]
//   clap_check text     PLUGIN
//   clap_check sizes    PLUGIN
//   clap_check panel    PLUGIN BAR_X BAR_Y
//   clap_check crossovers GOSTREL_PLUGIN
//
// STATE is a .vstpreset or a bare state blob; .f32 files are interleaved stereo floats at 48 kHz.

#include "ClapTestHost.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#if ! defined (_WIN32)
 #include <X11/Xlib.h>
 #include <sys/stat.h>
#endif

using namespace clap_test;

// The sizes and a few offsets every CLAP host and plug-in on 64-bit Linux and Windows agree on,
// written down from the interface's published headers: a wrong field in our declaration would
// pass every other check here, since this host and the plug-ins share it.
static_assert (sizeof (clap::PluginDescriptor) == 88 && sizeof (clap::Plugin) == 96 && sizeof (clap::Host) == 88);
static_assert (sizeof (clap::Process) == 64 && offsetof (clap::Process, inEvents) == 48 && sizeof (clap::AudioBuffer) == 32);
static_assert (sizeof (clap::EventHeader) == 16 && sizeof (clap::ParamValueEvent) == 56 && offsetof (clap::ParamValueEvent, value) == 48);
static_assert (sizeof (clap::ParamGestureEvent) == 20 && sizeof (clap::ParamInfo) == 1320 && offsetof (clap::ParamInfo, minValue) == 1296);
static_assert (sizeof (clap::AudioPortInfo) == 288 && offsetof (clap::AudioPortInfo, portType) == 272);
// The GUI interface is a table of 15 function pointers, so its size is checked in pointers, not
// bytes, and holds for any pointer width.
static_assert (sizeof (clap::PluginGui) == 15 * sizeof (void*) && sizeof (clap::Window) == 16 && sizeof (clap::GuiResizeHints) == 12);
static_assert (sizeof (clap::PresetIndexer) == 88 && sizeof (clap::PresetMetadataReceiver) == 88 && sizeof (clap::PresetLocation) == 32);

#if ! defined (_WIN32)
// Every allocation in the process, the plug-in's included (this program exports its malloc),
// counted while a process call runs on this thread.
extern "C"
{
    // The C library's own allocators. The replacements below forward to these, because calling
    // malloc from inside malloc would recurse.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    // The counter only grows while countAllocations is set. Nothing here resets it, so later
    // checks see the total over every process call made since the program started.
    void* malloc (size_t size)                       { allocationsInProcess += countAllocations ? 1 : 0; return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)         { allocationsInProcess += countAllocations ? 1 : 0; return __libc_calloc (count, size); }
    void* realloc (void* block, size_t size)         { allocationsInProcess += countAllocations ? 1 : 0; return __libc_realloc (block, size); }
    void* memalign (size_t alignment, size_t size)   { allocationsInProcess += countAllocations ? 1 : 0; return __libc_memalign (alignment, size); }
    int posix_memalign (void** block, size_t alignment, size_t size)
    {
        allocationsInProcess += countAllocations ? 1 : 0;
        *block = __libc_memalign (alignment, size);
        // Reports success as 0 and a failed allocation as a nonzero code, as posix_memalign's
        // contract asks.
        return *block != nullptr ? 0 : 12;
    }
    // Counted once, through memalign.
    void* aligned_alloc (size_t alignment, size_t size)    { return memalign (alignment, size); }
}
#endif

namespace
{
    using Bytes = std::vector<unsigned char>;

    Bytes readFile (const std::string& path)
    {
        // The whole file as bytes. A file that cannot be opened stops the run through expect.
        std::ifstream in (path, std::ios::binary);
        expect (in.good(), "cannot read " + path);
        return Bytes (std::istreambuf_iterator<char> (in), {});
    }

    void writeFile (const std::string& path, const void* data, size_t size)
    {
        std::ofstream out (path, std::ios::binary);
        out.write (static_cast<const char*> (data), (std::streamsize) size);
        expect (out.good(), "cannot write " + path);
    }

    template <typename Value>
    Value readLittleEndian (const Bytes& bytes, size_t at)
    {
        // The bounds are checked before the copy, so a short file stops with a message instead of
        // reading past its end. The bytes are copied in the machine's own order.
        expect (at + sizeof (Value) <= bytes.size(), "a .vstpreset ends early");
        Value value {};
        std::memcpy (&value, bytes.data() + at, sizeof (Value));
        return value;
    }

    /** The component state inside a .vstpreset ("VST3", version, class ID, chunk list), or the
        file itself when it is a bare state blob. */
    Bytes stateFrom (const Bytes& file)
    {
        // Anything under 48 bytes, or not starting with the four-byte tag, is returned unchanged
        // as a bare blob. The header keeps the chunk list's offset at byte 40 as a 64-bit value.
        if (file.size() < 48 || std::memcmp (file.data(), "VST3", 4) != 0)
            return file;

        const auto listAt = (size_t) readLittleEndian<std::int64_t> (file, 40);
        expect (listAt + 8 <= file.size() && std::memcmp (file.data() + listAt, "List", 4) == 0, "a .vstpreset without its chunk list");
        const auto count = readLittleEndian<std::int32_t> (file, listAt + 4);

        // Each entry is 20 bytes, starting 8 bytes into the list: a 4-byte id, a 64-bit offset and
        // a 64-bit size. Entry 1, for example, starts at listAt + 28. An entry that runs past the
        // file is skipped; it does not fail the run.
        for (std::int32_t i = 0; i < count; ++i)
        {
            const auto entry = listAt + 8 + (size_t) i * 20;

            if (entry + 20 <= file.size() && std::memcmp (file.data() + entry, "Comp", 4) == 0)
            {
                const auto offset = (size_t) readLittleEndian<std::int64_t> (file, entry + 4);
                const auto size = (size_t) readLittleEndian<std::int64_t> (file, entry + 12);
                expect (offset + size <= file.size(), "a .vstpreset's component chunk runs past its end");
                return Bytes (file.begin() + (std::ptrdiff_t) offset, file.begin() + (std::ptrdiff_t) (offset + size));
            }
        }

        // fail must not return here, because the function has no value to give after the loop.
        fail ("a .vstpreset without a component chunk");
    }

    std::vector<clap::ParamInfo> parameterInfos (const Instance& instance)
    {
        expect (instance.params != nullptr, "no params extension");
        // Sized from count, then filled by index. Any get_info that fails stops the run, so every
        // info returned is filled.
        std::vector<clap::ParamInfo> infos (instance.params->count (instance.plugin));

        for (std::uint32_t i = 0; i < infos.size(); ++i)
            expect (instance.params->getInfo (instance.plugin, i, &infos[i]), "get_info failed for parameter " + std::to_string (i));

        return infos;
    }

    clap::ParamInfo parameterNamed (const Instance& instance, const std::string& name)
    {
        // The first parameter whose name matches exactly. Names are compared with the plug-in's C
        // string, so case and spaces count.
        for (auto& info : parameterInfos (instance))
            if (name == info.name)
                return info;

        fail ("no parameter named " + name);
    }

    double valueOf (const Instance& instance, clap::Id id)
    {
        double value = 0.0;
        // A refused get_value stops the run; it never returns the 0 it started with.
        expect (instance.params->getValue (instance.plugin, id, &value), "get_value failed for id " + std::to_string (id));
        return value;
    }

    /** Planar stereo noise, the same for every call with the same seed. */
    struct Stereo
    {
        std::vector<float> left, right;

        explicit Stereo (size_t frames, unsigned seed = 0) : left (frames), right (frames)
        {
            // Seed 0 means silence, because the vectors start zeroed. Otherwise left and right are
            // drawn alternately from one generator, so a given seed always yields the same pair in
            // the same order.
            if (seed == 0)
                return;

            std::mt19937 random (seed);
            std::uniform_real_distribution<float> sample (-0.5f, 0.5f);

            for (size_t i = 0; i < frames; ++i)
            {
                left[i] = sample (random);
                right[i] = sample (random);
            }
        }

        // at() points both entries at the given frame and returns the array. The array is a
        // member, so the pointer it returns stays valid only until this object's next at() call.
        float* channels[2] {};
        float* const* at (size_t frame)
        {
            channels[0] = left.data() + frame;
            channels[1] = right.data() + frame;
            return channels;
        }

        bool operator== (const Stereo& other) const    { return left == other.left && right == other.right; }

        bool allFinite() const
        {
            return std::all_of (left.begin(), left.end(), [] (float x) { return std::isfinite (x); })
                && std::all_of (right.begin(), right.end(), [] (float x) { return std::isfinite (x); });
        }

        // Returns the size when nothing differs. The other buffer must be at least as long as this
        // one.
        size_t firstDifference (const Stereo& other) const
        {
            for (size_t i = 0; i < left.size(); ++i)
                if (left[i] != other.left[i] || right[i] != other.right[i])
                    return i;

            return left.size();
        }
    };

    /** A fresh instance at 48 kHz that processes the given input with the given events, in
        calls of the given lengths. */
    Stereo render (const Library& library, const Stereo& input, const std::vector<std::uint32_t>& calls,
                   const std::function<void (EventList&, size_t call)>& addEvents, std::uint32_t maxFrames = 1024)
    {
        // A fresh instance per render, so no two renders share filter memory or parameter state.
        Instance instance (library);
        expect (instance.activate (48000.0, maxFrames), "activation at 48 kHz failed");
        // The input is copied because at() writes into the object it is called on. The output
        // starts as silence.
        Stereo in = input, out (input.left.size());
        size_t done = 0;

        // Calls run back to back over the buffer. With calls {300, 724}, for example, the first
        // covers frames 0 to 299 and the second 300 to 1023. addEvents receives the call's index,
        // so a test can put events into a chosen call.
        for (size_t call = 0; call < calls.size(); ++call)
        {
            EventList events;
            addEvents (events, call);
            instance.process (in.at (done), out.at (done), calls[call], &events);
            done += calls[call];
        }

        return out;
    }

    //==============================================================================
    int describe (const std::string& path)
    {
        Library library (path);
        Instance instance (library);
        const auto& d = *instance.descriptor;
        std::printf ("id=%s\nname=%s\nvendor=%s\nversion=%s\nurl=%s\ndescription=%s\n", d.id, d.name, d.vendor, d.versionText, d.url, d.description);

        std::string features;

        // The features form a null-terminated array of strings, printed joined by commas.
        for (auto* feature = d.features; feature != nullptr && *feature != nullptr; ++feature)
            features += (features.empty() ? "" : ",") + std::string (*feature);

        std::printf ("features=%s\n", features.c_str());

        auto* ports = instance.extension<clap::PluginAudioPorts> (clap::extAudioPorts);
        expect (ports != nullptr, "no audio-ports extension");

        for (bool isInput : { true, false })
        {
            const auto count = ports->count (instance.plugin, isInput);
            // Exactly one output port is allowed; on the input side, a main port with at most one
            // side-chain beside it.
            expect (count == 1 || (isInput && count == 2), "not one main audio port each way, and at most a side-chain input beside it");
            clap::AudioPortInfo info {};
            expect (ports->get (instance.plugin, 0, isInput, &info), "audio port info missing");
            expect ((info.flags & clap::audioPortIsMain) != 0 && info.portType != nullptr && std::string (info.portType) == clap::portStereo,
                    "the audio port is not a main stereo port");
            std::printf ("%s=%u\n", isInput ? "inputs" : "outputs", info.channelCount);
            // Asking for the port at index count must fail: the plug-in has to refuse indices past
            // its ports.
            expect (! ports->get (instance.plugin, count, isInput, &info), "a port past the count has info");

            // A second input: the side-chain, stereo, not main, with no in-place partner.
            if (count == 2)
            {
                clap::AudioPortInfo key {};
                expect (ports->get (instance.plugin, 1, true, &key), "side-chain port info missing");
                expect ((key.flags & clap::audioPortIsMain) == 0 && key.portType != nullptr && std::string (key.portType) == clap::portStereo
                            && key.inPlacePair == clap::invalidId && key.id != info.id,
                        "the second input is not a stereo side-chain port");
                std::printf ("sidechain=%s,%u\n", key.name, key.channelCount);
            }
        }

        auto* latency = instance.extension<clap::PluginLatency> (clap::extLatency);
        auto* tail = instance.extension<clap::PluginTail> (clap::extTail);
        auto* render = instance.extension<clap::PluginRender> (clap::extRender);
        expect (latency != nullptr && tail != nullptr && render != nullptr, "latency, tail or render missing");
        // Both modes must be accepted. Realtime is set last, so the activation below runs in
        // realtime mode.
        expect (render->set (instance.plugin, clap::renderOffline) && render->set (instance.plugin, clap::renderRealtime), "render modes refused");
        expect (instance.activate (48000.0, 512), "activation failed");
        std::printf ("latency=%u\ntail=%u\n", latency->get (instance.plugin), tail->get (instance.plugin));

        // Every parameter: its facts, and value -> text -> value at five points of its range.
        std::map<clap::Id, int> seen;

        for (auto& info : parameterInfos (instance))
        {
            // The map counts each id, so a second parameter with the same id makes the count 2 and
            // stops the run.
            expect (++seen[info.id] == 1, "two parameters share the id " + std::to_string (info.id));
            expect ((info.flags & clap::paramIsAutomatable) != 0, std::string (info.name) + " is not automatable");
            std::printf ("parameter %s|%.9g|%.9g|%.9g|id=%u|stepped=%d\n", info.name, info.minValue, info.maxValue, info.defaultValue,
                         info.id, (info.flags & clap::paramIsStepped) != 0 ? 1 : 0);
            // The tolerance is relative to the range: for a range of 0 to 100 it is 0.0001.
            expect (std::fabs (valueOf (instance, info.id) - info.defaultValue) <= 1e-6 * (info.maxValue - info.minValue),
                    std::string (info.name) + " does not start at its default");

            const auto span = info.maxValue - info.minValue;

            // Five points: both ends, the default, and a third and 0.71 of the way along the
            // range, which are unlikely to fall on a step boundary.
            for (double point : { info.minValue, info.defaultValue, info.maxValue, info.minValue + span / 3, info.minValue + span * 0.71 })
            {
                // The value as the plug-in holds it (snapped to its steps), through text and back.
                EventList change;
                change.addValue (info.id, point, 0);
                // flush applies the event without processing. The output list is a temporary whose
                // events are not looked at.
                instance.params->flush (instance.plugin, change.get(), OutputList().get());
                const auto value = valueOf (instance, info.id);
                char text[256] {}, again[256] {};
                double back = 0.0;
                expect (instance.params->valueToText (instance.plugin, info.id, value, text, sizeof (text)) && text[0] != 0,
                        std::string (info.name) + ": no text for " + std::to_string (value));
                expect (instance.params->textToValue (instance.plugin, info.id, text, &back),
                        std::string (info.name) + ": its own text '" + text + "' is not read back");
                // Text carries a few digits; a stepped parameter's value comes back exactly.
                const auto tolerance = (info.flags & clap::paramIsStepped) != 0 ? 0.0 : span * 0.01 + 1e-9;
                expect (std::fabs (back - value) <= tolerance,
                        std::string (info.name) + ": " + std::to_string (value) + " -> '" + text + "' -> " + std::to_string (back));
                // Text read back must show as the same text, so the display is stable after one
                // round trip, even if the value moved within the tolerance.
                expect (instance.params->valueToText (instance.plugin, info.id, back, again, sizeof (again)) && std::string (again) == text,
                        std::string (info.name) + ": '" + text + "' reads back as a value shown as '" + again + "'");
            }
        }

        double ignored = 0.0;
        // An id far outside any the plug-in lists must be refused.
        expect (! instance.params->getValue (instance.plugin, 0xfffffff0u, &ignored), "an unknown parameter id gives a value");
        std::printf ("text-roundtrip=ok\n");
        return 0;
    }

    //==============================================================================
    /** Interleaved stereo float samples from a file, as two planar channels. */
    Stereo readStereo (const std::string& path)
    {
        const auto raw = readFile (path);
        // Trailing bytes that do not fill a whole stereo frame are dropped. A 17-byte file, for
        // example, gives 2 frames.
        const auto frames = raw.size() / (2 * sizeof (float));
        std::vector<float> interleaved (frames * 2);
        // Copied into floats through memcpy, so the byte vector's alignment does not matter.
        std::memcpy (interleaved.data(), raw.data(), frames * 2 * sizeof (float));
        Stereo planar (frames);

        for (size_t i = 0; i < frames; ++i)
        {
            planar.left[i] = interleaved[2 * i];
            planar.right[i] = interleaved[2 * i + 1];
        }

        return planar;
    }

    int process (const std::string& path, const std::string& statePath, const std::string& inputPath,
                 const std::string& outputPath, const std::string& savedPath, const std::string& keyPath)
    {
        Library library (path);
        Instance instance (library);
        const auto state = stateFrom (readFile (statePath));

        // A host whose streams move 7 bytes a call, as CLAP allows.
        expect (instance.loadState (state, 7), "the state was refused");
        const auto saved = instance.saveState (5);
        // The saved bytes must equal the loaded ones exactly; any difference is a failure.
        expect (saved == state, "the state saved is not the state loaded");
        std::printf ("state-roundtrip=identical\n");
        writeFile (savedPath, saved.data(), saved.size());

        auto in = readStereo (inputPath);
        const auto frames = in.left.size();
        Stereo out (frames);
        std::vector<float> interleaved (frames * 2);

        // A key on the side-chain port, as long as the input (silence past its end).
        auto key = keyPath.empty() ? Stereo (0) : readStereo (keyPath);
        const auto keyed = ! keyPath.empty();
        key.left.resize (frames, 0.0f);
        key.right.resize (frames, 0.0f);

        expect (instance.activate (48000.0, 512), "activation failed");

        // Blocks of 512 with a shorter last block. 1300 frames, for example, run as 512, 512 and
        // 276.
        for (size_t done = 0; done < frames; done += 512)
            instance.process (in.at (done), out.at (done), (std::uint32_t) std::min<size_t> (512, frames - done), nullptr, nullptr,
                              keyed ? key.at (done) : nullptr);

        for (size_t i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = out.left[i];
            interleaved[2 * i + 1] = out.right[i];
        }

        writeFile (outputPath, interleaved.data(), interleaved.size() * sizeof (float));
        std::printf ("frames=%zu\n", frames);
        return 0;
    }

    //==============================================================================
    // The factory presets as a preset browser finds and loads them.
    bool isFolder (const std::string& path)
    {
       #if defined (_WIN32)
        const auto attributes = GetFileAttributesA (path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
       #else
        struct stat info {};
        return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
       #endif
    }

    int presets (const std::string& path, const std::string& folder, const std::string& foreignFolder)
    {
        Library library (path);
        auto* factory = library.factory<clap::PresetDiscoveryFactory> (clap::presetDiscoveryFactoryId);
        // The factory looked up under the stable id and under the draft id must be the same
        // object.
        expect (factory != nullptr && factory == library.factory<clap::PresetDiscoveryFactory> (clap::presetDiscoveryFactoryIdDraft),
                "no preset-discovery factory under both ids");
        expect (factory->count (factory) == 1, "not one preset provider");

        struct Found
        {
            std::vector<clap::PresetLocation> locations;
            std::vector<std::string> locationPaths, names, keys, pluginIds;
            std::string error;
        } found;

        clap::PresetIndexer indexer {};
        indexer.version = clap::ourVersion;
        indexer.name = "Korvane test host";
        // The C callbacks cannot capture, so they reach found through this pointer.
        indexer.indexerData = &found;
        // Only the vstpreset extension is accepted. A provider that declares any other file type
        // gets false back.
        indexer.declareFiletype = [] (const clap::PresetIndexer*, const clap::PresetFiletype* type)
            { return type != nullptr && type->fileExtension != nullptr && std::string (type->fileExtension) == "vstpreset"; };
        indexer.declareLocation = [] (const clap::PresetIndexer* i, const clap::PresetLocation* location)
        {
            auto& f = *static_cast<Found*> (i->indexerData);
            f.locations.push_back (*location);
            // A plug-in location may have no path, so a null path is stored as an empty string to
            // keep the two vectors index-aligned.
            f.locationPaths.push_back (location->location != nullptr ? location->location : "");
            return true;
        };
        indexer.declareSoundpack = [] (const clap::PresetIndexer*, const clap::PresetSoundpack*) { return true; };
        indexer.getExtension = [] (const clap::PresetIndexer*, const char*) -> const void* { return nullptr; };

        auto* descriptor = factory->getDescriptor (factory, 0);
        auto* provider = factory->create (factory, &indexer, descriptor->id);
        // init is where the provider declares its file types and locations, so found.locations is
        // only filled after this call.
        expect (provider != nullptr && provider->init (provider), "the preset provider does not start");

        // A host crawls every file location declared: each must be there.
        for (size_t i = 0; i < found.locations.size(); ++i)
            if (found.locations[i].kind == clap::presetLocationFile)
                expect (isFolder (found.locationPaths[i]), "the provider declared a preset folder that does not exist: " + found.locationPaths[i]);

        // Names and keys are appended on each beginPreset and plug-in ids on each addPluginId. The
        // checks below pair them by index.
        clap::PresetMetadataReceiver receiver {};
        receiver.receiverData = &found;
        receiver.onError = [] (const clap::PresetMetadataReceiver* r, std::int32_t, const char* message)
            { static_cast<Found*> (r->receiverData)->error = message; };
        receiver.beginPreset = [] (const clap::PresetMetadataReceiver* r, const char* name, const char* key)
        {
            auto& f = *static_cast<Found*> (r->receiverData);
            f.names.push_back (name != nullptr ? name : "");
            f.keys.push_back (key != nullptr ? key : "");
            return true;
        };
        receiver.addPluginId = [] (const clap::PresetMetadataReceiver* r, const clap::UniversalPluginId* id)
            { static_cast<Found*> (r->receiverData)->pluginIds.push_back (std::string (id->abi) + ":" + id->id); };
        receiver.setSoundpackId = [] (const clap::PresetMetadataReceiver*, const char*) {};
        receiver.setFlags = [] (const clap::PresetMetadataReceiver*, std::uint32_t) {};
        receiver.addCreator = [] (const clap::PresetMetadataReceiver*, const char*) {};
        receiver.setDescription = [] (const clap::PresetMetadataReceiver*, const char*) {};
        receiver.setTimestamps = [] (const clap::PresetMetadataReceiver*, clap::Timestamp, clap::Timestamp) {};
        receiver.addFeature = [] (const clap::PresetMetadataReceiver*, const char*) {};
        receiver.addExtraInfo = [] (const clap::PresetMetadataReceiver*, const char*, const char*) {};

        bool factoryLocation = false;

        // Every factory-flagged plug-in location is crawled. factoryLocation keeps the result of
        // the last such call and stays false if there was none.
        for (auto& location : found.locations)
            if (location.kind == clap::presetLocationPlugin && (location.flags & clap::presetIsFactoryContent) != 0)
                factoryLocation = provider->getMetadata (provider, clap::presetLocationPlugin, nullptr, &receiver);

        expect (factoryLocation && ! found.names.empty(), "no factory presets offered");

        // The other product's presets are no presets of this one: never indexed.
        std::vector<std::string> foreignFiles;

        if (! foreignFolder.empty())
        {
            // Only these two files are looked for; a missing one is skipped. At least one of them
            // must exist, or the folder was wrong.
            for (auto* name : { "Long Hall", "Drum Bus" })
            {
                const auto file = foreignFolder + "/" + name + ".vstpreset";

                if (std::ifstream (file).good())
                    foreignFiles.push_back (file);
            }

            expect (! foreignFiles.empty(), "no preset of the other product in " + foreignFolder);
            const auto namesBefore = found.names;

            for (auto& file : foreignFiles)
                expect (! provider->getMetadata (provider, clap::presetLocationFile, file.c_str(), &receiver)
                            && found.names.size() == namesBefore.size(),
                        "the provider indexed the other product's preset " + file);
        }

        provider->destroy (provider);

        Instance instance (library);
        auto* load = instance.extension<clap::PluginPresetLoad> (clap::extPresetLoad);
        expect (load != nullptr && load == instance.extension<clap::PluginPresetLoad> (clap::extPresetLoadDraft), "no preset-load extension under both ids");

        for (size_t i = 0; i < found.names.size(); ++i)
        {
            // The id must read "clap:" followed by this plug-in's id, in the abi:id form built at
            // 1096.
            expect (found.pluginIds.size() > i && found.pluginIds[i] == std::string ("clap:") + instance.descriptor->id,
                    found.names[i] + " is not offered for this plug-in");
            const auto file = folder + "/" + found.names[i] + ".vstpreset";
            const auto expected = stateFrom (readFile (file));

            // Through its key in the plug-in, and through the file the build wrote.
            expect (load->fromLocation (instance.plugin, clap::presetLocationPlugin, nullptr, found.keys[i].c_str()), "loading " + found.names[i] + " failed");
            expect (instance.saveState() == expected, found.names[i] + ": the state loaded is not the preset file's");
            // A different preset (the next one, wrapping around to the first) is loaded between
            // the two loads. The load from file must then really change the state back, rather
            // than pass because it was already there.
            instance.loadState (stateFrom (readFile (folder + "/" + found.names[(i + 1) % found.names.size()] + ".vstpreset")));
            expect (load->fromLocation (instance.plugin, clap::presetLocationFile, file.c_str(), nullptr), "loading " + file + " failed");
            expect (instance.saveState() == expected, file + ": the state loaded is not the file's");
            std::printf ("preset %s\n", found.names[i].c_str());
        }

        // Each preset was loaded twice, once by key and once by file, and the host must have been
        // told of every load.
        expect (instance.presetsLoaded == (int) found.names.size() * 2, "the host was not told of every preset loaded");

        // A damaged preset file: refused, the host told why, the state unchanged.
        const auto before = instance.saveState();
        auto damaged = readFile (folder + "/" + found.names[0] + ".vstpreset");
        // The first half of a real preset, written to the working folder so that it can be loaded
        // as a file location.
        damaged.resize (damaged.size() / 2);
        writeFile ("damaged.vstpreset", damaged.data(), damaged.size());
        expect (! load->fromLocation (instance.plugin, clap::presetLocationFile, "damaged.vstpreset", nullptr), "a damaged preset file was loaded");
        expect (! load->fromLocation (instance.plugin, clap::presetLocationPlugin, nullptr, "No Such Preset"), "an unknown preset was loaded");
        // presetError has not been cleared, so it is enough for either refusal to have reported a
        // reason.
        expect (! instance.presetError.empty(), "the host was not told why a preset failed");
        expect (instance.saveState() == before, "a refused preset changed the state");
        std::printf ("damaged-preset=refused\n");

        // The other product's preset and state: refused, nothing changed.
        for (auto& file : foreignFiles)
        {
            // Cleared for each file, so every refusal must give its own reason.
            instance.presetError.clear();
            expect (! load->fromLocation (instance.plugin, clap::presetLocationFile, file.c_str(), nullptr)
                        && ! instance.presetError.empty(), "the other product's preset " + file + " was loaded");
            expect (! instance.loadState (stateFrom (readFile (file))), "the other product's state was loaded from " + file);
            expect (instance.saveState() == before, "the other product's preset or state changed the state");
        }

        if (! foreignFiles.empty())
            std::printf ("other-product=refused\n");

        return 0;
    }

    //==============================================================================
    // Sample-accurate events and a careless host.
    int events (const std::string& path, const std::string& parameterName, double newValue)
    {
        Library library (path);
        clap::ParamInfo target {};
        {
            // A short-lived instance, used only to look up the parameter. It is destroyed before
            // any render.
            Instance probe (library);
            target = parameterNamed (probe, parameterName);
        }
        const auto id = target.id;
        // 1024 frames of noise with seed 7, shared by every render below so that outputs can be
        // compared bit for bit.
        const Stereo input (1024, 7);
        const auto none = [] (EventList&, size_t) {};

        // An event at frame 300 of one call sounds as two calls split there.
        const auto oneCall = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, newValue, 300); });
        // In the split version the event sits at frame 0 of the second call, which is frame 300 of
        // the whole.
        const auto twoCalls = render (library, input, { 300, 724 }, [&] (EventList& e, size_t call) { if (call == 1) e.addValue (id, newValue, 0); });
        const auto unchanged = render (library, input, { 1024 }, none);
        expect (oneCall == twoCalls, "a change at frame 300 does not sound like two blocks split there");
        const auto from = oneCall.firstDifference (unchanged);
        // The first differing frame must lie in 300 to 363: not before the event, and at most 64
        // frames after it.
        expect (from >= 300 && from < 364, "the change took effect at frame " + std::to_string (from) + ", not at 300");
        std::printf ("mid-block-event=frame %zu\n", from);

        // Out of range is clamped, not finite is ignored, an unknown id changes nothing.
        const auto atMax = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, target.maxValue, 0); });
        // Far beyond any range the parameter could have, and still finite, so it must be clamped
        // rather than ignored.
        const auto beyond = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, target.maxValue * 1e6 + 1e9, 0); });
        expect (atMax == beyond, "a value beyond the range does not sound as the maximum");
        const auto atMin = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, target.minValue, 0); });
        const auto below = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, -1e30, 0); });
        expect (atMin == below, "a value below the range does not sound as the minimum");

        for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
        {
            // A bad value at frame 10 and an unknown id at frame 20 in one list. Together they
            // must leave the output identical to a render with no events.
            const auto withBad = render (library, input, { 1024 }, [&] (EventList& e, size_t) { e.addValue (id, bad, 10); e.addValue (0xfffffff0u, 1.0, 20); });
            expect (withBad == unchanged, "a value that is not finite, or an unknown id, changed the sound");
        }

        {
            Instance instance (library);
            expect (instance.activate (48000.0, 512), "activation failed");
            Stereo buffer (64, 3);
            EventList e;
            e.addValue (id, std::nan (""), 0);
            instance.process (buffer.at (0), buffer.at (0), 64, &e);
            // Exact equality: the NaN must not have moved the value at all, not even by clamping.
            expect (valueOf (instance, id) == target.defaultValue, "a NaN value reached the parameter");

            // Through flush (no processing: no rule of the processor's moves it afterwards).
            instance.deactivate();
            e.clear();
            e.addValue (id, 1e300, 0);
            instance.params->flush (instance.plugin, e.get(), OutputList().get());
            expect (valueOf (instance, id) == target.maxValue, "an out-of-range value was not clamped");
        }
        std::printf ("bad-values=clamped-or-ignored\n");

        // Events out of time order: a late one applies where processing stands.
        const auto third = (target.minValue + target.defaultValue) / 2;
        // The event at 800 comes first in the list, then one at 200. The expected result is the
        // split at 800 with both events, in list order, at its start, so the later-listed value
        // wins.
        const auto outOfOrder = render (library, input, { 1024 }, [&] (EventList& e, size_t)
            { e.addValue (id, newValue, 800); e.addValue (id, third, 200); });
        const auto splitAt800 = render (library, input, { 800, 224 }, [&] (EventList& e, size_t call)
            { if (call == 1) { e.addValue (id, newValue, 0); e.addValue (id, third, 0); } });
        const auto onlyFirst = render (library, input, { 800, 224 }, [&] (EventList& e, size_t call)
            { if (call == 1) e.addValue (id, newValue, 0); });
        expect (outOfOrder == splitAt800 && outOfOrder.allFinite(), "events out of time order were not applied where processing stood");
        // The result must also differ from no events at all and from the first event alone, so the
        // second event was applied and not dropped.
        expect (! (outOfOrder == unchanged) && ! (outOfOrder == onlyFirst), "events out of time order were lost");
        std::printf ("out-of-order-events=ok\n");

        // Calls a host should not make, and calls with nothing in them.
        {
            Instance instance (library);
            Stereo buffer (256, 5);
            const auto before = buffer;
            // Processing in place before activation must return an error and leave the buffer
            // exactly as it was.
            expect (instance.process (buffer.at (0), buffer.at (0), 256) == clap::processError && buffer == before,
                    "process before activate did something");
            expect (instance.plugin->process (instance.plugin, nullptr) == clap::processError, "a null process call was not refused");
            expect (instance.activate (48000.0, 256), "activation failed");

            EventList e;
            e.addValue (id, newValue, 0);
            // With zero frames, the event must still reach the parameter.
            expect (instance.process (buffer.at (0), buffer.at (0), 0, &e) == clap::processContinue, "a zero-frame call failed");
            expect (valueOf (instance, id) != target.defaultValue, "a zero-frame call lost its event");

            // No buffers and no event lists, but 128 frames. The call must still report that it
            // can continue.
            clap::Process bare {};
            bare.framesCount = 128;
            expect (instance.plugin->process (instance.plugin, &bare) == clap::processContinue, "a call without buffers or event lists failed");

            // More frames than announced at activation.
            Stereo big (4096, 9);
            expect (instance.process (big.at (0), big.at (0), 4096) == clap::processContinue && big.allFinite(), "a longer call than announced failed");

            instance.deactivate();
            // A snapshot after the earlier calls have processed the buffer, so the check compares
            // against the current contents.
            const auto afterDeactivate = buffer;
            expect (instance.process (buffer.at (0), buffer.at (0), 256) == clap::processError && buffer == afterDeactivate,
                    "process after deactivate did something");

            // Flush while not processing.
            EventList change;
            change.addValue (id, target.minValue, 0);
            OutputList out;
            instance.params->flush (instance.plugin, change.get(), out.get());
            expect (valueOf (instance, id) == target.minValue, "flush while inactive did not apply its event");
        }
        std::printf ("careless-calls=ok\n");

       #if ! defined (_WIN32)
        // Everything above processed blocks with value events, out-of-range values, unknown
        // ids and more frames than announced: none of it may allocate.
        expect (allocationsInProcess == 0, std::to_string (allocationsInProcess) + " allocations inside process calls");
        {
            // And changes the processor makes itself (Gostrel's crossover rule) going out to
            // the host from process.
            Instance instance (library);
            expect (instance.activate (48000.0, 256), "activation failed");
            Stereo buffer (256, 5);
            OutputList out;
            EventList e;
            // The event at frame 17 may make the plug-in send values of its own. The second call,
            // without input events, gives it a block in which to send anything still pending.
            e.addValue (id, newValue, 17);
            instance.process (buffer.at (0), buffer.at (0), 256, &e, &out);
            instance.process (buffer.at (0), buffer.at (0), 256, nullptr, &out);
            expect (allocationsInProcess == 0, std::to_string (allocationsInProcess) + " allocations inside a process call with events");
            // Printed so the script can compare counts across plug-ins; no count is required here.
            std::printf ("process-output-events=%zu\n", out.received.size());
        }
        std::printf ("process-allocations=0\n");
       #endif

        // Any rate from 8 to 192 kHz, any block size from 1 to 4096; nonsense rates refused.
        {
            Instance instance (library);

            // Zero, negative, NaN, infinite and absurdly high rates must all be refused. One
            // instance tries each in turn.
            for (double rate : { 0.0, -48000.0, std::nan (""), HUGE_VAL, 1.0e9 })
                expect (! instance.activate (rate, 512), "activation at " + std::to_string (rate) + " Hz was accepted");

            for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
            {
                // Nine rates times five block sizes gives 45 activations of the same instance,
                // each followed by a deactivation. A block of 333 gives twelve full calls and a
                // last one of 100 frames.
                for (std::uint32_t block : { 1u, 7u, 64u, 333u, 4096u })
                {
                    expect (instance.activate (rate, block), "activation at " + std::to_string (rate) + " Hz failed");
                    Stereo signal (4096, 11);

                    for (std::uint32_t done = 0; done < 4096; done += block)
                        instance.process (signal.at (done), signal.at (done), std::min (block, 4096 - done));

                    expect (signal.allFinite(), "output not finite at " + std::to_string (rate) + " Hz, blocks of " + std::to_string (block));
                    instance.deactivate();
                }
            }
        }
        std::printf ("rates-and-blocks=ok\n");

        // Damaged and hostile states are refused and change nothing.
        {
            Instance instance (library);
            EventList e;
            e.addValue (id, newValue, 0);
            instance.params->flush (instance.plugin, e.get(), OutputList().get());
            // The good state holds one moved parameter, so a refused load that resets to defaults
            // would also show as a change.
            const auto good = instance.saveState();
            // The first half of the good state.
            Bytes truncated (good.begin(), good.begin() + (std::ptrdiff_t) good.size() / 2);
            Bytes garbage (3000);
            std::mt19937 random (5);

            for (auto& byte : garbage)
                byte = (unsigned char) random();

            // A four-byte header and a 32-bit length, written at offset 4 in the machine's order,
            // covering 100000 nested "<a>" (300000 bytes), followed by a terminating zero.
            Bytes deep = { 'V', 'C', '2', '!', 0, 0, 0, 0 };
            std::string nested;

            for (int i = 0; i < 100000; ++i)
                nested += "<a>";

            deep.insert (deep.end(), nested.begin(), nested.end());
            const auto length = (std::uint32_t) nested.size();
            std::memcpy (deep.data() + 4, &length, 4);
            deep.push_back (0);
            // 3 MiB of one byte (3 << 20 = 3145728).
            Bytes huge (3u << 20, 'x');

            const Bytes empty;

            for (const Bytes* hostile : std::initializer_list<const Bytes*> { &truncated, &garbage, &deep, &huge, &empty })
            {
                // Fed in pieces of 4096 bytes. Each state must be refused, and the saved state
                // must still equal the good one afterwards.
                expect (! instance.loadState (*hostile, 4096), "a damaged or hostile state was loaded");
                expect (instance.saveState() == good, "a refused state changed the plug-in");
            }
        }
        std::printf ("hostile-states=refused\n");
        return 0;
    }

    //==============================================================================
    // The editor in a window of the host's: opened and closed, and dragged by a user.
   #if ! defined (_WIN32)
    struct HostWindow
    {
        // The display is opened as the member is initialised, before the constructor's body checks
        // it.
        Display* display = XOpenDisplay (nullptr);
        ::Window window = 0;

        HostWindow()
        {
            expect (display != nullptr, "no X display");

            // As GUI toolkits do, an X error is reported, not fatal: on a display without a
            // window manager the window-manager atoms JUCE asks about do not exist.
            XSetErrorHandler ([] (Display*, XErrorEvent* error)
            {
                std::fprintf (stderr, "X error %d (request %d)\n", (int) error->error_code, (int) error->request_code);
                return 0;
            });
            // 800 by 600 at the origin, without a border.
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0x404040);
            XStoreName (display, window, "clap_check host");
            XMapWindow (display, window);
            // XSync makes sure the window exists on the server before the plug-in is given it as a
            // parent.
            XSync (display, False);
        }

        ~HostWindow()
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }

        unsigned long id() const    { return window; }

        static constexpr const char* api = clap::windowApiX11;

        /** This window as a CLAP host hands it to set_parent. */
        clap::Window forPlugin() const
        {
            clap::Window w {};
            w.api = api;
            w.x11 = window;
            return w;
        }

        /** The plug-in's window inside this one (the newest child), or 0. */
        ::Window pluginWindow() const
        {
            ::Window root = 0, parent = 0, *children = nullptr, newest = 0;
            unsigned int count = 0;

            // XQueryTree returns children in stacking order, bottom first, so the last one is the
            // topmost. A zero status means failure, and nothing is read then.
            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
                newest = children[count - 1];

            if (children != nullptr)
                XFree (children);

            return newest;
        }

        /** The size of the plug-in's window inside this one, as the X server has it. */
        std::string embeddedSize() const
        {
            XWindowAttributes attributes {};
            const auto plugin = pluginWindow();

            // "none" when there is no child or the server cannot describe it. The sizes test
            // compares this string with the editor's reported size.
            if (plugin == 0 || XGetWindowAttributes (display, plugin, &attributes) == 0)
                return "none";

            return std::to_string (attributes.width) + "x" + std::to_string (attributes.height);
        }
        // Drains the event queue without handling any event, so it does not grow while the test
        // holds the window.
        void pump() const           { while (XPending (display) > 0) { XEvent e; XNextEvent (display, &e); } }

        /** As a host fits its window to the editor's size. */
        void resize (std::uint32_t width, std::uint32_t height) const
        {
            XResizeWindow (display, window, width, height);
            // Synchronised so the server has the new size before the plug-in's loop runs.
            XSync (display, False);
        }

        /** A left click at a point of the plug-in's window inside this one, as the X server
            would deliver a user's. */
        void clickInPlugin (int x, int y) const
        {
            const auto target = pluginWindow();

            if (target == 0)
                return;

            // A press and then a release at the same point. The release's state carries
            // Button1Mask because the button is down until it is released.
            for (const auto type : { ButtonPress, ButtonRelease })
            {
                XEvent event {};
                event.xbutton.type = type;
                event.xbutton.display = display;
                event.xbutton.window = target;
                event.xbutton.root = DefaultRootWindow (display);
                event.xbutton.x = x;
                event.xbutton.y = y;
                event.xbutton.button = Button1;
                event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
                event.xbutton.same_screen = True;
                event.xbutton.time = CurrentTime;
                // Sent straight to the plug-in's window, with the event mask that matches the
                // type.
                XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            }

            XSync (display, False);
        }
    };
   #else
    struct HostWindow
    {
        HWND window = nullptr;

        HostWindow()
        {
            WNDCLASSA windowClass {};
            // The default window procedure, so the host window needs no handling of its own.
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.hInstance = GetModuleHandleA (nullptr);
            windowClass.lpszClassName = "ClapCheckHost";
            RegisterClassA (&windowClass);
            window = CreateWindowA ("ClapCheckHost", "clap_check host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
            expect (window != nullptr, "no host window");
        }

        ~HostWindow()    { DestroyWindow (window); }

        void* id() const    { return window; }

        static constexpr const char* api = clap::windowApiWin32;

        /** This window as a CLAP host hands it to set_parent. */
        clap::Window forPlugin() const
        {
            clap::Window w {};
            w.api = api;
            w.win32 = window;
            return w;
        }
        // There is nothing to drain on Windows here.
        void pump() const   {}

        void resize (std::uint32_t width, std::uint32_t height) const
        {
            SetWindowPos (window, nullptr, 0, 0, (int) width, (int) height, SWP_NOMOVE | SWP_NOZORDER);
        }

        std::string embeddedSize() const
        {
            // The host window's first child, which is taken to be the plug-in's window.
            auto* child = GetWindow (window, GW_CHILD);
            RECT area {};

            if (child == nullptr || ! GetClientRect (child, &area))
                return "none";

            return std::to_string (area.right - area.left) + "x" + std::to_string (area.bottom - area.top);
        }
    };
   #endif

    int editor (const std::string& path, int cycles, double dragSeconds, bool loopSupport)
    {
        Library library (path);
        Instance instance (library, loopSupport);
        expect (instance.gui != nullptr, "no gui extension");
        const auto* api = HostWindow::api;
       #if ! defined (_WIN32)
        // With loop support, the plug-in must have registered at least one timer and one file
        // descriptor with the host during creation.
        expect (! loopSupport || (! instance.timers.empty() && ! instance.fds.empty()),
                "the plug-in did not take the host's timer and file descriptors");
       #endif
        // Embedding in the host's window must be supported; a floating window must not be claimed.
        expect (instance.gui->isApiSupported (instance.plugin, api, false), std::string ("the editor does not embed in ") + api);
        expect (! instance.gui->isApiSupported (instance.plugin, api, true), "the editor claims floating windows");
        expect (instance.activate (48000.0, 512), "activation failed");

        HostWindow parent;
        const auto window = parent.forPlugin();

        std::uint32_t width = 0, height = 0;

        // Open and close in the orders hosts use: shown and hidden, destroyed while shown,
        // destroyed before it was shown, hidden before it was shown.
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            expect (instance.gui->create (instance.plugin, api, false), "create failed in cycle " + std::to_string (cycle));
            expect (instance.gui->setScale (instance.plugin, 1.0), "set_scale(1) refused");
            expect (instance.gui->getSize (instance.plugin, &width, &height) && width > 0 && height > 0, "no editor size");

            // cycle % 4 picks the order: 0 is shown then hidden, 1 is destroyed while shown, 2 is
            // never parented or shown, and 3 is hidden before it is shown.
            if (cycle % 4 != 2)
            {
                expect (instance.gui->setParent (instance.plugin, &window), "set_parent failed");

                if (cycle % 4 == 3)
                    instance.gui->hide (instance.plugin);

                expect (instance.gui->show (instance.plugin), "show failed");
                // The first show gets a longer run of the loop (300 rather than 10), giving the
                // editor time to finish its first layout.
                instance.runMainLoop (cycle == 0 ? 300 : 10);
                parent.pump();

                if (cycle % 4 == 0)
                    instance.gui->hide (instance.plugin);
            }

            instance.gui->destroy (instance.plugin);
            // A short loop after destroy lets teardown work posted to the loop run before the next
            // create.
            instance.runMainLoop (2);
        }

        std::printf ("editor=%ux%u\ncycles=%d\n", width, height, cycles);

        // The host's display scale: the editor's size in the host's pixels follows it.
        expect (instance.gui->create (instance.plugin, api, false), "create failed");
        // At scale 2 the size reported must be in host pixels. The window's actual size, read
        // after the loop has run, is printed beside it for the script to compare.
        expect (instance.gui->setScale (instance.plugin, 2.0), "set_scale(2) refused");
        std::uint32_t scaledWidth = 0, scaledHeight = 0;
        expect (instance.gui->getSize (instance.plugin, &scaledWidth, &scaledHeight), "no editor size at scale 2");
        expect (instance.gui->setParent (instance.plugin, &window) && instance.gui->show (instance.plugin), "the scaled editor did not open");
        instance.runMainLoop (300);
        parent.pump();
        const auto shownSize = parent.embeddedSize();
        // Scale 1 is set back before destroy, so the next create starts from the 100 % size.
        instance.gui->setScale (instance.plugin, 1.0);
        instance.gui->destroy (instance.plugin);
        std::printf ("editor-at-scale-2=%ux%u\nwindow-at-scale-2=%s\n", scaledWidth, scaledHeight, shownSize.c_str());

        // Resized by the host: the size asked for is fitted to the editor's aspect, then taken.
        expect (instance.gui->create (instance.plugin, api, false), "create failed");
        expect (instance.gui->canResize (instance.plugin), "the editor cannot be resized");
        clap::GuiResizeHints hints {};
        // The hints must hold the aspect to exactly the 100 % width and height captured in the
        // cycles above.
        expect (instance.gui->getResizeHints (instance.plugin, &hints) && hints.preserveAspectRatio
                    && hints.aspectRatioWidth == width && hints.aspectRatioHeight == height, "no resize hints holding the aspect");
        // A size deliberately off the editor's aspect. adjust_size rewrites both values in place.
        std::uint32_t askedWidth = 1095, askedHeight = 900;
        expect (instance.gui->adjustSize (instance.plugin, &askedWidth, &askedHeight), "adjust_size refused");
        expect (instance.gui->setSize (instance.plugin, askedWidth, askedHeight), "set_size refused its own adjusted size");
        std::uint32_t resizedWidth = 0, resizedHeight = 0;
        instance.gui->getSize (instance.plugin, &resizedWidth, &resizedHeight);
        expect (resizedWidth == askedWidth && resizedHeight == askedHeight, "the editor did not take the size it fitted");
        std::printf ("resized=%ux%u\n", resizedWidth, resizedHeight);

        // Back to 100 %, which the next editor of the product opens at.
        expect (instance.gui->setSize (instance.plugin, width, height), "set_size back to 100 % refused");
        instance.gui->destroy (instance.plugin);

        if (dragSeconds > 0)
        {
            expect (instance.gui->create (instance.plugin, api, false) && instance.gui->setParent (instance.plugin, &window)
                    && instance.gui->show (instance.plugin), "the editor did not open");
            instance.runMainLoop (500);
           #if ! defined (_WIN32)
            // The host window's id, printed and flushed so the script can drive the mouse in it
            // while this loop runs.
            std::printf ("window=%lu\n", parent.id());
           #endif
            std::fflush (stdout);

            // The user drags while the host runs its loop and processes blocks; what the editor
            // changes leaves with the blocks' output events.
            OutputList received;
            Stereo block (256, 3);
            const auto end = nowMs() + dragSeconds * 1000.0;

            // Short loop runs alternate with 256-frame blocks. received collects the output events
            // of every block.
            while (nowMs() < end)
            {
                instance.runMainLoop (5);
                instance.process (block.at (0), block.at (0), 256, nullptr, &received);
                parent.pump();
            }

            instance.gui->destroy (instance.plugin);
            std::map<clap::Id, std::string> names;

            for (auto& info : parameterInfos (instance))
                names[info.id] = info.name;

            // Each event is printed as begin, end or value, with its parameter's name, in the
            // order received.
            for (auto& event : received.received)
                std::printf ("%s %s\n", event.type == clap::eventParamGestureBegin ? "begin" : event.type == clap::eventParamGestureEnd ? "end" : "value",
                             names[event.id].c_str());

            // What the editor asked of the host's window (its menu's zoom).
            std::printf ("requested-resize=%ux%u\n", instance.requestedWidth, instance.requestedHeight);
        }

        return 0;
    }

    //==============================================================================
    // Gostrel's editor (its spectrum display shown, as its user left it) at a host scale, while
    // an audio thread plays a 2 kHz sine at half scale into it and the main thread runs the
    // loop: prints the window's id and size for the script to take its picture, then holds
    // it open for the seconds given.
    int spectrum (const std::string& path, double scale, double seconds)
    {
        Library library (path);
        Instance instance (library);
        expect (instance.gui != nullptr, "no gui extension");
        expect (instance.activate (48000.0, 512), "activation failed");
        std::atomic<bool> stop { false };

        // The audio thread starts before the editor is created and keeps processing throughout.
        std::thread audio ([&]
        {
            Stereo block (512);
            std::int64_t played = 0;

            while (! stop)
            {
                for (size_t n = 0; n < 512; ++n)
                    block.left[n] = block.right[n] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 2000.0 * (double) (played + (std::int64_t) n) / 48000.0);

                instance.process (block.at (0), block.at (0), 512);
                played += 512;
                // A 10 ms sleep per 512 frames (about 10.7 ms of audio) keeps the feed close to
                // real time.
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        HostWindow parent;
        const auto window = parent.forPlugin();
        const auto* api = HostWindow::api;
        expect (instance.gui->create (instance.plugin, api, false) && instance.gui->setScale (instance.plugin, scale)
                    && instance.gui->setParent (instance.plugin, &window) && instance.gui->show (instance.plugin), "the editor did not open");
        std::uint32_t width = 0, height = 0;
        instance.gui->getSize (instance.plugin, &width, &height);
        // The host window is fitted to the editor's size at this scale.
        parent.resize (width, height);
        const auto end = nowMs() + seconds * 1000.0;
        bool told = false;

        while (nowMs() < end)
        {
            instance.runMainLoop (10);
            parent.pump();

            // end - seconds × 1000 is the start time, so the window's details are printed 1.5 s
            // after the start. If seconds is 1.5 or less, they are never printed.
            if (! told && nowMs() > end - seconds * 1000.0 + 1500.0)
            {
               #if ! defined (_WIN32)
                std::printf ("window=%lu\n", parent.id());
               #endif
                std::printf ("editor=%ux%u\n", width, height);
                std::fflush (stdout);
                told = true;
            }
        }

        // The editor is destroyed while audio is still running; the thread is stopped and joined
        // only after that.
        instance.gui->destroy (instance.plugin);
        stop = true;
        audio.join();
        return 0;
    }

    //==============================================================================
    // As real hosts drive a plug-in: process on an audio thread of its own while the main
    // thread loads states and runs its loop; instances made on a scanning thread while the
    // main thread destroys others.
    int threads (const std::string& path, const std::string& automatedName, const std::string& only)
    {
        Library library (path);
        // With no section named, every section runs; otherwise only the one named.
        const auto runs = [&only] (const char* section) { return only.empty() || only == section; };

        // Values sent back in the order they took effect: a change of the processor's own (a
        // crossover held apart from its neighbour) never arrives after a newer one of the host's.
        if (runs ("order"))
        {
            Instance instance (library);
            expect (instance.activate (48000.0, 512), "activation failed");
            Stereo block (512, 5);

            for (auto& info : parameterInfos (instance))
            {
                if ((info.flags & clap::paramIsStepped) != 0)
                    continue;

                EventList events;
                OutputList sent;
                // The minimum at frame 0, then at frame 100 a value a third of the way from the
                // minimum to the maximum (max × 0.33 + min × 0.67).
                events.addValue (info.id, info.minValue, 0);
                events.addValue (info.id, info.maxValue * 0.33 + info.minValue * 0.67, 100);
                instance.process (block.at (0), block.at (0), 512, &events, &sent);
                const auto now = valueOf (instance, info.id);

                // Any value the plug-in sends for this parameter at frame 100 or later must equal
                // the value the parameter ended on. A value of the plug-in's own dated after the
                // host's change must not contradict it.
                for (auto& event : sent.received)
                    if (event.type == clap::eventParamValue && event.id == info.id && event.time >= 100)
                        expect (event.value == now, std::string (info.name) + ": the plug-in sent " + std::to_string (event.value) + " at frame "
                                                        + std::to_string (event.time) + " after the host's newer value " + std::to_string (now));
            }

            std::printf ("value-order=ok\n");
        }

        // The host's automation on the audio thread, state loads on the main thread: neither
        // comes back as a change of the plug-in's, whatever the interleaving.
        if (runs ("echo"))
        {
            Instance instance (library);
            const auto automated = parameterNamed (instance, automatedName);
            const auto firstState = instance.saveState();

            // A second state: every continuous parameter but the crossovers moved by a third.
            {
                EventList changes;
                OutputList ignored;

                // Each continuous parameter whose name does not contain "Crossover" is moved to a
                // third of its range.
                for (auto& info : parameterInfos (instance))
                    if ((info.flags & clap::paramIsStepped) == 0 && std::string (info.name).find ("Crossover") == std::string::npos)
                        changes.addValue (info.id, info.minValue + (info.maxValue - info.minValue) / 3.0, 0);

                instance.params->flush (instance.plugin, changes.get(), ignored.get());
            }

            const auto secondState = instance.saveState();
            expect (secondState != firstState, "the second state is the first");
            expect (instance.activate (48000.0, 256), "activation failed");

            std::atomic<bool> stop { false };
            OutputList sent;
            std::atomic<int> blocks { 0 };

            std::thread audio ([&]
            {
                Stereo block (256, 9);
                std::uint32_t step = 0;

                while (! stop)
                {
                    EventList events;
                    // The position climbs from 0 to 1 over 97 blocks and then starts again, with
                    // the event at frame 17 of each block.
                    const auto position = (double) (step++ % 97) / 96.0;
                    events.addValue (automated.id, automated.minValue + (automated.maxValue - automated.minValue) * position, 17);
                    instance.process (block.at (0), block.at (0), 256, &events, &sent);
                    ++blocks;
                }
            });

            int loads = 0;
            const auto end = nowMs() + 3000.0;

            while (nowMs() < end)
            {
                // The two states alternate, so every load changes the parameters.
                expect (instance.loadState (loads % 2 == 0 ? secondState : firstState), "a state load failed");
                ++loads;
                instance.runMainLoop (1);
            }

            stop = true;
            audio.join();
            int echoes = 0;

            for (auto& event : sent.received)
                echoes += event.type == clap::eventParamValue ? 1 : 0;

            // Over the 3 s, both threads must have run more than 50 times, or the interleaving
            // tested too little.
            expect (blocks > 50 && loads > 50, "too little ran: " + std::to_string (blocks) + " blocks, " + std::to_string (loads) + " loads");
            // Not one value event may have come back, whether from the automation or from the
            // loads.
            expect (echoes == 0, std::to_string (echoes) + " value events came back to the host over " + std::to_string (loads)
                                     + " state loads and " + std::to_string (blocks) + " automated blocks");
            std::printf ("loads=%d\nblocks=%d\nechoes=0\ntail-changes=%d\n", loads, blocks.load(), instance.tailChanges.load());
        }

        // Instances made on a scanning thread while the main thread initialises and destroys
        // them and instances of its own; a hang here ends the test by the watchdog.
        if (runs ("instances"))
        {
            auto* factory = library.factory<clap::PluginFactory> (clap::pluginFactoryId);
            const auto* descriptor = factory->getPluginDescriptor (factory, 0);
            clap::Host host {};
            host.version = clap::ourVersion;
            host.name = "Korvane scanning host";
            host.vendor = host.url = host.versionText = "";
            // A host that offers no extensions and ignores every request.
            host.getExtension = [] (const clap::Host*, const char*) -> const void* { return nullptr; };
            host.requestRestart = host.requestProcess = host.requestCallback = [] (const clap::Host*) {};

            std::mutex madeLock;
            std::vector<const clap::Plugin*> made;
            std::atomic<bool> scanning { true };
            std::atomic<bool> finished { false };
            constexpr int rounds = 200;

            // Polls every 50 ms for up to 120 s. If the work has not finished by then, fail stops
            // the whole run from this thread.
            std::thread watchdog ([&]
            {
                const auto deadline = nowMs() + 120000.0;

                while (! finished && nowMs() < deadline)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));

                if (! finished)
                    fail ("creating and destroying instances on two threads hung");
            });

            std::thread scanner ([&]
            {
                for (int i = 0; i < rounds; ++i)
                {
                    auto* plugin = factory->createPlugin (factory, &host, descriptor->id);
                    expect (plugin != nullptr, "create_plugin failed on the scanning thread");
                    {
                        const std::lock_guard<std::mutex> hold (madeLock);
                        made.push_back (plugin);
                    }

                    // Paced, as a scanner reading one file after another: the main thread's
                    // last instance then goes between two of them, where a construction could
                    // slip between JUCE's shutdown steps.
                    std::this_thread::sleep_for (std::chrono::microseconds (500 + 300 * (i % 7)));
                }

                scanning = false;
            });

            int destroyed = 0;

            // The loop runs until the scanner is done and all 200 of its instances have been
            // destroyed. The newest instance is taken first.
            while (scanning || destroyed < rounds)
            {
                const clap::Plugin* plugin = nullptr;
                {
                    const std::lock_guard<std::mutex> hold (madeLock);

                    if (! made.empty())
                    {
                        plugin = made.back();
                        made.pop_back();
                    }
                }

                if (plugin == nullptr)
                {
                    // Meanwhile an instance of the main thread's own, made and gone.
                    auto* own = factory->createPlugin (factory, &host, descriptor->id);
                    // When nothing is waiting, the main thread makes, starts and destroys an
                    // instance of its own, so creation runs on both threads at once.
                    expect (own != nullptr && own->init (own), "an instance of the main thread did not start");
                    own->destroy (own);
                    continue;
                }

                // Every other one goes without init, as a scanner that only read the descriptor.
                if (destroyed % 2 == 0)
                    expect (plugin->init (plugin), "init of an instance made on the scanning thread failed");

                plugin->destroy (plugin);
                ++destroyed;
            }

            scanner.join();
            finished = true;
            watchdog.join();

            // JUCE still answers after all that: a new instance opens and processes.
            Instance after (library);
            expect (after.activate (48000.0, 256), "no instance works after the concurrent ones");
            std::printf ("concurrent-instances=%d\n", destroyed);
        }

        return 0;
    }

    //==============================================================================
    // Text a user types into a host's value field: read as the editor shows values, or refused.
    int text (const std::string& path)
    {
        Library library (path);
        Instance instance (library);
        // The descriptor id decides which table of cases runs.
        const bool isGostrel = std::string (instance.descriptor->id) == "com.korvane.gostrel";

        struct Case { const char* parameter; const char* typed; double expected; };   // NAN: refused
        const std::vector<Case> gostrel {
            { "Crossover Frequency 2", "5 kHz", 5000 },        { "Crossover Frequency 2", "5000 Hz", 5000 },
            { "Crossover Frequency 2", "5000", 5000 },         { "Crossover Frequency 2", "   5 kHz", 5000 },
            { "Crossover Frequency 2", "5.5khz", 5500 },       { "Crossover Frequency 2", "banana", NAN },
            { "Crossover Frequency 2", "!!", NAN },            { "Crossover Frequency 2", "", NAN },
            { "Crossover Frequency 2", "5 kHz!", NAN },        { "Crossover Frequency 2", "5 dB", NAN },
            { "Crossover Frequency 2", "99 kHz", 15000 },      { "Band 1 Threshold", "-12 dB", -12 },
            { "Band 1 Threshold", "-12", -12 },                { "Band 1 Threshold", "-12 ms", NAN },
            { "Band 1 Release", "150 ms", 150 },               { "Band 1 Release", "0.15 s", 150 },
            { "Band 1 Attack", "2.5ms", 2.5 },                 { "Band 1 Ratio", "4:1", 4 },
            { "Band 1 Ratio", "4 : 1", 4 },                    { "Band 1 Ratio", "1:4", 4 },
            { "Band 1 Ratio", "3:2", NAN },                    { "Band 1 Ratio", "4", 4 },
            { "Band 1 Solo", "On", 1 },                        { "Band 1 Solo", "off", 0 },
            { "Band 1 Solo", "maybe", NAN },                   { "Band 1 Make Up", "3.5 dB", 3.5 },
        };
        const std::vector<Case> velmora {
            { "mix", "0.25", 0.25 },     { "mix", "x", NAN },        { "mix", "0.25 Hz", NAN },
            { "Decay", "2.01", 2.01 },   { "Decay", "2..", NAN },    { "MasterBypass", "On", 1 },
            { "MasterBypass", "Off", 0 }, { "MasterBypass", "2", NAN },
        };

        for (auto& c : isGostrel ? gostrel : velmora)
        {
            const auto info = parameterNamed (instance, c.parameter);
            // The sentinel shows in the failure message when a refused or accepted parse leaves
            // the value untouched.
            double value = -12345.0;
            const bool read = instance.params->textToValue (instance.plugin, info.id, c.typed, &value);
            const auto shown = std::to_string (value);
            const auto what = std::string (c.parameter) + " typed as \"" + c.typed + "\"";

            if (std::isnan (c.expected))
                expect (! read, what + " was taken as " + shown);
            else
                expect (read && std::abs (value - c.expected) < 1e-6 * std::max (1.0, std::abs (c.expected)),
                        what + (read ? " gave " + shown : std::string (" was refused")));
        }

        std::printf ("typed-text=ok\n");
        return 0;
    }

    //==============================================================================
    // The editor's size in a host: every size adjust_size answers is one set_size takes, at
    // every scale a host may use, and a scale change never becomes the user's zoom.
    int sizes (const std::string& path)
    {
        Library library (path);
        Instance instance (library);
        const auto* api = HostWindow::api;
        HostWindow parent;
        const auto window = parent.forPlugin();

        std::uint32_t baseWidth = 0, baseHeight = 0;
        expect (instance.gui->create (instance.plugin, api, false) && instance.gui->setScale (instance.plugin, 1.0)
                    && instance.gui->getSize (instance.plugin, &baseWidth, &baseHeight), "no editor");
        int pairs = 0;

        for (double scale : { 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0 })
        {
            expect (instance.gui->setScale (instance.plugin, scale), "set_scale refused " + std::to_string (scale));

            // Widths 200 to 3592 in steps of 53 (65 values) and heights 150 to 2801 in steps of
            // 241 (12 values): 780 pairs per scale, or 5460 over the seven scales.
            for (std::uint32_t width = 200; width <= 3600; width += 53)
            {
                for (std::uint32_t height = 150; height <= 3000; height += 241)
                {
                    std::uint32_t w = width, h = height;
                    const auto asked = std::to_string (width) + "x" + std::to_string (height) + " at scale " + std::to_string (scale);
                    expect (instance.gui->adjustSize (instance.plugin, &w, &h), "adjust_size refused " + asked);
                    std::uint32_t again_w = w, again_h = h;
                    // adjust_size of its own answer must give that same answer back.
                    const bool adjustedAgain = instance.gui->adjustSize (instance.plugin, &again_w, &again_h);
                    expect (adjustedAgain && again_w == w && again_h == h,
                            "adjust_size of its own answer " + std::to_string (w) + "x" + std::to_string (h) + " for " + asked + " gave "
                                + std::to_string (again_w) + "x" + std::to_string (again_h));
                    // Whatever adjust_size answered, set_size must accept, and the editor must
                    // then report exactly that size.
                    const bool taken = instance.gui->setSize (instance.plugin, w, h);
                    std::uint32_t got_w = 0, got_h = 0;
                    instance.gui->getSize (instance.plugin, &got_w, &got_h);
                    expect (taken, "set_size refused " + std::to_string (w) + "x" + std::to_string (h) + ", adjust_size's answer for " + asked
                                       + "; the editor is " + std::to_string (got_w) + "x" + std::to_string (got_h));
                    expect (got_w == w && got_h == h, "after set_size " + std::to_string (w) + "x" + std::to_string (h) + " the editor is "
                                                          + std::to_string (got_w) + "x" + std::to_string (got_h));
                    ++pairs;
                }
            }
        }

        std::printf ("adjusted-sizes-taken=%d\n", pairs);

        // Back to 100 % at scale 1, then opened in the host's window: the scale changed both
        // ways with the host's loop running.
        expect (instance.gui->setScale (instance.plugin, 1.0) && instance.gui->setSize (instance.plugin, baseWidth, baseHeight),
                "the editor did not go back to 100 %");
        expect (instance.gui->setParent (instance.plugin, &window) && instance.gui->show (instance.plugin), "the editor did not open");
        instance.runMainLoop (300);
        parent.pump();
        const auto resizeRequestsBefore = instance.resizeRequests.load();

        for (int round = 0; round < 4; ++round)
        {
            for (double scale : { 2.0, 1.0, 1.5, 1.0 })
            {
                expect (instance.gui->setScale (instance.plugin, scale), "set_scale refused on the open editor");
                std::uint32_t w = 0, h = 0;
                expect (instance.gui->getSize (instance.plugin, &w, &h), "no size");
                // The 100 % size times the scale, rounded up. The 1e-3 keeps a product that lands
                // a hair above a whole number from rounding up one pixel too many; a base width of
                // 464 at scale 1.25, for example, must read 580.
                const auto expectedWidth = (std::uint32_t) std::ceil (baseWidth * scale - 1e-3);
                const auto expectedHeight = (std::uint32_t) std::ceil (baseHeight * scale - 1e-3);
                const auto size = std::to_string (w) + "x" + std::to_string (h);
                expect (w == expectedWidth && h == expectedHeight, "at scale " + std::to_string (scale) + " the open editor says " + size);
                // Even rounds let the loop run longer (250 rather than 20), so a resize the editor
                // posts late has time to happen.
                instance.runMainLoop (round % 2 == 0 ? 250 : 20);
                parent.pump();
                instance.runMainLoop (100);
                parent.pump();
                std::uint32_t later_w = 0, later_h = 0;
                instance.gui->getSize (instance.plugin, &later_w, &later_h);
                // The size must not drift once the loop has run, and the real window must match
                // it.
                expect (later_w == w && later_h == h, "at scale " + std::to_string (scale) + " the editor went from " + size + " to "
                                                          + std::to_string (later_w) + "x" + std::to_string (later_h));
                expect (parent.embeddedSize() == size, "at scale " + std::to_string (scale) + " the editor says " + size
                                                           + " but its window is " + parent.embeddedSize());
            }
        }

        // The count of the editor's resize requests must be the same as before the scale changes.
        expect (instance.resizeRequests == resizeRequestsBefore, "a scale change made the editor ask the host for another size");
        instance.gui->destroy (instance.plugin);
        // A long loop after destroy lets any deferred saving of the zoom happen before the next
        // editor is created.
        instance.runMainLoop (600);

        // The next editor, at scale 1, opens at the zoom the user had: 100 %.
        std::uint32_t w = 0, h = 0;
        expect (instance.gui->create (instance.plugin, api, false) && instance.gui->setScale (instance.plugin, 1.0)
                    && instance.gui->getSize (instance.plugin, &w, &h), "no editor");
        expect (w == baseWidth && h == baseHeight, "after scale changes the next editor opens at " + std::to_string (w) + "x"
                                                       + std::to_string (h) + ", not at the user's 100 %");
        instance.gui->destroy (instance.plugin);
        std::printf ("scale-changes=kept-zoom\n");
        return 0;
    }

    //==============================================================================
    // Velmora: the panel bar under the face opens the further controls, and the editor then
    // asks for its new size; the sizes adjust_size answers and set_size takes are the open
    // editor's, at its new aspect, and closing it again gives the first size back.
    int panel (const std::string& path, int barX, int barY)
    {
       #if defined (_WIN32)
        (void) path; (void) barX; (void) barY;
        std::printf ("panel=not-checked-here\n");
        return 0;
       #else
        Library library (path);
        Instance instance (library);
        HostWindow parent;
        const auto window = parent.forPlugin();
        std::uint32_t closedWidth = 0, closedHeight = 0;
        expect (instance.gui->create (instance.plugin, HostWindow::api, false) && instance.gui->setScale (instance.plugin, 1.0)
                    && instance.gui->getSize (instance.plugin, &closedWidth, &closedHeight), "no editor");
        expect (instance.gui->setParent (instance.plugin, &window) && instance.gui->show (instance.plugin), "the editor did not open");
        instance.runMainLoop (300);
        parent.pump();

        const auto requestsBefore = instance.resizeRequests.load();
        // The bar's position comes from the command line, in the plug-in window's pixels at scale
        // 1.
        parent.clickInPlugin (barX, barY);
        instance.runMainLoop (400);
        parent.pump();

        std::uint32_t openWidth = 0, openHeight = 0;
        instance.gui->getSize (instance.plugin, &openWidth, &openHeight);
        // The open editor keeps its width and grows taller.
        expect (openWidth == closedWidth && openHeight > closedHeight, "a click on the bar left the editor at " + std::to_string (openWidth) + "x"
                                                                          + std::to_string (openHeight));
        expect (instance.resizeRequests > requestsBefore, "the editor did not ask the host for its new size");

        // A user then drags the host's window larger: the answers follow the open editor.
        for (const auto& [width, height] : { std::pair { 2000u, 2000u }, std::pair { 700u, 1200u }, std::pair { 500u, 500u } })
        {
            std::uint32_t w = width, h = height;
            expect (instance.gui->adjustSize (instance.plugin, &w, &h), "adjust_size refused with the panel open");
            const auto asked = std::to_string (width) + "x" + std::to_string (height);
            const auto answered = std::to_string (w) + "x" + std::to_string (h);
            // The answer's aspect must be within 0.01 of the open editor's, not the closed one's.
            expect (std::abs ((double) w / h - (double) openWidth / openHeight) < 0.01,
                    "with the panel open adjust_size answered " + answered + " for " + asked + ", not the open editor's aspect");
            expect (instance.gui->setSize (instance.plugin, w, h), "set_size refused " + answered + " with the panel open");
            instance.runMainLoop (200);
            parent.pump();
            std::uint32_t got_w = 0, got_h = 0;
            instance.gui->getSize (instance.plugin, &got_w, &got_h);
            expect (got_w == w && got_h == h, "after set_size " + answered + " with the panel open the editor is " + std::to_string (got_w) + "x"
                                                  + std::to_string (got_h));
        }

        // Back to 100 %, then closed: the first size, and the next editor opens closed.
        expect (instance.gui->setSize (instance.plugin, openWidth, openHeight), "set_size refused the open editor's 100 %");
        instance.runMainLoop (200);
        parent.pump();
        // A second click on the same point closes the panel again.
        parent.clickInPlugin (barX, barY);
        instance.runMainLoop (400);
        parent.pump();
        std::uint32_t w = 0, h = 0;
        instance.gui->getSize (instance.plugin, &w, &h);
        expect (w == closedWidth && h == closedHeight, "closed again the editor is " + std::to_string (w) + "x" + std::to_string (h));
        instance.gui->destroy (instance.plugin);
        instance.runMainLoop (300);
        std::printf ("panel=%ux%u-%ux%u\n", closedWidth, closedHeight, openWidth, openHeight);
        return 0;
       #endif
    }

    //==============================================================================
    // Gostrel: a state loaded with the editor open gives the crossovers a new instance gives it
    // (the editor's crossover guard never clamps against limits the previous state left).
    int crossovers (const std::string& path)
    {
        Library library (path);
        Stereo block (512, 4);

        // A state with the three crossovers set by a short-lived instance; the first argument goes
        // to crossover 1.
        const auto stateWith = [&] (double b, double a, double c)
        {
            Instance writer (library);
            EventList changes;
            OutputList ignored;
            changes.addValue (parameterNamed (writer, "Crossover Frequency 1").id, b, 0);
            changes.addValue (parameterNamed (writer, "Crossover Frequency 2").id, a, 0);
            changes.addValue (parameterNamed (writer, "Crossover Frequency 3").id, c, 0);
            writer.params->flush (writer.plugin, changes.get(), ignored.get());
            return writer.saveState();
        };

        // What a new instance makes of a state: loaded, one block processed.
        const auto crossoversOf = [&] (Instance& instance)
        {
            std::vector<double> values;

            for (auto* name : { "Crossover Frequency 1", "Crossover Frequency 2", "Crossover Frequency 3" })
                values.push_back (valueOf (instance, parameterNamed (instance, name).id));

            return values;
        };

        const auto asNewInstance = [&] (const std::vector<unsigned char>& state)
        {
            Instance fresh (library);
            expect (fresh.loadState (state) && fresh.activate (48000.0, 512), "a new instance did not take the state");
            fresh.process (block.at (0), block.at (0), 512);
            return crossoversOf (fresh);
        };

        // The wide values are in order. The crowded ones are out of order, so whatever a new
        // instance makes of them becomes the reference.
        const auto wide = stateWith (1000.0, 3000.0, 15000.0), crowded = stateWith (5000.0, 1000.0, 15000.0);
        const auto expectedWide = asNewInstance (wide), expectedCrowded = asNewInstance (crowded);
        // A new instance must keep the wide values exactly.
        expect (expectedWide == std::vector<double> { 1000.0, 3000.0, 15000.0 }, "a new instance changed the wide crossovers");

        const auto* api = HostWindow::api;
        HostWindow parent;
        const auto window = parent.forPlugin();

        // A running instance (its audio has run with the defaults) with its editor open.
        Instance instance (library);
        expect (instance.activate (48000.0, 512), "activation failed");
        instance.process (block.at (0), block.at (0), 512);
        expect (instance.gui->create (instance.plugin, api, false) && instance.gui->setParent (instance.plugin, &window)
                    && instance.gui->show (instance.plugin), "the editor did not open");
        instance.runMainLoop (300);

        // The sequence repeats a state, then moves to the crowded one and back. Each load, with
        // the editor open, must end as a new instance would.
        for (const auto* state : { &wide, &wide, &crowded, &wide })
        {
            expect (instance.loadState (*state), "the state load failed");
            instance.runMainLoop (100);
            // The loop runs, then one block, then the loop again, so the editor and the processor
            // both act on the state before the values are read.
            instance.process (block.at (0), block.at (0), 512);
            instance.runMainLoop (100);
            const auto got = crossoversOf (instance);
            const auto& expected = state == &crowded ? expectedCrowded : expectedWide;
            expect (got == expected, "with the editor open a state loaded as " + std::to_string (got[0]) + " / " + std::to_string (got[1]) + " / "
                                         + std::to_string (got[2]) + ", a new instance gives " + std::to_string (expected[0]) + " / "
                                         + std::to_string (expected[1]) + " / " + std::to_string (expected[2]));
        }

        instance.gui->destroy (instance.plugin);
        std::printf ("crossovers-with-editor-open=as-a-new-instance\n");
        return 0;
    }
}

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    // With no arguments, the mode is empty and only the usage line is printed.
    const auto mode = args.empty() ? std::string() : args[0];

    if (mode == "describe" && args.size() == 2)
        return describe (args[1]);

    if (mode == "process" && (args.size() == 6 || args.size() == 7))
        return process (args[1], args[2], args[3], args[4], args[5], args.size() == 7 ? args[6] : std::string());

    if (mode == "presets" && (args.size() == 3 || args.size() == 4))
        return presets (args[1], args[2], args.size() == 4 ? args[3] : std::string());

    if (mode == "threads" && (args.size() == 3 || args.size() == 4))
        return threads (args[1], args[2], args.size() == 4 ? args[3] : std::string());

    if (mode == "text" && args.size() == 2)
        return text (args[1]);

    if (mode == "sizes" && args.size() == 2)
        return sizes (args[1]);

    // std::stoi throws on text that is not a number, which ends the run.
    if (mode == "panel" && args.size() == 4)
        return panel (args[1], std::stoi (args[2]), std::stoi (args[3]));

    if (mode == "crossovers" && args.size() == 2)
        return crossovers (args[1]);

    // std::atof gives 0 for text that is not a number.
    if (mode == "events" && args.size() == 4)
        return events (args[1], args[2], std::atof (args[3].c_str()));

    if (mode == "spectrum" && args.size() == 4)
        return spectrum (args[1], std::atof (args[2].c_str()), std::atof (args[3].c_str()));

    if (mode == "editor" && args.size() >= 3)
    {
        // The flag may appear anywhere after the mode.
        const bool loopSupport = std::find (args.begin(), args.end(), "--no-loop-support") == args.end();
        // Drag seconds are read only when the fourth argument is not the flag: "editor PLUGIN 5
        // --no-loop-support", for example, gives 5 cycles, no drag and no loop support.
        return editor (args[1], std::atoi (args[2].c_str()), args.size() >= 4 && args[3] != "--no-loop-support" ? std::atof (args[3].c_str()) : 0.0, loopSupport);
    }

    std::fprintf (stderr, "usage: clap_check describe|process|presets|events|editor|spectrum|threads|text|sizes|panel|crossovers PLUGIN ...\n");
    return 2;
}
