#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "MoreControlsPanel.h"
#include "SpectrumDisplay.h"
#include "ZoomingEditor.h"
#include "FiniteAudio.h"
#include "StateBlob.h"
#include "ParameterText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
    constexpr int parameterVersionHint = 1;
    // The controls that came after the first 28: the side-chain, knee, bypasses, mix and output.
    constexpr int laterControlsVersionHint = 2;

    // How long the later controls take to move to a new setting: short enough to follow a
    // hand, long enough that no step is heard.
    constexpr double bypassFadeSeconds = 0.01;
    constexpr double kneeGlideSeconds = 0.05;
    constexpr double mixGlideSeconds = 0.02;
    constexpr double outputGlideSeconds = 0.02;
    constexpr float bandSaturatorDrive = 0.855f;
    constexpr float outputSaturatorDrive = 0.9025f;

    // The crossover filters' tangent design needs a cutoff below half the sample rate.
    constexpr double highestCutoffOverRate = 0.45;

    // The gain computer's lowest level in dB; quieter envelopes, silence included, count as this.
    constexpr float levelFloorDb = -100.0f;

    // An envelope below this (-120 dB) is certain to read as the floor whatever the rounding of
    // log10f.
    constexpr float envelopeBelowFloor = 1.0e-6f;

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                          juce::NormalisableRange<float> range,
                                                          float defaultValue, const juce::String& label,
                                                          int versionHint = parameterVersionHint)
    {
        return std::make_unique<ParameterText::CheckedFloat> (juce::ParameterID { id, versionHint },
                                                              name, range, defaultValue, label);
    }

    std::unique_ptr<juce::AudioParameterBool> makeSwitch (const juce::String& id, const juce::String& name,
                                                          bool defaultValue, int versionHint = parameterVersionHint)
    {
        return std::make_unique<ParameterText::CheckedBool> (juce::ParameterID { id, versionHint },
                                                             name, defaultValue);
    }

    bool isTheApplication() noexcept
    {
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    }

    // A host's NaN leaves the last finite value in use.
    float finiteOr (const std::atomic<float>& source, float& lastFinite) noexcept
    {
        const auto value = source.load (std::memory_order_relaxed);

        if (std::isfinite (value))
            lastFinite = value;

        return lastFinite;
    }

    float onePoleCoefficient (float sampleRate, float milliseconds) noexcept
    {
        return std::exp (-1.0f / (sampleRate * (milliseconds / 1000.0f)));
    }
}

//==============================================================================
// The plug-ins' buses: the main pair and the side-chain's, off until a host routes a key to
// it. The application has only the main pair: JUCE's player there keeps to one bus each way
// (a second would cost a mono microphone its second channel) and hands the processor every
// input the device opened, the key's among them.
juce::AudioProcessor::BusesProperties PardellAudioProcessor::busesOfThisWrapper()
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    if (! isTheApplication())
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);

    return buses;
}

