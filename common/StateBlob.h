#pragma once

#include <initializer_list>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

/** Restoring parameters from a stored state blob (magic "VC2!", little-endian length of the
    XML text, the text, a closing zero byte) without trusting a byte of it: a damaged blob
    changes nothing, and entries that cannot be read are skipped.
*/
namespace StateBlob
{
    // Both products write a blob of a few kilobytes, two elements deep. JUCE's XML parser
    // recurses once per level and overflows the stack on deeply nested text.
    constexpr int largestAcceptedBlob = 1 << 20;
    constexpr int deepestAcceptedNesting = 64;
    constexpr int mostAcceptedElements = 1024;
    constexpr int mostAcceptedEntities = 1024;

    /** True when no element of the XML text lies deeper than maxDepth. Reads only the
        structure (tags and quoted attribute values), so it is safe on any bytes.

        The parser does not always agree with this reading of quotes (an attribute without
        '=' or an entity running past its closing quote ends a value elsewhere), so text
        with more than maxElements elements is refused too: every element the parser can
        build starts at a '<' that opens no closing tag, declaration or comment, wherever
        quotes fall, so that count bounds the nesting whatever the text.
    */
    inline bool nestingStaysWithin (const char* text, size_t length, int maxDepth,
                                    int maxElements = mostAcceptedElements)
    {
        int openings = 0;

        for (size_t i = 0; i < length; ++i)
            if (text[i] == '<' && (i + 1 == length || (text[i + 1] != '/' && text[i + 1] != '?' && text[i + 1] != '!')))
                if (++openings > maxElements)
                    return false;

        int depth = 0;

        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] != '<')
                continue;

            if (i + 1 < length && text[i + 1] == '/')
            {
                --depth;
                continue;
            }

            if (i + 1 < length && text[i + 1] == '?')
                continue; // the declaration opens no element

            if (++depth > maxDepth)
                return false;

            // To the end of this tag, past quoted values that may hold '>' or '/'.
            char quote = 0;

            for (++i; i < length; ++i)
            {
                const auto c = text[i];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    if (text[i - 1] == '/')
                        --depth;
                    break;
                }
            }
        }

        return true;
    }

    /** True when every '&' starts one of the five predefined entities or a whole character
        reference ("&#" then digits, or "&#x" then hex digits, then ';'). The parser steps over
        the character after a hex reference cut short, the text's terminating zero included,
        and reads on past the end; an unknown entity's name comes back as text that it parses
        again, where the same happens inside a copy without that check.

        The parser appends each entity to the text read so far after measuring that text from
        its start, so its time grows with the number of entities times the text's length: a
        settings file of 780 KB holding 87 000 entities took more than ten seconds under
        AddressSanitizer, and one of the largest size accepted would take hours. Our files hold
        a few dozen; more than mostAcceptedEntities are refused.
    */
    inline bool entitiesAreKnown (const char* text, size_t length)
    {
        static constexpr const char* predefined[] { "amp;", "lt;", "gt;", "quot;", "apos;" };
        int entities = 0;

        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] != '&')
                continue;

            if (++entities > mostAcceptedEntities)
                return false;

            const auto rest = length - i - 1;
            const auto* after = text + i + 1;

            const auto isPredefined = std::any_of (std::begin (predefined), std::end (predefined), [&] (const char* name)
            {
                const auto nameLength = std::strlen (name);
                return rest >= nameLength && std::memcmp (after, name, nameLength) == 0;
            });

            if (isPredefined)
                continue;

            if (rest == 0 || after[0] != '#')
                return false;

            auto end = i + 2;
            const bool hex = end < length && (text[end] == 'x' || text[end] == 'X');

            if (hex)
                ++end;

            const auto firstDigit = end;

            while (end < length && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[end]) >= 0
                                        : juce::CharacterFunctions::isDigit (text[end])))
                ++end;

            if (end == firstDigit || end == length || text[end] != ';')
                return false;
        }

        return true;
    }

    /** True for well-formed UTF-8 without zero bytes: no overlong forms, surrogates or code
        points past U+10FFFF. JUCE's own check passes such sequences, and its strings then
        count and copy them differently (an overlong zero wrote past a string's end).
    */
    inline bool isStrictUtf8 (const char* text, size_t length)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text);

        for (size_t i = 0; i < length;)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint32 smallest = 0;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; smallest = 0x10000; }
            else                            return false;

            if (length - i <= extra)
                return false;

            auto value = (juce::uint32) (lead & (0x3f >> extra));

            for (size_t k = 1; k <= extra; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

                value = (value << 6) | (juce::uint32) (bytes[i + k] & 0x3f);
            }

            if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    /** The XML text's root, or nullptr for text JUCE's parser cannot be trusted with. Our
        files (state blobs, the settings file) are one declaration followed by plain elements,
        a few levels deep; anything else is refused before the parser sees it.
    */
    inline std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* text, size_t length)
    {
        // The parser trusts its text to be valid UTF-8 and reads past the end of a malformed
        // multi-byte sequence.
        if (length > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (text, length))
            return nullptr;

        const auto string = juce::String::fromUTF8 (text, (int) length);

        // The parser can loop without end on processing instructions and declarations further
        // in, and a DTD's entities can expand into themselves without end.
        auto body = string.trimStart();
        if (body.startsWith ("<?xml"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        if (body.contains ("<?") || body.contains ("<!"))
            return nullptr;

        if (! nestingStaysWithin (text, length, deepestAcceptedNesting)
            || ! entitiesAreKnown (text, length))
            return nullptr;

        return juce::parseXML (string);
    }

    /** Bytes from JUCE's base64 form ("<byte count>.<characters>", as MemoryBlock and the
        settings and LV2 preset files write it), or nothing. JUCE's decoder allocates the count
        as written before it looks at the characters: "-1." asked for 2^64 bytes. So the count
        must be a plain number no larger than largestSize, and than the characters can hold.
    */
    inline std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text, size_t largestSize)
    {
        const auto count = text.upToFirstOccurrenceOf (".", false, false);
        const auto characters = text.fromFirstOccurrenceOf (".", false, false).length();

        if (! text.containsChar ('.') || count.isEmpty() || count.length() > 10 || ! count.containsOnly ("0123456789")
            || count.getLargeIntValue() > (juce::int64) largestSize
            || count.getLargeIntValue() > (juce::int64) characters * 6 / 8 + 1)
            return std::nullopt;

        juce::MemoryBlock bytes;

        if (! bytes.fromBase64Encoding (text))
            return std::nullopt;

        return bytes;
    }

    /** The blob's XML root, or nullptr unless magic, length field and closing byte all agree. */
    inline std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356;
        constexpr int headerSize = 8;

        if (data == nullptr || sizeInBytes < headerSize + 1 || sizeInBytes > largestAcceptedBlob)
            return nullptr;

        auto* bytes = static_cast<const char*> (data);
        const auto textLength = (juce::int64) sizeInBytes - headerSize - 1;

        if (juce::ByteOrder::littleEndianInt (bytes) != magic
            || (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4) != textLength
            || bytes[sizeInBytes - 1] != 0)
            return nullptr;

        return parseXmlSafely (bytes + headerSize, (size_t) textLength);
    }

    /** A whole decimal number text: sign, digits with at most one point (at least one digit),
        an optional exponent with digits, nothing after it, and a finite value.
    */
    inline bool isPlainNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        auto p = trimmed.getCharPointer();

        auto skipDigits = [&p]
        {
            int count = 0;
            for (; p.isDigit(); ++p)
                ++count;
            return count;
        };

        if (*p == '+' || *p == '-')
            ++p;

        auto mantissaDigits = skipDigits();

        if (*p == '.')
        {
            ++p;
            mantissaDigits += skipDigits();
        }

        if (mantissaDigits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (skipDigits() == 0)
                return false;
        }

        return p.isEmpty() && std::isfinite (trimmed.getDoubleValue());
    }

    /** Sets every parameter named by a PARAM child (attributes id and value) of a root whose
        type matches the tree's. Returns false when the blob could not be read at all.

        The parameters listed in defaultWhenMissing and not named by the blob are set to their
        defaults: controls added after the blob was written, which must then sound as the blob's
        version did.
    */
    inline bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                         std::initializer_list<const char*> defaultWhenMissing = {})
    {
        auto xml = parse (data, sizeInBytes);

        if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
            return false;

        for (const auto* id : defaultWhenMissing)
        {
            const auto named = [&]
            {
                for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
                    if (entry->getStringAttribute ("id") == id)
                        return true;

                return false;
            };

            if (auto* parameter = parameters.getParameter (id); parameter != nullptr && ! named())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }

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
