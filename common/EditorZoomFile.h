#pragma once

#include "RegularFile.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** The last zoom of a product's editor, kept per user beside nothing else: one small text file,
    <config>/Korvane/<Product>.editor ("zoom=150", the percentage), where <config> is the XDG
    config folder (~/.config unless XDG_CONFIG_HOME says otherwise) or %APPDATA% on Windows.
    Plug-in states never hold it. A missing, damaged, huge or hostile file reads as 100 %, and
    the next change writes a new one over it.
*/
namespace EditorZoomFile
{
    constexpr float smallestZoom = 0.75f, largestZoom = 2.0f;

    // Ours is one short line; a longer file is not ours.
    constexpr juce::int64 largestFile = 256;

    inline juce::File configFolder()
    {
       #if JUCE_WINDOWS
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
       #else
        // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say.
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (juce::File::isAbsolutePath (xdg))
            return juce::File (xdg);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
       #endif
    }

    inline juce::File fileFor (const juce::String& product)
    {
        return configFolder().getChildFile ("Korvane").getChildFile (product + ".editor");
    }

    /** Whether the editor's panel of further controls was left open: <Product>.panel beside the
        zoom's file, "open" or "closed"; anything else reads as closed. The display above the
        content likewise: <Product>.display. */
    inline juce::File panelFileFor (const juce::String& product)
    {
        return configFolder().getChildFile ("Korvane").getChildFile (product + ".panel");
    }

    inline juce::File displayFileFor (const juce::String& product)
    {
        return configFolder().getChildFile ("Korvane").getChildFile (product + ".display");
    }

    inline bool loadOpen (const juce::File& file)
    {
        const auto content = RegularFile::read (file, largestFile);
        return content.data.has_value()
            && juce::String::fromUTF8 (static_cast<const char*> (content.data->getData()), (int) content.data->getSize()).trim() == "open";
    }

    inline bool loadPanelOpen (const juce::String& product)    { return loadOpen (panelFileFor (product)); }
    inline bool loadDisplayOpen (const juce::String& product)  { return loadOpen (displayFileFor (product)); }

    /** Writes one line through a temporary file renamed over the old one; any failure (an
        unwritable folder, a folder in the file's place, a full disk) leaves things as they were
        and is otherwise ignored: these files are a convenience. */
    inline bool writeLine (const juce::File& file, const juce::String& line)
    {
        if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
            return false;

        return file.replaceWithText (line + "\n", false, false, "\n");
    }

    inline bool savePanelOpen (const juce::String& product, bool open)
    {
        return writeLine (panelFileFor (product), open ? "open" : "closed");
    }

    inline bool saveDisplayOpen (const juce::String& product, bool open)
    {
        return writeLine (displayFileFor (product), open ? "open" : "closed");
    }

    inline float clampZoom (float zoom)
    {
        return std::isfinite (zoom) ? juce::jlimit (smallestZoom, largestZoom, zoom) : 1.0f;
    }

    /** The zoom stored in the file's text, or 1 when the text is not a zoom line of ours. */
    inline float zoomFromText (const juce::String& text)
    {
        const auto line = text.trim();

        if (! line.startsWith ("zoom=") || line.containsAnyOf ("\r\n"))
            return 1.0f;

        const auto number = line.fromFirstOccurrenceOf ("=", false, false);

        if (number.isEmpty() || ! number.containsOnly ("0123456789.") || number.length() > 8)
            return 1.0f;

        const auto percent = number.getFloatValue();

        if (percent < smallestZoom * 100.0f || percent > largestZoom * 100.0f)
            return 1.0f;

        return clampZoom (percent / 100.0f);
    }

    inline float load (const juce::String& product)
    {
        // A folder, a device, a pipe (whose reading would wait for a writer) or a link to one
        // in its place, or anything too large: 100 %.
        const auto content = RegularFile::read (fileFor (product), largestFile);

        if (! content.data.has_value())
            return 1.0f;

        return zoomFromText (juce::String::fromUTF8 (static_cast<const char*> (content.data->getData()), (int) content.data->getSize()));
    }

    inline bool save (const juce::String& product, float zoom)
    {
        return writeLine (fileFor (product), "zoom=" + juce::String (clampZoom (zoom) * 100.0f, 1));
    }
}
