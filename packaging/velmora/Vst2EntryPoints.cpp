// The VST2 entry points hosts call. JUCE's own entry is renamed by the build (juceVst2PluginMain)
// and wrapped here: JUCE's VST2 client trusts the host's buffers and block size, and a careless
// host (outputs shared between channels or null, more frames than announced, a block size of 0,
// processing after it suspended the effect) makes it write past a temporary buffer sized from the
// announced block, or memcpy into null. The guard hands JUCE only what it can take.
#include "FiniteAudio.h"

#include <pluginterfaces/vst2.x/aeffect.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if defined (_WIN32)
 #define KOR_VST2_EXPORT extern "C" __declspec (dllexport)
#else
 #define KOR_VST2_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif

extern "C" AEffect* juceVst2PluginMain (audioMasterCallback audioMaster);

namespace
{
    // JUCE's wrapper's block size until a host announces one.
    constexpr VstInt32 juceDefaultBlockSize = 1024;
    // Past this an announcement is taken as a mistake; longer host blocks are processed in
    // pieces of the announced size anyway.
    constexpr VstInt32 largestBlockSize = 1 << 16;
    // Own buffers stand in for the host's when its pointers cannot be handed on, in pieces of
    // at most this many frames.
    constexpr int scratchFrames = 2048;
    constexpr int mostChannels = 8;
    constexpr size_t mostEffects = 256;

    struct GuardedEffect
    {
        std::atomic<AEffect*> effect { nullptr };
        AEffectDispatcherProc juceDispatcher = nullptr;
        AEffectProcessProc juceProcessReplacing = nullptr;
        AEffectProcessDoubleProc juceProcessDoubleReplacing = nullptr;
        std::atomic<VstInt32> blockSize { juceDefaultBlockSize };  // what JUCE's wrapper was told

        // Never resumed, JUCE resumes by itself at the first process call (hosts that need this
        // exist); once suspended it has freed its channel list, and a process call would crash.
        enum Activity { neverResumed, resumed, suspended };
        std::atomic<int> activity { neverResumed };

        // Process calls inside JUCE: a suspend or close from another thread waits for them, so
        // JUCE never frees what a process call still uses.
        std::atomic<int> processCallsInFlight { 0 };

        /** Dispatcher side: no process call enters JUCE after this returns. */
        void stopProcessing() noexcept
        {
            activity.store (suspended);

            while (processCallsInFlight.load() > 0)
                std::this_thread::yield();
        }
        int channels = 0;                                          // scratch channels: the outputs, then one silent input
        std::vector<float> floatScratch;
        std::vector<double> doubleScratch;

        template <typename Sample>
        Sample* scratch (int channel) noexcept;
    };

    template <>
    float* GuardedEffect::scratch<float> (int channel) noexcept { return floatScratch.data() + (size_t) channel * scratchFrames; }

    template <>
    double* GuardedEffect::scratch<double> (int channel) noexcept { return doubleScratch.data() + (size_t) channel * scratchFrames; }

    // Claimed and released on the host's main thread under the mutex; found by the audio thread
    // without a lock.
    std::array<GuardedEffect, mostEffects> guardedEffects;
    std::mutex claiming;

    GuardedEffect* guardOf (AEffect* effect) noexcept
    {
        if (effect == nullptr)
            return nullptr;

        for (auto& guarded : guardedEffects)
            if (guarded.effect.load (std::memory_order_acquire) == effect)
                return &guarded;

        return nullptr;
    }

    template <typename Sample>
    void clearOutputs (Sample** outputs, int numOutputs, VstInt32 frames) noexcept
    {
        if (outputs == nullptr)
            return;

        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                std::fill (outputs[i], outputs[i] + frames, Sample {});
    }

    /** Whether JUCE can be given the host's own pointers: every input there, every output there
        and used once, and no output that is another channel's input (JUCE copies each input
        into its output in turn, so that input would be overwritten before it is read). */
    template <typename Sample>
    bool pointersCanBeHandedOn (Sample** inputs, Sample** outputs, int numInputs, int numOutputs) noexcept
    {
        if (numInputs > 0 && inputs == nullptr)
            return false;

        for (int i = 0; i < numInputs; ++i)
            if (inputs[i] == nullptr)
                return false;

        for (int i = 0; i < numOutputs; ++i)
        {
            if (outputs[i] == nullptr)
                return false;

            for (int j = 0; j < i; ++j)
                if (outputs[j] == outputs[i])
                    return false;

            for (int j = 0; j < numInputs; ++j)
                if (j != i && inputs[j] == outputs[i])
                    return false;
        }

        return true;
    }

