// The window system's own headers and JUCE's access to its connection: only in this file, whose
// macros (None, Bool, Status) stay out of the rest of the code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowCover.h"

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

bool WindowCover::isCovered (const juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    const auto ours = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto root = x11->xDefaultRootWindow (display);

    // At each probe point, down the stack of windows from the root to the deepest one there,
    // through the topmost child at every level (no lists fetched, so nothing is allocated):
    // meeting ours on the way means ours is seen there.
    for (const auto local : probePoints (component, *peer))
    {
        juce::Point<int> point;
        ::Window unused = 0;

        if (x11->xTranslateCoordinates (display, ours, root, local.x, local.y, &point.x, &point.y, &unused) == 0)
            return false;

        auto level = root;

        for (int depth = 0; depth < 32; ++depth)
        {
            int x = 0, y = 0;
            ::Window child = 0;

            if (x11->xTranslateCoordinates (display, root, level, point.x, point.y, &x, &y, &child) == 0)
                return false;

            if (child == 0)
                break;

            if (child == ours)
                return false;

            // An input-only window (some desktops lay them over everything) hides nothing.
            if (depth == 0)
            {
                XWindowAttributes attributes {};

                if (x11->xGetWindowAttributes (display, child, &attributes) == 0 || attributes.c_class == InputOnly)
                    return false;
            }

            level = child;
        }
    }

    return true;
}

#elif JUCE_WINDOWS

bool WindowCover::isCovered (const juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    const auto ours = GetAncestor ((HWND) peer->getNativeHandle(), GA_ROOT);

    for (const auto local : probePoints (component, *peer))
    {
        POINT point { local.x, local.y };
        ClientToScreen ((HWND) peer->getNativeHandle(), &point);
        const auto hit = WindowFromPoint (point);

        if (hit == nullptr || GetAncestor (hit, GA_ROOT) == ours)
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
