#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "PresetFiles.h"

#include "Saturator.h"
#include "SpectrumTap.h"
#include "SaturatorLoops.h"

#include <array>
#include <atomic>
#include <cstdint>

//==============================================================================
/** The band engine's working set. A plain record: the processor's preparation and
    block code work on its fields directly.
*/
struct Pardell
{
    static constexpr int numBands = 4;

    double sampleRate = 0.0;
    int blockSize = 0;
    bool anySolo = false;

    // Crossover frequencies in Hz after the separation rule: middle, lowest, highest split.
    float crossoverA = 1000.0f, crossoverB = 100.0f, crossoverC = 10000.0f;

    float thresholdDb[numBands] {};
    float attackCoeff[numBands] {};
    float releaseCoeff[numBands] {};
    float ratioFactor[numBands] {};
    float makeUpDb[numBands] {};
    bool soloOn[numBands] {};

    juce::NormalisableRange<float> crossoverRange { 20.0f, 15000.0f, 1.0f, 0.25f, false };

    // Lower limit of A, lower limit of C, upper limit of A, upper limit of B. Written by
    // the audio thread, read by the editor's crossover knobs on the message thread.
    std::array<std::atomic<float>, 4> crossoverLimits { { { crossoverRange.start }, { crossoverRange.start },
                                                          { crossoverRange.end },   { crossoverRange.end } } };

    // Odd while a state is being restored: the audio thread then keeps the crossovers it has and
    // leaves their parameters and limits alone, so that the rule meets the loaded set whole.
    std::atomic<std::uint32_t> stateRestores { 0 };
    std::atomic<bool> audioThreadInRule { false };   // set by the audio thread while it applies the rule

    struct InsideRule
    {
        explicit InsideRule (std::atomic<bool>& flag) : mark (flag)    { mark.store (true); }
        ~InsideRule()                                                   { mark.store (false); }
        std::atomic<bool>& mark;
    };

    struct Crossovers
    {
        float a, b, c;
    };

    /** The separation rule: the crossovers it keeps from the raw ones (middle, lowest, highest),
        against the limits its previous run left (as crossoverLimits orders them), which it
        updates. The limits of a fresh engine are the range's ends. */
    static Crossovers separate (std::array<float, 4>& limits, float rawA, float rawB, float rawC) noexcept;

    // The controls that came later, each at its default giving the sound they came after.
    bool sidechainOn = false;                 // the detectors read the key's bands
    float kneeDb = 0.0f;                      // soft-knee width, the same for every band
    bool bypassOn[numBands] {};               // the band passes as split, neither compressed nor saturated
    float mix = 1.0f;                         // wet share of the output, 0 to 1
    float outputGain = 1.0f;                  // linear gain after the mix

    float envelope[numBands] {};              // linear peak envelope per band
    float blockGainReduction[numBands][2] {}; // lowest gain change of the block in dB, never above 0

    // Silence in, once every filter state is zero and every envelope is far below the level
    // floor, gives silence out and leaves every state as it was but the decaying envelopes: such
    // slices skip the splitter and the gain stages (an idle application spent most of its audio
    // time there).
    // Off, every slice takes the full path: the reference the tests hold the shortcut to.
    bool settledSilenceShortcut = true;
    std::uint64_t settledSilenceSlices = 0; // slices that took the shortcut

    juce::AudioBuffer<float> lowHalf, highHalf;
    std::array<juce::AudioBuffer<float>, numBands> bandBuffers;
    std::array<juce::AudioBuffer<float>, numBands> envelopeBuffers;

    // The side-chain key split as the main signal is: the detectors' input while it is on.
    juce::AudioBuffer<float> keyLowHalf, keyHighHalf;
    std::array<juce::AudioBuffer<float>, numBands> keyBandBuffers;

    std::array<juce::dsp::LinkwitzRileyFilter<float>, 2> lowHalfChain, highHalfChain;
    std::array<juce::dsp::LinkwitzRileyFilter<float>, numBands> bandFilters;
};

