#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "ShapePanel.h"
#include "ZoomingEditor.h"
#include "FiniteAudio.h"
#include "StateBlob.h"
#include "ParameterText.h"

#include <cmath>
#include <thread>
#include <utility>

namespace
{
    constexpr int parameterVersionHint = 0;
    constexpr int shapeVersionHint = 2;
    constexpr int constructionSampleRate = 44100;
    // The first-order designs use tan (pi f / rate), which turns unstable at half the rate.
    constexpr double highestCutoffOverRate = 0.45;

    float wetCutoffFor (float hz, double sampleRate)
    {
        return (float) juce::jmin ((double) hz, sampleRate * highestCutoffOverRate);
    }

    // A range in hertz whose middle is the geometric middle, as the ear hears it, stepping in
    // whole hertz (so the defaults come back exactly from any host's normalised value).
    juce::NormalisableRange<float> hertzRange (float lowest, float highest)
    {
        juce::NormalisableRange<float> range (lowest, highest, 1.0f);
        range.setSkewForCentre (std::sqrt (lowest * highest));
        return range;
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<ParameterText::CheckedFloat> (juce::ParameterID { "mix", parameterVersionHint }, "mix",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), 0.5f));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (juce::ParameterID { "decay", parameterVersionHint }, "Decay",
                                                                   juce::NormalisableRange<float> (0.01f, 60.0f, 0.1f, 1.0f), 0.5f));
        layout.add (std::make_unique<ParameterText::CheckedBool> (juce::ParameterID { "masterBypass", parameterVersionHint },
                                                                  "MasterBypass", false));

        // Added later, after the first three, so that every host's index and every saved
        // session stays valid; at these defaults the reverb sounds as it did without them.
        using Ids = VelmoraReverbAudioProcessor::Ids;
        const juce::ParameterID shapeId[] { { Ids::preDelay, shapeVersionHint }, { Ids::size, shapeVersionHint },
                                            { Ids::damping, shapeVersionHint }, { Ids::lowCut, shapeVersionHint },
                                            { Ids::highCut, shapeVersionHint }, { Ids::width, shapeVersionHint },
                                            { Ids::stereo, shapeVersionHint } };
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[0], "Pre-delay",
                                                                   juce::NormalisableRange<float> (0.0f, Velmora::longestPreDelayMs, 0.1f), 0.0f, "ms"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[1], "Size",
                                                                   juce::NormalisableRange<float> (Velmora::smallestSize * 100.0f, Velmora::largestSize * 100.0f, 1.0f),
                                                                   100.0f, "%"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[2], "Damping",
                                                                   hertzRange (Velmora::lowestDampingHz, Velmora::highestDampingHz), 10000.0f, "Hz"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[3], "Low Cut", hertzRange (20.0f, 1000.0f), 100.0f, "Hz"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[4], "High Cut", hertzRange (1000.0f, 20000.0f), 12000.0f, "Hz"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[5], "Width", juce::NormalisableRange<float> (0.0f, 200.0f, 1.0f), 100.0f, "%"));
        layout.add (std::make_unique<ParameterText::CheckedFloat> (shapeId[6], "Stereo", juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f, "%"));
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

    for (size_t k = 0; k < Ids::shapeControls.size(); ++k)
        shapeValues[k] = parameters.getRawParameterValue (Ids::shapeControls[k]);

    followShapeParameters (true);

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
    auto editor = std::make_unique<ZoomingEditor> (*this, std::make_unique<VelmoraReverbAudioProcessorEditor> (*this, parameters), presetMemory);
    editor->setPanel (std::make_unique<VelmoraShapePanel> (parameters), VelmoraShapePanel::height,
                      juce::translate ("MORE CONTROLS"), juce::translate ("FEWER CONTROLS"));
    return editor.release();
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
    preparedRate = sampleRate;
    followShapeParameters (true);
    const auto lowPass = Coefficients::makeFirstOrderLowPass (sampleRate, wetCutoffFor (wetCutoffs.highCut, sampleRate));
    const auto highPass = Coefficients::makeFirstOrderHighPass (sampleRate, wetCutoffFor (wetCutoffs.lowCut, sampleRate));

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

    // The first block takes the controls as they then stand, without gliding to them.
    jumpOnNextBlock = true;
}

//==============================================================================
float VelmoraReverbAudioProcessor::shapeValue (size_t control, float fallback) const noexcept
{
    // A host's NaN leaves the control where it was.
    const auto v = shapeValues[control]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

float VelmoraReverbAudioProcessor::spreadMsFor (float stereoPercent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, stereoPercent * 0.01f) * Velmora::largestSpreadMs;
}

