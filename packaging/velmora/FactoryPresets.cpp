// Velmora's factory presets. Each one's effect is measured by the preset tests; change a value
// here and they say whether the preset still does what its purpose says.
#include "PresetFiles.h"
#include "PluginProcessor.h"

const std::vector<PresetFiles::FactoryPreset>& PresetFiles::factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        // The decay control is not the tail's length in seconds: the tail lasts about a quarter of it.
        // Smaller rooms: shorter delays, a brief pre-delay; larger ones: longer delays, a later
        // onset, darker damping and a wider image, as real spaces are.
        { "Small Room", "A short, close room: the tail is gone within half a second",
          { { "decay", 1.2f }, { "mix", 0.25f }, { "predelay", 2.0f }, { "size", 60.0f }, { "damping", 7000.0f },
            { "lowCut", 150.0f }, { "highCut", 10000.0f }, { "width", 100.0f }, { "stereo", 40.0f } } },
        { "Subtle Ambience", "A little air behind a dry sound, barely heard as reverb",
          { { "decay", 3.5f }, { "mix", 0.12f }, { "predelay", 8.0f }, { "size", 80.0f }, { "damping", 8000.0f },
            { "lowCut", 200.0f }, { "highCut", 9000.0f }, { "width", 120.0f }, { "stereo", 60.0f } } },
        { "Long Hall", "A concert hall's few seconds of tail, well behind the source",
          { { "decay", 12.0f }, { "mix", 0.35f }, { "predelay", 25.0f }, { "size", 150.0f }, { "damping", 6000.0f },
            { "lowCut", 80.0f }, { "highCut", 10000.0f }, { "width", 130.0f }, { "stereo", 80.0f } } },
        { "Vast Space", "A tail that hangs on for many seconds, half of the sound",
          { { "decay", 40.0f }, { "mix", 0.5f }, { "predelay", 60.0f }, { "size", 200.0f }, { "damping", 5000.0f },
            { "lowCut", 60.0f }, { "highCut", 8000.0f }, { "width", 150.0f }, { "stereo", 100.0f } } },
        { "Wide Plate", "A bright, dense plate spread wide: a mono vocal or snare comes back stereo",
          { { "decay", 6.0f }, { "mix", 0.3f }, { "predelay", 15.0f }, { "size", 70.0f }, { "damping", 14000.0f },
            { "lowCut", 120.0f }, { "highCut", 14000.0f }, { "width", 180.0f }, { "stereo", 100.0f } } },
    };

    return presets;
}

const char* PresetFiles::stateType()
{
    return VelmoraReverbAudioProcessor::stateType;
}
