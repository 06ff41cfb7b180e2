#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Saves a rendered picture under artifacts/ in the working directory, for a person to look at. */
inline void saveArtefact (const juce::Image& image, const juce::String& relativeName)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts").getChildFile (relativeName + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The first component of a type at any depth under a parent, or nullptr. */
template <typename Wanted>
Wanted* findChildOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Wanted*> (child))
            return found;

        if (auto* found = findChildOfType<Wanted> (*child))
            return found;
    }

    return nullptr;
}

/** The zooming editor's bar button that opens and closes the panel of further controls. */
inline juce::Button* panelToggle (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getComponentID() == "Panel Toggle")
            return button;

        if (auto* found = panelToggle (*child))
            return found;
    }

    return nullptr;
}

inline juce::Image snapshot (juce::Component& editor, float scale)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

/** Whether two pictures agree over an area, each channel within a tolerance (a control that
    caches its drawing as an image may come out a level or two apart where it anti-aliases). */
inline bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance || std::abs (p.getAlpha() - q.getAlpha()) > tolerance)
                return false;
        }
    }

    return true;
}

/** A mouse event at the target's origin, for handlers that ignore where the click was. */
inline juce::MouseEvent syntheticMouseEvent (juce::Component& target, int numberOfClicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, {}, now, numberOfClicks, false);
}

#include "ZoomingEditor.h"

#include <cstddef>
#include <memory>

/** An editor as a product's createEditor makes it: the zooming editor a host holds, with the
    product's own editor (its fixed layout) inside. */
template <typename Content>
struct OpenedEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> shell;
    Content* content = nullptr;

    Content* operator->() const noexcept                { return content; }
    Content& operator*() const noexcept                 { return *content; }
    ZoomingEditor& zooming() const                      { return dynamic_cast<ZoomingEditor&> (*shell); }
    bool operator== (std::nullptr_t) const noexcept     { return content == nullptr; }
    bool operator!= (std::nullptr_t) const noexcept     { return content != nullptr; }
    void close()                                        { content = nullptr; shell.reset(); }
};

template <typename Content>
OpenedEditor<Content> openEditorOf (juce::AudioProcessor& processor)
{
    OpenedEditor<Content> opened;
    opened.shell.reset (processor.createEditor());

    if (auto* zooming = dynamic_cast<ZoomingEditor*> (opened.shell.get()))
        opened.content = dynamic_cast<Content*> (&zooming->getContent());

    return opened;
}