//==============================================================================
class PardellAudioProcessor : public juce::AudioProcessor
{
public:
    PardellAudioProcessor();
    ~PardellAudioProcessor() override = default;

    /** The root element of this product's state blobs: what tells its states from another's. */
    static constexpr const char* stateType = "savedParams";

    //==============================================================================
    const juce::String getName() const override                 { return "Gostrel"; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    bool isMidiEffect() const override                          { return false; }
    double getTailLengthSeconds() const override                { return 0.0; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}

    bool hasEditor() const override                             { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override                            {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** A band's gain change in dB (0 or below) for a detector level: no change below the knee,
        1/ratio of the excess above it, and between, the quadratic that joins the two (at the
        threshold itself, ratioFactor x knee / 8). A knee of 0 is the hard knee. */
    static float gainChangeDb (float levelDb, float thresholdDb, float ratioFactor, float kneeDb) noexcept;

    /** Index of the side-chain input bus, which the plug-ins have; the application takes its
        key from the device's third and fourth inputs instead. */
    static constexpr int sidechainBus = 1;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // The editors' memory of the preset last loaded, for as long as this processor lives.
    PresetFiles::PresetMemory presetMemory;

    // Per band and channel, the largest gain reduction of the last block in dB (0 or above).
    // Written whole by the audio thread, read by the meters on the message thread.
    std::array<std::array<std::atomic<float>, 2>, Pardell::numBands> gainReduction {};

    // Rows: threshold, ratio, attack, release, make-up; one column per band. Message thread only.
    float lastValues[5][Pardell::numBands] {};

    Pardell engine;

    // Input and output, mono, for the spectrum display while it listens.
    SpectrumTap spectrumTap;

    // Four filter lanes as one vector, and one two-pole stage's state pair per lane (the
    // splitter's arithmetic, see splitIntoBands).
    using SplitterLanes = float __attribute__ ((vector_size (16)));

    struct SplitterStage
    {
        SplitterLanes first {}, second {};
    };

    // One cutoff's coefficients in the splitter's arithmetic.
    struct CutoffGains
    {
        float g = 0.0f, h = 0.0f;
    };

private:
    // The splitter's filter states, lanes left and right of two filters each: the middle split's
    // shared first stage (its last two lanes repeat the first two), its lowpass and highpass
    // second stages, the allpasses at C and B, the band splits' shared first stages at B and C,
    // and their lowpass and highpass second stages.
    struct SplitterState
    {
        SplitterStage splitA, splitASecond, allpasses, bandSplit, bandLowSecond, bandHighSecond;
    };

    SplitterState splitterState;
    SplitterState keySplitterState; // the key's own filters, cleared whenever the side-chain comes on

    /** A value worked out from a setting and the rate, kept while both stay the same: the
        splitter's tangents and the detectors' exponentials would otherwise be recomputed every
        block. A NaN setting never matches, so it is recomputed like any change. */
    template <typename Value>
    struct KeptWhileUnchanged
    {
        float setting = -1.0f;
        double rate = 0.0;
        Value value {};

        template <typename Compute>
        Value get (float newSetting, double newRate, Compute&& compute)
        {
            if (newSetting != setting || newRate != rate)
                *this = { newSetting, newRate, compute() };

            return value;
        }
    };

    // For the middle, lowest and highest cutoff.
    std::array<KeptWhileUnchanged<CutoffGains>, 3> cutoffCoefficients;

    struct TimeCoefficients
    {
        KeptWhileUnchanged<float> attack, release;
    };

    std::array<TimeCoefficients, Pardell::numBands> timeCoefficients;

    // Per band, the last finite threshold, attack, release, ratio and make-up a host set:
    // a NaN from a host leaves them in use rather than reaching the engine. Audio thread.
    std::array<std::array<float, 5>, Pardell::numBands> finiteBandSettings {};

    void clearAfterNonFinite() noexcept;

    static BusesProperties busesOfThisWrapper();

    // The pieces of a slice and its key that the splitter writes.
    struct SplitTargets
    {
        float* lowHalf[2];
        float* highHalf[2];
        float* bands[Pardell::numBands][2];
    };

    void processSlice (juce::AudioBuffer<float>& buffer, const float* const* key, int keyChannels);
    void prepareSplitter();
    void separateCrossovers();
    void writeBackCrossover (juce::RangedAudioParameter&, const std::atomic<float>& current, float limited);
    void prepareBandBuffers (int numChannels, int numSamples);
    void splitIntoBands (const juce::AudioBuffer<float>& buffer);
    void splitKey (int numSamples);
    void runSplitter (const float* left, const float* right, bool stereo, int numSamples,
                      SplitterState& state, const SplitTargets& targets);
    bool silenceStaysSettled (const juce::AudioBuffer<float>& buffer) const noexcept;
    void passSettledSilence (juce::AudioBuffer<float>& buffer);
    void readBandParameters();
    void readLaterControls();
    void followGlides (int numSamples);
    void runDetectors (int numSamples, const std::array<juce::AudioBuffer<float>, Pardell::numBands>& sources);
    void compressBands (int numSamples);
    void computeGainChanges (size_t band, int numSamples);
    void mixWithDry (juce::AudioBuffer<float>& buffer);
    void sumBands (juce::AudioBuffer<float>& buffer) const;
    void publishGainReduction();
    void mixToMono (const juce::AudioBuffer<float>& buffer, float* mono) const noexcept;

    float filterCutoff (float hz) const noexcept;

    // Per sample of the current block, one band's linear gain (compression and make-up).
    std::vector<float> bandGain;

    // A slice's input and output mixed to mono for the spectrum tap.
    std::vector<float> tappedInput, tappedOutput;

    // A band's split signal while its bypass fades; the slice's input, for the mix; the key,
    // repaired, with silence where the host gave no channel.
    juce::AudioBuffer<float> splitBand, dryInput, keyInput;

    /** A later control's way to a new setting, a straight line over a fixed time: per slice
        either standing at its setting or moving, with its value for every sample of the slice. */
    struct Glide
    {
        juce::SmoothedValue<float> value;
        std::vector<float> ramp;
        bool moving = false;

        void prepare (double sampleRate, double seconds, int blockSize);
        void follow (int numSamples) noexcept;
        float setting() const noexcept  { return value.getTargetValue(); }
        bool standsAt (float target) const noexcept   { return ! moving && setting() == target; }
    };

    // The first slice after a preparation starts at the values set, as a new instance would.
    std::array<Glide, Pardell::numBands> bypassFade;
    Glide kneeGlide, mixGlide, outputGlide;
    bool glidesStartAtTargets = true;
    bool keySplitterRunning = false;

    const SaturatorLoops& saturatorLoops = SaturatorLoops::forThisMachine();

    struct BandParameters
    {
        std::atomic<float>* threshold = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* ratio = nullptr;
        std::atomic<float>* makeUp = nullptr;
        std::atomic<float>* solo = nullptr;
    };

    std::array<BandParameters, Pardell::numBands> bandParameters;
    std::array<std::atomic<float>*, Pardell::numBands> bypassParameters {};
    std::atomic<float>* sidechainParameter = nullptr;
    const bool keyFollowsTheMainInputs; // the application: the key is the device's third and fourth inputs
    std::atomic<float>* kneeParameter = nullptr;
    std::atomic<float>* mixParameter = nullptr;
    std::atomic<float>* outputParameter = nullptr;
    // The last finite value a host set for each later control.
    float finiteSidechain = 0.0f, finiteKnee = 0.0f, finiteMix = 100.0f, finiteOutputDb = 0.0f;
    std::array<float, Pardell::numBands> finiteBypass {};
    std::atomic<float>* crossoverFreqA = nullptr;
    std::atomic<float>* crossoverFreqB = nullptr;
    std::atomic<float>* crossoverFreqC = nullptr;
    juce::RangedAudioParameter* crossoverParameterA = nullptr;
    juce::RangedAudioParameter* crossoverParameterB = nullptr;
    juce::RangedAudioParameter* crossoverParameterC = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PardellAudioProcessor)
};
