#pragma once

#include "PresetFiles.h"
#include "RepaintsUnderWine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** A product's editor at the size the user wants, with the presets at hand.

    The product's own editor (its fixed layout at 100 %) is the content: this editor shows it
    scaled as one piece from 75 % to 200 %, with the aspect ratio held, and is what hosts and
    the applications hold. The user sets the zoom by resizing (a corner resizer in hosts, the
    window's edges in the applications) or from the menu a right click on the background opens;
    the host's or the desktop's display scale multiplies it. Every new editor of the product
    opens at the last zoom (EditorZoomFile).

    The same menu lists the factory presets, steps through them, and saves and loads preset
    files; a preset loaded changes the parameters as a host's change would, inside one gesture
    per parameter.

    Banners (the applications' notices) take room above the content instead of covering it.
*/
class ZoomingEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    ZoomingEditor (juce::AudioProcessor&, std::unique_ptr<juce::AudioProcessorEditor> content, PresetFiles::PresetMemory&);
    ~ZoomingEditor() override;

    juce::AudioProcessorEditor& getContent() noexcept    { return *content; }

    /** 1 for 100 %. */
    float getZoom() const noexcept                       { return zoom; }

    /** Resizes the editor for the zoom (clamped to 75 % ... 200 %) and remembers it. */
    void setZoom (float newZoom);

    /** A panel of further controls under the content, opened and closed by a bar under the
        content that stays in view (one click); drawn at the zoom like the content. Whether it
        is open is remembered per user, like the zoom. */
    struct PanelColours
    {
        juce::Colour bar { 0xff0c0c0e };      // the bar's ground
        juce::Colour accent { 0xffff7f50 };   // its top line and the lit toggle
    };

    void setPanel (std::unique_ptr<juce::Component> panel, int panelHeight, const juce::String& openText, const juce::String& closeText,
                   PanelColours colours);
    void setPanel (std::unique_ptr<juce::Component> panel, int panelHeight, const juce::String& openText, const juce::String& closeText);
    bool isPanelOpen() const noexcept;
    void setPanelOpen (bool open);

    /** A display above the content (Gostrel's spectrum), drawn at the zoom like the content,
        shown or hidden from the menu (menuText, ticked while shown) and remembered per user
        like the zoom. */
    void setDisplay (std::unique_ptr<juce::Component> display, int displayHeight, const juce::String& menuText);
    bool isDisplayShown() const noexcept;
    void setDisplayShown (bool shown);
    juce::Component* getDisplay() const noexcept         { return display.get(); }

    /** A bar across the top that pushes the content down by its height until hidden. */
    void showBanner (juce::Component& banner, int height);
    void hideBanner (juce::Component& banner);
    int getBannersHeight() const noexcept;

    /** The zoom and preset items, for this editor's menu and the applications' options menu;
        firstId is the id of the first item, and handleMenuItem takes the ids back. */
    void addMenuItems (juce::PopupMenu&, int firstId);
    bool handleMenuItem (int itemId, int firstId);
    static constexpr int menuItemCount = 64;

    /** Opens the menu where a right click on the background opens it. */
    void showMenuAt (juce::Point<int> position);

    //==============================================================================
    // Presets, as the menu reaches them.
    bool loadFactoryPreset (int index);
    void stepPreset (int delta);
    /** Loads a preset file any renderer reads; a refused one changes nothing. Returns what went
        wrong, empty on success. */
    juce::String loadPresetFile (const juce::File&);
    /** Writes the current state as a .vstpreset; returns what went wrong, empty on success. */
    juce::String savePresetFile (const juce::File&);

    /** "Drum Bus", with " (changed)" once a setting differs from the preset as loaded; empty
        while no preset was loaded. */
    juce::String describeCurrentPreset() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void setScaleFactor (float newScale) override;

    static constexpr float smallestZoom = 0.75f, largestZoom = 2.0f;

    /** The display scales a host may set (from a quarter to eight times); others are ignored. */
    static constexpr double smallestDisplayScale = 0.25, largestDisplayScale = 8.0;
    static bool isUsableDisplayScale (double scale) noexcept;
    static constexpr int zoomSteps[] = { 75, 100, 125, 150, 175, 200 };

private:
    class Constrainer;
    class Drawer;

    /** The content's height with the display while shown, the panel's bar and, while open,
        the panel, at 100 %. */
    int shownHeight() const noexcept;
    void updateSizeLimits();

    void timerCallback() override;
    bool loadState (const juce::MemoryBlock& state, const juce::String& presetName);
    void showProblem (const juce::String& title, const juce::String& message);
    void chooseFileToLoad();
    void chooseFileToSave();
    void saveAfterAsking (const juce::File&);
    void fitToSizeSoon();

    std::unique_ptr<juce::AudioProcessorEditor> content;
    PresetFiles::PresetMemory& presetMemory;
    juce::String productName;
    int contentWidth, contentHeight;
    float zoom = 1.0f, savedZoom = 1.0f;
    bool applyingScale = false;
    std::unique_ptr<Constrainer> constrainer;
    std::unique_ptr<Drawer> drawer;
    std::unique_ptr<juce::Component> display; // goes before the content it may read
    int displayHeight = 0;
    juce::String displayMenuText;

    struct Banner
    {
        juce::Component::SafePointer<juce::Component> component;
        int height;
    };
    std::vector<Banner> banners;

    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Rectangle<int> lastRefittedFrom;
    RepaintsUnderWine repaintsUnderWine { *this }; // every format's window and the applications' hold this editor

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZoomingEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomingEditor)
};
