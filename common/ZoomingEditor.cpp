#include "ZoomingEditor.h"
#include "EditorZoomFile.h"
#include "StateBlob.h"

namespace
{
    // Item ids after the menu's first id.
    constexpr int zoomItems = 0, presetItems = 10, previousItem = 50, nextItem = 51, saveItem = 52, loadItem = 53, displayItem = 54;
}

//==============================================================================
/** Holds the content's aspect ratio (with the banners' height on top) and the zoom between
    75 % and 200 %, for the corner resizer, the applications' window edges and hosts. */
class ZoomingEditor::Constrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit Constrainer (ZoomingEditor& editorToFit) : editor (editorToFit) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>&,
                      bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override
    {
        const auto bannersHeight = editor.getBannersHeight();
        const auto widthZoom = (double) bounds.getWidth() / editor.contentWidth;
        const auto heightZoom = (double) (bounds.getHeight() - bannersHeight) / editor.shownHeight();
        const bool horizontal = isStretchingLeft || isStretchingRight, vertical = isStretchingTop || isStretchingBottom;

        // A drag of one edge sets the zoom by that edge; a corner or a host's new size gets
        // the largest zoom that fits.
        auto wanted = horizontal && ! vertical ? widthZoom
                    : vertical && ! horizontal ? heightZoom
                    : juce::jmin (widthZoom, heightZoom);
        const auto fitted = (double) EditorZoomFile::clampZoom ((float) wanted);
        const auto width = juce::roundToInt (editor.contentWidth * fitted);
        const auto height = juce::roundToInt (editor.shownHeight() * fitted) + bannersHeight;

        bounds = { isStretchingLeft ? previous.getRight() - width : bounds.getX(),
                   isStretchingTop ? previous.getBottom() - height : bounds.getY(),
                   width, height };
    }

private:
    ZoomingEditor& editor;
};

//==============================================================================
/** The bar under the content and, while open, the panel under the bar; drawn at the content's
    own scale (the zoom), in the content's coordinates. */
class ZoomingEditor::Drawer : public juce::Component
{
public:
    Drawer (ZoomingEditor& owner, std::unique_ptr<juce::Component> panelToShow, int height, const juce::String& openTextToShow,
            const juce::String& closeTextToShow, PanelColours coloursToUse)
        : editor (owner), panel (std::move (panelToShow)), panelHeight (height), openText (openTextToShow), closeText (closeTextToShow),
          colours (coloursToUse)
    {
        addAndMakeVisible (toggle);
        toggle.setComponentID ("Panel Toggle");
        toggle.setColour (juce::TextButton::buttonColourId, colours.accent.withAlpha ((juce::uint8) 0)); // no fill while closed
        toggle.setColour (juce::TextButton::buttonOnColourId, colours.accent);
        toggle.onClick = [this] { editor.setPanelOpen (! isOpen()); };
        addChildComponent (*panel);
        setOpen (EditorZoomFile::loadPanelOpen (editor.productName));
    }

    bool isOpen() const noexcept { return panel->isVisible(); }

    void setOpen (bool open)
    {
        panel->setVisible (open);
        toggle.setToggleState (open, juce::dontSendNotification);
        toggle.setButtonText (open ? closeText : openText);
        setSize (getWidth(), getHeightShown());
    }

    int getHeightShown() const noexcept { return barHeight + (isOpen() ? panelHeight : 0); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (colours.bar);
        g.setColour (colours.accent.withAlpha (0.6f));
        g.fillRect (0, 0, getWidth(), 1);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        toggle.setBounds (area.removeFromTop (barHeight).withSizeKeepingCentre (160, 20));
        panel->setBounds (area);
    }

    static constexpr int barHeight = 28;

    ZoomingEditor& editor;
    std::unique_ptr<juce::Component> panel;
    const int panelHeight;
    const juce::String openText, closeText;
    const PanelColours colours;
    juce::TextButton toggle;
};

