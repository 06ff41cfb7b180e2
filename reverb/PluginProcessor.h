#pragma once

#include "Velmora.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "PresetFiles.h"

#include <array>
#include <cmath>
#include <atomic>
#include <memory>

class VelmoraReverbAudioProcessor : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    VelmoraReverbAudioProcessor();
    ~VelmoraReverbAudioProcessor() override;

    /** The parameters beyond the first three (mix, decay, masterBypass), in their order. */
    struct Ids
    {
        static constexpr const char* preDelay = "predelay";
        static constexpr const char* size = "size";
        static constexpr const char* damping = "damping";
        static constexpr const char* lowCut = "lowCut";
        static constexpr const char* highCut = "highCut";
        static constexpr const char* width = "width";
        static constexpr const char* stereo = "stereo";
        static constexpr std::array<const char*, 7> shapeControls { preDelay, size, damping, lowCut, highCut, width, stereo };
    };

    /** The root element of this product's state blobs: what tells its states from another's. */
    static constexpr const char* stateType = "parameters";

    const juce::String getName() const override                 { return "Velmora"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override                            {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    /** How long the reverb rings on after the input stops, for hosts that stop processing on
        silence or end a bounce: the time a full-scale tail takes to fall below -120 dBFS. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    bool isMidiEffect() const override                          { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                             { return true; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Called on whichever thread changed "decay" or "masterBypass". */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Soft clip of a wet sample: unchanged below 0.75 in magnitude, then a tanh knee towards 1. */
    static float softClip (float wet) noexcept  { return std::abs (wet) < 0.75f ? wet : softClipKnee (wet); }

    /** The soft clip above 0.75 in magnitude; kept out of line, as it is rarely reached. */
    static float softClipKnee (float wet) noexcept;

    /** Decay time in seconds for a value of the "decay" parameter. */
    static float decayTimeFor (float decayParameter) noexcept  { return decayParameter * 0.25f; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // The editors' memory of the preset last loaded, for as long as this processor lives.
    PresetFiles::PresetMemory presetMemory;

    juce::dsp::IIR::Filter<float> wetLowPassLeft, wetLowPassRight, wetHighPassLeft, wetHighPassRight;

    std::unique_ptr<Velmora> left, right;

    /** Whether prepareToPlay accepts the rate; any other rate keeps the previous preparation. */
    static bool isUsableSampleRate (double sampleRate) noexcept;

private:
    void setTargetDecay (float seconds);
    void setTargetBypass (bool bypassed);
    void applyDecay();
    void applyBypass();

    template <typename Apply>
    void whileNotReplacing (Apply&&);

    /** The wet width over a piece: from, then a step per sample. */
    struct Width { float from, step; };

    template <int numChannels, bool applyWidth>
    /** Returns true when a wet sample or an output came out NaN or infinite (silenced here). */
    bool filterClipAndMix (float* const* dry, int length, float dryGain, float wetGain, Width) noexcept;

    struct WetCutoffs { float lowCut = 100.0f, highCut = 12000.0f; };

    /** Reads the shape controls (audio thread, or before it runs) and hands them on; with jump,
        everything takes them at once instead of gliding. */
    void followShapeParameters (bool jump) noexcept;
    /** A shape control's value, or fallback while a host has left it NaN. */
    float shapeValue (size_t control, float fallback) const noexcept;
    /** How much longer the right network's delays are for the "stereo" control. */
    static float spreadMsFor (float stereoPercent) noexcept;
    void setWetFilterCoefficients (const WetCutoffs&) noexcept;
    /** Moves the cut filters a step towards the controls; false when they are there. */
    bool stepWetFilters (int numSamples) noexcept;
    double preparedRateOr44100() const noexcept { return preparedRate > 0.0 ? preparedRate : 44100.0; }

    std::array<std::atomic<float>*, 7> shapeValues {};
    VelmoraShape lastShape;
    float lastStereo = 0.0f;
    WetCutoffs wetCutoffs, filterCutoffs;
    float targetWidth = 1.0f, currentWidth = 1.0f;
    double preparedRate = 0.0;
    bool jumpOnNextBlock = true;
    static constexpr int filterStep = 32;
    static constexpr float widthPerSecond = 10.0f;

    std::atomic<float>* mix = nullptr;
    float lastFiniteMix = 0.5f; // audio thread

    void clearAfterNonFinite() noexcept;

    // One piece of each channel's wet signal; a fixed size, so no block size allocates.
    using WetPiece = std::array<float, 512>;
    std::array<WetPiece, 2> wetScratch {};

    // The four wet filters as the block code runs them: low-pass left, right, high-pass left,
    // right. Coefficients copied from the IIR filter objects in prepareToPlay.
    struct WetFilter
    {
        float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
        float state = 0.0f;
    };

    std::array<WetFilter, 4> wetFilters {};

    // What the reverberators must follow. Kept here, so a change that arrives while
    // prepareToPlay replaces the reverberators is not lost.
    std::atomic<float> targetDecayTime { 3.0f };
    std::atomic<bool> targetBypass { false };

    // Bumped after each new target, so an apply can tell that a newer one arrived meanwhile.
    std::atomic<juce::uint32> decayGeneration { 0 }, bypassGeneration { 0 };

    // parameterChanged may run on any thread; prepareToPlay waits for writers in flight
    // before it destroys the reverberators they write into.
    std::atomic<bool> replacingReverberators { false };
    std::atomic<int> writersInFlight { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraReverbAudioProcessor)
};
