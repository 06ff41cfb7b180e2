/*
 * Turns factory presets into state blobs and into the two preset file kinds hosts list, a
 * .vstpreset and an LV2 preset's Turtle, and recovers a state blob from any file the products
 * read. Writing goes from makeState to makeVst3Preset or makeLv2Preset. Reading goes from
 * readStateFile to stateFromPresetFile and its unwrappers, then falls back to a settings file, and
 * ends by checking the blob's root tag against stateType. Every offset read from a file is checked
 * against the bytes that remain before it is used. An inconsistent layout yields nothing rather
 * than part of a blob.
 */
#include "PresetFiles.h"
#include "RegularFile.h"
#include "SettingsFile.h"
#include "StateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The product's plug-in factory. makeState builds a fresh processor through it, so each preset
// starts from every parameter's default.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace PresetFiles
{
namespace
{
    // makeVst3Preset writes exactly this header, and stateFromVst3Preset reads the version at
    // offset 4 and the 8-byte list offset at 40.
    constexpr int vst3HeaderSize = 48;          // "VST3", version, 32-character class ID, list offset
    constexpr int vst2BankHeaderSize = 160;     // the fxBank header before a chunk
    constexpr const char* jucePrivateDataTag = "JUCEPrivateData";
    // Both caps are 16 << 20 = 16,777,216 bytes. The first bounds the text scanned for a preset
    // and the base64 it decodes; the second bounds the bytes read from disk.
    constexpr size_t largestPresetState = 16 << 20;
    constexpr juce::int64 largestStateFile = 16 << 20;

    juce::uint32 bigEndianAt (const char* data) { return juce::ByteOrder::bigEndianInt (data); }

    // A JUCE plug-in's VST3 state: the blob, possibly after VST2 bank wrapping and before JUCE's
    // private data.
    std::optional<juce::MemoryBlock> unwrapVst3ComponentState (const char* data, size_t size)
    {
        // A "VstW" prefix holds, big-endian at offset 4, the length of what follows its first 8
        // bytes. Skipping 8 plus that value lands on the next layer: a value of 12 skips 20 bytes.
        if (size >= 8 && std::memcmp (data, "VstW", 4) == 0)
        {
            const auto headerSize = (size_t) bigEndianAt (data + 4) + 8;

            if (headerSize > size)
                return std::nullopt;

            data += headerSize;
            size -= headerSize;
        }

        // The bank header's last four bytes give the chunk size, big-endian. size becomes that
        // chunk size, so anything after the chunk is dropped.
        if (size >= vst2BankHeaderSize && std::memcmp (data, "CcnK", 4) == 0)
        {
            const auto chunkSize = (size_t) bigEndianAt (data + vst2BankHeaderSize - 4);

            if (chunkSize > size - vst2BankHeaderSize)
                return std::nullopt;

            data += vst2BankHeaderSize;
            size = chunkSize;
        }

        // The trailer is read from the end. The tag closes the data, the 8 bytes before it give
        // the private data's length little-endian, and 16 bytes of framing surround it in all.
        // With 200 bytes, a 15-character tag and a private length of 9, the blob keeps 200 - 15 -
        // 16 - 9 = 160 bytes.
        const auto tagSize = std::strlen (jucePrivateDataTag);

        if (size >= tagSize + 16 && std::memcmp (data + size - tagSize, jucePrivateDataTag, tagSize) == 0)
        {
            const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + size - tagSize - 8);

            // This check keeps the subtraction below from going past zero.
            if (privateSize > size - tagSize - 16)
                return std::nullopt;

            size -= tagSize + 16 + (size_t) privateSize;
        }

        // Bytes with none of the three wrappings come back unchanged.
        return juce::MemoryBlock (data, size);
    }

    // The version must be 1. The list at the stored offset starts with "List" and an entry count,
    // and each 20-byte entry is an ID, an 8-byte offset and an 8-byte size. Only the first "Comp"
    // entry is used.
    std::optional<juce::MemoryBlock> stateFromVst3Preset (const char* data, size_t size)
    {
        if (size < vst3HeaderSize || juce::ByteOrder::littleEndianInt (data + 4) != 1)
            return std::nullopt;

        const auto listOffset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + 40);

        // listOffset > size is tested first, so size - listOffset cannot wrap around.
        if (listOffset > size || size - listOffset < 8 || std::memcmp (data + listOffset, "List", 4) != 0)
            return std::nullopt;

        const auto entries = (juce::uint32) juce::ByteOrder::littleEndianInt (data + listOffset + 4);

        // The loop also stops where fewer than 20 bytes remain, so a count larger than the file
        // holds reads no further than its end.
        for (juce::uint64 i = 0, at = listOffset + 8; i < entries && size - at >= 20; ++i, at += 20)
        {
            if (std::memcmp (data + at, "Comp", 4) != 0)
                continue;

            const auto offset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + at + 4);
            const auto length = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + at + 12);

            // A component entry that points outside the file fails the whole file rather than
            // trying a later entry.
            if (offset > size || length > size - offset)
                return std::nullopt;

            return unwrapVst3ComponentState (data + offset, (size_t) length);
        }

        return std::nullopt;
    }

    // The quoted value after JUCE's ":StateString>" key; a preset file holds exactly one.
    std::optional<juce::MemoryBlock> stateFromLv2Preset (const juce::String& text)
    {
        // Two occurrences of the key make the file ambiguous, so it is refused. The value is the
        // first quoted text after the key, decoded from base64 under the preset cap.
        const auto key = text.indexOf (":StateString>");

        if (key < 0 || text.indexOf (key + 1, ":StateString>") >= 0)
            return std::nullopt;

        const auto open = text.indexOfChar (key, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        if (close < 0)
            return std::nullopt;

        return StateBlob::decodeBase64 (text.substring (open + 1, close), largestPresetState);
    }
}

