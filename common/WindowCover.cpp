// The window system's own headers and JUCE's access to its connection: only in this file, whose
// macros (None, Bool, Status) stay out of the rest of the code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_SCOPED_THREAD_DPI_AWARENESS_SETTER 1

#include "WindowCover.h"

#include <atomic>

#if JUCE_WINDOWS
 #define NOMINMAX 1
 #include <windows.h>
#endif

namespace
{
    /** The centre and four points halfway to the corners, in the pixels of the peer's own
        window (its top left corner at 0, 0): where a window of a host's, embedded anywhere,
        is asked about. */
    std::array<juce::Point<int>, 5> probePoints (const juce::Component& component, juce::ComponentPeer& peer)
    {
        const auto area = component.getLocalBounds().toFloat();
        const auto scale = (float) peer.getPlatformScaleFactor();
        std::array<juce::Point<int>, 5> points;
        const std::pair<float, float> fractions[] { { 0.5f, 0.5f }, { 0.25f, 0.25f }, { 0.75f, 0.25f }, { 0.25f, 0.75f }, { 0.75f, 0.75f } };

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto inComponent = area.getRelativePoint (fractions[i].first, fractions[i].second);
            points[i] = (peer.getComponent().getLocalPoint (&component, inComponent) * scale).roundToInt();
        }

        return points;
    }
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
    std::atomic<bool> errorTrapped { false };

    int trapError (::Display*, XErrorEvent*)
    {
        errorTrapped = true;
        return 0;
    }

    /** Whether every probe point lies under another program's window; false whenever the
        window system cannot say (a window gone between two questions, say). */
    bool everyPointCovered (::Display* display, juce::X11Symbols& x11, ::Window ours, const std::array<juce::Point<int>, 5>& points)
    {
        const auto root = x11.xDefaultRootWindow (display);

        // At each probe point, down the stack of windows from the root to the deepest one there,
        // through the topmost child at every level (no lists fetched, so nothing is allocated):
        // meeting ours on the way means ours is seen there.
        for (const auto local : points)
        {
            juce::Point<int> point;
            ::Window unused = 0;

            if (x11.xTranslateCoordinates (display, ours, root, local.x, local.y, &point.x, &point.y, &unused) == 0)
                return false;

            auto level = root;

            for (int depth = 0; depth < 32; ++depth)
            {
                int x = 0, y = 0;
                ::Window child = 0;

                if (x11.xTranslateCoordinates (display, root, level, point.x, point.y, &x, &y, &child) == 0)
                    return false;

                if (child == 0)
                    break;

                if (child == ours)
                    return false;

                // An input-only window (some desktops lay them over everything) hides nothing.
                if (depth == 0)
                {
                    XWindowAttributes attributes {};

                    if (x11.xGetWindowAttributes (display, child, &attributes) == 0 || attributes.c_class == InputOnly)
                        return false;
                }

                level = child;
            }
        }

        return true;
    }
}

bool WindowCover::isCovered (const juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();
    const auto ours = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A window that goes away between two questions raises an X error. A plug-in's host may
    // treat any X error as fatal (Xlib's own handler ends the program), so errors are caught
    // here for these questions alone, and then the answer is "not covered".
    x11.xSync (display, False);
    errorTrapped = false;
    const auto previousHandler = x11.xSetErrorHandler (trapError);
    const auto covered = everyPointCovered (display, x11, ours, probePoints (component, *peer));
    x11.xSync (display, False);
    x11.xSetErrorHandler (previousHandler);
    return covered && ! errorTrapped;
}

#elif JUCE_WINDOWS

bool WindowCover::isCovered (const juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    // The peer's own DPI awareness, which its pixels are counted in, whatever the host's is.
    const juce::ScopedThreadDPIAwarenessSetter awareness { peer->getNativeHandle() };
    const auto ours = GetAncestor ((HWND) peer->getNativeHandle(), GA_ROOT);

    for (const auto local : probePoints (component, *peer))
    {
        POINT point { local.x, local.y };
        ClientToScreen ((HWND) peer->getNativeHandle(), &point);

        // Off every screen counts as hidden there, as on X11.
        if (const auto hit = WindowFromPoint (point); hit != nullptr && GetAncestor (hit, GA_ROOT) == ours)
            return false;
    }

    return true;
}

#else

bool WindowCover::isCovered (const juce::Component&)
{
    return false;
}

#endif