PardellAudioProcessor::PardellAudioProcessor()
    : AudioProcessor (busesOfThisWrapper()),
      parameters (*this, nullptr),
      keyFollowsTheMainInputs (isTheApplication())
{
    for (auto& band : gainReduction)
        for (auto& value : band)
            value.store (0.0f, std::memory_order_relaxed);

    // One range for the crossover parameters and the engine that writes them back.
    const auto& crossoverRange = engine.crossoverRange;

    parameters.createAndAddParameter (makeFloat ("crossoverFreqB", "Crossover Frequency 1", crossoverRange, 100.0f, "Hz"));
    parameters.createAndAddParameter (makeFloat ("crossoverFreqA", "Crossover Frequency 2", crossoverRange, 1000.0f, "Hz"));
    parameters.createAndAddParameter (makeFloat ("crossoverFreqC", "Crossover Frequency 3", crossoverRange, 10000.0f, "Hz"));
    parameters.createAndAddParameter (makeSwitch ("lock", "Lock Mode", true));

    for (int band = 1; band <= Pardell::numBands; ++band)
    {
        const auto n = juce::String (band);
        const auto name = "Band " + n + " ";

        parameters.createAndAddParameter (makeFloat ("threshold" + n, name + "Threshold", { -40.0f, 0.0f, 0.1f, 1.0f }, -24.0f, "dB"));
        parameters.createAndAddParameter (makeFloat ("attack" + n, name + "Attack", { 0.5f, 100.0f, 0.5f, 1.0f }, 3.6f, "ms"));
        parameters.createAndAddParameter (makeFloat ("release" + n, name + "Release", { 1.0f, 1100.0f, 1.0f, 1.0f }, 150.0f, "ms"));
        parameters.createAndAddParameter (makeFloat ("ratio" + n, name + "Ratio", { 1.0f, 16.0f, 1.0f, 1.0f }, 4.0f, " : 1"));
        parameters.createAndAddParameter (makeFloat ("makeUp" + n, name + "Make Up", { -10.0f, 20.0f, 0.1f, 1.0f }, 12.0f, "dB"));
        parameters.createAndAddParameter (makeSwitch ("solo" + n, name + "Solo", false));
    }

    // Appended, so that every host index and saved session of the first 28 stays valid.
    constexpr auto later = laterControlsVersionHint;
    parameters.createAndAddParameter (makeSwitch ("sidechain", "Sidechain", false, later));
    parameters.createAndAddParameter (makeFloat ("knee", "Knee", { 0.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB", later));

    for (int band = 1; band <= Pardell::numBands; ++band)
        parameters.createAndAddParameter (makeSwitch ("bypass" + juce::String (band), "Band " + juce::String (band) + " Bypass", false, later));

    parameters.createAndAddParameter (makeFloat ("mix", "Mix", { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%", later));
    parameters.createAndAddParameter (makeFloat ("output", "Output", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB", later));

    parameters.state = juce::ValueTree (stateType);

    for (int k = 0; k < Pardell::numBands; ++k)
    {
        const auto n = juce::String (k + 1);
        auto& band = bandParameters[(size_t) k];
        band.threshold = parameters.getRawParameterValue ("threshold" + n);
        band.attack    = parameters.getRawParameterValue ("attack" + n);
        band.release   = parameters.getRawParameterValue ("release" + n);
        band.ratio     = parameters.getRawParameterValue ("ratio" + n);
        band.makeUp    = parameters.getRawParameterValue ("makeUp" + n);
        band.solo      = parameters.getRawParameterValue ("solo" + n);
        bypassParameters[(size_t) k] = parameters.getRawParameterValue ("bypass" + n);
    }

    sidechainParameter = parameters.getRawParameterValue ("sidechain");
    kneeParameter = parameters.getRawParameterValue ("knee");
    mixParameter = parameters.getRawParameterValue ("mix");
    outputParameter = parameters.getRawParameterValue ("output");

    crossoverFreqA = parameters.getRawParameterValue ("crossoverFreqA");
    crossoverFreqB = parameters.getRawParameterValue ("crossoverFreqB");
    crossoverFreqC = parameters.getRawParameterValue ("crossoverFreqC");
    crossoverParameterA = parameters.getParameter ("crossoverFreqA");
    crossoverParameterB = parameters.getParameter ("crossoverFreqB");
    crossoverParameterC = parameters.getParameter ("crossoverFreqC");

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        const auto& band = bandParameters[k];
        finiteBandSettings[k] = { band.threshold->load(), band.attack->load(), band.release->load(),
                                  band.ratio->load(), band.makeUp->load() };
    }
}

juce::AudioProcessorEditor* PardellAudioProcessor::createEditor()
{
    auto face = std::make_unique<PardellAudioProcessorEditor> (*this, parameters);
    auto& faceShown = *face;
    auto editor = std::make_unique<ZoomingEditor> (*this, std::move (face), presetMemory);
    editor->setDisplay (std::make_unique<GostrelSpectrumDisplay> (*this, faceShown), GostrelSpectrumDisplay::height,
                        juce::translate ("Spectrum Display"));
    // The bar in the face's greys, lit in the orange of its switches' LEDs.
    editor->setPanel (std::make_unique<GostrelMoreControlsPanel> (parameters), GostrelMoreControlsPanel::height,
                      juce::translate ("MORE CONTROLS"), juce::translate ("FEWER CONTROLS"),
                      { juce::Colour (0xff2b2b2b), juce::Colours::orange });
    return editor.release();
}

bool PardellAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() != output)
        return false;

    // The key: mono, stereo or switched off by the host, whatever the main layout.
    if (layouts.inputBuses.size() > sidechainBus)
    {
        const auto& key = layouts.getChannelSet (true, sidechainBus);
        return key.isDisabled() || key == juce::AudioChannelSet::mono() || key == juce::AudioChannelSet::stereo();
    }

    return true;
}

//==============================================================================
void PardellAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateBlob::write (parameters, destData);
}

void PardellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A loaded set gives the same crossovers whatever came before it, whether audio runs and
    // whether the editor is open: the rule applied once to the values in the blob, from a fresh
    // engine's limits, as a new instance (a renderer, a restart) applies it. Meanwhile the audio
    // thread leaves the crossovers alone, and the editor's guard reads a fresh engine's limits,
    // which hold any value, instead of those the previous state left; then the rule's own.
    auto& e = engine;
    e.stateRestores.fetch_add (1);

    // A block applying the rule now ends within microseconds; none starts another until this
    // restore is done.
    while (e.audioThreadInRule.load())
        std::this_thread::yield();

    std::array<float, 4> previousLimits;

    for (size_t i = 0; i < previousLimits.size(); ++i)
        previousLimits[i] = e.crossoverLimits[i].load (std::memory_order_relaxed);

    std::array<float, 4> limits { e.crossoverRange.start, e.crossoverRange.start, e.crossoverRange.end, e.crossoverRange.end };

    for (size_t i = 0; i < limits.size(); ++i)
        e.crossoverLimits[i].store (limits[i], std::memory_order_relaxed);

    // A state from before the later controls loads with them at their defaults.
    if (! StateBlob::restore (parameters, data, sizeInBytes,
                              { "sidechain", "knee", "bypass1", "bypass2", "bypass3", "bypass4", "mix", "output" }))
    {
        // Nothing loaded: the rule goes on from where it stood.
        for (size_t i = 0; i < limits.size(); ++i)
            e.crossoverLimits[i].store (previousLimits[i], std::memory_order_relaxed);
    }
    else
    {
        const auto kept = Pardell::separate (limits, crossoverFreqA->load(), crossoverFreqB->load(), crossoverFreqC->load());

        writeBackCrossover (*crossoverParameterA, *crossoverFreqA, kept.a);
        writeBackCrossover (*crossoverParameterB, *crossoverFreqB, kept.b);
        writeBackCrossover (*crossoverParameterC, *crossoverFreqC, kept.c);

        // The limits that rule left, as a new instance has them after its first block.
        for (size_t i = 0; i < limits.size(); ++i)
            e.crossoverLimits[i].store (limits[i], std::memory_order_relaxed);
    }

    e.stateRestores.fetch_add (1);
}

//==============================================================================
void PardellAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate no device runs at would give NaN coefficients: the previous preparation stays.
    if (! FiniteAudio::isUsableSampleRate (sampleRate))
        return;

    // Hosts that do not know their block size pass 0 (or worse); longer host blocks are cut
    // into slices of the prepared size anyway, so a usual size serves, and a cap keeps an
    // absurd announcement from asking for gigabytes.
    constexpr int usualBlockSize = 512, largestPreparedBlock = 1 << 16;
    engine.sampleRate = sampleRate;
    engine.blockSize = maximumExpectedSamplesPerBlock < 1 ? usualBlockSize
                                                          : juce::jmin (maximumExpectedSamplesPerBlock, largestPreparedBlock);
    prepareSplitter();
}

void PardellAudioProcessor::prepareSplitter()
{
    const juce::dsp::ProcessSpec spec { engine.sampleRate, (juce::uint32) engine.blockSize, 2 };

    // setSize keeps the allocation when it is already large enough.
    for (auto* buffer : { &engine.lowHalf, &engine.highHalf, &engine.keyLowHalf, &engine.keyHighHalf,
                          &splitBand, &dryInput, &keyInput })
        buffer->setSize (2, engine.blockSize, false, false, true);

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        engine.bandBuffers[k].setSize (2, engine.blockSize, false, false, true);
        engine.keyBandBuffers[k].setSize (2, engine.blockSize, false, false, true);
        engine.envelopeBuffers[k].setSize (2, engine.blockSize, false, false, true);
    }

    bandGain.assign ((size_t) juce::jmax (engine.blockSize, 1), 0.0f);
    tappedInput.assign ((size_t) juce::jmax (engine.blockSize, 1), 0.0f);
    tappedOutput.assign ((size_t) juce::jmax (engine.blockSize, 1), 0.0f);

    for (auto& fade : bypassFade)
        fade.prepare (engine.sampleRate, bypassFadeSeconds, engine.blockSize);

    kneeGlide.prepare (engine.sampleRate, kneeGlideSeconds, engine.blockSize);
    mixGlide.prepare (engine.sampleRate, mixGlideSeconds, engine.blockSize);
    outputGlide.prepare (engine.sampleRate, outputGlideSeconds, engine.blockSize);
    glidesStartAtTargets = true;

    for (auto& filter : engine.bandFilters)
        filter.prepare (spec);

    for (auto& filter : engine.lowHalfChain)
        filter.prepare (spec);

    for (auto& filter : engine.highHalfChain)
        filter.prepare (spec);

    // Cleared with the filters they stand for.
    splitterState = {};
    keySplitterState = {};
}

//==============================================================================
void PardellAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();

    for (auto channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // Unprepared (no usable rate yet), the input passes through, repaired all the same.
    if (engine.blockSize <= 0 || buffer.getNumChannels() == 0)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            FiniteAudio::repair (buffer.getWritePointer (channel), buffer.getNumSamples());

        return;
    }

    // A host block longer than the prepared size is cut into prepared-size slices, which
    // keeps every buffer within its allocation and gives the same output as shorter blocks.
    // A zero-length block is one empty slice: the crossover rule still runs and the meters
    // learn that nothing was reduced.
    // The main bus's channels come first; a buffer with fewer channels than the layout
    // (a caller of its own) gives the key only the channels it has. The application's player
    // hands over every device input, the first two being the main pair, whatever layout it
    // last asked for.
    const auto numChannels = keyFollowsTheMainInputs ? juce::jmin (buffer.getNumChannels(), 2)
                                                     : juce::jmin (buffer.getNumChannels(), getMainBusNumInputChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    const float* key[2] {};
    int keyChannels = 0;

    if (const auto* keyBus = getBus (true, sidechainBus); keyBus != nullptr && keyBus->isEnabled())
    {
        const auto first = keyBus->getChannelIndexInProcessBlockBuffer (0);
        keyChannels = juce::jlimit (0, juce::jmin (keyBus->getNumberOfChannels(), 2), buffer.getNumChannels() - first);

        for (int c = 0; c < keyChannels; ++c)
            key[c] = buffer.getReadPointer (first + c);
    }
    else if (keyFollowsTheMainInputs)
    {
        // The application: the device's third and fourth inputs.
        constexpr int first = 2;
        keyChannels = juce::jlimit (0, 2, buffer.getNumChannels() - first);

        for (int c = 0; c < keyChannels; ++c)
            key[c] = buffer.getReadPointer (first + c);
    }

    float hostBlockGainReduction[Pardell::numBands][2] {};
    int start = 0;

    do
    {
        const auto length = juce::jmin (engine.blockSize, numSamples - start);
        juce::AudioBuffer<float> slice (channels, juce::jmax (numChannels, 1), start, length);
        const float* keySlice[2] { key[0] != nullptr ? key[0] + start : nullptr, key[1] != nullptr ? key[1] + start : nullptr };
        processSlice (slice, keySlice, keyChannels);

        for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
            for (size_t c = 0; c < 2; ++c)
                hostBlockGainReduction[k][c] = juce::jmin (hostBlockGainReduction[k][c], engine.blockGainReduction[k][c]);

        start += length;
    }
    while (start < numSamples);

    // The meters show the largest reduction of the whole host block, not of its last slice.
    std::memcpy (engine.blockGainReduction, hostBlockGainReduction, sizeof (hostBlockGainReduction));
    publishGainReduction();
}

void PardellAudioProcessor::processSlice (juce::AudioBuffer<float>& buffer, const float* const* key, int keyChannels)
{
    auto& e = engine;
    const auto numSamples = buffer.getNumSamples();

    // A NaN or infinite input sample is silenced before it reaches the splitter's recursions
    // and the envelopes, where it would stay for good.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        FiniteAudio::repair (buffer.getWritePointer (channel), numSamples);

    // Read once: the display may start or stop listening while the slice runs.
    const auto tapping = spectrumTap.isListening();

    if (tapping)
        mixToMono (buffer, tappedInput.data());

    separateCrossovers();
    readBandParameters();
    readLaterControls();
    followGlides (numSamples);

    // The key, in a copy of ours: repaired like the input, a mono key on both detector
    // channels, silence for a key the host did not give.
    if (e.sidechainOn)
    {
        keyInput.setSize (2, numSamples, false, false, true);

        for (int c = 0; c < 2; ++c)
        {
            const auto* source = keyChannels > c ? key[c] : (keyChannels > 0 ? key[0] : nullptr);

            if (source != nullptr)
                juce::FloatVectorOperations::copy (keyInput.getWritePointer (c), source, numSamples);
            else
                keyInput.clear (c, 0, numSamples);

            FiniteAudio::repair (keyInput.getWritePointer (c), numSamples);
        }

        // A key splitter that stood still starts from silence, not from what it last heard.
        if (! keySplitterRunning)
            keySplitterState = {};
    }

    keySplitterRunning = e.sidechainOn;

    // The dry signal, for a mix other than all wet.
    const auto mixing = ! mixGlide.standsAt (1.0f) || ! outputGlide.standsAt (1.0f);

    if (mixing)
        dryInput.makeCopyOf (buffer, true);

    if (e.settledSilenceShortcut && silenceStaysSettled (buffer))
    {
        passSettledSilence (buffer);
    }
    else
    {
        splitIntoBands (buffer);

        if (e.sidechainOn)
            splitKey (numSamples);

        runDetectors (numSamples, e.sidechainOn ? e.keyBandBuffers : e.bandBuffers);
        compressBands (numSamples);

        buffer.clear();
        sumBands (buffer);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            saturatorLoops.plain (buffer.getWritePointer (channel), numSamples, outputSaturatorDrive);
    }

    if (mixing)
        mixWithDry (buffer);

    // With the input repaired only a finite input so large that a filter overflows gets here;
    // the states start again from silence rather than hold infinities (and switch compression
    // off) for good.
    bool failed = FiniteAudio::anyNonFinite (engine.envelope, Pardell::numBands)
               || FiniteAudio::anyNonFinite (reinterpret_cast<const float*> (&splitterState), (int) (sizeof (splitterState) / sizeof (float)))
               || FiniteAudio::anyNonFinite (reinterpret_cast<const float*> (&keySplitterState), (int) (sizeof (keySplitterState) / sizeof (float)));

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        failed = FiniteAudio::repair (buffer.getWritePointer (channel), numSamples) || failed;

    if (failed)
        clearAfterNonFinite();

    if (tapping)
    {
        mixToMono (buffer, tappedOutput.data());
        spectrumTap.push (tappedInput.data(), tappedOutput.data(), numSamples);
    }
}

void PardellAudioProcessor::mixToMono (const juce::AudioBuffer<float>& buffer, float* mono) const noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto* left = buffer.getReadPointer (0);

    if (buffer.getNumChannels() < 2)
    {
        juce::FloatVectorOperations::copy (mono, left, numSamples);
        return;
    }

    juce::FloatVectorOperations::copyWithMultiply (mono, left, 0.5f, numSamples);
    juce::FloatVectorOperations::addWithMultiply (mono, buffer.getReadPointer (1), 0.5f, numSamples);
}

