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
