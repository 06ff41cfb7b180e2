// Reads and writes the parameter state inside Gostrel's settings file, the way the
// standalone client stores it, so the end-to-end test can check what survives a restart.
//
//   gostrel_settings_tool write <settings file> <jack|none> [id=value ...]   (no state without values)
//   gostrel_settings_tool read  <settings file> <parameter id>
#include "PluginProcessor.h"

#include <iostream>

namespace
{
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Gostrel";
        options.filenameSuffix = ".settings";
        return options;
    }

    // Builds a fresh processor at its default values, applies each id=value in order (a repeated
    // id keeps its last value), then saves; returns 2 on an unknown id and 1 if saving fails.
    int writeSettings (const juce::File& file, const juce::String& device, const juce::StringArray& assignments)
    {
        PardellAudioProcessor processor;

        for (const auto& assignment : assignments)
        {
            // The id is the text before the first "="; an assignment with no "=" is looked up
            // whole.
            auto* parameter = processor.parameters.getParameter (assignment.upToFirstOccurrenceOf ("=", false, false));

            if (parameter == nullptr)
            {
                std::cerr << "unknown parameter in " << assignment << "\n";
                return 2;
            }

            // The value is given in the parameter's own range and normalised here, so "gain=6"
            // means 6, not 0.06; text that is not a number reads as 0.
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // The PropertiesFile loads whatever the file already holds, so keys not set below keep
        // their old values.
        juce::PropertiesFile settings (file, settingsOptions());

        // Without assignments the file holds no state at all, as on a user's first run.
        if (! assignments.isEmpty())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            settings.setValue ("filterState", state.toBase64Encoding());
        }

        if (device == "jack")
        {
            // Stored under "audioSetup" so the client opens JACK with the "system" ports at 48000
            // Hz and 512-frame buffers instead of its default device.
            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", "JACK");
            setup.setAttribute ("audioOutputDeviceName", "system");
            setup.setAttribute ("audioInputDeviceName", "system");
            setup.setAttribute ("audioDeviceRate", 48000);
            setup.setAttribute ("audioDeviceBufferSize", 512);
            settings.setValue ("audioSetup", &setup);
        }

        return settings.save() ? 0 : 1;
    }

    // Restores the saved state into a fresh processor and prints the parameter's value in its own
    // range; returns 1 when there is no state.
    int readParameter (const juce::File& file, const juce::String& id)
    {
        juce::PropertiesFile settings (file, settingsOptions());
        juce::MemoryBlock state;

        // A missing key yields an empty string, which decodes to an empty block and is refused
        // here.
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
        {
            std::cerr << "no filterState in " << file.getFullPathName() << "\n";
            return 1;
        }

        PardellAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        std::cout << processor.parameters.getRawParameterValue (id)->load() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // JUCE's message and GUI support must exist before any processor is created.
    juce::ScopedJuceInitialiser_GUI juce;

    // Everything after the device argument is an assignment, so a write with none leaves the file
    // without state.
    if (argc >= 4 && juce::String (argv[1]) == "write")
    {
        juce::StringArray assignments;
        for (int i = 4; i < argc; ++i)
            assignments.add (argv[i]);

        return writeSettings (juce::File (argv[2]), argv[3], assignments);
    }

    if (argc == 4 && juce::String (argv[1]) == "read")
        return readParameter (juce::File (argv[2]), argv[3]);

    std::cerr << "usage: gostrel_settings_tool write <file> <jack|none> [id=value ...] | read <file> <id>\n";
    return 2;
}
