#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlob.h"

#include <cmath>
#include <thread>

namespace
{
    constexpr int parameterVersionHint = 0;
    constexpr int constructionSampleRate = 44100;
    constexpr double wetLowPassHz = 12000.0;
    constexpr double wetHighPassHz = 100.0;

    // The first-order designs use tan (pi f / rate), which turns unstable at half the rate.
    constexpr double highestCutoffOverRate = 0.45;

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", parameterVersionHint }, "mix",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), 0.5f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "decay", parameterVersionHint }, "Decay",
                                                                 juce::NormalisableRange<float> (0.01f, 60.0f, 0.1f, 1.0f), 0.5f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "masterBypass", parameterVersionHint },
                                                                "MasterBypass", false));
        return layout;
    }
}

VelmoraReverbAudioProcessor::VelmoraReverbAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "parameters", createLayout()),
      left (std::make_unique<Velmora> (constructionSampleRate)),
      right (std::make_unique<Velmora> (constructionSampleRate))
{
    mix = parameters.getRawParameterValue ("mix");

    // The reverberators follow what the parameters show from the start.
    targetDecayTime = decayTimeFor (parameters.getRawParameterValue ("decay")->load());
    targetBypass = parameters.getRawParameterValue ("masterBypass")->load() != 0.0f;
    applyReverberatorSettings();

    parameters.addParameterListener ("decay", this);
    parameters.addParameterListener ("masterBypass", this);
}

VelmoraReverbAudioProcessor::~VelmoraReverbAudioProcessor()
{
    parameters.removeParameterListener ("decay", this);
    parameters.removeParameterListener ("masterBypass", this);
}

juce::AudioProcessorEditor* VelmoraReverbAudioProcessor::createEditor()
{
    return new VelmoraReverbAudioProcessorEditor (*this, parameters);
}

//==============================================================================
void VelmoraReverbAudioProcessor::applyReverberatorSettings()
{
    const auto decay = targetDecayTime.load();
    const auto bypassed = targetBypass.load();

    for (auto* reverberator : { left.get(), right.get() })
    {
        reverberator->setDecay (decay);
        reverberator->setBypass (bypassed);
    }
}

void VelmoraReverbAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "masterBypass")
        targetBypass = newValue != 0.0f;
    else if (parameterID == "decay")
        targetDecayTime = decayTimeFor (newValue);
    else
        return;

    pushTargetsToReverberators();
}

void VelmoraReverbAudioProcessor::pushTargetsToReverberators()
{
    // While prepareToPlay replaces the reverberators it applies the targets itself.
    ++writersInFlight;

    if (! replacingReverberators.load())
        applyReverberatorSettings();

    --writersInFlight;
}

void VelmoraReverbAudioProcessor::prepareToPlay (double sampleRate, int)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto nyquistGuard = sampleRate * highestCutoffOverRate;
    const auto lowPass = Coefficients::makeFirstOrderLowPass (sampleRate, (float) juce::jmin (wetLowPassHz, nyquistGuard));
    const auto highPass = Coefficients::makeFirstOrderHighPass (sampleRate, (float) juce::jmin (wetHighPassHz, nyquistGuard));

    for (auto* filter : { &wetLowPassLeft, &wetLowPassRight })
    {
        filter->coefficients = lowPass;
        filter->reset();
    }

    for (auto* filter : { &wetHighPassLeft, &wetHighPassRight })
    {
        filter->coefficients = highPass;
        filter->reset();
    }

    replacingReverberators = true;

    while (writersInFlight.load() > 0)
        std::this_thread::yield();

    const auto rate = (int) sampleRate;
    left = std::make_unique<Velmora> (rate);
    right = std::make_unique<Velmora> (rate);
    applyReverberatorSettings();

    replacingReverberators = false;

    // A change that arrived while replacing was set saw no reverberator to write into;
    // applying once more after clearing the flag guarantees it is not lost.
    applyReverberatorSettings();
}

//==============================================================================
float VelmoraReverbAudioProcessor::softClip (float wet) noexcept
{
    if (std::abs (wet) < 0.75f)
        return wet;

    if (wet > 0.0f)
        return 0.75f + 0.25f * std::tanh (4.0f * wet - 3.0f);

    return -(0.75f + 0.25f * std::tanh (-4.0f * wet - 3.0f));
}

void VelmoraReverbAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto wetGain = mix->load (std::memory_order_relaxed);
    const auto dryGain = 1.0f - wetGain;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

    struct Path { Velmora& reverberator; juce::dsp::IIR::Filter<float>& lowPass; juce::dsp::IIR::Filter<float>& highPass; };
    Path paths[] { { *left, wetLowPassLeft, wetHighPassLeft }, { *right, wetLowPassRight, wetHighPassRight } };

    // The two channels' paths share nothing, so each runs over the whole block in turn.
    for (int c = 0; c < numChannels; ++c)
    {
        auto& path = paths[c];
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto dry = samples[i];
            auto wet = path.reverberator.next (dry);
            wet = path.highPass.processSample (path.lowPass.processSample (wet));
            samples[i] = dry * dryGain + softClip (wet) * wetGain;
        }
    }

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);
}

//==============================================================================
void VelmoraReverbAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    StateBlob::write (parameters, destination);
}

void VelmoraReverbAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateBlob::restore (parameters, data, sizeInBytes))
        return;

    // A restored value equal to the current one sends no change; follow the parameters anyway.
    targetDecayTime = decayTimeFor (parameters.getRawParameterValue ("decay")->load());
    targetBypass = parameters.getRawParameterValue ("masterBypass")->load() != 0.0f;
    pushTargetsToReverberators();
}