void PardellAudioProcessor::clearAfterNonFinite() noexcept
{
    splitterState = {};
    keySplitterState = {};
    std::fill (std::begin (engine.envelope), std::end (engine.envelope), 0.0f);

    for (auto& band : engine.blockGainReduction)
        band[0] = band[1] = 0.0f;
}

//==============================================================================
Pardell::Crossovers Pardell::separate (std::array<float, 4>& limits, float rA, float rB, float rC) noexcept
{
    // Same semantics as the rule's min/max: ties pick the second argument.
    auto minOf = [] (float x, float y) { return x < y ? x : y; };
    auto maxOf = [] (float x, float y) { return x > y ? x : y; };

    auto& [aMin, cMin, aMax, bMax] = limits;

    const auto a = minOf (aMax, maxOf (aMin, rA));
    const auto c = maxOf (cMin, rC);
    const auto b = minOf (bMax, rB);
    aMin = minOf (bMax, 1.25f * b);
    aMax = maxOf (cMin, 0.8f * c);
    bMax = maxOf (aMin, 0.8f * a);
    Crossovers kept;
    kept.a = minOf (aMax, maxOf (aMin, a));
    kept.b = minOf (bMax, b);
    // From the middle split before its second clamp, as the rule has it.
    cMin = minOf (aMax, 1.25f * a);
    kept.c = maxOf (cMin, c);
    return kept;
}

