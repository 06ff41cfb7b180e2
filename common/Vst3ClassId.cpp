// The class ID of the product's VST3 audio processor, as JUCE's VST3 client declares it, for the
// .vstpreset files an editor saves (VST3 hosts list a preset only for the class it names), in
// the order the file's text names it.
#include "PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/funknown.h>

#include <algorithm>
#include <cstring>

#if JUCE_VST3_CAN_REPLACE_VST2
namespace juce
{
    // JUCE's own (in its plug-in utilities): the successor of a VST2 takes an ID made from the
    // VST2's unique ID and name.
    void getUUIDForVST2ID (bool forControllerUID, uint8 uuid[16]);
}
#endif

namespace PresetFiles
{
    void vst3ClassId (juce::uint8 (&classId)[16])
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        juce::getUUIDForVST2ID (false, classId);
       #else
        const Steinberg::TUID id = INLINE_UID (0xABCDEF01, 0x9182FAEB, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
        std::memcpy (classId, id, sizeof (classId));
       #endif

       #if JUCE_WINDOWS
        // Windows keeps an ID's first three fields little-endian in memory (COM's order); a
        // .vstpreset names the class in the order its text shows, as on every other system.
        std::reverse (classId, classId + 4);
        std::reverse (classId + 4, classId + 6);
        std::reverse (classId + 6, classId + 8);
       #endif
    }
}