// Each name is compared exactly and case-sensitively, in order, and the first match wins.
const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (name == preset.name)
            return &preset;

    return nullptr;
}

juce::MemoryBlock makeState (const FactoryPreset& preset)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    // Settings are in each parameter's own units, so each is converted to 0 to 1 before it is set.
    // Parameters the preset leaves out keep the new processor's defaults.
    for (const auto& setting : preset.settings)
    {
        const juce::String id (setting.first);
        const auto value = setting.second;
        auto* parameter = [&]() -> juce::RangedAudioParameter*
        {
            for (auto* candidate : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate))
                    if (ranged->getParameterID() == id)
                        return ranged;
            return nullptr;
        }();

        // A preset naming a parameter the product does not have is a programming error.
        jassert (parameter != nullptr);

        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The blob is whatever getStateInformation writes, the same form readStateFile later accepts.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return state;
}

// For a 1000-byte state the list offset is 48 + 1000 = 1048 and the state fills bytes 48 to 1047.
// The list, "List", a count of 1 and one 20-byte "Comp" entry pointing at 48 with size 1000, ends
// the file at 1076 bytes. MemoryOutputStream writes its integers little-endian, as the reader
// expects.
juce::MemoryBlock makeVst3Preset (const juce::MemoryBlock& state, const juce::uint8 (&classId)[16])
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    // A group size of 0 gives 32 hex digits with no separators, which fills the 32-character field
    // exactly.
    out.write (juce::String::toHexString (classId, 16, 0).toUpperCase().toRawUTF8(), 32);
    out.writeInt64 (vst3HeaderSize + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (vst3HeaderSize);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

juce::String slugOf (const juce::String& name)
{
    juce::String slug;

    // Each character that is not a letter or digit becomes one dash, so "Drum  Bus!" gives
    // "drum--bus-".
    for (auto character : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : juce::String ("-"));

    return slug;
}

juce::String makeLv2Preset (const juce::String& pluginUri, const FactoryPreset& preset, const juce::MemoryBlock& state)
{
    // A Turtle string: quotes and backslashes escaped.
    auto quoted = [] (const juce::String& text)
    {
        // Backslashes are doubled before quotes are escaped. In the other order, the backslash
        // just added before each quote would be doubled too.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    };

    const auto uri = pluginUri + "/presets/" + slugOf (preset.name);
    juce::String text;
    // The state sits under the predicate pluginUri + ":StateString", which stateFromLv2Preset
    // searches for. Base64 holds no quote or backslash, so it goes in unescaped.
    text << "<" << uri << ">\n"
         << "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
         << "    <http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri << "> ;\n"
         << "    <http://www.w3.org/2000/01/rdf-schema#label> " << quoted (preset.name) << " ;\n"
         << "    <http://www.w3.org/2000/01/rdf-schema#comment> " << quoted (preset.purpose) << " ;\n"
         << "    <http://lv2plug.in/ns/ext/state#state> [\n"
         << "        <" << pluginUri << ":StateString> \"" << state.toBase64Encoding() << "\"\n"
         << "    ] .\n";
    return text;
}

std::optional<juce::MemoryBlock> stateFromPresetFile (const juce::MemoryBlock& file)
{
    const auto* data = static_cast<const char*> (file.getData());

    // A .vstpreset is recognised by its first four bytes. Anything else must be strict UTF-8 text
    // below the cap to be tried as Turtle.
    if (file.getSize() >= 4 && std::memcmp (data, "VST3", 4) == 0)
        return stateFromVst3Preset (data, file.getSize());

    // JUCE's own UTF-8 check passes overlong forms, which its strings then count and copy
    // differently: an overlong zero wrote past a string's end.
    if (file.getSize() < largestPresetState && StateBlob::isStrictUtf8 (data, file.getSize()))
    {
        const auto text = juce::String::fromUTF8 (data, (int) file.getSize());

        // Either the full preset class URI or its prefixed form marks a Turtle preset.
        if (text.contains ("http://lv2plug.in/ns/ext/presets#Preset") || text.contains ("pset:Preset"))
            return stateFromLv2Preset (text);
    }

    return std::nullopt;
}

bool isOwnState (const void* blob, size_t size)
{
    // Null, empty and oversized blobs are refused before any parsing.
    if (blob == nullptr || size == 0 || size > (size_t) StateBlob::largestAcceptedBlob)
        return false;

    const auto root = StateBlob::parse (blob, (int) size);
    return root != nullptr && root->hasTagName (stateType());
}

StateFile readStateFile (const juce::File& file)
{
    auto content = RegularFile::read (file, largestStateFile);

    if (! content.data.has_value())
        return { {}, "the state file " + content.problem };

    auto blob = std::move (*content.data);

    // A preset file (.vstpreset, or an LV2 preset's Turtle) holds the blob inside.
    if (auto presetState = stateFromPresetFile (blob))
        blob = std::move (*presetState);

    // A blob not starting with these four bytes is tried as a settings file; where that also
    // fails, the file holds no state.
    if (blob.getSize() < 4 || std::memcmp (blob.getData(), "VC2!", 4) != 0)
    {
        // A settings file: XML whose VALUE "filterState" holds the blob in base64.
        const auto xml = StateBlob::parseXmlSafely (static_cast<const char*> (blob.getData()), blob.getSize());
        auto stored = xml != nullptr ? SettingsFile::storedState (*xml) : std::nullopt;

        if (! stored.has_value())
            return { {}, file.getFullPathName() + " holds no state (not a state blob, a preset or a settings file with one)" };

        blob = std::move (*stored);
    }

    // Both a damaged blob and another product's blob are refused here, after all unwrapping, each
    // with its own message.
    const auto root = StateBlob::parse (blob.getData(), (int) blob.getSize());

    if (root == nullptr)
        return { {}, "the state in " + file.getFullPathName() + " is damaged and cannot be read" };

    if (! root->hasTagName (stateType()))
        return { {}, "the state in " + file.getFullPathName() + " belongs to another product" };

    return { std::move (blob), {} };
}

juce::File factoryPresetFolder()
{
    return userPresetFolder().getChildFile ("Factory");
}

juce::File proposedPresetFile (const juce::String& name)
{
    const auto folder = userPresetFolder();
    // createLegalFileName removes characters the file system refuses. If "Drum Bus.vstpreset"
    // exists, "Drum Bus 2.vstpreset" is tried, then 3 and so on up to 9999.
    auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".vstpreset");

    for (int number = 2; file.exists() && number < 10000; ++number)
        file = folder.getChildFile (juce::File::createLegalFileName (name) + " " + juce::String (number) + ".vstpreset");

    return file;
}

juce::File userPresetFolder()
{
   #if JUCE_WINDOWS
    const auto root = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
   #else
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets");
   #endif
    // JucePlugin_Manufacturer and JucePlugin_Name come from the plug-in build, so each product
    // gets its own folder.
    return root.getChildFile (JucePlugin_Manufacturer).getChildFile (JucePlugin_Name);
}
}