//==============================================================================
ZoomingEditor::ZoomingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::AudioProcessorEditor> contentToShow,
                              PresetFiles::PresetMemory& memory)
    : AudioProcessorEditor (owner),
      content (std::move (contentToShow)),
      presetMemory (memory),
      productName (owner.getName()),
      contentWidth (juce::jmax (1, content->getWidth())),
      contentHeight (juce::jmax (1, content->getHeight())),
      constrainer (std::make_unique<Constrainer> (*this))
{
    addAndMakeVisible (*content);
    content->addMouseListener (this, true);

    updateSizeLimits();
    setConstrainer (constrainer.get());

    // The applications resize by their window's edges; hosts' windows get a corner.
    setResizable (true, owner.wrapperType != juce::AudioProcessor::wrapperType_Standalone);

    zoom = savedZoom = EditorZoomFile::load (productName);
    setSize (juce::roundToInt (contentWidth * zoom), juce::roundToInt (contentHeight * zoom));
}

ZoomingEditor::~ZoomingEditor()
{
    // A zoom still waiting for its save is kept all the same.
    if (isTimerRunning())
        timerCallback();

    content->removeMouseListener (this);

    if (drawer != nullptr)
        drawer->removeMouseListener (this);

    if (display != nullptr)
        display->removeMouseListener (this);

    // The display reads the content: it goes first.
    display.reset();
}

void ZoomingEditor::setZoom (float newZoom)
{
    const auto fitted = EditorZoomFile::clampZoom (newZoom);
    zoom = fitted;
    setSize (juce::roundToInt (contentWidth * fitted), juce::roundToInt ((float) shownHeight() * fitted) + getBannersHeight());
}

int ZoomingEditor::shownHeight() const noexcept
{
    return contentHeight + (isDisplayShown() ? displayHeight : 0) + (drawer != nullptr ? drawer->getHeightShown() : 0);
}

void ZoomingEditor::updateSizeLimits()
{
    constrainer->setSizeLimits (juce::roundToInt (contentWidth * smallestZoom), juce::roundToInt ((float) shownHeight() * smallestZoom),
                                juce::roundToInt (contentWidth * largestZoom), juce::roundToInt ((float) shownHeight() * largestZoom));
    // Hosts that resize by the aspect ratio alone (VST3) read it from here. With a banner the
    // window's aspect is no longer the content's (only the applications, whose window asks
    // this constrainer for every size, show banners).
    constrainer->setFixedAspectRatio (getBannersHeight() == 0 ? (double) contentWidth / (double) shownHeight() : 0.0);
}

void ZoomingEditor::setPanel (std::unique_ptr<juce::Component> panel, int panelHeight, const juce::String& openText, const juce::String& closeText,
                             PanelColours colours)
{
    drawer = std::make_unique<Drawer> (*this, std::move (panel), panelHeight, openText, closeText, colours);
    drawer->setSize (contentWidth, drawer->getHeightShown());
    addAndMakeVisible (*drawer);
    drawer->addMouseListener (this, true);
    updateSizeLimits();
    setZoom (zoom);
}

void ZoomingEditor::setPanel (std::unique_ptr<juce::Component> panel, int panelHeight, const juce::String& openText, const juce::String& closeText)
{
    setPanel (std::move (panel), panelHeight, openText, closeText, PanelColours {});
}

bool ZoomingEditor::isPanelOpen() const noexcept
{
    return drawer != nullptr && drawer->isOpen();
}

void ZoomingEditor::setPanelOpen (bool open)
{
    if (drawer == nullptr || drawer->isOpen() == open)
        return;

    drawer->setOpen (open);
    EditorZoomFile::savePanelOpen (productName, open);
    updateSizeLimits();
    setZoom (zoom);
}

void ZoomingEditor::setDisplay (std::unique_ptr<juce::Component> displayToShow, int height, const juce::String& menuText)
{
    if (display != nullptr)
        display->removeMouseListener (this);

    display = std::move (displayToShow);
    displayHeight = height;
    displayMenuText = menuText;
    display->setSize (contentWidth, displayHeight);
    addChildComponent (*display);
    display->addMouseListener (this, true);
    display->setVisible (EditorZoomFile::loadDisplayOpen (productName));
    updateSizeLimits();
    setZoom (zoom);
}

bool ZoomingEditor::isDisplayShown() const noexcept
{
    return display != nullptr && display->isVisible();
}

void ZoomingEditor::setDisplayShown (bool shown)
{
    if (display == nullptr || isDisplayShown() == shown)
        return;

    display->setVisible (shown);
    EditorZoomFile::saveDisplayOpen (productName, shown);
    updateSizeLimits();
    setZoom (zoom);
}

