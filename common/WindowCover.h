#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether other windows hide a component that JUCE counts as showing: JUCE knows of minimised
    windows but not of covered ones, and a display that nobody sees should not keep working. */
namespace WindowCover
{
    /** True only when every probe point of the component's area lies under a window of another
        program (or off every screen). Anything the window system does not answer clearly counts
        as uncovered. */
    bool isCovered (const juce::Component&);
}
