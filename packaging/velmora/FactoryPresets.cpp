// Velmora's factory presets. Each one's effect is measured by the preset tests; change a value
// here and they say whether the preset still does what its purpose says.
#include "PresetFiles.h"
#include "PluginProcessor.h"

const std::vector<PresetFiles::FactoryPreset>& PresetFiles::factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        // The decay control is not the tail's length in seconds: the tail lasts about a quarter of it.
        { "Small Room", "A short, close room: the tail is gone within half a second", { { "decay", 1.2f }, { "mix", 0.25f } } },
        { "Subtle Ambience", "A little air behind a dry sound, barely heard as reverb", { { "decay", 3.5f }, { "mix", 0.12f } } },
        { "Long Hall", "A concert hall's few seconds of tail, well behind the source", { { "decay", 12.0f }, { "mix", 0.35f } } },
        { "Vast Space", "A tail that hangs on for many seconds, half of the sound", { { "decay", 40.0f }, { "mix", 0.5f } } },
    };

    return presets;
}

const char* PresetFiles::stateType()
{
    return VelmoraReverbAudioProcessor::stateType;
}