void PardellAudioProcessor::separateCrossovers()
{
    auto& e = engine;
    auto& limits = e.crossoverLimits;

    // A state being restored: the crossovers stay as they are until it is whole. The mark
    // first, then the count: a restore that begins sees the mark and waits for this to end.
    const Pardell::InsideRule inside (e.audioThreadInRule);
    const auto restores = e.stateRestores.load();

    if ((restores & 1u) != 0)
        return;

    // A NaN from a host keeps the previous crossover, which the write-back below then puts
    // into the parameter again.
    auto finiteOr = [] (float value, float previous) { return std::isfinite (value) ? value : previous; };
    const auto rA = finiteOr (crossoverFreqA->load (std::memory_order_relaxed), e.crossoverA);
    const auto rB = finiteOr (crossoverFreqB->load (std::memory_order_relaxed), e.crossoverB);
    const auto rC = finiteOr (crossoverFreqC->load (std::memory_order_relaxed), e.crossoverC);

    std::array<float, 4> newLimits;

    for (size_t i = 0; i < newLimits.size(); ++i)
        newLimits[i] = limits[i].load (std::memory_order_relaxed);

    const auto kept = Pardell::separate (newLimits, rA, rB, rC);
    e.crossoverA = kept.a;
    e.crossoverB = kept.b;
    e.crossoverC = kept.c;

    for (size_t i = 0; i < newLimits.size(); ++i)
        limits[i].store (newLimits[i], std::memory_order_relaxed);

    writeBackCrossover (*crossoverParameterA, *crossoverFreqA, e.crossoverA);
    writeBackCrossover (*crossoverParameterB, *crossoverFreqB, e.crossoverB);
    writeBackCrossover (*crossoverParameterC, *crossoverFreqC, e.crossoverC);
}

// So the knobs and the next block see the limited value. Only a value the parameter does not
// already hold (after its 1 Hz snapping) is written: notifying takes the parameter's listener
// lock and, with the editor open, posts a message from the audio thread.
void PardellAudioProcessor::writeBackCrossover (juce::RangedAudioParameter& parameter,
                                                const std::atomic<float>& current, float limited)
{
    const auto normalised = engine.crossoverRange.convertTo0to1 (limited);

    if (parameter.convertFrom0to1 (normalised) != current.load (std::memory_order_relaxed))
        parameter.setValueNotifyingHost (normalised);
}

float PardellAudioProcessor::filterCutoff (float hz) const noexcept
{
    return juce::jmin (hz, (float) (engine.sampleRate * highestCutoffOverRate));
}

namespace
{
    using Lanes = PardellAudioProcessor::SplitterLanes;

    /** The coefficients juce::dsp::LinkwitzRileyFilter computes for a cutoff, with the same
        expressions and precisions, one value per lane.
    */
    struct StageCoefficients
    {
        Lanes g, r2PlusG, h, r2;
    };

    using OneCutoff = PardellAudioProcessor::CutoffGains;

    OneCutoff coefficientsFor (float cutoffHz, double sampleRate) noexcept
    {
        const auto g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
        const auto R2 = (float) std::sqrt (2.0);
        return { g, (float) (1.0 / (1.0 + R2 * g + g * g)) };
    }

    StageCoefficients lanesOf (OneCutoff first, OneCutoff second) noexcept
    {
        const auto R2 = (float) std::sqrt (2.0);
        const Lanes g { first.g, first.g, second.g, second.g };
        return { g, R2 + g, Lanes { first.h, first.h, second.h, second.h }, Lanes { R2, R2, R2, R2 } };
    }

