#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE 7.0.5 hands a Windows window the repaints it collects only when the display reports its
    vertical blank, which Wine does not: under Wine a window would show its first picture for
    ever. There, this asks the window for its pending repaints itself, 60 times a second; on
    Windows it does nothing. */
class RepaintsUnderWine : private juce::Timer
{
public:
    explicit RepaintsUnderWine (juce::Component& windowContent);
    ~RepaintsUnderWine() override;

    static bool isUnderWine();

private:
    void timerCallback() override;

    juce::Component& content;
};
