// libFuzzer target: arbitrary bytes as an application's settings file, read as the application
// reads it at start. What the guard passes is then handed to JUCE's own parsers exactly as
// JUCE's properties file and standalone holder do (the file as XML, "audioSetup" as XML again,
// "filterState" as base64 and then to the processor), so a hole in the guard shows as a crash,
// a hang or a sanitizer report here.
#include "PluginProcessor.h"
#include "SettingsFile.h"

#include <cstddef>
#include <cstdint>

namespace
{
    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        PardellAudioProcessor processor;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: see StateFuzzer.cpp.
    static Fixture& fixture = *new Fixture();

    const juce::MemoryBlock content (data, size);

    if (SettingsFile::problemWith (content).isNotEmpty())
        return 0;

    const auto document = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (content.getData()), (int) size));

    if (document == nullptr)
        return 0;

    for (auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = entry->getStringAttribute ("name");
        const auto value = SettingsFile::valueOf (*entry);

        if (name == "audioSetup")
        {
            juce::ignoreUnused (juce::parseXML (value));
        }
        else if (name == "filterState")
        {
            juce::MemoryBlock state;

            if (state.fromBase64Encoding (value))
                fixture.processor.setStateInformation (state.getData(), (int) state.getSize());
        }
    }

    return 0;
}