bool ZoomingEditor::isUsableDisplayScale (double scale) noexcept
{
    return std::isfinite (scale) && scale >= smallestDisplayScale && scale <= largestDisplayScale;
}

void ZoomingEditor::setScaleFactor (float newScale)
{
    // Every format's client hands the host's scale on through here: a scale no display has (0,
    // negative, not a number, a billion) would make a window of no size or of any size, so it
    // is ignored and the editor stays as it is.
    if (! isUsableDisplayScale (newScale))
        return;

    // The host's display scale: JUCE scales this editor as a whole, zoom and all. Whatever
    // size the window reports meanwhile, the zoom is the user's and stays.
    const juce::ScopedValueSetter<bool> applying (applyingScale, true);
    AudioProcessorEditor::setScaleFactor (newScale);
    setZoom (zoom);
}

//==============================================================================
void ZoomingEditor::showBanner (juce::Component& banner, int height)
{
    for (auto& shown : banners)
    {
        if (shown.component.getComponent() == &banner)
        {
            shown.height = height;
            setZoom (zoom);
            return;
        }
    }

    banners.push_back ({ &banner, height });
    addAndMakeVisible (banner);
    updateSizeLimits();
    setZoom (zoom);
}

void ZoomingEditor::hideBanner (juce::Component& banner)
{
    const auto found = std::find_if (banners.begin(), banners.end(), [&] (const Banner& b) { return b.component.getComponent() == &banner; });

    if (found == banners.end())
        return;

    banners.erase (found);
    removeChildComponent (&banner);
    updateSizeLimits();
    setZoom (zoom);
}

int ZoomingEditor::getBannersHeight() const noexcept
{
    int height = 0;

    for (auto& banner : banners)
        if (banner.component != nullptr)
            height += banner.height;

    return height;
}

void ZoomingEditor::resized()
{
    auto area = getLocalBounds();

    for (auto& banner : banners)
        if (banner.component != nullptr)
            banner.component->setBounds (area.removeFromTop (banner.height));

    // The content scaled as one piece (as a host scales an editor), below the banners. The
    // zoom set stays exact; a size it does not give (a drag, a host) sets the largest zoom that
    // fits, and a size off the aspect is corrected, so that the host hears the fitted one.
    const auto fits = [this, &area] (float z, int tolerance)
    {
        return std::abs (area.getWidth() - juce::roundToInt ((float) contentWidth * z)) <= tolerance
            && std::abs (area.getHeight() - juce::roundToInt ((float) shownHeight() * z)) <= tolerance;
    };

    // A window at a fractional display scale maps back to one pixel more or less than the
    // zoom's size: that is no new zoom.
    if (! applyingScale && ! fits (zoom, 1))
    {
        zoom = EditorZoomFile::clampZoom (juce::jmin ((float) area.getWidth() / (float) contentWidth,
                                                      (float) area.getHeight() / (float) shownHeight()));

        if (! fits (zoom, 0))
            fitToSizeSoon();
    }

    // The display, while shown, stands between the banners and the content.
    auto contentTop = juce::roundToInt ((float) area.getY() / zoom);

    if (isDisplayShown())
    {
        display->setTransform (juce::AffineTransform::scale (zoom));
        display->setBounds (0, contentTop, contentWidth, displayHeight);
        contentTop += displayHeight;
    }

    content->setScaleFactor (zoom);
    content->setBounds (0, contentTop, contentWidth, contentHeight);

    if (drawer != nullptr)
    {
        drawer->setTransform (juce::AffineTransform::scale (zoom));
        drawer->setBounds (0, content->getBottom(), contentWidth, drawer->getHeightShown());
    }

    // Remembered once a drag has settled.
    if (std::abs (zoom - savedZoom) > 0.001f)
        startTimer (400);
}

void ZoomingEditor::fitToSizeSoon()
{
    // The applications' window sizes the editor through the constrainer already. A host's
    // size is corrected once per size it sets, so two rules can never keep resizing in turn.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone || getLocalBounds() == lastRefittedFrom)
        return;

    lastRefittedFrom = getLocalBounds();

    // After the host's own resize has finished: then the editor's new size reaches the host
    // as the editor's own request.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<ZoomingEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->setZoom (safeThis->zoom);
    });
}