    /** One two-pole stage of the filter's topology-preserving transform: the state pair and
        its high, band and low outputs, as LinkwitzRileyFilter::processSample computes them.
    */
    inline Lanes stage (PardellAudioProcessor::SplitterStage& state, Lanes input, const StageCoefficients& c,
                        Lanes& high, Lanes& band) noexcept
    {
        high = (input - c.r2PlusG * state.first - state.second) * c.h;
        band = c.g * high + state.first;
        state.first = c.g * high + band;
        const auto low = c.g * band + state.second;
        state.second = c.g * band + low;
        return low;
    }
}

// The record's filter objects take their type and cutoff every slice, and the band buffers the
// slice's size; the full path and the silence shortcut alike.
void PardellAudioProcessor::prepareBandBuffers (int numChannels, int numSamples)
{
    using Type = juce::dsp::LinkwitzRileyFilterType;
    auto& e = engine;

    // Setting a cutoff recomputes the filter's tangent. An unmoved cutoff is left alone: the
    // object already holds what setting it again would compute (prepare recomputes for a new rate).
    auto setFilter = [this] (juce::dsp::LinkwitzRileyFilter<float>& filter, Type type, float hz)
    {
        filter.setType (type);
        const auto cutoff = filterCutoff (hz);

        if (filter.getCutoffFrequency() != cutoff)
            filter.setCutoffFrequency (cutoff);
    };

    setFilter (e.lowHalfChain[0], Type::lowpass, e.crossoverA);
    setFilter (e.lowHalfChain[1], Type::allpass, e.crossoverC);
    setFilter (e.highHalfChain[0], Type::highpass, e.crossoverA);
    setFilter (e.highHalfChain[1], Type::allpass, e.crossoverB);
    setFilter (e.bandFilters[0], Type::lowpass, e.crossoverB);
    setFilter (e.bandFilters[1], Type::highpass, e.crossoverB);
    setFilter (e.bandFilters[2], Type::lowpass, e.crossoverC);
    setFilter (e.bandFilters[3], Type::highpass, e.crossoverC);

    // Sized within the prepared allocation, so nothing is allocated here.
    for (auto* target : { &e.lowHalf, &e.highHalf, &e.bandBuffers[0], &e.bandBuffers[1], &e.bandBuffers[2], &e.bandBuffers[3] })
        target->setSize (numChannels, numSamples, false, false, true);
}

// The splitter's eight filters, with the arithmetic of juce::dsp::LinkwitzRileyFilter written
// out so that four filters run as one vector: both channels of a pair of filters per vector.
// A lowpass and a highpass at one cutoff fed the same signal share their first stage exactly,
// so it runs once. The record's filter objects still follow the type and cutoff of every block;
// the states live in splitterState. A test holds this bit for bit to the objects' own processSample.
void PardellAudioProcessor::splitIntoBands (const juce::AudioBuffer<float>& buffer)
{
    auto& e = engine;
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    prepareBandBuffers (numChannels, numSamples);

    const auto stereo = numChannels > 1;
    SplitTargets targets;

    for (int c = 0; c < 2; ++c)
    {
        const auto channel = stereo ? c : 0;
        targets.lowHalf[c] = e.lowHalf.getWritePointer (channel);
        targets.highHalf[c] = e.highHalf.getWritePointer (channel);

        for (size_t k = 0; k < 4; ++k)
            targets.bands[k][c] = e.bandBuffers[k].getWritePointer (channel);
    }

    runSplitter (buffer.getReadPointer (0), buffer.getReadPointer (stereo ? 1 : 0), stereo, numSamples, splitterState, targets);
}

// The key through filters of its own at the same crossovers, into stereo key bands.
void PardellAudioProcessor::splitKey (int numSamples)
{
    auto& e = engine;
    SplitTargets targets;

    for (auto* target : { &e.keyLowHalf, &e.keyHighHalf, &e.keyBandBuffers[0], &e.keyBandBuffers[1], &e.keyBandBuffers[2], &e.keyBandBuffers[3] })
        target->setSize (2, numSamples, false, false, true);

    for (int c = 0; c < 2; ++c)
    {
        targets.lowHalf[c] = e.keyLowHalf.getWritePointer (c);
        targets.highHalf[c] = e.keyHighHalf.getWritePointer (c);

        for (size_t k = 0; k < 4; ++k)
            targets.bands[k][c] = e.keyBandBuffers[k].getWritePointer (c);
    }

    runSplitter (keyInput.getReadPointer (0), keyInput.getReadPointer (1), true, numSamples, keySplitterState, targets);
}

