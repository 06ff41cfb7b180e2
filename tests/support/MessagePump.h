#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's own single-step dispatcher; the public loop runner needs modal loops enabled,
    // which the products do not use.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Delivers pending messages (async updates, posted callbacks, timers) for a while. */
inline void pumpMessages (int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
