#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "ZoomingEditor.h"
#include "FiniteAudio.h"
#include "StateBlob.h"
#include "ParameterText.h"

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
        layout.add (std::make_unique<ParameterText::CheckedFloat> (juce::ParameterID { "mix", parameterVersionHint }, "mix",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), 0.5f));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (juce::ParameterID { "decay", parameterVersionHint }, "Decay",
                                                                   juce::NormalisableRange<float> (0.01f, 60.0f, 0.1f, 1.0f), 0.5f));
        layout.add (std::make_unique<ParameterText::CheckedBool> (juce::ParameterID { "masterBypass", parameterVersionHint },
                                                                  "MasterBypass", false));
        return layout;
    }
}

VelmoraReverbAudioProcessor::VelmoraReverbAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createLayout()),
      left (std::make_unique<Velmora> (constructionSampleRate)),
      right (std::make_unique<Velmora> (constructionSampleRate))
{
    mix = parameters.getRawParameterValue ("mix");
    lastFiniteMix = mix->load();

    // The reverberators follow what the parameters show from the start.
    targetDecayTime = decayTimeFor (parameters.getRawParameterValue ("decay")->load());
    targetBypass = parameters.getRawParameterValue ("masterBypass")->load() != 0.0f;
    applyDecay();
    applyBypass();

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
    return new ZoomingEditor (*this, std::make_unique<VelmoraReverbAudioProcessorEditor> (*this, parameters), presetMemory);
}

//==============================================================================
namespace
{
    // Repeats until no newer target arrived during the writes, so the last writer leaves the
    // newest target in both reverberators whatever the interleaving.
    template <typename Value, typename Write>
    void applyNewest (const std::atomic<juce::uint32>& generation, const std::atomic<Value>& target, Write&& write)
    {
        for (;;)
        {
            const auto seen = generation.load();
            write (target.load());

            if (generation.load() == seen)
                return;
        }
    }
}

void VelmoraReverbAudioProcessor::applyDecay()
{
    applyNewest (decayGeneration, targetDecayTime, [this] (float seconds) { left->setDecay (seconds); right->setDecay (seconds); });
}

void VelmoraReverbAudioProcessor::applyBypass()
{
    applyNewest (bypassGeneration, targetBypass, [this] (bool bypassed) { left->setBypass (bypassed); right->setBypass (bypassed); });
}

void VelmoraReverbAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A host's NaN is ignored: it would switch the bypass on or fill the delay lines with NaN.
    if (! std::isfinite (newValue))
        return;

    if (parameterID == "masterBypass")
        setTargetBypass (newValue != 0.0f);
    else if (parameterID == "decay")
        setTargetDecay (decayTimeFor (newValue));
}

// Each writer applies only the setting it changed: writing both would let a writer with a stale
// view of the other setting overwrite a newer change made on another thread.
void VelmoraReverbAudioProcessor::setTargetDecay (float seconds)
{
    targetDecayTime = seconds;
    ++decayGeneration;
    whileNotReplacing ([this] { applyDecay(); });
}

void VelmoraReverbAudioProcessor::setTargetBypass (bool bypassed)
{
    targetBypass = bypassed;
    ++bypassGeneration;
    whileNotReplacing ([this] { applyBypass(); });
}

template <typename Apply>
void VelmoraReverbAudioProcessor::whileNotReplacing (Apply&& apply)
{
    // While prepareToPlay replaces the reverberators it applies the targets itself.
    ++writersInFlight;

    if (! replacingReverberators.load())
        apply();

    --writersInFlight;
}

bool VelmoraReverbAudioProcessor::isUsableSampleRate (double sampleRate) noexcept
{
    return FiniteAudio::isUsableSampleRate (sampleRate);
}

void VelmoraReverbAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A rate no device runs at would size the delay lines at nothing or at gigabytes; the
    // previous preparation stays.
    if (! isUsableSampleRate (sampleRate))
        return;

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

    // The block code runs these filters' arithmetic itself, from their raw coefficients
    // (b0, b1, a1 over a0) and a cleared state, as reset() leaves them.
    const juce::dsp::IIR::Filter<float>* filters[] { &wetLowPassLeft, &wetLowPassRight, &wetHighPassLeft, &wetHighPassRight };

    for (size_t k = 0; k < wetFilters.size(); ++k)
    {
        const auto* raw = filters[k]->coefficients->getRawCoefficients();
        wetFilters[k] = { raw[0], raw[1], raw[2], 0.0f };
    }

    replacingReverberators = true;

    while (writersInFlight.load() > 0)
        std::this_thread::yield();

    const auto rate = (int) sampleRate;
    left = std::make_unique<Velmora> (rate);
    right = std::make_unique<Velmora> (rate);

    replacingReverberators = false;

    // Writers that found the flag set bumped their generation before this point, and the apply
    // loops read the targets after it, so no change made meanwhile is lost.
    applyDecay();
    applyBypass();
}