void PardellAudioProcessor::runSplitter (const float* left, const float* right, bool stereo, int numSamples,
                                         SplitterState& st, const SplitTargets& targets)
{
    auto& e = engine;

    // A tangent costs as much as a few dozen samples of filtering: recomputed only on a change.
    auto cached = [&e] (KeptWhileUnchanged<OneCutoff>& cache, float hz)
    {
        return cache.get (hz, e.sampleRate, [&] { return coefficientsFor (hz, e.sampleRate); });
    };

    const auto atA = cached (cutoffCoefficients[0], filterCutoff (e.crossoverA));
    const auto atB = cached (cutoffCoefficients[1], filterCutoff (e.crossoverB));
    const auto atC = cached (cutoffCoefficients[2], filterCutoff (e.crossoverC));
    const auto splitA = lanesOf (atA, atA);        // lanes: left, right, left, right
    const auto allpasses = lanesOf (atC, atB);     // allpass at C on the low half, at B on the high half
    const auto bandSplits = lanesOf (atB, atC);    // the low half split at B, the high half at C

    // A mono block runs the right lanes on the left signal; their states are put back after,
    // so the right channel's filters stay as a mono block leaves them: untouched.
    SplitterState savedState;

    if (! stereo)
        savedState = st;

    auto* const* lowOut = targets.lowHalf;
    auto* const* highOut = targets.highHalf;
    const auto& bandOut = targets.bands;

    for (int n = 0; n < numSamples; ++n)
    {
        // The middle split: one shared first stage, then the lowpass's second stage on its low
        // output (lanes 0, 1) and the highpass's on its high output (lanes 2, 3).
        Lanes high, band;
        const auto low = stage (st.splitA, Lanes { left[n], right[n], left[n], right[n] }, splitA, high, band);
        Lanes high2, band2;
        const auto low2 = stage (st.splitASecond, Lanes { low[0], low[1], high[2], high[3] }, splitA, high2, band2);

        // The allpasses: at C on the low half, at B on the high half.
        Lanes highP, bandP;
        const auto lowP = stage (st.allpasses, Lanes { low2[0], low2[1], high2[2], high2[3] }, allpasses, highP, bandP);
        const auto halves = lowP - allpasses.r2 * bandP + highP;

        // The bands: the low half split at B, the high half at C, sharing the first stage.
        Lanes highS, bandS;
        const auto lowS = stage (st.bandSplit, halves, bandSplits, highS, bandS);
        Lanes highL, bandL, highH, bandH;
        const auto lows = stage (st.bandLowSecond, lowS, bandSplits, highL, bandL);
        stage (st.bandHighSecond, highS, bandSplits, highH, bandH);

        // Right lanes first: in a mono block both pointers are the left channel's, which wins.
        lowOut[1][n] = halves[1];
        lowOut[0][n] = halves[0];
        highOut[1][n] = halves[3];
        highOut[0][n] = halves[2];
        bandOut[0][1][n] = lows[1];
        bandOut[0][0][n] = lows[0];
        bandOut[2][1][n] = lows[3];
        bandOut[2][0][n] = lows[2];
        bandOut[1][1][n] = highH[1];
        bandOut[1][0][n] = highH[0];
        bandOut[3][1][n] = highH[3];
        bandOut[3][0][n] = highH[2];
    }

    // What the filters' own block processing does after every block.
    for (auto* pair : { &st.splitA, &st.splitASecond, &st.allpasses, &st.bandSplit, &st.bandLowSecond, &st.bandHighSecond })
    {
        for (auto* lanes : { &pair->first, &pair->second })
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                auto value = (*lanes)[lane];
                juce::dsp::util::snapToZero (value);
                (*lanes)[lane] = value;
            }
        }
    }

    if (! stereo)
    {
        const SplitterStage* before[] { &savedState.splitA, &savedState.splitASecond, &savedState.allpasses,
                                        &savedState.bandSplit, &savedState.bandLowSecond, &savedState.bandHighSecond };
        SplitterStage* after[] { &st.splitA, &st.splitASecond, &st.allpasses, &st.bandSplit, &st.bandLowSecond, &st.bandHighSecond };

        for (size_t i = 0; i < 6; ++i)
        {
            for (int lane : { 1, 3 })
            {
                after[i]->first[lane] = before[i]->first[lane];
                after[i]->second[lane] = before[i]->second[lane];
            }
        }
    }
}

//==============================================================================
void PardellAudioProcessor::readBandParameters()
{
    auto& e = engine;
    const auto fs = (float) e.sampleRate;
    e.anySolo = false;

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        const auto& band = bandParameters[k];
        auto& finite = finiteBandSettings[k];
        std::atomic<float>* sources[] { band.threshold, band.attack, band.release, band.ratio, band.makeUp };

        for (size_t s = 0; s < finite.size(); ++s)
        {
            const auto value = sources[s]->load (std::memory_order_relaxed);

            if (std::isfinite (value))
                finite[s] = value;
        }

        e.thresholdDb[k] = finite[0];
        const auto attackMs = finite[1];
        const auto releaseMs = finite[2];
        const auto ratio = finite[3];
        e.makeUpDb[k] = finite[4];
        auto& times = timeCoefficients[k];
        e.attackCoeff[k] = times.attack.get (attackMs, e.sampleRate, [&] { return onePoleCoefficient (fs, attackMs); });
        e.releaseCoeff[k] = times.release.get (releaseMs, e.sampleRate, [&] { return onePoleCoefficient (fs, releaseMs); });
        e.ratioFactor[k] = 1.0f - 1.0f / ratio;
        const auto solo = band.solo->load (std::memory_order_relaxed);

        if (std::isfinite (solo))
            e.soloOn[k] = solo != 0.0f;

        e.anySolo = e.anySolo || e.soloOn[k];
    }
}

void PardellAudioProcessor::readLaterControls()
{
    auto& e = engine;
    e.sidechainOn = finiteOr (*sidechainParameter, finiteSidechain) >= 0.5f;
    e.kneeDb = juce::jlimit (0.0f, 24.0f, finiteOr (*kneeParameter, finiteKnee));
    e.mix = juce::jlimit (0.0f, 100.0f, finiteOr (*mixParameter, finiteMix)) / 100.0f;
    e.outputGain = juce::Decibels::decibelsToGain (juce::jlimit (-24.0f, 24.0f, finiteOr (*outputParameter, finiteOutputDb)));
    kneeGlide.value.setTargetValue (e.kneeDb);
    mixGlide.value.setTargetValue (e.mix);
    outputGlide.value.setTargetValue (e.outputGain);

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        e.bypassOn[k] = finiteOr (*bypassParameters[k], finiteBypass[k]) >= 0.5f;
        bypassFade[k].value.setTargetValue (e.bypassOn[k] ? 1.0f : 0.0f);
    }

    if (glidesStartAtTargets)
    {
        for (auto* glide : { &kneeGlide, &mixGlide, &outputGlide, &bypassFade[0], &bypassFade[1], &bypassFade[2], &bypassFade[3] })
            glide->value.setCurrentAndTargetValue (glide->setting());

        glidesStartAtTargets = false;
    }
}

// Every glide moves on by the slice, whatever path the slice then takes.
void PardellAudioProcessor::followGlides (int numSamples)
{
    for (auto* glide : { &kneeGlide, &mixGlide, &outputGlide, &bypassFade[0], &bypassFade[1], &bypassFade[2], &bypassFade[3] })
        glide->follow (numSamples);
}

void PardellAudioProcessor::Glide::prepare (double sampleRate, double seconds, int blockSize)
{
    value.reset (sampleRate, seconds);
    ramp.assign ((size_t) juce::jmax (blockSize, 1), 0.0f);
}

void PardellAudioProcessor::Glide::follow (int numSamples) noexcept
{
    moving = value.isSmoothing();

    if (moving)
        for (int n = 0; n < numSamples; ++n)
            ramp[(size_t) n] = value.getNextValue();
}

