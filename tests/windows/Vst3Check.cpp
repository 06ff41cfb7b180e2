// Loads a VST3 plug-in the way a Windows host does (JUCE's VST3 hosting, the SDK's preset
// reader) and reports what a host sees:
//   vst3_check BUNDLE PRESET INPUT.f32 OUTPUT.f32 PRESET_OUT
// It prints the identity and the parameters, loads PRESET (a .vstpreset), runs INPUT
// (interleaved stereo 32-bit floats) at 48 kHz in blocks of 512 into OUTPUT, and saves the
// plug-in's own state as a .vstpreset to PRESET_OUT.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

namespace
{
    struct PresetAccess : juce::ExtensionsVisitor
    {
        // Keeps only the pointer, so the block it points at must outlive the visit; a null pointer
        // means only save the state.
        explicit PresetAccess (const juce::MemoryBlock* toLoad) : preset (toLoad) {}

        // Called by getExtensions only when the instance is a VST3 plug-in. The state is read back
        // even after a load, so one visit can both set and fetch it.
        void visitVST3Client (const VST3Client& client) override
        {
            isVst3 = true;
            loaded = preset != nullptr && client.setPreset (*preset);
            saved = client.getPreset();
        }

        const juce::MemoryBlock* preset;
        bool isVst3 = false, loaded = false;
        juce::MemoryBlock saved;
    };

    // Reports the message on stderr and yields exit code 1, leaving 2 for wrong usage.
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "vst3_check: %s\n", message.toRawUTF8());
        return 1;
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: vst3_check BUNDLE PRESET INPUT.f32 OUTPUT.f32 PRESET_OUT\n");
        return 2;
    }

    // Keeps the JUCE message machinery alive for as long as the plug-in is hosted.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, cwd.getChildFile (argv[1]).getFullPathName());

    // A bundle that exposes several classes is rejected along with an empty or unreadable one.
    if (found.size() != 1)
        return fail ("expected one plug-in in " + juce::String (argv[1]) + ", found " + juce::String (found.size()));

    const auto& description = *found[0];
    std::printf ("name=%s\nvendor=%s\nversion=%s\ninputs=%d\noutputs=%d\ninstrument=%d\n", description.name.toRawUTF8(),
                 description.manufacturerName.toRawUTF8(), description.version.toRawUTF8(), description.numInputChannels,
                 description.numOutputChannels, description.isInstrument ? 1 : 0);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return fail ("cannot load the plug-in: " + error);

    for (auto* parameter : instance->getParameters())
        std::printf ("parameter %s\n", parameter->getName (100).toRawUTF8());

    juce::MemoryBlock preset;

    if (! cwd.getChildFile (argv[2]).loadFileAsData (preset))
        return fail ("cannot read " + juce::String (argv[2]));

    PresetAccess load (&preset);
    // If the instance is not VST3 the visitor is never called and loaded stays false.
    instance->getExtensions (load);

    if (! load.loaded)
        return fail ("the plug-in did not take the preset");

    juce::MemoryBlock inputBytes;
    cwd.getChildFile (argv[3]).loadFileAsData (inputBytes);
    const auto* input = static_cast<const float*> (inputBytes.getData());
    // Eight bytes per stereo frame; a trailing partial frame is dropped, so 4100 bytes give 512
    // frames.
    const auto frames = (int) (inputBytes.getSize() / (2 * sizeof (float)));
    std::vector<float> output ((size_t) frames * 2);

    // Fixes the stereo bus layout before prepareToPlay sees the rate and block size.
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // For 1200 frames this runs blocks of 512, 512 and 176.
    for (int start = 0; start < frames; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, frames - start);
        // Shrinking for the last short block reuses the allocation instead of reallocating.
        block.setSize (2, length, false, false, true);

        // Deinterleaves: frame n, channel c sits at index n * 2 + c.
        for (int n = 0; n < length; ++n)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, n, input[(start + n) * 2 + c]);

        // Processes in place with an empty MIDI buffer, so the output is read back from the same
        // block.
        instance->processBlock (block, midi);

        for (int n = 0; n < length; ++n)
            for (int c = 0; c < 2; ++c)
                output[(size_t) ((start + n) * 2 + c)] = block.getSample (c, n);
    }

    instance->releaseResources();
    // The state is captured after processing, so it reflects the loaded preset plus any change
    // made while running.
    PresetAccess save (nullptr);
    instance->getExtensions (save);
    // Releases the plug-in before any file is written.
    instance = nullptr;

    if (! cwd.getChildFile (argv[4]).replaceWithData (output.data(), output.size() * sizeof (float))
        || ! cwd.getChildFile (argv[5]).replaceWithData (save.saved.getData(), save.saved.getSize()))
        return fail ("cannot write the results");

    std::printf ("processed=%d\n", frames);
    return 0;
}
