// The VST3 entry point hosts call, around JUCE's (renamed by the build to
// juceVst3GetPluginFactory). JUCE's VST3 client reads the state a host hands back before our
// processor sees a byte of it, trusting the sizes inside: a private-data size at the end
// (subtracted from the state's size, so that a large one points far outside it), the VST2 bank
// header of a VST2-era session, the chunk list of an embedded .vstpreset. A damaged or hostile
// session crashed the host. The guard gives the host a factory whose components check the
// state's layers first; what passes is handed to JUCE unchanged.
#include "Vst3StateLayers.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceVst3GetPluginFactory();

namespace
{
    using namespace Steinberg;

    // JUCE reads at most this much from a host's stream it knows the size of.
    constexpr size_t largestState = 100u << 20;

   #if JUCE_VST3_CAN_REPLACE_VST2
    constexpr bool juceReadsVst2Layers = true;
   #else
    constexpr bool juceReadsVst2Layers = false;
   #endif

    //==============================================================================
    /** The checked bytes, handed to JUCE as a stream of their own. */
    class MemoryStream : public IBStream
    {
    public:
        explicit MemoryStream (std::vector<char> bytes) : data (std::move (bytes)) {}
        virtual ~MemoryStream() = default;

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                addRef();
                *object = static_cast<IBStream*> (this);
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // Lives on the guard's stack; JUCE holds a reference only while it reads.
        uint32 PLUGIN_API addRef() override  { return (uint32) ++references; }
        uint32 PLUGIN_API release() override { return (uint32) --references; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            const auto count = (size_t) std::max<int64> (0, std::min<int64> (numBytes, (int64) (data.size() - position)));

            if (count > 0)
                std::memcpy (buffer, data.data() + position, count);
            position += count;

            if (numBytesRead != nullptr)
                *numBytesRead = (int32) count;

            return kResultOk;
        }

        tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
        {
            if (numBytesWritten != nullptr)
                *numBytesWritten = 0;
            return kResultFalse;
        }

        tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) data.size();
            const auto target = base + offset;

            if (target < 0 || target > (int64) data.size())
                return kResultFalse;

            position = (size_t) target;

            if (result != nullptr)
                *result = target;

