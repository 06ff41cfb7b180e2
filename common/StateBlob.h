#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

/** Restoring parameters from a stored state blob (magic "VC2!", little-endian length of the
    XML text, the text, a closing zero byte) without trusting a byte of it: a damaged blob
    changes nothing, and entries that cannot be read are skipped.
*/
namespace StateBlob
{
    /** The blob's XML root, or nullptr unless magic, length field and closing byte all agree. */
    inline std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356;
        constexpr int headerSize = 8;

        if (data == nullptr || sizeInBytes < headerSize + 1)
            return nullptr;

        auto* bytes = static_cast<const char*> (data);
        const auto textLength = (juce::int64) sizeInBytes - headerSize - 1;

        if (juce::ByteOrder::littleEndianInt (bytes) != magic
            || (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4) != textLength
            || bytes[sizeInBytes - 1] != 0)
            return nullptr;

        // JUCE's XML parser trusts its text to be valid UTF-8 and reads past the end of a
        // malformed multi-byte sequence, so such text is refused here.
        if (! juce::CharPointer_UTF8::isValidString (bytes + headerSize, (int) textLength))
            return nullptr;

        const auto text = juce::String::fromUTF8 (bytes + headerSize, (int) textLength);

        // The state is written as one declaration followed by plain elements. JUCE's parser can
        // loop without end on processing instructions and declarations further in, so text that
        // holds any is refused.
        auto body = text.trimStart();
        if (body.startsWith ("<?xml"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        if (body.contains ("<?") || body.contains ("<!"))
            return nullptr;

        return juce::parseXML (text);
    }

    inline bool isPlainNumber (const juce::String& text)
    {
        auto trimmed = text.trim();
        return trimmed.isNotEmpty()
            && trimmed.containsOnly ("0123456789+-.eE")
            && std::isfinite (trimmed.getDoubleValue());
    }

    /** Sets every parameter named by a PARAM child (attributes id and value) of a root whose
        type matches the tree's. Returns false when the blob could not be read at all.
    */
    inline bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
    {
        auto xml = parse (data, sizeInBytes);

        if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
            return false;

        for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
        {
            auto* parameter = parameters.getParameter (entry->getStringAttribute ("id"));
            const auto text = entry->getStringAttribute ("value");

            if (parameter == nullptr || ! isPlainNumber (text))
                continue;

            // convertTo0to1 clamps, so out-of-range values land on the range ends.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) text.getDoubleValue()));
        }

        return true;
    }

    /** The tree's current parameter state as a blob; flushes pending values into the tree first. */
    inline void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination)
    {
        if (auto xml = parameters.copyState().createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destination);
    }
}
