// gostrel-render: audio files through Gostrel's processor from the command line.
#include "PluginProcessor.h"
#include "RenderCommand.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // No tail by default: the compressor stops with its input.
    return RenderCommand::run ({ "gostrel-render", [] { return std::make_unique<PardellAudioProcessor>(); }, 0.0 }, argc, argv);
}