    template <typename Sample, typename JuceProcess>
    void guardedProcess (AEffect* effect, Sample** inputs, Sample** outputs, VstInt32 frames, JuceProcess GuardedEffect::* juceProcess)
    {
        auto* guarded = guardOf (effect);

        if (guarded == nullptr || outputs == nullptr || frames <= 0)
            return;

        const auto numInputs = std::clamp (effect->numInputs, 0, mostChannels);
        const auto numOutputs = std::clamp (effect->numOutputs, 0, mostChannels);

        // Counted before the activity is read (both sequentially consistent), so a suspend that
        // saw no call in flight is seen here.
        guarded->processCallsInFlight.fetch_add (1);

        if (guarded->activity.load() == GuardedEffect::suspended || numOutputs + 1 > guarded->channels)
        {
            clearOutputs (outputs, numOutputs, frames);
            guarded->processCallsInFlight.fetch_sub (1);
            return;
        }

        const auto process = guarded->*juceProcess;
        const auto direct = pointersCanBeHandedOn (inputs, outputs, numInputs, numOutputs);
        const auto announced = guarded->blockSize.load (std::memory_order_relaxed);
        const auto pieceLength = direct ? announced : std::min<VstInt32> (announced, scratchFrames);
        Sample* pieceInputs[mostChannels] {};
        Sample* pieceOutputs[mostChannels] {};
        auto* silence = guarded->template scratch<Sample> (numOutputs);

        if (! direct)
            std::fill (silence, silence + scratchFrames, Sample {});

        for (VstInt32 start = 0; start < frames; start += pieceLength)
        {
            const auto length = std::min (pieceLength, frames - start);

            for (int i = 0; i < numInputs; ++i)
                pieceInputs[i] = inputs != nullptr && inputs[i] != nullptr ? inputs[i] + start : silence;

            for (int i = 0; i < numOutputs; ++i)
                pieceOutputs[i] = direct ? outputs[i] + start : guarded->template scratch<Sample> (i);

            process (effect, pieceInputs, pieceOutputs, length);

            if (! direct)
                for (int i = 0; i < numOutputs; ++i)
                    if (outputs[i] != nullptr)
                        std::copy (pieceOutputs[i], pieceOutputs[i] + length, outputs[i] + start);
        }

        guarded->processCallsInFlight.fetch_sub (1);
    }

    void VSTCALLBACK processReplacing (AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
    {
        guardedProcess (effect, inputs, outputs, frames, &GuardedEffect::juceProcessReplacing);
    }

    void VSTCALLBACK processDoubleReplacing (AEffect* effect, double** inputs, double** outputs, VstInt32 frames)
    {
        guardedProcess (effect, inputs, outputs, frames, &GuardedEffect::juceProcessDoubleReplacing);
    }

    VstIntPtr VSTCALLBACK dispatcher (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        auto* guarded = guardOf (effect);

        if (guarded == nullptr)
            return 0;

        const auto juceDispatcher = guarded->juceDispatcher;

        switch (opcode)
        {
            case effSetBlockSize:
            {
                // 0 or less keeps the size in use; JUCE would size its buffers at nothing.
                const auto blockSize = value < 1 ? guarded->blockSize.load() : (VstInt32) std::min<VstIntPtr> (value, largestBlockSize);
                guarded->blockSize = blockSize;
                return juceDispatcher (effect, opcode, index, blockSize, ptr, opt);
            }

            case effSetSampleRate:
                // 0, negative or non-finite rates would reach the processor and the tail in samples.
                if (! FiniteAudio::isUsableSampleRate ((double) opt))
                    return 0;

                return juceDispatcher (effect, opcode, index, value, ptr, opt);

            case effMainsChanged:
            {
                if (value == 0)
                    guarded->stopProcessing();

                const auto result = juceDispatcher (effect, opcode, index, value, ptr, opt);

                if (value != 0)
                    guarded->activity.store (GuardedEffect::resumed);

                return result;
            }

            case effClose:
            {
                guarded->stopProcessing();

                {
                    const std::lock_guard<std::mutex> lock (claiming);
                    guarded->effect.store (nullptr, std::memory_order_release);
                }

                return juceDispatcher (effect, opcode, index, value, ptr, opt);
            }

            default:
                return juceDispatcher (effect, opcode, index, value, ptr, opt);
        }
    }

    AEffect* guardedEntry (audioMasterCallback audioMaster)
    {
        auto* effect = juceVst2PluginMain (audioMaster);

        if (effect == nullptr)
            return nullptr;

        const std::lock_guard<std::mutex> lock (claiming);

        for (auto& guarded : guardedEffects)
        {
            if (guarded.effect.load() != nullptr)
                continue;

            guarded.juceDispatcher = effect->dispatcher;
            guarded.juceProcessReplacing = effect->processReplacing;
            guarded.juceProcessDoubleReplacing = effect->processDoubleReplacing;
            guarded.blockSize = juceDefaultBlockSize;
            guarded.activity = GuardedEffect::neverResumed;
            guarded.processCallsInFlight = 0;
            guarded.channels = mostChannels + 1;
            guarded.floatScratch.assign ((size_t) guarded.channels * scratchFrames, 0.0f);
            guarded.doubleScratch.assign ((size_t) guarded.channels * scratchFrames, 0.0);

            effect->dispatcher = dispatcher;
            effect->processReplacing = processReplacing;

            if (effect->processDoubleReplacing != nullptr)
                effect->processDoubleReplacing = processDoubleReplacing;

            guarded.effect.store (effect, std::memory_order_release);
            return effect;
        }

        // More instances than the guard keeps: refused rather than unguarded.
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
}

KOR_VST2_EXPORT AEffect* VSTPluginMain (audioMasterCallback audioMaster);

KOR_VST2_EXPORT AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    return guardedEntry (audioMaster);
}

#if ! defined (_WIN32)
// JUCE exports main_macho only on macOS; hosts that look for the Mach-O era name find it here
// too. The legacy "main" symbol is pointed at VSTPluginMain by the link.
KOR_VST2_EXPORT AEffect* main_macho (audioMasterCallback audioMaster);

KOR_VST2_EXPORT AEffect* main_macho (audioMasterCallback audioMaster)
{
    return guardedEntry (audioMaster);
}
#endif
