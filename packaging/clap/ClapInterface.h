// Our own declaration of the CLAP 1.x plug-in binary interface: the entry record a host finds
// under the exported symbol "clap_entry", the plug-in factory, the plug-in and host records,
// processing, events, and the extensions our bridge and our test host use. Only what those
// need, laid out as every CLAP host and plug-in lays it out (natural C alignment, pointer-sized
// fields, one-byte bool), with the ids and constants the interface fixes.
#pragma once

#include <cstdint>

namespace clap
{
    using Id = std::uint32_t;
    // All 32 bits set. idFor in ClapParameterIds clears the top bit, so its largest result is
    // 0x7fffffff and it can never produce this value.
    constexpr Id invalidId = 0xffffffffu;

    // Sizes of the fixed text fields.
    constexpr std::uint32_t nameSize = 256;
    // Used for ParamInfo::module, while nameSize is used for the name fields. Both are arrays
    // stored inside the records, so one ParamInfo carries 256 + 1024 bytes of text.
    constexpr std::uint32_t pathSize = 1024;

    // Three 32-bit fields with no padding, so the record is 12 bytes wherever it is embedded.
    struct Version
    {
        std::uint32_t major, minor, revision;
    };

    // What we declare ourselves built against: every host of 1.x accepts it.
    constexpr Version ourVersion { 1, 2, 2 };

    // Only the major number is checked: {1,0,0} and {3,7,1} pass, while {0,9,9} fails. Minor and
    // revision never affect the result.
    inline bool isCompatible (const Version& v) noexcept    { return v.major >= 1; }

    // These are declared ahead because PluginFactory::createPlugin names both before their bodies
    // appear further down.
    struct Host;
    struct Plugin;

    //==============================================================================
    // Entry and factories.
    struct PluginEntry
    {
        Version version;
        bool (*init) (const char* pluginPath);
        void (*deinit)();
        // The result is untyped. The caller casts it according to the id it asked for, for example
        // pluginFactoryId to a PluginFactory, or one of the preset discovery ids to a
        // PresetDiscoveryFactory.
        const void* (*getFactory) (const char* factoryId);
    };

    struct PluginDescriptor
    {
        Version version;
        // This is the string a host later passes back as createPlugin's pluginId to choose which
        // descriptor's plug-in to build.
        const char* id;
        const char* name;
        const char* vendor;
        const char* url;
        const char* manualUrl;
        const char* supportUrl;
        const char* versionText;
        const char* description;
        const char* const* features; // ends with a null pointer
    };

    constexpr const char* pluginFactoryId = "clap.plugin-factory";