void VelmoraReverbAudioProcessor::followShapeParameters (bool jump) noexcept
{
    const auto value = [this] (size_t k, float fallback) { return shapeValue (k, fallback); };

    VelmoraShape shape;
    shape.preDelayMs = value (0, lastShape.preDelayMs);
    shape.size = value (1, lastShape.size * 100.0f) * 0.01f;
    shape.dampingHz = value (2, lastShape.dampingHz);
    const auto stereo = value (6, lastStereo);

    if (jump || shape != lastShape || stereo != lastStereo)
    {
        lastShape = shape;
        lastStereo = stereo;
        left->setShape (shape);
        // The classic way to a stereo tail from a mono source: the right network's delays
        // a little longer than the left's, so that their echoes fall apart.
        shape.spreadMs = spreadMsFor (stereo);
        right->setShape (shape);
    }

    const auto lowCut = value (3, wetCutoffs.lowCut);
    const auto highCut = value (4, wetCutoffs.highCut);
    wetCutoffs = { lowCut, highCut };
    targetWidth = juce::jlimit (0.0f, 2.0f, value (5, targetWidth * 100.0f) * 0.01f);

    if (jump)
    {
        left->jumpToShape();
        right->jumpToShape();
        currentWidth = targetWidth;

        if (preparedRate > 0.0)
            setWetFilterCoefficients (wetCutoffs);
    }
}

void VelmoraReverbAudioProcessor::setWetFilterCoefficients (const WetCutoffs& cutoffs) noexcept
{
    // juce::dsp::IIR::Coefficients' own arithmetic (its designs, then each term times 1 / a0),
    // without the allocation that makes one.
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto lowPass = Designs::makeFirstOrderLowPass (preparedRate, wetCutoffFor (cutoffs.highCut, preparedRate));
    const auto highPass = Designs::makeFirstOrderHighPass (preparedRate, wetCutoffFor (cutoffs.lowCut, preparedRate));

    for (size_t c = 0; c < 2; ++c)
    {
        for (auto [filter, design] : { std::pair { &wetFilters[c], &lowPass }, std::pair { &wetFilters[2 + c], &highPass } })
        {
            const auto inverse = 1.0f / (*design)[2];
            filter->b0 = (*design)[0] * inverse;
            filter->b1 = (*design)[1] * inverse;
            filter->a1 = (*design)[3] * inverse;
        }
    }

    filterCutoffs = cutoffs;
}

