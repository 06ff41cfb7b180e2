#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** A state blob around any text, as the products frame theirs ("VC2!", little-endian length,
    the text, a zero byte): for tests that hand damaged or hostile XML to a reader. */
inline juce::MemoryBlock stateBlobAround (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
