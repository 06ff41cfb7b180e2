#pragma once

#include "StateBlob.h"

/** The applications' settings file (JUCE's PropertiesFile as XML: PROPERTIES with VALUE
    children) read without trusting a byte of it. JUCE parses it at start, then parses two of
    its values again: "audioSetup" as XML (getXmlValue, which recurses once per level: deep
    nesting overflowed the stack) and "filterState" as base64 (fromBase64Encoding, which
    allocates the count it reads: "-1." asked for 2^64 bytes). Each is checked here before any
    JUCE parser sees it, by the application at start and by the renderers' --state.
*/
namespace SettingsFile
{
    // Ours are a few kilobytes; JUCE's reader is slow on very large ones (see StateBlob).
    constexpr juce::int64 largestFile = 4 << 20;

    /** A VALUE's value as JUCE's PropertiesFile reads it: its first child element as text, or
        its "val" attribute. */
    inline juce::String valueOf (const juce::XmlElement& entry)
    {
        if (auto* child = entry.getFirstChildElement())
            return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        return entry.getStringAttribute ("val");
    }

    /** The VALUE JUCE's properties file keeps for a name: the last of them, as each replaces
        the one before. */
    inline const juce::XmlElement* entryNamed (const juce::XmlElement& properties, const juce::String& name)
    {
        const juce::XmlElement* found = nullptr;

        for (auto* entry : properties.getChildWithTagNameIterator ("VALUE"))
            if (entry->getStringAttribute ("name") == name)
                found = entry;

        return found;
    }

    /** The stored processor state inside, checked as a state blob; nothing when it is damaged. */
    inline std::optional<juce::MemoryBlock> storedState (const juce::XmlElement& properties)
    {
        auto* entry = entryNamed (properties, "filterState");

        if (entry == nullptr)
            return std::nullopt;

        auto blob = StateBlob::decodeBase64 (valueOf (*entry), (size_t) StateBlob::largestAcceptedBlob);

        if (! blob.has_value() || StateBlob::parse (blob->getData(), (int) blob->getSize()) == nullptr)
            return std::nullopt;

        return blob;
    }

    /** What is wrong with a settings file's bytes, for the user, or an empty text when JUCE
        can be given every part of it. */
    inline juce::String problemWith (const juce::MemoryBlock& content)
    {
        if ((juce::int64) content.getSize() > largestFile)
            return "it is too large";

        const auto root = StateBlob::parseXmlSafely (static_cast<const char*> (content.getData()), content.getSize());

        if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
            return "it is not a settings file, or damaged";

        // Every entry of these names, not only the one JUCE keeps: a damaged one is damage.
        for (auto* entry : root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = entry->getStringAttribute ("name");
            const auto text = valueOf (*entry);

            if (name == "audioSetup")
            {
                if (text.isNotEmpty() && StateBlob::parseXmlSafely (text.toRawUTF8(), text.getNumBytesAsUTF8()) == nullptr)
                    return "its audio device set-up is damaged";
            }
            else if (name == "filterState")
            {
                const auto blob = StateBlob::decodeBase64 (text, (size_t) StateBlob::largestAcceptedBlob);

                if (! blob.has_value() || StateBlob::parse (blob->getData(), (int) blob->getSize()) == nullptr)
                    return "its stored settings of the controls are damaged";
            }
        }

        return {};
    }
}
