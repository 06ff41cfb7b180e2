// Reads and writes the parameter state inside a product application's settings file, the way
// JUCE's standalone client stores it, so the end-to-end tests can check what survives a
// restart. Built once per product, against that product's shared code.
//
//   <tool> write <settings file> <jack|none> [--unmuted] [id=value ...]   (no state without values)
//   <tool> read  <settings file> <parameter id>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        return options;
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        return nullptr;
    }

    int writeSettings (const juce::File& file, const juce::String& device, juce::StringArray assignments)
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        // JUCE mutes the input by default where input and output could feed back; a test that
        // plays through the application unmutes it, as a user would in the settings.
        const auto unmuted = assignments.contains ("--unmuted");
        assignments.removeString ("--unmuted");

        for (const auto& assignment : assignments)
        {
            auto* parameter = findParameter (*processor, assignment.upToFirstOccurrenceOf ("=", false, false));

            if (parameter == nullptr)
            {
                std::cerr << "unknown parameter in " << assignment << "\n";
                return 2;
            }

            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::PropertiesFile settings (file, settingsOptions());

        // Without assignments the file holds no state at all, as on a user's first run.
        if (! assignments.isEmpty())
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            settings.setValue ("filterState", state.toBase64Encoding());
        }

        if (unmuted)
            settings.setValue ("shouldMuteInput", false);

        if (device == "jack")
        {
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

    int readParameter (const juce::File& file, const juce::String& id)
    {
        juce::PropertiesFile settings (file, settingsOptions());
        juce::MemoryBlock state;

        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
        {
            std::cerr << "no filterState in " << file.getFullPathName() << "\n";
            return 1;
        }

        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        processor->setStateInformation (state.getData(), (int) state.getSize());
        auto* parameter = findParameter (*processor, id);

        if (parameter == nullptr)
        {
            std::cerr << "unknown parameter " << id << "\n";
            return 2;
        }

        std::cout << parameter->convertFrom0to1 (parameter->getValue()) << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc >= 4 && juce::String (argv[1]) == "write")
    {
        juce::StringArray assignments;
        for (int i = 4; i < argc; ++i)
            assignments.add (argv[i]);

        return writeSettings (juce::File (argv[2]), argv[3], assignments);
    }

    if (argc == 4 && juce::String (argv[1]) == "read")
        return readParameter (juce::File (argv[2]), argv[3]);

    std::cerr << "usage: <tool> write <file> <jack|none> [--unmuted] [id=value ...] | read <file> <id>\n";
    return 2;
}
