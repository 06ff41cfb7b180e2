// Presents a processor of ours (createPluginFilter) as a CLAP plug-in, through our own
// declaration of the interface (ClapInterface.h). Both products build this file; the product
// enters as build configuration: the shared code's JucePlugin_* identity plus KOR_CLAP_ID and
// KOR_CLAP_FEATURE.
//
// Threads, as CLAP assigns them: everything but process, flush while active, and the tail and
// latency getters runs on the host's main thread. On Linux JUCE's message loop runs on that
// thread too when the host offers timer-support (its timer and, with posix-fd-support, JUCE's
// file descriptors drive it); otherwise JUCE's own message thread runs it and calls from the
// host into the editor hold the message manager's lock, as JUCE's VST2 client does.

#include "ClapInterface.h"
#include "ClapParameterIds.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "PresetFiles.h"
#include "ZoomingEditor.h"
#include "StateBlob.h"
#include "FiniteAudio.h"
#include "ParameterText.h"
#include "RegularFile.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

#if ! defined (KOR_CLAP_ID) || ! defined (KOR_CLAP_FEATURE)
 #error "The product's CLAP identity comes from its build configuration"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    const char* const pluginFeatures[] = { "audio-effect", KOR_CLAP_FEATURE, "stereo", nullptr };

    const clap::PluginDescriptor pluginDescriptor {
        clap::ourVersion,
        KOR_CLAP_ID,
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        JucePlugin_ManufacturerWebsite,
        JucePlugin_ManufacturerWebsite,
        JucePlugin_ManufacturerWebsite,
        JucePlugin_VersionString,
        JucePlugin_Desc,
        pluginFeatures
    };

    // The bridge never hands the processor more frames at once than this; longer host blocks
    // are processed in pieces.
    constexpr std::uint32_t largestPiece = 8192;

    // The rates the processors prepare for (they keep their previous preparation otherwise).
    constexpr double lowestRate = 1000.0, highestRate = 1536000.0;

    // A state is a few kilobytes; a stream that goes on past the largest blob is refused.
    constexpr size_t largestState = (size_t) StateBlob::largestAcceptedBlob;

    void copyText (char* destination, size_t capacity, const juce::String& text)
    {
        if (destination == nullptr || capacity == 0)
            return;

        text.copyToUTF8 (destination, capacity);
    }

    /** A state blob read from a host's stream, which may hand over fewer bytes than asked. */
    std::optional<juce::MemoryBlock> readWholeStream (const clap::InputStream* stream)
    {
        if (stream == nullptr || stream->read == nullptr)
            return std::nullopt;

        juce::MemoryBlock data;
        char chunk[4096];

        for (;;)
        {
            const auto got = stream->read (stream, chunk, sizeof (chunk));

            if (got == 0)
                return data;

            if (got < 0 || got > (std::int64_t) sizeof (chunk) || data.getSize() + (size_t) got > largestState)
                return std::nullopt;

            data.append (chunk, (size_t) got);
        }
    }

    bool writeWholeStream (const clap::OutputStream* stream, const juce::MemoryBlock& data)
    {
        if (stream == nullptr || stream->write == nullptr)
            return false;

        auto* bytes = static_cast<const char*> (data.getData());
        size_t written = 0;

        while (written < data.getSize())
        {
            const auto put = stream->write (stream, bytes + written, data.getSize() - written);

            // A stream that takes nothing would loop for ever.
            if (put <= 0 || (std::uint64_t) put > data.getSize() - written)
                return false;

            written += (size_t) put;
        }

        return true;
    }

    /** One state blob as every format of ours checks it before the processor reads it: readable,
        and this product's, not the other's. */
    bool isAcceptableState (const juce::MemoryBlock& blob)
    {
        return PresetFiles::isOwnState (blob.getData(), blob.getSize());
    }

    /** The state in a preset file of this product, or what is wrong with the file. */
    std::optional<juce::MemoryBlock> ownStateInPresetFile (const juce::File& file, juce::String& problem)
    {
        const auto content = RegularFile::read (file, (juce::int64) largestState * 2);

        if (! content.data.has_value())
        {
            problem = "The preset file " + content.problem;
            return std::nullopt;
        }

        auto state = PresetFiles::stateFromPresetFile (*content.data);

        if (! state.has_value() || ! isAcceptableState (*state))
        {
            problem = "Not a preset file of " JucePlugin_Name;
            return std::nullopt;
        }

        return state;
    }

    /** JUCE as every instance in this binary shares it: its initialisation, its message thread
        and (on Linux) the host's loop standing in for that thread, counted together under one
        lock. Two counts of their own let an instance made on a scanning thread slip between
        one instance's message thread stopping and JUCE shutting down, into a message manager
        that has already been told to quit. [retain and release: the host's main thread] */
    class JuceRuntime
    {
    public:
        static void retain()
        {
            const std::lock_guard<std::recursive_mutex> hold (lock());

            if (state().users++ == 0)
            {
                juce::initialiseJuce_GUI();
               #if JUCE_LINUX || JUCE_BSD
                state().thread = std::make_unique<juce::SharedResourcePointer<juce::MessageThread>>();
               #endif
            }
        }

        static void release()
        {
            const std::lock_guard<std::recursive_mutex> hold (lock());

            if (--state().users == 0)
            {
               #if JUCE_LINUX || JUCE_BSD
                state().loop.reset();
                // Stopping the thread marks this message manager as quitting; it goes with it.
                state().thread.reset();
               #endif
                juce::shutdownJuce_GUI();
            }
        }

       #if JUCE_LINUX || JUCE_BSD
        static void attachHostLoop()
        {
            const std::lock_guard<std::recursive_mutex> hold (lock());

            if (state().loopUsers++ == 0)
                state().loop = std::make_unique<juce::SharedResourcePointer<juce::HostDrivenEventLoop>>();
        }

        static void detachHostLoop()
        {
            const std::lock_guard<std::recursive_mutex> hold (lock());

            if (--state().loopUsers == 0)
                state().loop.reset();
        }

        static void runHostLoop()
        {
            const std::lock_guard<std::recursive_mutex> hold (lock());

            if (auto& loop = state().loop)
                (*loop)->processPendingEvents();
        }
       #endif

    private:
        struct State
        {
            int users = 0, loopUsers = 0;
           #if JUCE_LINUX || JUCE_BSD
            std::unique_ptr<juce::SharedResourcePointer<juce::MessageThread>> thread;
            std::unique_ptr<juce::SharedResourcePointer<juce::HostDrivenEventLoop>> loop;
           #endif
        };

        // Recursive: JUCE's messages, run under it, may end in an instance's retain or release.
        static std::recursive_mutex& lock()    { static std::recursive_mutex m; return m; }
        static State& state()        { static State s; return s; }
    };

    class ClapBridge;

    //==============================================================================
    class ClapBridge final : private juce::AudioProcessorListener,
                             private juce::ComponentListener
                            #if JUCE_LINUX || JUCE_BSD
                             , private juce::LinuxEventLoopInternal::Listener
                            #endif
    {
    public:
        explicit ClapBridge (const clap::Host* hostToUse)
            : host (hostToUse)
        {
            plugin.descriptor = &pluginDescriptor;
            plugin.pluginData = this;
            plugin.init = [] (const clap::Plugin* p) { return from (p).init(); };
            plugin.destroy = [] (const clap::Plugin* p) { delete &from (p); };
            plugin.activate = [] (const clap::Plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
                { return from (p).activate (rate, minFrames, maxFrames); };
            plugin.deactivate = [] (const clap::Plugin* p) { from (p).deactivate(); };
            plugin.startProcessing = [] (const clap::Plugin* p) { return from (p).active; };
            plugin.stopProcessing = [] (const clap::Plugin*) {};
            plugin.reset = [] (const clap::Plugin* p) { from (p).reset(); };
            plugin.process = [] (const clap::Plugin* p, const clap::Process* process) { return from (p).process (process); };
            plugin.getExtension = [] (const clap::Plugin* p, const char* id) { return from (p).getExtension (id); };
            plugin.onMainThread = [] (const clap::Plugin*) {};
        }

        ~ClapBridge() override
        {
            // Destroyed without a successful init: JUCE was never taken.
            if (! holdsRuntime)
                return;

            destroyEditor();
            deactivate();

            // The processor (its parameter tree is a JUCE timer) goes on the message thread,
            // before the host's loop hands that back to JUCE's own thread.
            onMessageThread ([this]
            {
                if (processor != nullptr)
                    processor->removeListener (this);

                processor.reset();
                return true;
            });

           #if JUCE_LINUX || JUCE_BSD
            detachFromHostLoop();
           #endif
            JuceRuntime::release();
        }

        const clap::Plugin* getPlugin() const noexcept    { return &plugin; }

    private:
        static ClapBridge& from (const clap::Plugin* p)    { return *static_cast<ClapBridge*> (p->pluginData); }

        template <typename Extension>
        const Extension* hostExtension (const char* id) const
        {
            return host->getExtension != nullptr ? static_cast<const Extension*> (host->getExtension (host, id)) : nullptr;
        }

        //==============================================================================
        bool init()
        {
            hostParams = hostExtension<clap::HostParams> (clap::extParams);
            hostGui = hostExtension<clap::HostGui> (clap::extGui);
            hostTail = hostExtension<clap::HostTail> (clap::extTail);
            hostPresetLoad = hostExtension<clap::HostPresetLoad> (clap::extPresetLoad);

            if (hostPresetLoad == nullptr)
                hostPresetLoad = hostExtension<clap::HostPresetLoad> (clap::extPresetLoadDraft);

            if (holdsRuntime)
                return processor != nullptr;

            JuceRuntime::retain();
            holdsRuntime = true;

           #if JUCE_LINUX || JUCE_BSD
            attachToHostLoop();
           #endif

            onMessageThread ([this] { processor.reset (createPluginFilter()); return true; });

            if (processor == nullptr)
                return false;

            processor->enableAllBuses();
            buildParameterTable();
            processor->addListener (this);
            return true;
        }

        //==============================================================================
        // Parameters. The CLAP id of each is made from its string ID (see ClapParameterIds.h),
        // so a saved session finds it in every later version, whatever the order.
        struct Parameter
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            juce::NormalisableRange<float> range;
            clap::Id id = clap::invalidId;
            std::uint32_t flags = 0;

            // As the parameter itself holds it: snapped to its interval.
            double plainFor (float normalised) const
            {
                return (double) range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
            }

            float normalisedFor (double plain) const
            {
                return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) plain));
            }
        };

        // What the editor or the processor changed, for the host: per parameter, so that any
        // thread can report without a lock and the audio thread can pass it on without one.
        enum Pending : std::uint32_t
        {
            pendingBegin = 1u << 0,
            pendingValue = 1u << 1,
            pendingEnd = 1u << 2,
            pendingEndFirst = 1u << 3,      // a gesture ended before the pending one began
            pendingBeginAgain = 1u << 4,    // another gesture began after the pending one ended
        };

        struct PendingChange
        {
            std::atomic<std::uint32_t> what { 0 };
            std::atomic<float> normalised { 0.0f };
        };

        void buildParameterTable()
        {
            const auto& all = processor->getParameters();
            parameters.resize ((size_t) all.size());
            pending = std::make_unique<PendingChange[]> ((size_t) all.size());

            for (int index = 0; index < all.size(); ++index)
            {
                auto* parameter = all[index];
                auto& entry = parameters[(size_t) index];
                entry.parameter = parameter;

                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    entry.range = ranged->getNormalisableRange();
                else
                    entry.range = juce::NormalisableRange<float> (0.0f, 1.0f);

                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                    entry.id = ClapParameterIds::idFor (withId->getParameterID().toStdString());
                else
                    entry.id = (clap::Id) index;

                entry.flags = clap::paramIsAutomatable;

                if (parameter->isDiscrete() || parameter->isBoolean())
                    entry.flags |= clap::paramIsStepped;

                if (parameter == processor->getBypassParameter())
                    entry.flags |= clap::paramIsBypass;
            }
        }

        const Parameter* findParameter (clap::Id id) const noexcept
        {
            for (auto& entry : parameters)
                if (entry.id == id)
                    return &entry;

            return nullptr;
        }

        bool getParameterInfo (std::uint32_t index, clap::ParamInfo* info) const
        {
            if (info == nullptr || index >= parameters.size())
                return false;

            const auto& entry = parameters[index];
            std::memset (info, 0, sizeof (*info));
            info->id = entry.id;
            info->flags = entry.flags;
            info->cookie = nullptr;
            copyText (info->name, sizeof (info->name), entry.parameter->getName (clap::nameSize - 1));
            info->minValue = entry.range.start;
            info->maxValue = entry.range.end;
            info->defaultValue = entry.plainFor (entry.parameter->getDefaultValue());
            return true;
        }

        bool getParameterValue (clap::Id id, double* value) const
        {
            const auto* entry = findParameter (id);

            if (entry == nullptr || value == nullptr)
                return false;

            *value = entry->plainFor (entry->parameter->getValue());
            return true;
        }

        // The processor's own text for the value, with its unit.
        bool valueToText (clap::Id id, double value, char* text, std::uint32_t capacity) const
        {
            const auto* entry = findParameter (id);

            if (entry == nullptr || text == nullptr || capacity == 0 || ! std::isfinite (value))
                return false;

            auto shown = entry->parameter->getText (entry->normalisedFor (value), 64).trim();
            const auto unit = entry->parameter->getLabel().trim();

            if (unit.isNotEmpty())
                shown << " " << unit;

            copyText (text, capacity, shown);
            return true;
        }

        bool textToValue (clap::Id id, const char* text, double* value) const
        {
            const auto* entry = findParameter (id);

            if (entry == nullptr || text == nullptr || value == nullptr)
                return false;

            auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (entry->parameter);
            const auto normalised = ranged != nullptr ? ParameterText::normalisedFromText (*ranged, juce::String::fromUTF8 (text))
                                                      : std::nullopt;

            if (! normalised.has_value())
                return false;

            *value = entry->plainFor (*normalised);
            return true;
        }

        struct Change
        {
            const Parameter* entry = nullptr;
            float normalised = 0.0f;
        };

        /** What a host's event changes: a value event for one of our parameters, its value
            clamped to the range (a non-finite one ignored), and different from the value held.
            Anything else changes nothing. */
        Change changeFrom (const clap::EventHeader* event) const noexcept
        {
            if (event == nullptr || event->spaceId != clap::coreEventSpace || event->type != clap::eventParamValue
                || event->size < sizeof (clap::ParamValueEvent))
                return {};

            const auto& valueEvent = *reinterpret_cast<const clap::ParamValueEvent*> (event);
            const auto* entry = findParameter (valueEvent.paramId);

            if (entry == nullptr || ! std::isfinite (valueEvent.value))
                return {};

            const auto normalised = entry->normalisedFor (valueEvent.value);

            if (entry->parameter->getValue() == normalised)
                return {};

            return { entry, normalised };
        }

        /** As JUCE's own clients apply a host's change: the parameter's listeners (the
            processor's atomics, the editor) hear it; the host is not told back.
            [audio thread, or main thread while not processing] */
        void apply (const Change& change) noexcept
        {
            if (change.entry == nullptr)
                return;

            // JUCE tells the processor's listeners too, this bridge among them: the host's
            // own change must not go back to it.
            const HostChange fromHost (*this);
            change.entry->parameter->setValue (change.normalised);
            change.entry->parameter->sendValueChangedMessageToListeners (change.normalised);
        }

        /** Passes what the editor and the processor changed on to the host, in the order a
            gesture has. [audio thread, or main thread while not processing] */
        void sendPendingChanges (const clap::OutputEvents* out, std::uint32_t time) noexcept
        {
            if (out == nullptr || out->tryPush == nullptr)
                return;

            for (size_t index = 0; index < parameters.size(); ++index)
            {
                auto& change = pending[index];

                if (change.what.load (std::memory_order_relaxed) == 0)
                    continue;

                const auto what = change.what.exchange (0, std::memory_order_acq_rel);
                const auto id = parameters[index].id;

                if ((what & pendingEndFirst) != 0)
                    pushGesture (out, clap::eventParamGestureEnd, id, time);

                if ((what & pendingBegin) != 0)
                    pushGesture (out, clap::eventParamGestureBegin, id, time);

                if ((what & pendingValue) != 0)
                {
                    clap::ParamValueEvent value {};
                    value.header = { sizeof (value), time, clap::coreEventSpace, clap::eventParamValue, clap::eventIsLive };
                    value.paramId = id;
                    value.noteId = -1;
                    value.portIndex = value.channel = value.key = -1;
                    value.value = parameters[index].plainFor (change.normalised.load (std::memory_order_relaxed));
                    // A host whose queue is full gets the value with the next block.
                    if (! out->tryPush (out, &value.header))
                        change.what.fetch_or (pendingValue, std::memory_order_acq_rel);
                }

                if ((what & pendingEnd) != 0)
                    pushGesture (out, clap::eventParamGestureEnd, id, time);

                if ((what & pendingBeginAgain) != 0)
                    pushGesture (out, clap::eventParamGestureBegin, id, time);
            }
        }

        static void pushGesture (const clap::OutputEvents* out, std::uint16_t type, clap::Id id, std::uint32_t time) noexcept
        {
            clap::ParamGestureEvent gesture {};
            gesture.header = { sizeof (gesture), time, clap::coreEventSpace, type, clap::eventIsLive };
            gesture.paramId = id;
            out->tryPush (out, &gesture.header);
        }

        void flushParameters (const clap::InputEvents* in, const clap::OutputEvents* out) noexcept
        {
            if (in != nullptr && in->size != nullptr && in->get != nullptr)
                for (std::uint32_t i = 0, n = in->size (in); i < n; ++i)
                    apply (changeFrom (in->get (in, i)));

            sendPendingChanges (out, 0);
        }

        void noteChange (int index, std::uint32_t what, float normalised = 0.0f)
        {
            if (! juce::isPositiveAndBelow (index, (int) parameters.size()))
                return;

            auto& change = pending[(size_t) index];

            if ((what & pendingValue) != 0)
                change.normalised.store (normalised, std::memory_order_relaxed);

            // A gesture's begin after an end still waiting keeps its place in the order.
            auto bits = what;

            if ((what & pendingBegin) != 0)
            {
                const auto waiting = change.what.load (std::memory_order_acquire);

                if ((waiting & pendingEnd) != 0 && (waiting & pendingBegin) == 0)
                {
                    change.what.fetch_and (~(std::uint32_t) pendingEnd, std::memory_order_acq_rel);
                    bits = pendingEndFirst | pendingBegin;
                }
                else if ((waiting & pendingEnd) != 0)
                {
                    bits = pendingBeginAgain;
                }
            }

            change.what.fetch_or (bits, std::memory_order_acq_rel);

            // On the audio thread the change leaves with this block's output events; elsewhere
            // the host is asked for a flush (or a process call, which does the same).
            if (processingThread.load (std::memory_order_acquire) != juce::Thread::getCurrentThreadId()
                && hostParams != nullptr && hostParams->requestFlush != nullptr)
                hostParams->requestFlush (host);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
        {
            if (! isApplyingHostChange (juce::Thread::getCurrentThreadId()))
                noteChange (index, pendingValue, normalised);
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            noteChange (index, pendingBegin);
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            noteChange (index, pendingEnd);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        /** The tail in frames at the current rate; from 2^31 frames on, CLAP reads a tail as
            endless. [main thread or audio thread] */
        std::uint32_t tailFrames() const noexcept
        {
            const auto frames = processor->getTailLengthSeconds() * processor->getSampleRate();
            return std::isfinite (frames) && frames > 0.0 ? (std::uint32_t) juce::jmin (frames, 2147483646.0) : 0u;
        }

        std::uint32_t reportTail() noexcept
        {
            const auto frames = tailFrames();
            reportedTail.store (frames, std::memory_order_relaxed);
            return frames;
        }

        /** The host hears of a new tail from the thread CLAP names for it, the audio thread,
            and only when it differs from the one it was last told. */
        void tellHostIfTailChanged() noexcept
        {
            const auto frames = tailFrames();

            if (reportedTail.exchange (frames, std::memory_order_relaxed) != frames && hostTail != nullptr && hostTail->changed != nullptr)
                hostTail->changed (host);
        }

        //==============================================================================
        bool activate (double rate, std::uint32_t, std::uint32_t maxFrames)
        {
            if (! std::isfinite (rate) || rate < lowestRate || rate > highestRate)
                return false;

            deactivate();
            pieceSize = juce::jlimit<std::uint32_t> (1, largestPiece, maxFrames);
            silentInput.assign ((size_t) pieceSize, 0.0f);
            discardedOutput.assign (2 * (size_t) pieceSize, 0.0f);
            keyPiece.assign (2 * (size_t) pieceSize, 0.0f);

            processor->setRateAndBufferSizeDetails (rate, (int) pieceSize);
            processor->prepareToPlay (rate, (int) pieceSize);
            reportTail();
            active = true;
            return true;
        }

        void deactivate()
        {
            if (! active)
                return;

            active = false;
            processor->releaseResources();
        }

        void reset()
        {
            if (active)
                processor->reset();
        }

        static bool holdsStereo (const clap::AudioBuffer* buffers, std::uint32_t count)
        {
            return buffers != nullptr && count >= 1 && buffers[0].data32 != nullptr && buffers[0].channelCount >= 2
                && buffers[0].data32[0] != nullptr && buffers[0].data32[1] != nullptr;
        }

        std::int32_t process (const clap::Process* call) noexcept
        {
            // A host that processes before activating or after deactivating gets nothing done.
            if (call == nullptr || ! active)
                return clap::processError;

            juce::ScopedNoDenormals noDenormals;
            const ProcessingScope onAudioThread (*this);

            const auto frames = call->framesCount;
            const bool hasInput = holdsStereo (call->audioInputs, call->audioInputsCount);
            const bool hasOutput = holdsStereo (call->audioOutputs, call->audioOutputsCount);
            const float* inputs[2] = { silentInput.data(), silentInput.data() };
            float* outputs[2] = { discardedOutput.data(), discardedOutput.data() + pieceSize };

            if (hasInput)
                for (int channel = 0; channel < 2; ++channel)
                    inputs[channel] = call->audioInputs[0].data32[channel];

            if (hasOutput)
                for (int channel = 0; channel < 2; ++channel)
                    outputs[channel] = call->audioOutputs[0].data32[channel];

            // The side-chain key: the second input port where the host gave one (a single
            // channel feeds both), silence where it gave none.
            Key key;

            if (call->audioInputs != nullptr && call->audioInputsCount >= 2)
            {
                const auto& port = call->audioInputs[1];

                if (port.data32 != nullptr && port.channelCount >= 1 && port.data32[0] != nullptr)
                    key = { { port.data32[0], port.channelCount >= 2 && port.data32[1] != nullptr ? port.data32[1] : port.data32[0] } };
            }

            // Without outputs of the host's, every piece goes to the scratch output from 0.
            const bool ownOutput = ! hasOutput;

            const auto* events = call->inEvents;
            const auto eventCount = (events != nullptr && events->size != nullptr && events->get != nullptr) ? events->size (events) : 0u;
            std::uint32_t done = 0;

            // Each change applies from its event's frame on: the block is processed up to it
            // first. An event earlier than one before it (out of order) applies where
            // processing stands. Events that change nothing do not split the block. What the
            // processor changed in a piece leaves before the host's next change applies, so
            // the host hears values in the order they took effect.
            for (std::uint32_t i = 0; i < eventCount; ++i)
            {
                const auto* event = events->get (events, i);
                const auto change = changeFrom (event);

                if (change.entry == nullptr)
                    continue;

                const auto at = juce::jlimit (done, frames, event->time);

                if (at > done)
                {
                    processFrames (inputs, outputs, key, hasInput, ownOutput, done, at);
                    sendPendingChanges (call->outEvents, at - 1);
                }

                done = at;
                apply (change);
            }

            processFrames (inputs, outputs, key, hasInput, ownOutput, done, frames);
            sendPendingChanges (call->outEvents, frames > 0 ? frames - 1 : 0);
            tellHostIfTailChanged();
            return clap::processContinue;
        }

        struct Key
        {
            const float* channels[2] {};
        };

        /** Frames [start, end) in pieces the processor was prepared for. The processor's
            buffer has the main channels first, then a key bus's in a copy of ours: the host's
            input is not for the processor to write. */
        void processFrames (const float* const* inputs, float* const* outputs, const Key& key, bool hasInput, bool ownOutput,
                            std::uint32_t start, std::uint32_t end) noexcept
        {
            const auto keyChannels = juce::jlimit (0, 2, processor->getTotalNumInputChannels() - 2);

            while (start < end)
            {
                const auto length = juce::jmin (pieceSize, end - start);
                const auto at = ownOutput ? 0u : start;
                float* piece[4] = { outputs[0] + at, outputs[1] + at, keyPiece.data(), keyPiece.data() + pieceSize };

                for (int channel = 0; channel < keyChannels; ++channel)
                {
                    if (key.channels[channel] != nullptr)
                        std::memcpy (piece[2 + channel], key.channels[channel] + start, sizeof (float) * length);
                    else
                        std::fill (piece[2 + channel], piece[2 + channel] + length, 0.0f);
                }

                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto* source = hasInput ? inputs[channel] + start : inputs[channel];

                    if (source != piece[channel])
                        std::memmove (piece[channel], source, sizeof (float) * length);
                }

                if (processor->isSuspended())
                {
                    for (int channel = 0; channel < 2; ++channel)
                        std::fill (piece[channel], piece[channel] + length, 0.0f);
                }
                else
                {
                    juce::AudioBuffer<float> buffer (piece, 2 + keyChannels, (int) length);
                    processor->processBlock (buffer, noMidi);
                }

                start += length;
            }
        }

        //==============================================================================
        bool saveState (const clap::OutputStream* stream)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            return writeWholeStream (stream, state);
        }

        bool loadState (const juce::MemoryBlock& state)
        {
            if (! isAcceptableState (state))
                return false;

            // The host knows of the load (it asked for it): the values come to it through a
            // rescan, not as changes of the plug-in's own, which hosts would record. A new tail
            // reaches it from the next process call.
            {
                const HostChange fromHost (*this);
                processor->setStateInformation (state.getData(), (int) state.getSize());
            }

            if (hostParams != nullptr && hostParams->rescan != nullptr)
                hostParams->rescan (host, clap::paramRescanValues);

            return true;
        }

        bool loadPreset (std::uint32_t kind, const char* location, const char* loadKey)
        {
            std::optional<juce::MemoryBlock> state;
            juce::String problem;

            if (kind == clap::presetLocationPlugin)
            {
                if (auto* preset = loadKey != nullptr ? PresetFiles::findFactoryPreset (juce::String::fromUTF8 (loadKey)) : nullptr)
                    state = PresetFiles::makeState (*preset);
                else
                    problem = "No factory preset of that name";
            }
            else if (kind == clap::presetLocationFile && location != nullptr)
            {
                const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (location)));
                state = ownStateInPresetFile (file, problem);
            }
            else
            {
                problem = "Unknown preset location";
            }

            if (problem.isEmpty() && ! (state.has_value() && loadState (*state)))
                problem = "The preset holds a damaged state";

            if (hostPresetLoad != nullptr)
            {
                if (problem.isNotEmpty() && hostPresetLoad->onError != nullptr)
                    hostPresetLoad->onError (host, kind, location, loadKey, 0, problem.toRawUTF8());
                else if (problem.isEmpty() && hostPresetLoad->loaded != nullptr)
                    hostPresetLoad->loaded (host, kind, location, loadKey);
            }

            return problem.isEmpty();
        }

        //==============================================================================
        // The editor, embedded in the host's window.
        template <typename Function>
        bool onMessageThread (Function&& function)
        {
           #if JUCE_LINUX || JUCE_BSD
            // Without the host's loop, JUCE's message thread runs the editor: hold it off.
            std::unique_ptr<juce::MessageManagerLock> lock;

            if (! usesHostLoop)
                lock = std::make_unique<juce::MessageManagerLock>();
           #endif

            return function();
        }

        static const char* ourWindowApi()
        {
           #if JUCE_WINDOWS
            return clap::windowApiWin32;
           #else
            return clap::windowApiX11;
           #endif
        }

        bool createEditor (const char* api, bool isFloating)
        {
            if (isFloating || api == nullptr || std::strcmp (api, ourWindowApi()) != 0 || editor != nullptr)
                return false;

            return onMessageThread ([this]
            {
                editor.reset (processor->createEditorIfNeeded());

                if (editor == nullptr)
                    return false;

                editor->addComponentListener (this);
                findSteadySizes();
                applyScale();
                lastAcceptedSize = editor->getLocalBounds().getBottomRight();
                return true;
            });
        }

        void destroyEditor()
        {
            if (editor == nullptr)
                return;

            onMessageThread ([this]
            {
                editor->removeComponentListener (this);
                processor->editorBeingDeleted (editor.get());
                editor.reset();
                return true;
            });
        }

        bool setParent (const clap::Window* window)
        {
            if (editor == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, ourWindowApi()) != 0)
                return false;

           #if JUCE_WINDOWS
            auto* parent = window->win32;
           #else
            auto* parent = (void*) (juce::pointer_sized_uint) window->x11;
           #endif

            if (parent == nullptr)
                return false;

            return onMessageThread ([this, parent]
            {
                editor->setOpaque (true);
                editor->addToDesktop (0, parent);
                editor->setVisible (true);
                return true;
            });
        }

        bool setVisible (bool shouldShow)
        {
            if (editor == nullptr)
                return false;

            return onMessageThread ([this, shouldShow] { editor->setVisible (shouldShow); return true; });
        }

        bool setScale (double scale)
        {
            if (! ZoomingEditor::isUsableDisplayScale (scale))
                return false;

            hostScale = (float) scale;

            if (editor != nullptr)
                onMessageThread ([this] { applyScale(); return true; });

            return true;
        }

        /** The editor laid out at the host's scale, its window resized with it at once (JUCE's
            transform alone leaves the window at the old size, which the next event from the
            window system would read back as a new size). Never a request to the host, which
            asks for the size itself after set_scale. */
        void applyScale()
        {
            const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
            editor->setScaleFactor (hostScale);

            if (auto* peer = editor->isOnDesktop() ? editor->getPeer() : nullptr)
                peer->updateBounds();

            lastAcceptedSize = editor->getLocalBounds().getBottomRight();
        }

        // The editor's size in the host's (physical) pixels.
        bool getSize (std::uint32_t* width, std::uint32_t* height) const
        {
            if (editor == nullptr || width == nullptr || height == nullptr)
                return false;

            const auto shown = inHostPixels (editor->getLocalBounds());
            *width = shown.x;
            *height = shown.y;
            return true;
        }

        bool canResize() const
        {
            return editor != nullptr && editor->isResizable();
        }

        // The editor's own rule (aspect held, 75 % to 200 %), in the host's pixels.
        bool getResizeHints (clap::GuiResizeHints* hints) const
        {
            if (! canResize() || hints == nullptr)
                return false;

            hints->canResizeHorizontally = hints->canResizeVertically = true;
            hints->preserveAspectRatio = true;
            hints->aspectRatioWidth = (std::uint32_t) editor->getWidth();
            hints->aspectRatioHeight = (std::uint32_t) editor->getHeight();
            return true;
        }

        /** The sizes the editor keeps when set (its constrainer's fixed points: aspect held,
            75 % to 200 %), smallest first, in its own pixels. Made once per editor, and again
            when the editor's aspect changes (a panel opened or closed). */
        void findSteadySizes()
        {
            steadySizes.clear();
            auto* constrainer = editor->getConstrainer();

            if (constrainer == nullptr)
                return;

            steadyAspect = constrainer->getFixedAspectRatio();

            const auto fit = [&] (juce::Rectangle<int> bounds)
            {
                // Two passes settle any size (the second rounds from a size on the aspect).
                for (int pass = 0; pass < 3; ++pass)
                {
                    auto fitted = bounds;
                    constrainer->checkBounds (fitted, editor->getLocalBounds(), {}, false, false, false, false);

                    if (fitted.getWidth() == bounds.getWidth() && fitted.getHeight() == bounds.getHeight())
                        return std::optional<juce::Rectangle<int>> (fitted);

                    bounds = fitted;
                }

                return std::optional<juce::Rectangle<int>>();
            };

            const auto widthOverHeight = constrainer->getFixedAspectRatio() > 0.0 ? constrainer->getFixedAspectRatio()
                                       : (double) editor->getWidth() / (double) juce::jmax (1, editor->getHeight());
            const auto aspect = 1.0 / widthOverHeight;

            for (int width = constrainer->getMinimumWidth(); width <= constrainer->getMaximumWidth(); ++width)
                if (const auto steady = fit ({ width, juce::roundToInt (width * aspect) }))
                    if (steadySizes.empty() || steadySizes.back().getWidth() < steady->getWidth())
                        steadySizes.push_back (*steady);
        }

        /** As JUCE sizes the editor's window: the scaled bounds' smallest container. */
        juce::Point<std::uint32_t> inHostPixels (juce::Rectangle<int> size) const
        {
            const auto shown = size.withZeroOrigin().transformedBy (juce::AffineTransform::scale (hostScale));
            return { (std::uint32_t) shown.getWidth(), (std::uint32_t) shown.getHeight() };
        }

        /** The largest size the editor keeps that fits the host's, at the host's scale (the
            smallest when none fits). Larger sizes are never smaller in the host's pixels, so
            the answer for an answer is the answer itself. */
        std::optional<juce::Rectangle<int>> fittedSize (std::uint32_t width, std::uint32_t height) const
        {
            if (steadySizes.empty())
                return std::nullopt;

            auto best = steadySizes.front();

            for (const auto& size : steadySizes)
            {
                const auto shown = inHostPixels (size);

                if (shown.x > width || shown.y > height)
                    break;

                best = size;
            }

            return best;
        }

        bool adjustSize (std::uint32_t* width, std::uint32_t* height) const
        {
            if (width == nullptr || height == nullptr)
                return false;

            const auto fitted = canResize() ? fittedSize (*width, *height) : std::nullopt;

            if (! fitted.has_value())
                return getSize (width, height);

            const auto shown = inHostPixels (*fitted);
            *width = shown.x;
            *height = shown.y;
            return true;
        }

        /** Takes exactly the sizes adjust_size answers; refuses others without a change. */
        bool setSize (std::uint32_t width, std::uint32_t height)
        {
            const auto fitted = canResize() ? fittedSize (width, height) : std::nullopt;

            if (! fitted.has_value())
            {
                std::uint32_t ownWidth = 0, ownHeight = 0;
                return getSize (&ownWidth, &ownHeight) && ownWidth == width && ownHeight == height;
            }

            if (inHostPixels (*fitted) != juce::Point<std::uint32_t> (width, height))
                return false;

            const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
            onMessageThread ([this, fitted] { editor->setSize (fitted->getWidth(), fitted->getHeight()); return true; });
            lastAcceptedSize = editor->getLocalBounds().getBottomRight();
            std::uint32_t ownWidth = 0, ownHeight = 0;
            return getSize (&ownWidth, &ownHeight) && ownWidth == width && ownHeight == height;
        }

        // The editor resized itself (its menu, its corner): the host's window follows, and a
        // host that refuses gets the editor back at the size it had.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            std::uint32_t width = 0, height = 0;

            if (! wasResized || resizingForHost || ! getSize (&width, &height))
                return;

            // A panel opened or closed changes the editor's aspect: the sizes it keeps change too.
            if (auto* constrainer = editor->getConstrainer(); constrainer != nullptr && constrainer->getFixedAspectRatio() != steadyAspect)
                findSteadySizes();

            if (hostGui == nullptr || hostGui->requestResize == nullptr || ! hostGui->requestResize (host, width, height))
            {
                if (lastAcceptedSize != editor->getLocalBounds().getBottomRight())
                {
                    const juce::ScopedValueSetter<bool> revert (resizingForHost, true);
                    editor->setSize (lastAcceptedSize.x, lastAcceptedSize.y);
                }

                return;
            }

            lastAcceptedSize = editor->getLocalBounds().getBottomRight();
        }

        //==============================================================================
       #if JUCE_LINUX || JUCE_BSD
        // The host's main thread runs JUCE's messages: its timer for messages and timers, its
        // file descriptor watch for the X server's events.
        void attachToHostLoop()
        {
            hostTimers = hostExtension<clap::HostTimerSupport> (clap::extTimerSupport);
            hostFds = hostExtension<clap::HostPosixFdSupport> (clap::extPosixFdSupport);

            if (hostTimers == nullptr || hostTimers->registerTimer == nullptr || hostTimers->unregisterTimer == nullptr)
                return;

            if (! hostTimers->registerTimer (host, messagePeriodMs, &timerId))
            {
                timerId = clap::invalidId;
                return;
            }

            JuceRuntime::attachHostLoop();
            usesHostLoop = true;

            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            fdCallbacksChanged();
        }

        void detachFromHostLoop()
        {
            if (! usesHostLoop)
                return;

            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
            unregisterFds();
            hostTimers->unregisterTimer (host, timerId);
            timerId = clap::invalidId;
            usesHostLoop = false;
            JuceRuntime::detachHostLoop();
        }

        void unregisterFds()
        {
            if (hostFds != nullptr && hostFds->unregisterFd != nullptr)
                for (auto fd : watchedFds)
                    hostFds->unregisterFd (host, fd);

            watchedFds.clear();
        }

        void fdCallbacksChanged() override
        {
            unregisterFds();

            if (hostFds == nullptr || hostFds->registerFd == nullptr)
                return;

            for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                if (hostFds->registerFd (host, fd, clap::fdRead | clap::fdError))
                    watchedFds.push_back (fd);
        }

        void runMessages()
        {
            if (usesHostLoop)
                JuceRuntime::runHostLoop();
        }

        static constexpr std::uint32_t messagePeriodMs = 10;
        const clap::HostTimerSupport* hostTimers = nullptr;
        const clap::HostPosixFdSupport* hostFds = nullptr;
        clap::Id timerId = clap::invalidId;
        std::vector<int> watchedFds;

        bool usesHostLoop = false;
       #endif
        bool holdsRuntime = false;

        //==============================================================================
        const void* getExtension (const char* id) const
        {
            // Nothing before a successful init.
            if (id == nullptr || processor == nullptr)
                return nullptr;

            const auto is = [id] (const char* other) { return std::strcmp (id, other) == 0; };

            if (is (clap::extAudioPorts))   return &audioPortsExtension;
            if (is (clap::extParams))       return &paramsExtension;
            if (is (clap::extState))        return &stateExtension;
            if (is (clap::extLatency))      return &latencyExtension;
            if (is (clap::extTail))         return &tailExtension;
            if (is (clap::extRender))       return &renderExtension;
            if (is (clap::extGui))          return processor->hasEditor() ? &guiExtension : nullptr;
            if (is (clap::extPresetLoad) || is (clap::extPresetLoadDraft))  return &presetLoadExtension;
           #if JUCE_LINUX || JUCE_BSD
            if (is (clap::extTimerSupport)) return &timerExtension;
            if (is (clap::extPosixFdSupport)) return &fdExtension;
           #endif
            return nullptr;
        }

        // The main ports, stereo, and for a processor with a second input bus its side-chain
        // port: stereo, not main, named as the bus is.
        std::uint32_t audioPortCount (bool isInput) const
        {
            return isInput ? (std::uint32_t) juce::jlimit (1, 2, processor->getBusCount (true)) : 1u;
        }

        bool getAudioPort (std::uint32_t index, bool isInput, clap::AudioPortInfo* info) const
        {
            if (info == nullptr || index >= audioPortCount (isInput))
                return false;

            std::memset (info, 0, sizeof (*info));
            info->id = index;
            info->channelCount = 2;
            info->portType = clap::portStereo;

            if (index == 0)
            {
                copyText (info->name, sizeof (info->name), isInput ? "Input" : "Output");
                info->flags = clap::audioPortIsMain;
                info->inPlacePair = 0; // the output may be the input's buffer
            }
            else
            {
                copyText (info->name, sizeof (info->name), processor->getBus (true, (int) index)->getName().toRawUTF8());
                info->flags = 0;
                info->inPlacePair = clap::invalidId;
            }

            return true;
        }

        static const clap::PluginAudioPorts audioPortsExtension;
        static const clap::PluginParams paramsExtension;
        static const clap::PluginState stateExtension;
        static const clap::PluginLatency latencyExtension;
        static const clap::PluginTail tailExtension;
        static const clap::PluginRender renderExtension;
        static const clap::PluginGui guiExtension;
        static const clap::PluginPresetLoad presetLoadExtension;
       #if JUCE_LINUX || JUCE_BSD
        static const clap::PluginTimerSupport timerExtension;
        static const clap::PluginPosixFdSupport fdExtension;
       #endif

        //==============================================================================
        const clap::Host* host;
        clap::Plugin plugin {};
        const clap::HostParams* hostParams = nullptr;
        const clap::HostGui* hostGui = nullptr;
        const clap::HostTail* hostTail = nullptr;
        const clap::HostPresetLoad* hostPresetLoad = nullptr;

        std::unique_ptr<juce::AudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        float hostScale = 1.0f;
        bool resizingForHost = false;
        std::vector<juce::Rectangle<int>> steadySizes;
        double steadyAspect = 0.0;
        juce::Point<int> lastAcceptedSize;

        std::vector<Parameter> parameters;
        std::unique_ptr<PendingChange[]> pending;
        std::atomic<std::uint32_t> reportedTail { 0 };

        // The threads applying a change the host made (an event, a state or preset load), which
        // the parameters' listeners must not send back: each claims a slot of its own for as
        // long as it applies, so that the audio thread's events and the main thread's loads
        // never clear each other's mark. Thread ids, not thread_local: a library's thread
        // storage is allocated on a thread's first use, which would be inside process.
        static constexpr size_t applyingSlots = 4;
        std::array<std::atomic<juce::Thread::ThreadID>, applyingSlots> threadsApplying {};

        bool isApplyingHostChange (juce::Thread::ThreadID thread) const noexcept
        {
            for (auto& slot : threadsApplying)
                if (slot.load (std::memory_order_acquire) == thread)
                    return true;

            return false;
        }

        // The thread inside process: changes noted there leave with the call's output events, and
        // the host's flush request (never from the audio thread) stays unused.
        std::atomic<juce::Thread::ThreadID> processingThread { nullptr };

        struct HostChange
        {
            explicit HostChange (ClapBridge& b)
            {
                const auto current = juce::Thread::getCurrentThreadId();

                // Nested on the same thread: the outer one holds the mark.
                if (b.isApplyingHostChange (current))
                    return;

                for (auto& candidate : b.threadsApplying)
                {
                    juce::Thread::ThreadID free = nullptr;

                    if (candidate.compare_exchange_strong (free, current, std::memory_order_acq_rel))
                    {
                        slot = &candidate;
                        return;
                    }
                }
            }

            ~HostChange()
            {
                if (slot != nullptr)
                    slot->store (nullptr, std::memory_order_release);
            }

            std::atomic<juce::Thread::ThreadID>* slot = nullptr;

            JUCE_DECLARE_NON_COPYABLE (HostChange)
        };

        struct ProcessingScope
        {
            explicit ProcessingScope (ClapBridge& b) : bridge (b)
            {
                bridge.processingThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
            }

            ~ProcessingScope()    { bridge.processingThread.store (nullptr, std::memory_order_release); }

            ClapBridge& bridge;
        };

        bool active = false;
        std::uint32_t pieceSize = 512;
        std::vector<float> silentInput, discardedOutput, keyPiece;
        juce::MidiBuffer noMidi;

        JUCE_DECLARE_NON_COPYABLE (ClapBridge)
    };

    // What the bridge offers a host, beside the plug-in record.
    const clap::PluginAudioPorts ClapBridge::audioPortsExtension {
        [] (const clap::Plugin* p, bool isInput) { return from (p).audioPortCount (isInput); },
        [] (const clap::Plugin* p, std::uint32_t index, bool isInput, clap::AudioPortInfo* info) { return from (p).getAudioPort (index, isInput, info); }
    };

    const clap::PluginParams ClapBridge::paramsExtension {
        [] (const clap::Plugin* p) { return (std::uint32_t) from (p).parameters.size(); },
        [] (const clap::Plugin* p, std::uint32_t index, clap::ParamInfo* info) { return from (p).getParameterInfo (index, info); },
        [] (const clap::Plugin* p, clap::Id id, double* value) { return from (p).getParameterValue (id, value); },
        [] (const clap::Plugin* p, clap::Id id, double value, char* text, std::uint32_t capacity) { return from (p).valueToText (id, value, text, capacity); },
        [] (const clap::Plugin* p, clap::Id id, const char* text, double* value) { return from (p).textToValue (id, text, value); },
        [] (const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) { from (p).flushParameters (in, out); }
    };

    const clap::PluginState ClapBridge::stateExtension {
        [] (const clap::Plugin* p, const clap::OutputStream* stream) { return from (p).saveState (stream); },
        [] (const clap::Plugin* p, const clap::InputStream* stream)
        {
            const auto state = readWholeStream (stream);
            return state.has_value() && from (p).loadState (*state);
        }
    };

    const clap::PluginLatency ClapBridge::latencyExtension {
        [] (const clap::Plugin* p) { return (std::uint32_t) juce::jmax (0, from (p).processor->getLatencySamples()); }
    };

    const clap::PluginTail ClapBridge::tailExtension {
        [] (const clap::Plugin* p) { return from (p).reportTail(); }
    };

    const clap::PluginRender ClapBridge::renderExtension {
        [] (const clap::Plugin*) { return false; },
        [] (const clap::Plugin* p, std::int32_t mode)
        {
            if (mode != clap::renderRealtime && mode != clap::renderOffline)
                return false;

            from (p).processor->setNonRealtime (mode == clap::renderOffline);
            return true;
        }
    };

    const clap::PluginGui ClapBridge::guiExtension {
        [] (const clap::Plugin*, const char* api, bool isFloating) { return ! isFloating && api != nullptr && std::strcmp (api, ourWindowApi()) == 0; },
        [] (const clap::Plugin*, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr)
                return false;

            *api = ourWindowApi();
            *isFloating = false;
            return true;
        },
        [] (const clap::Plugin* p, const char* api, bool isFloating) { return from (p).createEditor (api, isFloating); },
        [] (const clap::Plugin* p) { from (p).destroyEditor(); },
        [] (const clap::Plugin* p, double scale) { return from (p).setScale (scale); },
        [] (const clap::Plugin* p, std::uint32_t* width, std::uint32_t* height) { return from (p).getSize (width, height); },
        [] (const clap::Plugin* p) { return from (p).canResize(); },
        [] (const clap::Plugin* p, clap::GuiResizeHints* hints) { return from (p).getResizeHints (hints); },
        [] (const clap::Plugin* p, std::uint32_t* width, std::uint32_t* height) { return from (p).adjustSize (width, height); },
        [] (const clap::Plugin* p, std::uint32_t width, std::uint32_t height) { return from (p).setSize (width, height); },
        [] (const clap::Plugin* p, const clap::Window* window) { return from (p).setParent (window); },
        [] (const clap::Plugin*, const clap::Window*) { return false; },
        [] (const clap::Plugin*, const char*) {},
        [] (const clap::Plugin* p) { return from (p).setVisible (true); },
        [] (const clap::Plugin* p) { return from (p).setVisible (false); }
    };

    const clap::PluginPresetLoad ClapBridge::presetLoadExtension {
        [] (const clap::Plugin* p, std::uint32_t kind, const char* location, const char* loadKey)
            { return from (p).loadPreset (kind, location, loadKey); }
    };

   #if JUCE_LINUX || JUCE_BSD
    const clap::PluginTimerSupport ClapBridge::timerExtension {
        [] (const clap::Plugin* p, clap::Id) { from (p).runMessages(); }
    };

    const clap::PluginPosixFdSupport ClapBridge::fdExtension {
        [] (const clap::Plugin* p, int, std::uint32_t) { from (p).runMessages(); }
    };
   #endif

    //==============================================================================
    // The factory of plug-ins: one plug-in per file.
    const clap::PluginFactory pluginFactory {
        [] (const clap::PluginFactory*) -> std::uint32_t { return 1; },
        [] (const clap::PluginFactory*, std::uint32_t index) { return index == 0 ? &pluginDescriptor : nullptr; },
        [] (const clap::PluginFactory*, const clap::Host* host, const char* id) -> const clap::Plugin*
        {
            if (host == nullptr || id == nullptr || std::strcmp (id, pluginDescriptor.id) != 0 || ! clap::isCompatible (host->version))
                return nullptr;

            return (new ClapBridge (host))->getPlugin();
        }
    };

    //==============================================================================
    // The presets a host may index: the factory presets, which live in the plug-in (the same
    // states the build writes as preset files), and the user's own .vstpreset files.
    const clap::PresetProviderDescriptor presetProviderDescriptor {
        clap::ourVersion, KOR_CLAP_ID ".presets", JucePlugin_Name " presets", JucePlugin_Manufacturer
    };

    struct PresetProvider
    {
        clap::PresetProvider provider {};
        const clap::PresetIndexer* indexer = nullptr;
        std::string userFolder;

        explicit PresetProvider (const clap::PresetIndexer* indexerToUse)
            : indexer (indexerToUse), userFolder (PresetFiles::userPresetFolder().getFullPathName().toStdString())
        {
            provider.descriptor = &presetProviderDescriptor;
            provider.providerData = this;
            provider.init = [] (const clap::PresetProvider* p) { return self (p).declare(); };
            provider.destroy = [] (const clap::PresetProvider* p) { delete &self (p); };
            provider.getMetadata = [] (const clap::PresetProvider* p, std::uint32_t kind, const char* location, const clap::PresetMetadataReceiver* receiver)
                { return self (p).describe (kind, location, receiver); };
            provider.getExtension = [] (const clap::PresetProvider*, const char*) -> const void* { return nullptr; };
        }

        static PresetProvider& self (const clap::PresetProvider* p)    { return *static_cast<PresetProvider*> (p->providerData); }

        bool declare() const
        {
            if (indexer->declareFiletype == nullptr || indexer->declareLocation == nullptr)
                return false;

            const clap::PresetFiletype vst3Preset { "VST3 preset", "A preset of " JucePlugin_Name, "vstpreset" };
            indexer->declareFiletype (indexer, &vst3Preset);

            const clap::PresetLocation factory { clap::presetIsFactoryContent, JucePlugin_Name " factory presets", clap::presetLocationPlugin, nullptr };
            indexer->declareLocation (indexer, &factory);

            // A folder that does not exist yet (no preset saved) is no location to crawl.
            if (juce::File (juce::String::fromUTF8 (userFolder.c_str())).isDirectory())
            {
                const clap::PresetLocation user { clap::presetIsUserContent, JucePlugin_Name " user presets", clap::presetLocationFile, userFolder.c_str() };
                indexer->declareLocation (indexer, &user);
            }

            return true;
        }

        static bool describe (std::uint32_t kind, const char* location, const clap::PresetMetadataReceiver* receiver)
        {
            if (receiver == nullptr || receiver->beginPreset == nullptr)
                return false;

            const clap::UniversalPluginId ourPlugin { "clap", KOR_CLAP_ID };

            const auto describeOne = [&] (const char* name, const char* loadKey, std::uint32_t flags, const char* purpose)
            {
                if (! receiver->beginPreset (receiver, name, loadKey))
                    return false;

                if (receiver->addPluginId != nullptr)   receiver->addPluginId (receiver, &ourPlugin);
                if (receiver->setFlags != nullptr)      receiver->setFlags (receiver, flags);
                if (receiver->addCreator != nullptr && (flags & clap::presetIsFactoryContent) != 0)
                    receiver->addCreator (receiver, JucePlugin_Manufacturer);
                if (receiver->setDescription != nullptr && purpose != nullptr)
                    receiver->setDescription (receiver, purpose);
                return true;
            };

            if (kind == clap::presetLocationPlugin)
            {
                for (auto& preset : PresetFiles::factoryPresets())
                    if (! describeOne (preset.name, preset.name, clap::presetIsFactoryContent, preset.purpose))
                        break;

                return true;
            }

            if (kind != clap::presetLocationFile || location == nullptr)
                return false;

            const juce::File file (juce::String::fromUTF8 (location));
            juce::String problem;

            if (! ownStateInPresetFile (file, problem).has_value())
            {
                if (receiver->onError != nullptr)
                    receiver->onError (receiver, 0, problem.toRawUTF8());

                return false;
            }

            // A user's install keeps the factory presets' files in a folder of their own inside
            // the user's: the plug-in's own location offers those presets already.
            if (! file.isAChildOf (PresetFiles::factoryPresetFolder()))
                describeOne (file.getFileNameWithoutExtension().toRawUTF8(), nullptr, clap::presetIsUserContent, nullptr);

            return true;
        }
    };

    const clap::PresetDiscoveryFactory presetDiscoveryFactory {
        [] (const clap::PresetDiscoveryFactory*) -> std::uint32_t { return 1; },
        [] (const clap::PresetDiscoveryFactory*, std::uint32_t index) { return index == 0 ? &presetProviderDescriptor : nullptr; },
        [] (const clap::PresetDiscoveryFactory*, const clap::PresetIndexer* indexer, const char* id) -> const clap::PresetProvider*
        {
            if (indexer == nullptr || id == nullptr || std::strcmp (id, presetProviderDescriptor.id) != 0)
                return nullptr;

            return &(new PresetProvider (indexer))->provider;
        }
    };
}

//==============================================================================
extern "C"
{
   #if JUCE_WINDOWS
    __declspec (dllexport)
   #else
    __attribute__ ((visibility ("default")))
   #endif
    extern const clap::PluginEntry clap_entry;

    const clap::PluginEntry clap_entry {
        clap::ourVersion,
        [] (const char*) { return true; },
        [] {},
        [] (const char* id) -> const void*
        {
            if (id == nullptr)
                return nullptr;

            if (std::strcmp (id, clap::pluginFactoryId) == 0)
                return &pluginFactory;

            if (std::strcmp (id, clap::presetDiscoveryFactoryId) == 0 || std::strcmp (id, clap::presetDiscoveryFactoryIdDraft) == 0)
                return &presetDiscoveryFactory;

            return nullptr;
        }
    };
}

#if JUCE_WINDOWS
#define NOMINMAX 1
#include <windows.h>

// JUCE registers its window classes with the module's instance: this library's, not the host's.
extern "C" BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        juce::Process::setCurrentModuleInstanceHandle (instance);

    return TRUE;
}
#endif
