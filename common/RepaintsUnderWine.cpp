/*
 * Under Wine, pushes a window's pending repaints out 60 times a second from a timer that the
 * constructor starts and the destructor stops, so the referenced component must outlive this
 * object.
 */
#include "RepaintsUnderWine.h"

#if JUCE_WINDOWS
 #define NOMINMAX 1
 #include <windows.h>
#endif

RepaintsUnderWine::RepaintsUnderWine (juce::Component& windowContent) : content (windowContent)
{
    if (isUnderWine())
        startTimerHz (60);
}

RepaintsUnderWine::~RepaintsUnderWine()
{
    stopTimer();
}

bool RepaintsUnderWine::isUnderWine()
{
   #if JUCE_WINDOWS
    // Wine's ntdll carries its own version call; Windows' does not.
    static const bool underWine = [] {
        const auto ntdll = GetModuleHandleA ("ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
   #else
    return false;
   #endif
}

void RepaintsUnderWine::timerCallback()
{
    // A component not yet on the desktop has no peer, so ticks before it is shown do nothing.
    if (auto* peer = content.getPeer())
        peer->performAnyPendingRepaintsNow();
}
