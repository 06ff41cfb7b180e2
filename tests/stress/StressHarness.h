#pragma once

#include "MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

/** Runs a processor the way a busy host does: an audio thread in processBlock, a host thread
    automating every parameter, and this (message) thread opening and closing the editor and
    saving and restoring state, all at once.
*/
inline void runConcurrently (juce::AudioProcessor& processor, int numChannels, double seconds)
{
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> nonFiniteSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (numChannels, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);

        while (running)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                for (int n = 0; n < 256; ++n)
                    if (! std::isfinite (buffer.getSample (c, n)))
                        ++nonFiniteSamples;
        }
    });

    std::thread host ([&]
    {
        juce::Random random (2);
        const auto& parameters = processor.getParameters();

        while (running)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const auto value = random.nextInt (10) == 0 ? (float) random.nextInt (2) : random.nextFloat();
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
            std::this_thread::yield();
        }
    });

    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->createComponentSnapshot (editor->getLocalBounds());
            pumpMessages (10);
            processor.editorBeingDeleted (editor.get());
        }

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        pumpMessages (5);
    }

    running = false;
    audio.join();
    host.join();
    pumpMessages (20);

    EXPECT_EQ (nonFiniteSamples.load(), 0);
}

//==============================================================================
struct SoakSummary
{
    double audioSeconds = 0.0;
    float largestOutput = 0.0f;
};

/** The randomised soak: every sample rate and block size of a host's range, channel layouts,
    parameters changed every block (range ends included) and input from silence to +12 dBFS.
    checkBlock sees each processed block with its dry input and returns false on a bad sample.
*/
template <typename Processor>
SoakSummary soak (double secondsPerCombination, std::initializer_list<int> channelCounts,
                  const std::function<bool (Processor&, const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet)>& checkBlock)
{
    SoakSummary summary;
    juce::Random random (1234);

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto blockSize : { 1, 7, 64, 512, 4096, -1 })
        {
            for (const auto numChannels : channelCounts)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize) + ", " + juce::String (numChannels) + " channels");

                Processor processor;
                // The main buses set; any further bus (a side-chain) stays as it is.
                auto layout = processor.getBusesLayout();
                const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                layout.inputBuses.getReference (0) = set;
                layout.outputBuses.getReference (0) = set;
                processor.setBusesLayout (layout);

                // -1: the host sends blocks longer than it announced.
                const auto prepared = blockSize > 0 ? blockSize : 256;
                const auto sent = blockSize > 0 ? blockSize : 1000;
                processor.prepareToPlay (rate, prepared);

                juce::AudioBuffer<float> dry (numChannels, sent), wet (numChannels, sent);
                juce::MidiBuffer midi;
                const auto blocks = juce::jmax (1, (int) (secondsPerCombination * rate / sent));

                for (int block = 0; block < blocks; ++block)
                {
                    for (auto* parameter : processor.getParameters())
                    {
                        const auto choice = random.nextInt (8);
                        parameter->setValueNotifyingHost (choice == 0 ? 0.0f : choice == 1 ? 1.0f : random.nextFloat());
                    }

                    // Silence, quiet noise, full-scale noise or +12 dBFS bursts.
                    const auto kind = (block / 50) % 4;
                    const auto level = kind == 0 ? 0.0f : kind == 1 ? 0.05f : kind == 2 ? 1.0f : 4.0f;

                    for (int c = 0; c < numChannels; ++c)
                        for (int n = 0; n < sent; ++n)
                            dry.setSample (c, n, level * (random.nextFloat() * 2.0f - 1.0f));

                    wet.makeCopyOf (dry, true);
                    processor.processBlock (wet, midi);

                    if (! checkBlock (processor, dry, wet))
                        return summary;

                    summary.largestOutput = juce::jmax (summary.largestOutput, wet.getMagnitude (0, sent));
                }

                summary.audioSeconds += blocks * sent / rate;
            }
        }
    }

    return summary;
}