// The four bands' detectors run side by side, one vector lane each, with the same operations
// as one band at a time: p = max (|left|, |right|), attack when p rises above the envelope
// (a tie releases), then envelope = (envelope - p) * coefficient + p.
void PardellAudioProcessor::runDetectors (int numSamples, const std::array<juce::AudioBuffer<float>, Pardell::numBands>& sources)
{
    using Bits = std::int32_t __attribute__ ((vector_size (16)));
    auto& e = engine;

    // Selections on the bits, which both compilers take for these vector types.
    auto select = [] (Bits mask, Lanes whenSet, Lanes otherwise)
    {
        return (Lanes) (((Bits) whenSet & mask) | ((Bits) otherwise & ~mask));
    };
    auto magnitude = [] (Lanes x) { return (Lanes) ((Bits) x & 0x7fffffff); };

    const float* left[4];
    const float* right[4];
    float* envelopeLeft[4];
    float* envelopeRight[4];
    Lanes envelope, attack, release;

    for (int k = 0; k < 4; ++k)
    {
        const auto& band = sources[(size_t) k];
        left[k] = band.getReadPointer (0);
        // A mono block is detected as if both channels carried it.
        right[k] = band.getReadPointer (band.getNumChannels() > 1 ? 1 : 0);
        envelopeLeft[k] = e.envelopeBuffers[(size_t) k].getWritePointer (0);
        envelopeRight[k] = e.envelopeBuffers[(size_t) k].getWritePointer (1);
        envelope[k] = e.envelope[k];
        attack[k] = e.attackCoeff[k];
        release[k] = e.releaseCoeff[k];
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const auto absLeft = magnitude (Lanes { left[0][n], left[1][n], left[2][n], left[3][n] });
        const auto absRight = magnitude (Lanes { right[0][n], right[1][n], right[2][n], right[3][n] });
        const auto p = select (absLeft < absRight, absRight, absLeft); // juce::jmax (absLeft, absRight)
        const auto coefficient = select (p > envelope, attack, release);
        envelope = (envelope - p) * coefficient + p;

        for (int k = 0; k < 4; ++k)
        {
            envelopeLeft[k][n] = envelope[k];
            envelopeRight[k][n] = envelope[k];
        }
    }

    for (int k = 0; k < 4; ++k)
        e.envelope[k] = envelope[k];
}

void PardellAudioProcessor::compressBands (int numSamples)
{
    auto& e = engine;
    auto* gains = bandGain.data();

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        computeGainChanges (k, numSamples);
        const auto makeUp = e.makeUpDb[k];
        auto lowest = 0.0f;

        for (int n = 0; n < numSamples; ++n)
            lowest = gains[n] < lowest ? gains[n] : lowest;

        #pragma omp simd
        for (int n = 0; n < numSamples; ++n)
            gains[n] = KOR_EXP10F ((gains[n] + makeUp) * 0.05f);

        auto& band = e.bandBuffers[k];
        const auto& fade = bypassFade[k];

        // A bypassed band reduces nothing; its detector runs on, so that it comes back in step.
        e.blockGainReduction[k][0] = e.blockGainReduction[k][1] = fade.standsAt (1.0f) ? 0.0f : lowest;

        if (fade.standsAt (1.0f))
            continue;

        if (fade.moving)
            splitBand.makeCopyOf (band, true);

        for (int c = 0; c < band.getNumChannels(); ++c)
            saturatorLoops.scaled (band.getWritePointer (c), gains, numSamples, bandSaturatorDrive);

        // Fading, from the processed band towards its split signal (or back).
        if (fade.moving)
        {
            const auto* towardsSplit = fade.ramp.data();

            for (int c = 0; c < band.getNumChannels(); ++c)
            {
                auto* processed = band.getWritePointer (c);
                const auto* split = splitBand.getReadPointer (c);

                for (int n = 0; n < numSamples; ++n)
                    processed[n] += (split[n] - processed[n]) * towardsSplit[n];
            }
        }
    }
}

float PardellAudioProcessor::gainChangeDb (float levelDb, float thresholdDb, float ratioFactor, float kneeDb) noexcept
{
    const auto over = levelDb - thresholdDb;
    const auto hard = ratioFactor * (thresholdDb - levelDb);

    if (! (kneeDb > 0.0f))
        return hard < 0.0f ? hard : 0.0f;

    const auto halfKnee = 0.5f * kneeDb;

    if (over <= -halfKnee)
        return 0.0f;

    if (over >= halfKnee)
        return hard < 0.0f ? hard : 0.0f;

    const auto intoKnee = over + halfKnee;
    return -ratioFactor * intoKnee * intoKnee / (2.0f * kneeDb);
}

// One band's gain change in dB per sample, into bandGain. Silence gives log10 (0) = -inf, which
// the floor turns into -100 dB. Plain selects rather than std::min/max, whose references keep
// the loops scalar (so does a clamp of log10f's argument: the call then runs one lane at a time).
void PardellAudioProcessor::computeGainChanges (size_t k, int numSamples)
{
    auto& e = engine;
    auto* gains = bandGain.data();

    // Both envelope channels hold the same detector value, so the gain change is computed once
    // per sample and serves both channels.
    const auto* envelope = e.envelopeBuffers[k].getReadPointer (0);
    const auto ratioFactor = e.ratioFactor[k];
    const auto threshold = e.thresholdDb[k];

    if (kneeGlide.standsAt (0.0f))
    {
        // The hard knee.
        #pragma omp simd
        for (int n = 0; n < numSamples; ++n)
        {
            const auto rawLevel = 20.0f * log10f (envelope[n]);
            const auto level = rawLevel > levelFloorDb ? rawLevel : levelFloorDb;
            const auto rawGain = ratioFactor * (threshold - level);
            gains[n] = rawGain < 0.0f ? rawGain : 0.0f;
        }

        return;
    }

    // The soft knee: gainChangeDb's curve, the knee standing or gliding. A standing knee fills
    // the ramp too, so that the loop reads one array (a knee chosen per sample between an
    // array and a constant kept the loop, and its log10f, scalar).
    auto* kneeRamp = kneeGlide.ramp.data();

    if (! kneeGlide.moving && k == 0) // once per slice: the four bands share it
        std::fill (kneeRamp, kneeRamp + numSamples, kneeGlide.setting());

    // The levels first, as the hard knee's loop has them; then the curve, in selects only.
    #pragma omp simd
    for (int n = 0; n < numSamples; ++n)
    {
        const auto rawLevel = 20.0f * log10f (envelope[n]);
        gains[n] = rawLevel > levelFloorDb ? rawLevel : levelFloorDb;
    }

    #pragma omp simd
    for (int n = 0; n < numSamples; ++n)
    {
        const auto knee = kneeRamp[n];
        const auto over = gains[n] - threshold;
        const auto rawGain = -ratioFactor * over;
        const auto hard = rawGain < 0.0f ? rawGain : 0.0f;
        const auto halfKnee = 0.5f * knee;
        const auto intoKnee = over + halfKnee;
        const auto soft = -ratioFactor * intoKnee * intoKnee / (2.0f * (knee > 0.0f ? knee : 1.0f));
        const auto aboveOrHard = over >= halfKnee ? hard : soft;
        gains[n] = over <= -halfKnee ? 0.0f : aboveOrHard;
    }
}