bool VelmoraReverbAudioProcessor::stepWetFilters (int numSamples) noexcept
{
    // Before a usable preparation the filters have no rate to be designed for.
    if (preparedRate <= 0.0 || (filterCutoffs.lowCut == wetCutoffs.lowCut && filterCutoffs.highCut == wetCutoffs.highCut))
        return false;

    // In octaves, at the damping's pace, so a swept cut sounds as one smooth move.
    const auto largestOctaves = Velmora::dampingOctavesPerSecond * (float) numSamples / (float) preparedRate;
    const auto towards = [largestOctaves] (float from, float to)
    {
        const auto octaves = std::log2 (to / from);
        return std::abs (octaves) <= largestOctaves ? to : from * std::exp2 (std::copysign (largestOctaves, octaves));
    };

    setWetFilterCoefficients ({ towards (filterCutoffs.lowCut, wetCutoffs.lowCut), towards (filterCutoffs.highCut, wetCutoffs.highCut) });
    return true;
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
    // The pre-delay comes first, and size and stereo lengthen every path.
    constexpr double fallsBy120Db = 2.0;
    const auto value = [this] (size_t k, float fallback) { return shapeValue (k, fallback); };

    VelmoraShape longest;
    longest.size = juce::jlimit (Velmora::smallestSize, Velmora::largestSize, value (1, 100.0f) * 0.01f);
    longest.spreadMs = spreadMsFor (value (6, 0.0f));
    const auto longestPathMs = (double) Velmora::delayMsFor (3, longest) + (double) Velmora::delayMsFor (4, longest)
                             + (double) Velmora::delayMsFor (5, longest);
    const auto preDelayMs = (double) juce::jlimit (0.0f, Velmora::longestPreDelayMs, value (0, 0.0f));
    const auto decaySeconds = (double) targetDecayTime.load();
    return std::isfinite (decaySeconds) ? fallsBy120Db * decaySeconds + (preDelayMs + longestPathMs) * 0.001 : 0.0;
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

    followShapeParameters (std::exchange (jumpOnNextBlock, false));

    // The networks run a piece at a time into the wet scratch; then filters, clip and mix run
    // over both channels in one loop, so the two channels' filter recursions overlap.
    for (int start = 0; start < numSamples;)
    {
        // While a cut moves, its filters take new coefficients every few samples.
        const auto filtersMoving = stepWetFilters (juce::jmin (filterStep, numSamples - start));
        const auto length = juce::jmin (filtersMoving ? filterStep : pieceLength, numSamples - start);
        float* dry[2] {};

        // The reverberators silence a NaN or infinite input sample before their delay lines.
        for (int c = 0; c < numChannels; ++c)
            dry[c] = buffer.getWritePointer (c, start);

        if (numChannels == 2)
        {
            float* wet[] { wetScratch[0].data(), wetScratch[1].data() };
            Velmora::processPair (*reverberators[0], *reverberators[1], dry, wet, length);
        }
        else if (numChannels == 1)
        {
            reverberators[0]->process (dry[0], wetScratch[0].data(), length);
        }

        // The width moves in a straight line, at most its whole range in a fifth of a second.
        const auto widthFrom = currentWidth;
        const auto largestWidthStep = widthPerSecond * (float) length / (float) preparedRateOr44100();
        currentWidth = std::abs (targetWidth - currentWidth) <= largestWidthStep ? targetWidth
                                                                               : currentWidth + std::copysign (largestWidthStep, targetWidth - currentWidth);
        const Width width { widthFrom, (currentWidth - widthFrom) / (float) length };
        const auto asBuilt = widthFrom == 1.0f && currentWidth == 1.0f;

        const auto networkFailed = numChannels == 2 ? (asBuilt ? filterClipAndMix<2, false> (dry, length, dryGain, wetGain, width)
                                                               : filterClipAndMix<2, true> (dry, length, dryGain, wetGain, width))
                                 : numChannels == 1 && filterClipAndMix<1, false> (dry, length, dryGain, wetGain, width);

        // Only a finite input so large that the network overflows gets here: start again from
        // silence rather than ring on with infinities and NaN.
        if (networkFailed)
            clearAfterNonFinite();

        start += length;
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
template <int numChannels, bool applyWidth>
bool VelmoraReverbAudioProcessor::filterClipAndMix (float* const* dry, int length, float dryGain, float wetGain, Width width) noexcept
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

    // The low-pass, then the high-pass, of one wet sample.
    const auto filtered = [&] (int c, int i)
    {
        const auto& lp = *lowPasses[c];
        const auto& hp = *highPasses[c];
        const auto wet = wetScratch[(size_t) c][(size_t) i];
        const auto x = silenced (wet);
        const auto low = (lp.b0 * x) + lowState[c];
        lowState[c] = (lp.b1 * x) - (lp.a1 * low);
        const auto high = (hp.b0 * low) + highState[c];
        highState[c] = (hp.b1 * low) - (hp.a1 * high);
        failed |= (std::uint32_t) FiniteAudio::isNonFinite (wet);
        return high;
    };

    const auto mixed = [&] (int c, int i, float wet)
    {
        const auto out = silenced (dry[c][i]) * dryGain + softClip (wet) * wetGain;
        failed |= (std::uint32_t) FiniteAudio::isNonFinite (out);
        dry[c][i] = silenced (out);
    };

    for (int i = 0; i < length; ++i)
    {
        if constexpr (applyWidth && numChannels == 2)
        {
            // Mid and side, the side scaled by the width: 0 mono, 1 as built, 2 twice as wide.
            const auto l = filtered (0, i), r = filtered (1, i);
            const auto w = width.from + width.step * (float) (i + 1);
            const auto own = 0.5f + 0.5f * w, other = 0.5f - 0.5f * w;
            mixed (0, i, own * l + other * r);
            mixed (1, i, own * r + other * l);
        }
        else
        {
            // Each channel on its own, as the reverb has always run them.
            for (int c = 0; c < numChannels; ++c)
                mixed (c, i, filtered (c, i));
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
    if (! StateBlob::restore (parameters, data, sizeInBytes,
                              { Ids::preDelay, Ids::size, Ids::damping, Ids::lowCut, Ids::highCut, Ids::width, Ids::stereo }))
        return;

    // A restored value equal to the current one sends no change; follow the parameters anyway.
    setTargetDecay (decayTimeFor (parameters.getRawParameterValue ("decay")->load()));
    setTargetBypass (parameters.getRawParameterValue ("masterBypass")->load() != 0.0f);
}
