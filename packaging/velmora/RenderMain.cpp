// velmora-render: audio files through Velmora's processor from the command line.
#include "PluginProcessor.h"
#include "RenderCommand.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Up to five seconds of reverb tail by default, ending early once it falls below -120 dBFS.
    return RenderCommand::run ({ "velmora-render", [] { return std::make_unique<VelmoraReverbAudioProcessor>(); }, 5.0 }, argc, argv);
}
