// The LV2 entry point hosts call, around JUCE's (renamed by the build to juceLv2Descriptor).
// JUCE's LV2 client restores a state by decoding the host's stored string with its own base64
// reader, which allocates the byte count the text starts with: a session or preset holding
// "-1.AAAA" asked for 2^64 bytes and brought the host down. The guard hands JUCE's restore a
// retrieve function that withholds any stored value that is not a sound state text.
// JUCE's client also reads every audio input port it declared, through whatever pointer the
// host connected: an optional port left unconnected (a side-chain nobody feeds) would be read
// through a null pointer. The guard connects such a port to silence.
#include "StateBlob.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
    // JUCE stores either a program index (one 32-bit integer) or the state as base64 text.
    constexpr size_t programIndexSize = sizeof (int32_t);

    constexpr size_t largestState = (size_t) StateBlob::largestAcceptedBlob;

    // The product's audio input ports: JUCE numbers them first, from 0.
   #ifndef KOR_LV2_AUDIO_INPUTS
    #define KOR_LV2_AUDIO_INPUTS 2
   #endif
    constexpr uint32_t audioInputPorts = KOR_LV2_AUDIO_INPUTS;

    // Longer than any host's block (hosts announce theirs, bufs:maxBlockLength, in the tens of
    // thousands at most). Not const: zeros in .bss cost the library file nothing, and JUCE only
    // reads input ports.
    constexpr size_t silenceFrames = 1 << 18;
    float silence[silenceFrames] {};

    const LV2_State_Interface* juceStateInterface = nullptr;
    const LV2_Descriptor* juceDescriptor = nullptr;

    struct Retrieval
    {
        LV2_State_Retrieve_Function retrieve;
        LV2_State_Handle handle;
        int calls = 0;
    };

    bool isSoundStateText (const char* text, size_t size)
    {
        while (size > 0 && text[size - 1] == 0) // an atom string may carry its terminating zero
            --size;

        return StateBlob::isStrictUtf8 (text, size)
            && StateBlob::decodeBase64 (juce::String::fromUTF8 (text, (int) size), largestState).has_value();
    }

    const void* retrieveChecked (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& retrieval = *static_cast<Retrieval*> (handle);
        const auto* value = retrieval.retrieve (retrieval.handle, key, size, type, flags);

        // JUCE asks for the program index first and uses it only as a 32-bit integer atom;
        // every later value is the state text, whatever its size ("-1." is four bytes).
        if (retrieval.calls++ == 0 && size != nullptr && *size == programIndexSize)
            return value;

        if (value == nullptr || size == nullptr)
            return value;

        if (*size > largestState * 2 || ! isSoundStateText (static_cast<const char*> (value), *size))
            return nullptr; // JUCE then reports the property as missing and keeps its state

        return value;
    }

    LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t flags, const LV2_Feature* const* features)
    {
        if (retrieve == nullptr)
            return LV2_STATE_ERR_UNKNOWN;

        Retrieval retrieval { retrieve, handle };
        return juceStateInterface->restore (instance, retrieveChecked, &retrieval, flags, features);
    }

    LV2_State_Interface guardedStateInterface {};

    void connectPort (LV2_Handle instance, uint32_t port, void* data)
    {
        if (data == nullptr && port < audioInputPorts)
            data = silence;

        juceDescriptor->connect_port (instance, port, data);
    }

    const void* extensionData (const char* uri)
    {
        if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 && juceStateInterface != nullptr)
            return &guardedStateInterface;

        return juceDescriptor->extension_data (uri);
    }

    const LV2_Descriptor* guardedDescriptor()
    {
        static const LV2_Descriptor descriptor = []
        {
            juceDescriptor = juceLv2Descriptor (0);
            auto copy = *juceDescriptor;
            juceStateInterface = static_cast<const LV2_State_Interface*> (juceDescriptor->extension_data (LV2_STATE__interface));

            if (juceStateInterface != nullptr)
                guardedStateInterface = { juceStateInterface->save, restore };

            copy.extension_data = extensionData;
            copy.connect_port = connectPort;
            return copy;
        }();

        return &descriptor;
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? guardedDescriptor() : nullptr;
}
