#pragma once

#include <juce_core/juce_core.h>

namespace juce { class AudioProcessor; }

#include <optional>
#include <utility>
#include <vector>

/** The products' factory presets, and the preset files hosts read: VST3's .vstpreset and LV2
    preset descriptions. A preset is a complete state blob, as getStateInformation writes it.
*/
namespace PresetFiles
{
    struct FactoryPreset
    {
        const char* name;                                    // "Drum Bus": also the file name
        const char* purpose;                                 // one line for the README and hosts
        std::vector<std::pair<const char*, float>> settings; // parameter ID and value in its own units;
                                                             // every other parameter at its default
    };

    /** The root element of the product's state blobs (defined beside each product's configuration). */
    const char* stateType();

    /** True for a state blob the product can read and that is its own, not another product's. */
    bool isOwnState (const void* blob, size_t size);

    /** The product's factory presets (defined beside each product's configuration). */
    const std::vector<FactoryPreset>& factoryPresets();

    /** The factory preset of that name, or nullptr. */
    const FactoryPreset* findFactoryPreset (const juce::String& name);

    /** The preset's state blob, from a new processor of the product with the settings applied. */
    juce::MemoryBlock makeState (const FactoryPreset&);

    /** A .vstpreset file: the header for the processor class (16 bytes of its class ID), the state as
        the component chunk, and the chunk list. */
    juce::MemoryBlock makeVst3Preset (const juce::MemoryBlock& state, const juce::uint8 (&classId)[16]);

    /** The state in a file of any kind the products read: a state blob (a plug-in chunk, or
        what the applications' "Save current state" writes), a preset file, or the settings file
        of an application with its stored state. The problem, for the user, when there is none
        the processor can take (damaged, or another product's). */
    struct StateFile
    {
        juce::MemoryBlock blob;
        juce::String problem;
    };

    StateFile readStateFile (const juce::File&);

    /** What the editors remember of presets while their processor lives: the name of the preset
        last loaded (empty for none) and its state as loaded, to tell when a setting changed. */
    struct PresetMemory
    {
        juce::String name;
        juce::MemoryBlock state;
    };

    /** Where the user's own presets of the product go, and where VST3 hosts list them:
        ~/.vst3/presets/Korvane/<Product> (Windows: Documents\VST3 Presets\Korvane\<Product>). */
    juce::File userPresetFolder();

    /** Where a user's install puts the factory presets, apart from the user's own: the "Factory"
        folder inside the user preset folder (VST3 hosts list it with the rest). Saving never
        writes there. */
    juce::File factoryPresetFolder();

    /** The file Save Preset... proposes for a name: <name>.vstpreset in the user preset folder,
        or "<name> 2", "<name> 3" ... where that exists, so that no file is replaced unasked. */
    juce::File proposedPresetFile (const juce::String& name);

    /** The class ID of the product's VST3 processor, which a .vstpreset of it names. */
    void vst3ClassId (juce::uint8 (&classId)[16]);

    /** "drum-bus" for "Drum Bus": for URIs and symbols. */
    juce::String slugOf (const juce::String& name);

    /** The Turtle of one LV2 preset: its URI, label and the state where JUCE's LV2 client reads it. */
    juce::String makeLv2Preset (const juce::String& pluginUri, const FactoryPreset&, const juce::MemoryBlock& state);

    /** The state blob inside a preset file: a .vstpreset (as we write it, or as a JUCE plug-in's
        VST3 saves it, VST2 bank wrapping and JUCE's trailing private data removed) or an LV2
        preset's Turtle. Nothing when the file is neither. */
    std::optional<juce::MemoryBlock> stateFromPresetFile (const juce::MemoryBlock& file);
}
