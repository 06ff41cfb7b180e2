#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Sets a parameter of a processor's tree to a value in its own units, as a host would. */
template <typename Processor>
void setParameter (Processor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The value the audio thread reads, in the parameter's own units. */
template <typename Processor>
float rawValue (Processor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
