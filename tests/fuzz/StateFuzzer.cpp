// libFuzzer target: arbitrary bytes handed to a processor's setStateInformation, and read as a
// preset file (as the renderers read --state) with whatever state it holds handed over too; then
// the state read back and a block processed. Built once per product (FUZZ_PROCESSOR names it).
#include "PluginProcessor.h"
#include "PresetFiles.h"

#include <cstddef>
#include <cstdint>

namespace
{
    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        FUZZ_PROCESSOR processor;
        juce::AudioBuffer<float> buffer { 2, 64 };
        juce::MidiBuffer midi;

        Fixture() { processor.prepareToPlay (44100.0, 64); }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: shutting JUCE down from a static destructor, after libFuzzer has
    // called exit(), can deadlock against JUCE's timer thread. Still reachable, so no leak.
    static Fixture& fixture = *new Fixture();

    fixture.processor.setStateInformation (data, (int) size);

    if (auto inner = PresetFiles::stateFromPresetFile (juce::MemoryBlock (data, size)))
        fixture.processor.setStateInformation (inner->getData(), (int) inner->getSize());

    juce::MemoryBlock state;
    fixture.processor.getStateInformation (state);

    // Whatever was restored must still make sound that is a number.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n)
            fixture.buffer.setSample (c, n, n == 0 ? 1.0f : 0.0f);

    fixture.processor.processBlock (fixture.buffer, fixture.midi);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n)
            if (! std::isfinite (fixture.buffer.getSample (c, n)))
                __builtin_trap();

    return 0;
}