//==============================================================================
float VelmoraReverbAudioProcessor::softClipKnee (float wet) noexcept
{
    if (wet > 0.0f)
        return 0.75f + 0.25f * std::tanh (4.0f * wet - 3.0f);

    return -(0.75f + 0.25f * std::tanh (-4.0f * wet - 3.0f));
}

double VelmoraReverbAudioProcessor::getTailLengthSeconds() const
{
    // The combs fall by 60 dB in the decay time, so 120 dB take twice that; then the longest
    // comb delay and both allpasses pass the last of it on.
    constexpr double fallsBy120Db = 2.0;
    constexpr double longestPathMs = 43.7 + 5.0 + 1.7;
    const auto decaySeconds = (double) targetDecayTime.load();
    return std::isfinite (decaySeconds) ? fallsBy120Db * decaySeconds + longestPathMs * 0.001 : 0.0;
}

void VelmoraReverbAudioProcessor::clearAfterNonFinite() noexcept
{
    left->clear();
    right->clear();

    for (auto& filter : wetFilters)
        filter.state = 0.0f;
}

void VelmoraReverbAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // A host's NaN leaves the previous mix in use.
    const auto mixValue = mix->load (std::memory_order_relaxed);

    if (std::isfinite (mixValue))
        lastFiniteMix = juce::jlimit (0.0f, 1.0f, mixValue);

    const auto wetGain = lastFiniteMix;
    const auto dryGain = 1.0f - wetGain;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    Velmora* reverberators[] { left.get(), right.get() };
    constexpr auto pieceLength = (int) std::tuple_size<WetPiece>::value;

    // The networks run a piece at a time into the wet scratch; then filters, clip and mix run
    // over both channels in one loop, so the two channels' filter recursions overlap.
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto length = juce::jmin (pieceLength, numSamples - start);
        float* dry[2] {};

        // The reverberators silence a NaN or infinite input sample before their delay lines.
        for (int c = 0; c < numChannels; ++c)
        {
            dry[c] = buffer.getWritePointer (c, start);
            reverberators[c]->process (dry[c], wetScratch[(size_t) c].data(), length);
        }

        const auto networkFailed = numChannels == 2 ? filterClipAndMix<2> (dry, length, dryGain, wetGain)
                                 : numChannels == 1 && filterClipAndMix<1> (dry, length, dryGain, wetGain);

        // Only a finite input so large that the network overflows gets here: start again from
        // silence rather than ring on with infinities and NaN.
        if (networkFailed)
            clearAfterNonFinite();
    }

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);
}

// The arithmetic of juce::dsp::IIR::Filter<float>::processSample for a first-order filter
// (y = b0 x + s, then s = b1 x - a1 y), on states held in registers for the piece: the same
// results, bit for bit, without a call and a memory round trip per sample.
// Non-finite samples are looked at here, inside the loop whose filter recursions bound its
// speed, where the tests cost nothing measurable (separate passes over the block cost a fifth
// of it).
template <int numChannels>
bool VelmoraReverbAudioProcessor::filterClipAndMix (float* const* dry, int length, float dryGain, float wetGain) noexcept
{
    auto silenced = [] (float x) { return FiniteAudio::isNonFinite (x) ? 0.0f : x; };
    std::uint32_t failed = 0;

    WetFilter* lowPasses[] { &wetFilters[0], &wetFilters[1] };
    WetFilter* highPasses[] { &wetFilters[2], &wetFilters[3] };
    float lowState[2], highState[2];

    for (int c = 0; c < numChannels; ++c)
    {
        lowState[c] = lowPasses[c]->state;
        highState[c] = highPasses[c]->state;
    }

    for (int i = 0; i < length; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& lp = *lowPasses[c];
            const auto& hp = *highPasses[c];
            const auto wet = wetScratch[(size_t) c][(size_t) i];
            const auto x = silenced (wet);
            const auto low = (lp.b0 * x) + lowState[c];
            lowState[c] = (lp.b1 * x) - (lp.a1 * low);
            const auto high = (hp.b0 * low) + highState[c];
            highState[c] = (hp.b1 * low) - (hp.a1 * high);
            const auto out = silenced (dry[c][i]) * dryGain + softClip (high) * wetGain;
            failed |= (std::uint32_t) FiniteAudio::isNonFinite (wet) | (std::uint32_t) FiniteAudio::isNonFinite (out);
            dry[c][i] = silenced (out);
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        lowPasses[c]->state = lowState[c];
        highPasses[c]->state = highState[c];
    }

    return failed != 0;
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
    setTargetDecay (decayTimeFor (parameters.getRawParameterValue ("decay")->load()));
    setTargetBypass (parameters.getRawParameterValue ("masterBypass")->load() != 0.0f);
}
