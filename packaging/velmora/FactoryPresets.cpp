// Velmora's factory presets. Each one's effect is measured by the preset tests; change a value
// here and they say whether the preset still does what its purpose says.
#include "PresetFiles.h"

const std::vector<PresetFiles::FactoryPreset>& PresetFiles::factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        { "Small Room", "A short, close room: the tail is gone within a second", { { "decay", 0.5f }, { "mix", 0.25f } } },
        { "Subtle Ambience", "A little air behind a dry sound, barely heard as reverb", { { "decay", 1.2f }, { "mix", 0.12f } } },
        { "Long Hall", "A concert hall's few seconds of tail, well behind the source", { { "decay", 4.5f }, { "mix", 0.35f } } },
        { "Vast Space", "A tail that hangs on for many seconds, half of the sound", { { "decay", 15.0f }, { "mix", 0.5f } } },
    };

    return presets;
}