    struct PluginFactory
    {
        // Each function receives the factory record itself, because the record has no separate
        // data pointer. getPluginDescriptor is indexed from 0 to getPluginCount() - 1.
        std::uint32_t (*getPluginCount) (const PluginFactory*);
        const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory*, std::uint32_t index);
        const Plugin* (*createPlugin) (const PluginFactory*, const Host*, const char* pluginId);
    };

    //==============================================================================
    // Events.
    constexpr std::uint16_t coreEventSpace = 0;

    // The numbers are read together with EventHeader::spaceId; they belong to coreEventSpace. The
    // underlying type is 16 bits to match EventHeader::type.
    enum EventType : std::uint16_t
    {
        eventParamValue = 5,
        eventParamMod = 6,
        eventParamGestureBegin = 7,
        eventParamGestureEnd = 8,
    };

    // Bits are ORed into EventHeader::flags; eventIsLive | eventDontRecord gives 3.
    enum EventFlags : std::uint32_t
    {
        eventIsLive = 1u << 0,
        eventDontRecord = 1u << 1,
    };

    // Fields of 4 + 4 + 2 + 2 + 4 bytes leave no padding, so every event begins with the same 16
    // bytes.
    struct EventHeader
    {
        std::uint32_t size; // of the whole event, header included
        std::uint32_t time; // frame within the block
        std::uint16_t spaceId;
        std::uint16_t type;
        std::uint32_t flags;
    };

    // On a 64-bit build the layout is: paramId at offset 16, 4 bytes of padding, cookie at 24,
    // noteId at 32, then portIndex, channel and key at 36 to 41. After 6 more bytes of padding
    // comes value at 48, for 56 bytes in all, which is what header.size holds for this event.
    struct ParamValueEvent
    {
        EventHeader header;
        Id paramId;
        void* cookie;
        std::int32_t noteId;
        std::int16_t portIndex, channel, key;
        double value;
    };

    // This is 16 + 4 = 20 bytes. The same layout serves eventParamGestureBegin and
    // eventParamGestureEnd, told apart only by header.type.
    struct ParamGestureEvent
    {
        EventHeader header;
        Id paramId;
    };

    // The functions receive the record itself so they can reach context. get takes indices from 0
    // to size() - 1 and returns a pointer to the header, which the reader casts according to
    // header.type.
    struct InputEvents
    {
        void* context;
        std::uint32_t (*size) (const InputEvents*);
        const EventHeader* (*get) (const InputEvents*, std::uint32_t index);
    };

    struct OutputEvents
    {
        void* context;
        // The bool result tells the caller whether the event was taken. The pointer is to the
        // header of a full event whose size field covers all of it.
        bool (*tryPush) (const OutputEvents*, const EventHeader*);
    };

    //==============================================================================
    // Processing.
    struct AudioBuffer
    {
        // Each is an array of per-channel sample pointers, channelCount long; data32 holds 32-bit
        // floats and data64 holds 64-bit doubles.
        float** data32;
        double** data64;
        std::uint32_t channelCount;
        std::uint32_t latency;
        // This is a 64-bit mask. By its type it can hold one bit for each of at most 64 channels.
        std::uint64_t constantMask;
    };

    struct TransportEvent; // read by no one here; only passed through as a pointer

    // audioInputs and audioOutputs point to arrays of audioInputsCount and audioOutputsCount
    // buffers, each framesCount frames long. inEvents and outEvents carry the events that belong
    // to this block.
    struct Process
    {
        std::int64_t steadyTime;
        std::uint32_t framesCount;
        const TransportEvent* transport;
        const AudioBuffer* audioInputs;
        AudioBuffer* audioOutputs;
        std::uint32_t audioInputsCount;
        std::uint32_t audioOutputsCount;
        const InputEvents* inEvents;
        const OutputEvents* outEvents;
    };

    // The underlying type is 32 bits because Plugin::process returns std::int32_t rather than this
    // enum.
    enum ProcessStatus : std::int32_t
    {
        processError = 0,
        processContinue = 1,
        processContinueIfNotQuiet = 2,
        processTail = 3,
        processSleep = 4,
    };

    //==============================================================================
    struct Plugin
    {
        const PluginDescriptor* descriptor;
        // Every function below takes the Plugin pointer, and this field is how an implementation
        // gets from that pointer to its own object.
        void* pluginData;
        bool (*init) (const Plugin*);
        void (*destroy) (const Plugin*);
        // The sample rate and frame bounds given here come before startProcessing and process in
        // the record. Process::framesCount is a 32-bit count like minFrames and maxFrames.
        bool (*activate) (const Plugin*, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
        void (*deactivate) (const Plugin*);
        bool (*startProcessing) (const Plugin*);
        void (*stopProcessing) (const Plugin*);
        void (*reset) (const Plugin*);
        std::int32_t (*process) (const Plugin*, const Process*);
        // The result is cast by extension id: extParams to PluginParams, extState to PluginState,
        // extGui to PluginGui, and so on. The function may return null.
        const void* (*getExtension) (const Plugin*, const char* extensionId);
        void (*onMainThread) (const Plugin*);
    };

    // This record mirrors Plugin. hostData is the host's context, and getExtension hands out the
    // Host-side records such as HostParams, HostLog or HostTimerSupport.
    struct Host
    {
        Version version;
        void* hostData;
        const char* name;
        const char* vendor;
        const char* url;
        const char* versionText;
        const void* (*getExtension) (const Host*, const char* extensionId);
        void (*requestRestart) (const Host*);
        void (*requestProcess) (const Host*);
        void (*requestCallback) (const Host*);
    };

    //==============================================================================
    // Extensions: the plug-in's side and, where one exists, the host's.
    constexpr const char* extAudioPorts = "clap.audio-ports";
    // Compared against AudioPortInfo::portType.
    constexpr const char* portStereo = "stereo";

    enum AudioPortFlags : std::uint32_t
    {
        audioPortIsMain = 1u << 0,
    };

    // The plug-in fills this in through PluginAudioPorts::get. name is an inline 256-byte array,
    // while portType is only a pointer. inPlacePair can hold invalidId.
    struct AudioPortInfo
    {
        Id id;
        char name[nameSize];
        std::uint32_t flags;
        std::uint32_t channelCount;
        const char* portType;
        Id inPlacePair;
    };

    struct PluginAudioPorts
    {
        // Counts and indices are kept separately for each direction; get takes an index from 0 to
        // count(plugin, isInput) - 1.
        std::uint32_t (*count) (const Plugin*, bool isInput);
        bool (*get) (const Plugin*, std::uint32_t index, bool isInput, AudioPortInfo*);
    };

    constexpr const char* extParams = "clap.params";

    // The flags are single bits that are ORed together; paramIsStepped | paramIsEnum is 0x10001.
    enum ParamFlags : std::uint32_t
    {
        paramIsStepped = 1u << 0,
        paramIsHidden = 1u << 2,
        paramIsReadOnly = 1u << 3,
        paramIsBypass = 1u << 4,
        paramIsAutomatable = 1u << 5,
        paramIsEnum = 1u << 16,
    };

    // Filled in through PluginParams::getInfo. cookie has the same type as
    // ParamValueEvent::cookie, and module is the larger, 1024-byte text field.
    struct ParamInfo
    {
        Id id;
        std::uint32_t flags;
        void* cookie;
        char name[nameSize];
        char module[pathSize];
        double minValue, maxValue, defaultValue;
    };

    struct PluginParams
    {
        std::uint32_t (*count) (const Plugin*);
        bool (*getInfo) (const Plugin*, std::uint32_t index, ParamInfo*);
        // Results are written through the pointer arguments, and the bool tells whether they were
        // set. valueToText must keep its text within capacity bytes.
        bool (*getValue) (const Plugin*, Id, double* value);
        bool (*valueToText) (const Plugin*, Id, double value, char* text, std::uint32_t capacity);
        bool (*textToValue) (const Plugin*, Id, const char* text, double* value);
        // This uses the same event records as Process, so parameter events can be exchanged
        // without a process call.
        void (*flush) (const Plugin*, const InputEvents*, const OutputEvents*);
    };

    enum ParamRescanFlags : std::uint32_t
    {
        // rescan's flags argument takes these bits ORed together, for example paramRescanValues |
        // paramRescanText = 3.
        paramRescanValues = 1u << 0,
        paramRescanText = 1u << 1,
        paramRescanInfo = 1u << 2,
        paramRescanAll = 1u << 3,
    };

    struct HostParams
    {
        void (*rescan) (const Host*, std::uint32_t flags);
        void (*clear) (const Host*, Id, std::uint32_t flags);
        void (*requestFlush) (const Host*);
    };

    constexpr const char* extState = "clap.state";

    struct InputStream
    {
        void* context;
        // The count is signed so that -1 can report an error even though the requested size is
        // unsigned.
        std::int64_t (*read) (const InputStream*, void* buffer, std::uint64_t size); // 0: end, -1: error
    };

    struct OutputStream
    {
        void* context;
        std::int64_t (*write) (const OutputStream*, const void* buffer, std::uint64_t size); // -1: error
    };

    struct PluginState
    {
        // State goes out and comes back only through these stream records. Each returns false on
        // failure.
        bool (*save) (const Plugin*, const OutputStream*);
        bool (*load) (const Plugin*, const InputStream*);
    };

    struct HostState
    {
        void (*markDirty) (const Host*);
    };

    constexpr const char* extLatency = "clap.latency";

    struct PluginLatency
    {
        std::uint32_t (*get) (const Plugin*);
    };

    constexpr const char* extTail = "clap.tail";

    // The result is unsigned, so a caller tests get() >= 2147483647 rather than equality to detect
    // an endless tail.
    struct PluginTail
    {
        std::uint32_t (*get) (const Plugin*); // frames; 2^31 - 1 and more for an endless tail
    };

    struct HostTail
    {
        void (*changed) (const Host*);
    };

    constexpr const char* extRender = "clap.render";

    enum RenderMode : std::int32_t
    {
        renderRealtime = 0,
        renderOffline = 1,
    };

    struct PluginRender
    {
        bool (*hasHardRealtimeRequirement) (const Plugin*);
        // mode takes RenderMode values passed as std::int32_t.
        bool (*set) (const Plugin*, std::int32_t mode);
    };

    constexpr const char* extGui = "clap.gui";
    constexpr const char* windowApiX11 = "x11";
    constexpr const char* windowApiWin32 = "win32";

    // api chooses which union member is meaningful; x11 is an unsigned long and win32 is a
    // pointer. All members share one storage slot, so writing one overwrites the others.
    struct Window
    {
        const char* api;
        union
        {
            void* cocoa;
            unsigned long x11;
            void* win32;
            void* pointer;
        };
    };

    struct GuiResizeHints
    {
        bool canResizeHorizontally;
        bool canResizeVertically;
        bool preserveAspectRatio;
        // These two numbers are a width:height pair that goes with preserveAspectRatio.
        std::uint32_t aspectRatioWidth;
        std::uint32_t aspectRatioHeight;
    };

    struct PluginGui
    {
        bool (*isApiSupported) (const Plugin*, const char* api, bool isFloating);
        bool (*getPreferredApi) (const Plugin*, const char** api, bool* isFloating);
        bool (*create) (const Plugin*, const char* api, bool isFloating);
        void (*destroy) (const Plugin*);
        bool (*setScale) (const Plugin*, double scale);
        bool (*getSize) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
        bool (*canResize) (const Plugin*);
        bool (*getResizeHints) (const Plugin*, GuiResizeHints*);
        // width and height are passed in and may be overwritten with the size the plug-in accepts.
        bool (*adjustSize) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
        bool (*setSize) (const Plugin*, std::uint32_t width, std::uint32_t height);
        bool (*setParent) (const Plugin*, const Window*);
        bool (*setTransient) (const Plugin*, const Window*);
        void (*suggestTitle) (const Plugin*, const char* title);
        bool (*show) (const Plugin*);
        bool (*hide) (const Plugin*);
    };

    struct HostGui
    {
        void (*resizeHintsChanged) (const Host*);
        bool (*requestResize) (const Host*, std::uint32_t width, std::uint32_t height);
        bool (*requestShow) (const Host*);
        bool (*requestHide) (const Host*);
        void (*closed) (const Host*, bool wasDestroyed);
    };

    constexpr const char* extTimerSupport = "clap.timer-support";

    struct PluginTimerSupport
    {
        void (*onTimer) (const Plugin*, Id timerId);
    };

    struct HostTimerSupport
    {
        // The new id is written through timerId. The same id is later passed to unregisterTimer
        // and handed to PluginTimerSupport::onTimer.
        bool (*registerTimer) (const Host*, std::uint32_t periodMs, Id* timerId);
        bool (*unregisterTimer) (const Host*, Id timerId);
    };

    constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

    enum PosixFdFlags : std::uint32_t
    {
        // These are combined by OR into the flags of registerFd, modifyFd and onFd; fdRead |
        // fdWrite = 3.
        fdRead = 1u << 0,
        fdWrite = 1u << 1,
        fdError = 1u << 2,
    };

    struct PluginPosixFdSupport
    {
        void (*onFd) (const Plugin*, int fd, std::uint32_t flags);
    };

    struct HostPosixFdSupport
    {
        // modifyFd replaces the flags of an fd that is already registered, and unregisterFd takes
        // only the fd.
        bool (*registerFd) (const Host*, int fd, std::uint32_t flags);
        bool (*modifyFd) (const Host*, int fd, std::uint32_t flags);
        bool (*unregisterFd) (const Host*, int fd);
    };

    constexpr const char* extLog = "clap.log";

    // Passed as std::int32_t to HostLog::log.
    enum LogSeverity : std::int32_t
    {
        logDebug = 0,
        logInfo = 1,
        logWarning = 2,
        logError = 3,
    };

    struct HostLog
    {
        void (*log) (const Host*, std::int32_t severity, const char* message);
    };

    //==============================================================================
    // Presets: where a host finds them (a factory reached through the entry) and how it has
    // the plug-in load one. Hosts of CLAP 1.1 know both under their draft ids.
    constexpr const char* extPresetLoad = "clap.preset-load/2";
    // The same load interface under the draft id, which a host of 1.1 may ask for instead.
    constexpr const char* extPresetLoadDraft = "clap.preset-load.draft/2";

    enum PresetLocationKind : std::uint32_t
    {
        presetLocationFile = 0,
        presetLocationPlugin = 1, // inside the plug-in; the location is null
    };

    struct PluginPresetLoad
    {
        // locationKind and location come from a PresetLocation, and loadKey comes from the
        // receiver's beginPreset.
        bool (*fromLocation) (const Plugin*, std::uint32_t locationKind, const char* location, const char* loadKey);
    };

    struct HostPresetLoad
    {
        // The same location and load-key triple as fromLocation, plus an OS error code and a
        // message.
        void (*onError) (const Host*, std::uint32_t locationKind, const char* location, const char* loadKey,
                         std::int32_t osError, const char* message);
        void (*loaded) (const Host*, std::uint32_t locationKind, const char* location, const char* loadKey);
    };

    constexpr const char* presetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
    // The draft form of presetDiscoveryFactoryId, passed to PluginEntry::getFactory in the same
    // way.
    constexpr const char* presetDiscoveryFactoryIdDraft = "clap.preset-discovery-factory/draft-2";

    enum PresetFlags : std::uint32_t
    {
        presetIsFactoryContent = 1u << 0,
        presetIsUserContent = 1u << 1,
    };

    struct UniversalPluginId
    {
        const char* abi; // "clap"
        const char* id;
    };

    using Timestamp = std::uint64_t; // seconds since 1970; 0 when unknown

    // Every callback receives the receiver record, so receiverData serves as its context.
    // beginPreset returns a bool that tells the caller whether the receiver accepted the preset.
    struct PresetMetadataReceiver
    {
        void* receiverData;
        void (*onError) (const PresetMetadataReceiver*, std::int32_t osError, const char* message);
        bool (*beginPreset) (const PresetMetadataReceiver*, const char* name, const char* loadKey);
        void (*addPluginId) (const PresetMetadataReceiver*, const UniversalPluginId*);
        void (*setSoundpackId) (const PresetMetadataReceiver*, const char* soundpackId);
        void (*setFlags) (const PresetMetadataReceiver*, std::uint32_t flags);
        void (*addCreator) (const PresetMetadataReceiver*, const char* creator);
        void (*setDescription) (const PresetMetadataReceiver*, const char* description);
        void (*setTimestamps) (const PresetMetadataReceiver*, Timestamp created, Timestamp modified);
        void (*addFeature) (const PresetMetadataReceiver*, const char* feature);
        void (*addExtraInfo) (const PresetMetadataReceiver*, const char* key, const char* value);
    };

    struct PresetFiletype
    {
        const char* name;
        const char* description;
        const char* fileExtension; // without the dot
    };

    // kind takes PresetLocationKind values and flags takes PresetFlags bits. For
    // presetLocationPlugin, location is null.
    struct PresetLocation
    {
        std::uint32_t flags;
        const char* name;
        std::uint32_t kind;
        const char* location;
    };

    // Only used through pointers, in PresetIndexer::declareSoundpack.
    struct PresetSoundpack;

    struct PresetProviderDescriptor
    {
        Version version;
        const char* id;
        const char* name;
        const char* vendor;
    };

    // This mirrors Plugin: providerData is its context, init and destroy bracket its use, and
    // getMetadata reports each preset found at a location to the receiver it is given.
    struct PresetProvider
    {
        const PresetProviderDescriptor* descriptor;
        void* providerData;
        bool (*init) (const PresetProvider*);
        void (*destroy) (const PresetProvider*);
        bool (*getMetadata) (const PresetProvider*, std::uint32_t locationKind, const char* location,
                             const PresetMetadataReceiver*);
        const void* (*getExtension) (const PresetProvider*, const char* extensionId);
    };

    // The host supplies this record to PresetDiscoveryFactory::create. A provider declares its
    // file types, locations and soundpacks through it, and each call returns a bool.
    struct PresetIndexer
    {
        Version version;
        const char* name;
        const char* vendor;
        const char* url;
        const char* versionText;
        void* indexerData;
        bool (*declareFiletype) (const PresetIndexer*, const PresetFiletype*);
        bool (*declareLocation) (const PresetIndexer*, const PresetLocation*);
        bool (*declareSoundpack) (const PresetIndexer*, const PresetSoundpack*);
        const void* (*getExtension) (const PresetIndexer*, const char* extensionId);
    };

    struct PresetDiscoveryFactory
    {
        // This follows the same pattern as PluginFactory: getDescriptor is indexed from 0 to
        // count() - 1, and create picks a provider by its descriptor's id.
        std::uint32_t (*count) (const PresetDiscoveryFactory*);
        const PresetProviderDescriptor* (*getDescriptor) (const PresetDiscoveryFactory*, std::uint32_t index);
        const PresetProvider* (*create) (const PresetDiscoveryFactory*, const PresetIndexer*, const char* providerId);
    };
}