void ZoomingEditor::timerCallback()
{
    stopTimer();
    savedZoom = zoom;
    EditorZoomFile::save (productName, zoom);
}

void ZoomingEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

//==============================================================================
void ZoomingEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    // The background only: knobs, sliders and buttons keep their own clicks.
    for (auto* clicked = event.eventComponent; clicked != nullptr && clicked != this; clicked = clicked->getParentComponent())
        if (dynamic_cast<juce::Slider*> (clicked) != nullptr || dynamic_cast<juce::Button*> (clicked) != nullptr)
            return;

    showMenuAt (event.getScreenPosition());
}

void ZoomingEditor::showMenuAt (juce::Point<int> position)
{
    constexpr int firstId = 1;
    juce::PopupMenu menu;
    addMenuItems (menu, firstId);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ position.x, position.y, 1, 1 })
                                                  .withParentComponent (nullptr),
                        [safeThis = juce::WeakReference<ZoomingEditor> (this)] (int result)
                        {
                            if (safeThis != nullptr && result != 0)
                                safeThis->handleMenuItem (result, firstId);
                        });
}

void ZoomingEditor::addMenuItems (juce::PopupMenu& menu, int firstId)
{
    const auto current = describeCurrentPreset();
    menu.addSectionHeader (current.isEmpty() ? juce::String ("Presets") : "Preset: " + current);

    const auto& presets = PresetFiles::factoryPresets();

    for (size_t i = 0; i < presets.size() && presetItems + (int) i < previousItem; ++i)
        menu.addItem (firstId + presetItems + (int) i, presets[i].name, true, presetMemory.name == presets[i].name);

    menu.addItem (firstId + previousItem, "Previous");
    menu.addItem (firstId + nextItem, "Next");
    menu.addItem (firstId + saveItem, "Save Preset...");
    menu.addItem (firstId + loadItem, "Load Preset...");

    menu.addSectionHeader ("Zoom");

    for (int step = 0; step < (int) std::size (zoomSteps); ++step)
        menu.addItem (firstId + zoomItems + step, juce::String (zoomSteps[step]) + " %", true,
                      std::abs (zoom * 100.0f - (float) zoomSteps[step]) < 0.5f);

    if (display != nullptr)
    {
        menu.addSeparator();
        menu.addItem (firstId + displayItem, displayMenuText, true, isDisplayShown());
    }
}

bool ZoomingEditor::handleMenuItem (int itemId, int firstId)
{
    const auto item = itemId - firstId;

    if (item >= zoomItems && item < zoomItems + (int) std::size (zoomSteps))
        setZoom ((float) zoomSteps[item - zoomItems] / 100.0f);
    else if (item >= presetItems && item < previousItem)
        loadFactoryPreset (item - presetItems);
    else if (item == previousItem)
        stepPreset (-1);
    else if (item == nextItem)
        stepPreset (1);
    else if (item == saveItem)
        chooseFileToSave();
    else if (item == loadItem)
        chooseFileToLoad();
    else if (item == displayItem && display != nullptr)
        setDisplayShown (! isDisplayShown());
    else
        return false;

    return true;
}

//==============================================================================
bool ZoomingEditor::loadState (const juce::MemoryBlock& state, const juce::String& presetName)
{
    if (StateBlob::parse (state.getData(), (int) state.getSize()) == nullptr)
        return false;

    // As a host's change: every parameter inside its gesture, so hosts record one change.
    const auto& parameters = processor.getParameters();

    for (auto* parameter : parameters)
        parameter->beginChangeGesture();

    processor.setStateInformation (state.getData(), (int) state.getSize());

    for (auto* parameter : parameters)
        parameter->endChangeGesture();

    presetMemory.name = presetName;
    presetMemory.state.reset();
    processor.getStateInformation (presetMemory.state);
    return true;
}

bool ZoomingEditor::loadFactoryPreset (int index)
{
    const auto& presets = PresetFiles::factoryPresets();

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return false;

    return loadState (PresetFiles::makeState (presets[(size_t) index]), presets[(size_t) index].name);
}

