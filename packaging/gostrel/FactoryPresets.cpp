// Gostrel's factory presets. Each one's effect is measured by the preset tests; change a value
// here and they say whether the preset still does what its purpose says.
#include "PresetFiles.h"
#include "PluginProcessor.h"

namespace
{
    // The same compressor settings on every band.
    std::vector<std::pair<const char*, float>> everyBand (float threshold, float ratio, float attack, float release, float makeUp)
    {
        // One row per band, 1 to 4, with columns in the order threshold, ratio, attack, release,
        // makeUp; the loop below pairs each column with the argument in the same position, so the
        // column order and the parameter order must stay matched.
        static const char* const ids[4][5] = {
            { "threshold1", "ratio1", "attack1", "release1", "makeUp1" },
            { "threshold2", "ratio2", "attack2", "release2", "makeUp2" },
            { "threshold3", "ratio3", "attack3", "release3", "makeUp3" },
            { "threshold4", "ratio4", "attack4", "release4", "makeUp4" } };

        // Ends with 20 entries, five per band, band 1 first; for example everyBand (-20, 2, 30,
        // 250, 2) gives threshold1 = -20, ratio1 = 2 and so on, through makeUp4 = 2.
        std::vector<std::pair<const char*, float>> settings;

        // The inner braced list is built for each band and read as structured bindings, so each id
        // takes the value given for its column.
        for (const auto& band : ids)
            for (auto [id, value] : { std::pair { band[0], threshold }, { band[1], ratio }, { band[2], attack },
                                      { band[3], release }, { band[4], makeUp } })
                settings.emplace_back (id, value);

        return settings;
    }

    // Settings after the first override those before.
    std::vector<std::pair<const char*, float>> with (std::vector<std::pair<const char*, float>> base,
                                                     std::initializer_list<std::pair<const char*, float>> changes)
    {
        // Nothing is removed or replaced here: in "Vocal", threshold1 appears twice, first -28
        // from everyBand and then 0 from the changes, and the later entry is the one meant to take
        // effect.
        base.insert (base.end(), changes);
        // The base is taken by value, so the caller's vector is left untouched and this copy is
        // moved out on return.
        return base;
    }
}

const std::vector<PresetFiles::FactoryPreset>& PresetFiles::factoryPresets()
{
    // Built once, on the first call, and kept for the program's life, so the reference returned
    // stays valid. The presets whose bands all share one setting set "lock" to 1, and those that
    // change single bands or crossovers set it to 0.
    static const std::vector<FactoryPreset> presets {
        { "Gentle Glue", "Light, slow compression over the whole range that holds a mix together",
          with (everyBand (-20.0f, 2.0f, 30.0f, 250.0f, 2.0f), { { "lock", 1.0f } }) },

        { "Drum Bus", "Slow attack lets the hits through, quick release brings up the room; more weight below 120 Hz",
          with (everyBand (-26.0f, 4.0f, 15.0f, 80.0f, 5.0f),
                { { "lock", 0.0f }, { "crossoverFreqB", 120.0f }, { "crossoverFreqA", 1200.0f }, { "crossoverFreqC", 8000.0f },
                  { "makeUp1", 7.0f } }) },

        { "Vocal", "Steady level through the voice's range, sibilance held back above 7 kHz, lows left alone",
          with (everyBand (-28.0f, 3.0f, 5.0f, 120.0f, 6.0f),
                { { "lock", 0.0f }, { "crossoverFreqB", 150.0f }, { "crossoverFreqA", 3000.0f }, { "crossoverFreqC", 7000.0f },
                  { "threshold1", 0.0f }, { "ratio1", 1.0f }, { "makeUp1", 0.0f },
                  { "threshold4", -34.0f }, { "ratio4", 8.0f }, { "attack4", 1.0f }, { "release4", 60.0f }, { "makeUp4", 0.0f } }) },

        { "Low End Control", "Holds the bass below 120 Hz steady and leaves everything above it alone",
          with (everyBand (0.0f, 1.0f, 10.0f, 150.0f, 0.0f),
                { { "lock", 0.0f }, { "crossoverFreqB", 120.0f },
                  { "threshold1", -30.0f }, { "ratio1", 6.0f }, { "makeUp1", 3.0f } }) },

        { "Broadcast Leveller", "Heavy, even levelling of every band: quiet and loud passages end up close in level",
          with (everyBand (-36.0f, 12.0f, 5.0f, 500.0f, 12.0f), { { "lock", 1.0f } }) },

        { "Parallel Bus", "Hard compression mixed half and half with the dry signal: quiet passages come up, the peaks stay as they were",
          with (everyBand (-30.0f, 8.0f, 1.0f, 100.0f, 18.0f), { { "lock", 1.0f }, { "knee", 6.0f }, { "mix", 50.0f } }) },

        { "Kick Duck", "Ducks the bass below 120 Hz under a kick fed to the Sidechain input; everything above passes untouched",
          with (everyBand (0.0f, 1.0f, 10.0f, 150.0f, 0.0f),
                { { "lock", 0.0f }, { "sidechain", 1.0f }, { "crossoverFreqB", 120.0f }, { "knee", 6.0f },
                  { "threshold1", -30.0f }, { "ratio1", 10.0f }, { "attack1", 1.0f }, { "release1", 120.0f } }) },
    };

    return presets;
}

const char* PresetFiles::stateType()
{
    // Hands back the processor's own stateType, so the preset files and the processor use the same
    // value.
    return PardellAudioProcessor::stateType;
}
