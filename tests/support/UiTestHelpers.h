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