void PardellAudioProcessor::mixWithDry (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    const auto* mixRamp = mixGlide.ramp.data();
    const auto mix = mixGlide.setting();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* dry = dryInput.getReadPointer (c);

        // All dry is the input itself, bit for bit.
        if (mixGlide.standsAt (0.0f))
        {
            juce::FloatVectorOperations::copy (out, dry, numSamples);
        }
        else if (mixGlide.moving)
        {
            #pragma omp simd
            for (int n = 0; n < numSamples; ++n)
                out[n] = out[n] * mixRamp[n] + dry[n] * (1.0f - mixRamp[n]);
        }
        else if (! mixGlide.standsAt (1.0f))
        {
            #pragma omp simd
            for (int n = 0; n < numSamples; ++n)
                out[n] = out[n] * mix + dry[n] * (1.0f - mix);
        }

        if (outputGlide.moving)
            juce::FloatVectorOperations::multiply (out, outputGlide.ramp.data(), numSamples);
        else if (! outputGlide.standsAt (1.0f))
            juce::FloatVectorOperations::multiply (out, outputGlide.setting(), numSamples);
    }
}

namespace
{
    // +0 exactly, as the argument below needs; zeros of the other sign and denormals (zeros
    // under the engine's DAZ mode) simply take the full path.
    bool isPositiveZero (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits == 0;
    }
}

// With +0 states and +0 in, every product and difference in the splitter is +0 (its
// coefficients are finite and positive), so every band is +0, stays +0 through any finite gain
// and the saturators, and sums to +0 under any solo. Envelopes below envelopeBelowFloor read
// as the floor, where no band's gain computer reduces: the block's reduction is 0 dB. So the
// slice's output and reduction are known without running it. Non-finite settings, which make
// the full path's output or envelopes NaN, always take the full path.
bool PardellAudioProcessor::silenceStaysSettled (const juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto& e = engine;
    const auto& st = splitterState;

    if (! (e.sampleRate > 0.0 && std::isfinite (e.sampleRate))
        || ! (std::isfinite (e.crossoverA) && std::isfinite (e.crossoverB) && std::isfinite (e.crossoverC)))
        return false;

    auto settled = [] (const SplitterState& state)
    {
        for (const auto* pair : { &state.splitA, &state.splitASecond, &state.allpasses, &state.bandSplit, &state.bandLowSecond, &state.bandHighSecond })
            for (const auto& lanes : { pair->first, pair->second })
                for (int lane = 0; lane < 4; ++lane)
                    if (! isPositiveZero (lanes[lane]))
                        return false;

        return true;
    };

    auto silent = [] (const juce::AudioBuffer<float>& samples)
    {
        for (int c = 0; c < samples.getNumChannels(); ++c)
            for (int n = 0; n < samples.getNumSamples(); ++n)
                if (! isPositiveZero (samples.getSample (c, n)))
                    return false;

        return true;
    };

    if (! settled (st) || kneeGlide.moving)
        return false;

    // The detectors read the key: it must be as settled and silent as the input.
    if (e.sidechainOn && ! (settled (keySplitterState) && silent (keyInput)))
        return false;

    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
    {
        // As compressBands computes the gain change at the floor level; NaN threshold or ratio
        // give no reduction there too.
        const auto gainAtFloor = gainChangeDb (levelFloorDb, e.thresholdDb[k], e.ratioFactor[k], e.kneeDb);

        if (! (e.envelope[k] < envelopeBelowFloor) || gainAtFloor < 0.0f
            || ! std::isfinite (e.makeUpDb[k]) || ! std::isfinite (e.releaseCoeff[k]))
            return false;
    }

    return silent (buffer);
}

// What the full path leaves for a silent slice into a settled splitter: every band and half
// +0, the states +0, the envelopes decayed as the detectors decay them, no reduction, +0 out.
void PardellAudioProcessor::passSettledSilence (juce::AudioBuffer<float>& buffer)
{
    auto& e = engine;
    const auto numSamples = buffer.getNumSamples();
    prepareBandBuffers (buffer.getNumChannels(), numSamples);

    for (auto* target : { &e.lowHalf, &e.highHalf, &e.bandBuffers[0], &e.bandBuffers[1], &e.bandBuffers[2], &e.bandBuffers[3] })
        target->clear();

    splitterState = {};

    // Envelopes at zero stay there; the detectors need to run only while they decay.
    if (std::any_of (std::begin (e.envelope), std::end (e.envelope), [] (float value) { return value != 0.0f; }))
    {
        // The key is silent too here: its bands are the same silence.
        runDetectors (numSamples, e.bandBuffers);
    }
    else
    {
        for (auto& envelopes : e.envelopeBuffers)
            envelopes.clear (0, numSamples);

        std::fill (std::begin (e.envelope), std::end (e.envelope), 0.0f);
    }

    for (auto& band : e.blockGainReduction)
        band[0] = band[1] = 0.0f;

    buffer.clear();
    ++e.settledSilenceSlices;
}

void PardellAudioProcessor::sumBands (juce::AudioBuffer<float>& buffer) const
{
    const auto& e = engine;
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

    for (int c = 0; c < numChannels; ++c)
        for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
            if (! e.anySolo || e.soloOn[k])
                buffer.addFrom (c, 0, e.bandBuffers[k], c, 0, buffer.getNumSamples());
}

void PardellAudioProcessor::publishGainReduction()
{
    for (size_t k = 0; k < (size_t) Pardell::numBands; ++k)
        for (size_t c = 0; c < 2; ++c)
            gainReduction[k][c].store (-engine.blockGainReduction[k][c], std::memory_order_relaxed);
}
