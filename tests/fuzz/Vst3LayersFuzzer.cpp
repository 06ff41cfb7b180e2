// libFuzzer target: arbitrary bytes as a VST3 component state a host hands back. What the guard
// in front of JUCE's VST3 client accepts is then taken apart with that client's own arithmetic
// (its private-data trailer) and JUCE's ValueTree reader, so an accepted state that would make
// JUCE read outside it, or loop for billions of rounds, shows here as a trap, a sanitizer
// report or a timeout.
#include "Vst3StateLayers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*> (bytes);
    constexpr std::size_t magicSize = 15;

    for (const bool readsVst2Layers : { false, true })
    {
        if (! Vst3StateLayers::isSound (data, size, readsVst2Layers))
            continue;

        if (size < magicSize + 8 || std::memcmp (data + size - magicSize, "JUCEPrivateData", magicSize) != 0)
            continue;

        const auto privateSize = Vst3StateLayers::readInteger (data + size - magicSize - 8, 8, false);

        // JUCE: size -= private + magic + 8, then the private data from there, then size -= 8.
        if (privateSize + magicSize + 8 + 8 > size)
            __builtin_trap();

        const auto privateStart = size - (std::size_t) privateSize - magicSize - 8;

        if (privateSize > 0)
            juce::ignoreUnused (juce::ValueTree::readFromData (data + privateStart, (std::size_t) privateSize));
    }

    return 0;
}
