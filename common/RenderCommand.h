#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** The command-line renderer both products ship: an audio file through a processor in blocks,
    exactly as a host would run it, into a new audio file.

        <program> [--set ID=VALUE ...] [--state FILE] [--sidechain FILE] [--block N] [--tail SECONDS]
                  [--format wav|aiff|flac] [--bits 16|24|32] [--quiet] INPUT OUTPUT
        <program> --list

    --sidechain feeds a product's side-chain input (its second input bus) from a file at the
    input's rate; a shorter key goes on as silence.
*/
namespace RenderCommand
{
    struct Product
    {
        juce::String programName;                                   // "gostrel-render"
        std::function<std::unique_ptr<juce::AudioProcessor>()> createProcessor;
        double defaultTailSeconds = 0.0;
    };

    /** Runs the command; returns the process exit status (0 on success). */
    int run (const Product& product, int argc, const char* const* argv);
}