void ZoomingEditor::stepPreset (int delta)
{
    const auto& presets = PresetFiles::factoryPresets();
    const auto count = (int) presets.size();

    if (count == 0)
        return;

    int current = -1;

    for (int i = 0; i < count; ++i)
        if (presetMemory.name == presets[(size_t) i].name)
            current = i;

    const auto next = current < 0 ? (delta > 0 ? 0 : count - 1) : ((current + delta) % count + count) % count;
    loadFactoryPreset (next);
}

juce::String ZoomingEditor::describeCurrentPreset() const
{
    if (presetMemory.name.isEmpty())
        return {};

    juce::MemoryBlock now;
    processor.getStateInformation (now);
    return now == presetMemory.state ? presetMemory.name : presetMemory.name + " (changed)";
}

juce::String ZoomingEditor::loadPresetFile (const juce::File& file)
{
    const auto state = PresetFiles::readStateFile (file);

    if (state.problem.isNotEmpty())
        return state.problem.substring (0, 1).toUpperCase() + state.problem.substring (1) + ".";

    if (! loadState (state.blob, file.getFileNameWithoutExtension()))
        return "The preset holds a damaged state.";

    return {};
}

juce::String ZoomingEditor::savePresetFile (const juce::File& file)
{
    // The factory presets stay as installed: a user's sound goes under a name of its own.
    if (file.isAChildOf (PresetFiles::factoryPresetFolder()))
        return "Factory presets cannot be replaced; save under another name in " + PresetFiles::userPresetFolder().getFullPathName() + ".";

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    juce::uint8 classId[16];
    PresetFiles::vst3ClassId (classId);
    const auto preset = PresetFiles::makeVst3Preset (state, classId);

    // Through a temporary file beside it: a failed write leaves an earlier preset whole.
    juce::TemporaryFile temporary (file);

    if (! file.getParentDirectory().createDirectory() || ! temporary.getFile().replaceWithData (preset.getData(), preset.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return "The preset could not be written to " + file.getFullPathName() + ".";

    presetMemory.name = file.getFileNameWithoutExtension();
    presetMemory.state = state;
    return {};
}

void ZoomingEditor::showProblem (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", this);
}

void ZoomingEditor::chooseFileToLoad()
{
    // JUCE's own dialog: the same on every desktop, whatever file dialog programs it has. It
    // opens in the user's preset folder (made if missing, as saving would make it).
    const auto folder = PresetFiles::userPresetFolder();
    folder.createDirectory();
    fileChooser = std::make_unique<juce::FileChooser> ("Load Preset", folder, "*.vstpreset;*.ttl;*.state;*.settings;*", false);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::WeakReference<ZoomingEditor> (this)] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (safeThis == nullptr || file == juce::File())
                                      return;

                                  const auto problem = safeThis->loadPresetFile (file);

                                  if (problem.isNotEmpty())
                                      safeThis->showProblem ("Preset not loaded", problem + "\nNothing was changed.");
                              });
}

void ZoomingEditor::chooseFileToSave()
{
    PresetFiles::userPresetFolder().createDirectory();
    const auto name = presetMemory.name.isNotEmpty() ? presetMemory.name : juce::String ("My Preset");

    fileChooser = std::make_unique<juce::FileChooser> ("Save Preset", PresetFiles::proposedPresetFile (name), "*.vstpreset", false);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis = juce::WeakReference<ZoomingEditor> (this)] (const juce::FileChooser& chooser)
                              {
                                  auto file = chooser.getResult();

                                  if (safeThis == nullptr || file == juce::File())
                                      return;

                                  // The dialog asked about the name typed; a name it extends is asked about here.
                                  if (! file.hasFileExtension ("vstpreset"))
                                  {
                                      file = file.withFileExtension ("vstpreset");

                                      if (file.exists())
                                      {
                                          juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save Preset",
                                                                              file.getFileName() + " exists already. Replace it?", "Replace", "Cancel",
                                                                              safeThis.get(),
                                                                              juce::ModalCallbackFunction::create ([safeThis, file] (int replace)
                                                                              {
                                                                                  if (safeThis != nullptr && replace != 0)
                                                                                      safeThis->saveAfterAsking (file);
                                                                              }));
                                          return;
                                      }
                                  }

                                  safeThis->saveAfterAsking (file);
                              });
}

void ZoomingEditor::saveAfterAsking (const juce::File& file)
{
    const auto problem = savePresetFile (file);

    if (problem.isNotEmpty())
        showProblem ("Preset not saved", problem);
}
