#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/** Whether JUCE's VST3 client can be given a component state. It reads the state's layers
    before the processor sees a byte of it and trusts the sizes inside (juce_VST3_Wrapper.cpp):
    a private-data trailer at the end (its size subtracted from the state's: a large one points
    far outside it, and the data is parsed by ValueTree::readFromData, which loops as many times
    as its counts say), and, where the VST3 replaces a VST2, a VST2 bank behind "VstW" or bare
    ("CcnK", its chunk size read from its header) and a whole .vstpreset ("VST3", its chunk list
    walked). Each layer is accepted here only in a shape JUCE reads within the state's bounds.
*/
namespace Vst3StateLayers
{
    inline std::uint64_t readInteger (const char* p, int bytes, bool bigEndian)
    {
        std::uint64_t value = 0;

        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | (unsigned char) p[bigEndian ? i : bytes - 1 - i];

        return value;
    }

    /** JUCE's private data is one ValueTree "JUCEPrivateData" holding a bool "Bypass": only
        those bytes, as var and ValueTree write them, are accepted. */
    inline bool isSoundPrivateData (const char* data, std::size_t size)
    {
        static constexpr char prefix[] = "JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01";
        constexpr std::size_t prefixSize = sizeof (prefix) - 1;
        constexpr char boolTrue = 2, boolFalse = 3, noChildren = 0;

        return size == prefixSize + 2 && std::memcmp (data, prefix, prefixSize) == 0
            && (data[prefixSize] == boolTrue || data[prefixSize] == boolFalse) && data[prefixSize + 1] == noChildren;
    }

    /** What JUCE's setStateInformation takes off the end: private data, its size, the magic. */
    inline bool isSoundTrailedState (const char* data, std::size_t size)
    {
        constexpr const char* magic = "JUCEPrivateData";
        const auto magicSize = std::strlen (magic);

        if (size > 0x7fffffff)
            return false;

        if (size < magicSize + 8 || std::memcmp (data + size - magicSize, magic, magicSize) != 0)
            return true;

        // JUCE takes off the private data, its size and the magic, then 8 more bytes.
        if (size < magicSize + 16)
            return false;

        const auto privateSize = readInteger (data + size - magicSize - 8, 8, false);

        if (privateSize > size - magicSize - 16)
            return false;

        const auto privateStart = size - magicSize - 8 - (std::size_t) privateSize;
        return privateSize == 0 || isSoundPrivateData (data + privateStart, (std::size_t) privateSize);
    }

    /** A VST2 bank: JUCE reads its 160-byte header, then as many chunk bytes as it says. */
    inline bool isSoundBank (const char* data, std::size_t size)
    {
        constexpr std::size_t headerSize = 160;

        if (size < headerSize)
            return false;

        const auto chunkSize = readInteger (data + headerSize - 4, 4, true);
        return chunkSize <= size - headerSize && isSoundTrailedState (data + headerSize, (std::size_t) chunkSize);
    }

    /** A bank behind the "VstW" header, whose length JUCE reads from it. */
    inline bool isSoundWrappedBank (const char* data, std::size_t size)
    {
        if (size < 12)
            return false;

        const auto headerSize = readInteger (data + 4, 4, true) + 8;
        return headerSize <= size && isSoundBank (data + headerSize, size - (std::size_t) headerSize);
    }

    /** A whole .vstpreset, whose chunk list JUCE walks; each "Comp" entry is read as a
        wrapped bank. */
    inline bool isSoundPresetFile (const char* data, std::size_t size)
    {
        if (size < 48)
            return true; // JUCE gives up on it before reading anything

        const auto listOffset = readInteger (data + 40, 4, false);

        if (listOffset > size || size - listOffset < 8)
            return false;

        const auto entries = readInteger (data + listOffset + 4, 4, false);

        for (std::uint64_t i = 0; i < entries; ++i)
        {
            const auto entry = listOffset + 8 + 20 * i;

            if (entry + 20 > size)
                return true; // where JUCE stops too

            if (std::memcmp (data + entry, "Comp", 4) != 0)
                continue;

            const auto offset = readInteger (data + entry + 4, 8, false);
            const auto length = readInteger (data + entry + 12, 8, false);

            if (offset > size || length > size - offset || ! isSoundWrappedBank (data + offset, (std::size_t) length))
                return false;
        }

        return true;
    }

    /** The layers in the order JUCE's client tries them. Where JUCE may fall back to reading
        the whole state as a plain one (a .vstpreset it gives up on), the whole state must be
        sound that way too; requiring it everywhere costs nothing, as JUCE never writes a state
        that is both. */
    inline bool isSound (const char* data, std::size_t size, bool juceReadsVst2Layers)
    {
        if (! isSoundTrailedState (data, size))
            return false;

        if (! juceReadsVst2Layers || size < 4)
            return true;

        if (std::memcmp (data, "VstW", 4) == 0)  return isSoundWrappedBank (data, size);
        if (std::memcmp (data, "CcnK", 4) == 0)  return isSoundBank (data, size);
        if (std::memcmp (data, "VST3", 4) == 0)  return isSoundPresetFile (data, size);
        return true;
    }
}