            return kResultTrue;
        }

        tresult PLUGIN_API tell (int64* result) override
        {
            if (result != nullptr)
                *result = (int64) position;
            return kResultTrue;
        }

    private:
        std::vector<char> data;
        size_t position = 0;
        std::atomic<int> references { 1 };
    };

    /** JUCE's component, with its state checked on the way in. */
    class GuardedComponent : public Vst::IComponent
    {
    public:
        explicit GuardedComponent (Vst::IComponent* componentToGuard) : inner (componentToGuard) {}
        virtual ~GuardedComponent() { inner->release(); }

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IComponent::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid)
                || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                addRef();
                *object = static_cast<Vst::IComponent*> (this);
                return kResultOk;
            }

            return inner->queryInterface (iid, object);
        }

        uint32 PLUGIN_API addRef() override { return (uint32) ++references; }

        uint32 PLUGIN_API release() override
        {
            const auto remaining = --references;

            if (remaining == 0)
                delete this;

            return (uint32) remaining;
        }

        tresult PLUGIN_API initialize (FUnknown* context) override        { return inner->initialize (context); }
        tresult PLUGIN_API terminate() override                            { return inner->terminate(); }
        tresult PLUGIN_API getControllerClassId (TUID classId) override    { return inner->getControllerClassId (classId); }
        tresult PLUGIN_API setIoMode (Vst::IoMode mode) override           { return inner->setIoMode (mode); }
        int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection direction) override
        {
            return inner->getBusCount (type, direction);
        }
        tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus) override
        {
            return inner->getBusInfo (type, direction, index, bus);
        }
        tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return inner->getRoutingInfo (in, out); }
        tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state) override
        {
            return inner->activateBus (type, direction, index, state);
        }
        tresult PLUGIN_API setActive (TBool state) override                { return inner->setActive (state); }
        tresult PLUGIN_API getState (IBStream* state) override             { return inner->getState (state); }

        tresult PLUGIN_API setState (IBStream* state) override
        {
            if (state == nullptr)
                return kInvalidArgument;

            // The host's stream may give fewer bytes than asked: read to its end.
            std::vector<char> bytes;
            char piece[65536];

            if (state->seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
                return kResultFalse;

            for (;;)
            {
                int32 got = 0;
                const auto status = state->read (piece, (int32) sizeof (piece), &got);

                // Some hosts' streams (Wavelab's) give data with another status: keep what came.
                if (got > 0)
                    bytes.insert (bytes.end(), piece, piece + std::min<int32> (got, (int32) sizeof (piece)));

                if (got <= 0 || status != kResultOk)
                    break;

                if (bytes.size() > largestState)
                    return kResultFalse;
            }

            if (! Vst3StateLayers::isSound (bytes.data(), bytes.size(), juceReadsVst2Layers))
                return kResultFalse;

            MemoryStream checked (std::move (bytes));
            return inner->setState (&checked);
        }

    private:
        Vst::IComponent* inner;
        std::atomic<int> references { 1 };
    };

    //==============================================================================
    /** JUCE's factory, handing out guarded components. */
    class GuardedFactory : public IPluginFactory3
    {
    public:
        explicit GuardedFactory (IPluginFactory* factory) : inner (factory)
        {
            inner->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&inner2));
            inner->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&inner3));
        }

        virtual ~GuardedFactory()
        {
            for (auto* p : { static_cast<FUnknown*> (inner3), static_cast<FUnknown*> (inner2), static_cast<FUnknown*> (inner) })
                if (p != nullptr)
                    p->release();
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
                || (inner2 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
                || (inner3 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory3::iid)))
            {
                addRef();
                *object = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
        uint32 PLUGIN_API release() override;

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override          { return inner->getFactoryInfo (info); }
        int32 PLUGIN_API countClasses() override                                 { return inner->countClasses(); }
        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            return inner2 != nullptr ? inner2->getClassInfo2 (index, info) : kNotImplemented;
        }

        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
        {
            return inner3 != nullptr ? inner3->getClassInfoUnicode (index, info) : kNotImplemented;
        }

        tresult PLUGIN_API setHostContext (FUnknown* context) override
        {
            return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
        }

        tresult PLUGIN_API createInstance (FIDString classId, FIDString interfaceId, void** object) override
        {
            const auto result = inner->createInstance (classId, interfaceId, object);

            if (result != kResultOk || *object == nullptr)
                return result;

            // Whatever interface was asked for, a component is handed out behind the guard.
            Vst::IComponent* component = nullptr;
            auto* created = static_cast<FUnknown*> (*object);

            if (created->queryInterface (Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk || component == nullptr)
                return result;

            auto* guarded = new GuardedComponent (component); // owns the reference queried
            void* asked = nullptr;

            if (guarded->queryInterface (interfaceId, &asked) != kResultOk)
            {
                guarded->release();
                return result;
            }

            created->release();
            guarded->release(); // the host's reference is the one queryInterface added
            *object = asked;
            return kResultOk;
        }

    private:
        IPluginFactory* inner;
        IPluginFactory2* inner2 = nullptr;
        IPluginFactory3* inner3 = nullptr;
        std::atomic<int> references { 1 };
    };

    GuardedFactory* guardedFactory = nullptr;

    uint32 PLUGIN_API GuardedFactory::release()
    {
        const auto remaining = --references;

        if (remaining == 0)
        {
            guardedFactory = nullptr;
            delete this;
        }

        return (uint32) remaining;
    }
}

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Hosts call this from their main thread, as JUCE's own entry assumes.
    if (guardedFactory == nullptr)
    {
        auto* factory = juceVst3GetPluginFactory();

        if (factory == nullptr)
            return nullptr;

        guardedFactory = new GuardedFactory (factory);
    }
    else
    {
        guardedFactory->addRef();
    }

    return guardedFactory;
}
