// The editor as hosts hold it: Gostrel's fixed layout scaled as one piece, the zoom kept per
// user, the menu's presets, and banners that take room instead of covering the editor.
#include "PluginEditor.h"
#include "MoreControlsPanel.h"
#include "CompressorTestHelpers.h"
#include "EditorZoomFile.h"
#include "MessagePump.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    // The face, and under it the bar that opens the panel of further controls (closed).
    const juce::Rectangle<int> face (0, 0, 730, 480);
    const juce::Rectangle<int> base (0, 0, 730, 508);

    juce::File zoomFile()    { return EditorZoomFile::fileFor ("Gostrel"); }

    struct ZoomFixture : public ::testing::Test
    {
        PardellAudioProcessor processor;

        void SetUp() override      { zoomFile().getParentDirectory().deleteRecursively(); }
        void TearDown() override   { zoomFile().getParentDirectory().deleteRecursively(); }

        OpenedEditor<PardellAudioProcessorEditor> open()    { return openEditorOf<PardellAudioProcessorEditor> (processor); }

        /** Where a point of the content (in its 100 % layout) lies in the editor. */
        static juce::Point<int> shownAt (const OpenedEditor<PardellAudioProcessorEditor>& editor, juce::Point<int> inContent)
        {
            return editor.shell->getLocalPoint (editor.content, inContent);
        }

        float value (const juce::String& id)    { return rawValue (processor, id); }
    };

    /** What a host hears: value changes and gestures, by parameter index, in order. */
    struct ChangeRecorder : public juce::AudioProcessorListener
    {
        std::vector<juce::String> events;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override  { events.push_back ("value " + juce::String (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override  { events.push_back ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override  { events.push_back ("end " + juce::String (index)); }
    };
}

TEST_F (ZoomFixture, OpensAt100PercentWithoutAStoredZoom)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor.shell->getLocalBounds(), base);
    EXPECT_EQ (editor->getBounds(), face) << "the product's own layout stays as it is";
    EXPECT_TRUE (editor.shell->isResizable());
    EXPECT_FALSE (zoomFile().exists()) << "opening alone writes nothing";
}

TEST_F (ZoomFixture, MenuZoomScalesEverythingAsOnePieceAndIsRemembered)
{
    {
        auto editor = open();
        editor.zooming().setZoom (1.5f);
        EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 1095, 762));

        // Controls keep their layout and sit at 1.5 times their place: the Band 1 threshold knob.
        const auto knob = editor->thresholdKnobs[0].getBounds();
        EXPECT_EQ (shownAt (editor, knob.getCentre()), (knob.getCentre().toFloat() * 1.5f).roundToInt());
        EXPECT_EQ (editor->thresholdKnobs[0].getBounds(), knob);
    }

    // Written when the editor closed; the next editor of the product opens at it.
    EXPECT_EQ (zoomFile().loadFileAsString().trim(), "zoom=150.0");
    auto again = open();
    EXPECT_EQ (again.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 1095, 762));
}

TEST_F (ZoomFixture, ResizingHoldsTheAspectAndTheLimits)
{
    auto editor = open();
    auto* constrainer = editor.shell->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case { juce::Rectangle<int> asked; bool right, bottom; juce::Rectangle<int> expected; };
    const Case cases[] {
        { { 0, 0, 1460, 508 }, true, false, { 0, 0, 1460, 1016 } },    // the right edge to 200 %
        { { 0, 0, 730, 762 }, false, true, { 0, 0, 1095, 762 } },      // the bottom edge to 150 %
        { { 0, 0, 3000, 3000 }, true, true, { 0, 0, 1460, 1016 } },    // past 200 %
        { { 0, 0, 100, 100 }, true, true, { 0, 0, 548, 381 } },        // below 75 %
        { { 0, 0, 1000, 635 }, false, false, { 0, 0, 912, 635 } },     // a host's size: the largest fit (912.5 rounds to even)
    };

    for (const auto& c : cases)
    {
        auto bounds = c.asked;
        constrainer->checkBounds (bounds, base, {}, false, false, c.bottom, c.right);
        EXPECT_EQ (bounds, c.expected) << c.asked.toString().toStdString();
    }

    // The window's edges as the applications' window system moves them.
    editor.shell->setBoundsConstrained ({ 0, 0, 1095, 800 });
    EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 1095, 762));
    EXPECT_FLOAT_EQ (editor.zooming().getZoom(), 1.5f);
}

TEST_F (ZoomFixture, AStoredZoomThatIsNotOursMeans100Percent)
{
    struct Case { const char* name; std::function<void (const juce::File&)> make; };
    const Case cases[] {
        { "damaged", [] (const juce::File& f) { f.replaceWithText ("zoom=abc\n"); } },
        { "out of range", [] (const juce::File& f) { f.replaceWithText ("zoom=5000\n"); } },
        { "not a number", [] (const juce::File& f) { f.replaceWithText ("zoom=1e9\n"); } },
        { "binary", [] (const juce::File& f) { const char bytes[] { 'z', 'o', 0, '\xff', '=', '9' }; f.replaceWithData (bytes, sizeof (bytes)); } },
        { "huge", [] (const juce::File& f) { f.replaceWithText ("zoom=150\n" + juce::String::repeatedString ("x", 1 << 20)); } },
        { "a folder in its place", [] (const juce::File& f) { f.createDirectory(); } },
       #if ! JUCE_WINDOWS
        // Reading a pipe would wait for a writer that never comes, with the host's window frozen.
        { "a named pipe", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
       #endif
    };

    for (const auto& c : cases)
    {
        zoomFile().getParentDirectory().deleteRecursively();
        zoomFile().getParentDirectory().createDirectory();
        c.make (zoomFile());

        {
            auto editor = open();
            EXPECT_EQ (editor.shell->getLocalBounds(), base) << c.name;

            // The next change writes a good file, where it can.
            editor.zooming().setZoom (1.25f);
            pumpMessages (600);
        }

        // A folder in the file's place is left alone; any other file is replaced.
        if (! zoomFile().isDirectory())
        {
            EXPECT_EQ (zoomFile().loadFileAsString().trim(), "zoom=125.0") << c.name;
        }
    }
}

#if ! JUCE_WINDOWS
TEST_F (ZoomFixture, AnUnwritableSettingsFolderChangesNothingButTheSave)
{
    zoomFile().getParentDirectory().createDirectory();
    zoomFile().replaceWithText ("zoom=125\n");
    zoomFile().getParentDirectory().setReadOnly (true, false);

    {
        auto editor = open();
        EXPECT_EQ (editor.shell->getWidth(), 912);
        editor.zooming().setZoom (2.0f);
        EXPECT_EQ (editor.shell->getWidth(), 1460);
    }

    zoomFile().getParentDirectory().setReadOnly (false, false);

    if (geteuid() != 0) // root writes anyway
    {
        EXPECT_EQ (zoomFile().loadFileAsString().trim(), "zoom=125");
    }
}
#endif

//==============================================================================
TEST_F (ZoomFixture, FactoryPresetsLoadAsTheirFilesHoldThemAndStep)
{
    auto editor = open();
    auto& zooming = editor.zooming();
    const auto& presets = PresetFiles::factoryPresets();
    ChangeRecorder recorder;
    processor.addListener (&recorder);

    for (int i = 0; i < (int) presets.size(); ++i)
    {
        ASSERT_TRUE (zooming.loadFactoryPreset (i));
        juce::MemoryBlock state, file;
        processor.getStateInformation (state);
        // The state the build's own preset file of that name holds.
        ASSERT_TRUE (juce::File (GOSTREL_VST3_PRESETS).getChildFile (juce::String (presets[(size_t) i].name) + ".vstpreset").loadFileAsData (file));
        EXPECT_EQ (state, PresetFiles::stateFromPresetFile (file)) << presets[(size_t) i].name;
        EXPECT_EQ (zooming.describeCurrentPreset(), juce::String (presets[(size_t) i].name));
    }

    processor.removeListener (&recorder);
    EXPECT_FALSE (recorder.events.empty()) << "a host hears nothing of a preset loaded";

    // Next after the last is the first; Previous before the first is the last.
    zooming.stepPreset (1);
    EXPECT_EQ (zooming.describeCurrentPreset(), juce::String (presets.front().name));
    zooming.stepPreset (-1);
    EXPECT_EQ (zooming.describeCurrentPreset(), juce::String (presets.back().name));

    // A setting changed since: marked.
    setParameter (processor, "ratio2", 9.0f);
    EXPECT_EQ (zooming.describeCurrentPreset(), juce::String (presets.back().name) + " (changed)");
}

TEST_F (ZoomFixture, PresetsLoadWithGesturesAroundEveryParameter)
{
    ChangeRecorder recorder;

    auto editor = open();
    processor.addListener (&recorder);
    ASSERT_TRUE (editor.zooming().loadFactoryPreset (1));
    processor.removeListener (&recorder);

    // Every value change lies between its parameter's begin and end.
    const auto count = processor.getParameters().size();
    ASSERT_FALSE (recorder.events.empty());

    for (int index = 0; index < count; ++index)
    {
        const auto n = juce::String (index);
        const auto begin = std::find (recorder.events.begin(), recorder.events.end(), "begin " + n);
        const auto end = std::find (recorder.events.begin(), recorder.events.end(), "end " + n);
        ASSERT_TRUE (begin != recorder.events.end() && end != recorder.events.end()) << index;

        for (auto it = recorder.events.begin(); it != recorder.events.end(); ++it)
        {
            const bool inside = it > begin && it < end;
            EXPECT_TRUE (*it != "value " + n || inside) << "parameter " << index << " changed outside its gesture";
        }
    }
}

TEST_F (ZoomFixture, SavedPresetsLoadBackAndDamagedOnesChangeNothing)
{
    const auto folder = juce::File::createTempFile ("kor-presets");
    folder.createDirectory();

    auto editor = open();
    auto& zooming = editor.zooming();
    setParameter (processor, "threshold2", -31.0f);
    setParameter (processor, "makeUp3", 4.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto file = folder.getChildFile ("Mine.vstpreset");
    EXPECT_TRUE (zooming.savePresetFile (file).isEmpty());
    EXPECT_EQ (PresetFiles::stateFromPresetFile ([&] { juce::MemoryBlock b; file.loadFileAsData (b); return b; }()), saved);

    // The class the file names is the product's VST3 processor, as the build's presets name it.
    juce::MemoryBlock written, factory;
    file.loadFileAsData (written);
    const auto factoryFile = juce::File (GOSTREL_VST3_PRESETS).getChildFile ("Drum Bus.vstpreset");
    ASSERT_TRUE (factoryFile.loadFileAsData (factory));
    EXPECT_EQ (juce::String (static_cast<const char*> (written.getData()) + 8, 32),
               juce::String (static_cast<const char*> (factory.getData()) + 8, 32));

    ASSERT_TRUE (zooming.loadFactoryPreset (0));
    EXPECT_TRUE (zooming.loadPresetFile (file).isEmpty());
    juce::MemoryBlock loaded;
    processor.getStateInformation (loaded);
    EXPECT_EQ (loaded, saved);
    EXPECT_EQ (zooming.describeCurrentPreset(), "Mine");

    // Damaged, foreign or missing: a message, and nothing changed.
    const auto damaged = folder.getChildFile ("Damaged.vstpreset");
    damaged.replaceWithData (written.getData(), written.getSize() / 2);
    const auto foreign = folder.getChildFile ("Foreign.state");
    foreign.replaceWithText ("hello");

    for (const auto& bad : { damaged, foreign, folder.getChildFile ("Missing.vstpreset"), folder })
    {
        EXPECT_TRUE (zooming.loadPresetFile (bad).isNotEmpty()) << bad.getFileName();
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, saved) << bad.getFileName();
        EXPECT_EQ (zooming.describeCurrentPreset(), "Mine");
    }

    folder.deleteRecursively();
}

TEST_F (ZoomFixture, MenuListsPresetsStepsAndZoomsAndActs)
{
    auto editor = open();
    juce::PopupMenu menu;
    editor.zooming().addMenuItems (menu, 1);

    juce::StringArray items;
    std::map<juce::String, int> ids;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        items.add (it.getItem().text);
        ids[it.getItem().text] = it.getItem().itemID;
    }

    for (const auto& preset : PresetFiles::factoryPresets())
        EXPECT_TRUE (items.contains (preset.name)) << preset.name;

    for (const auto* text : { "Previous", "Next", "Save Preset...", "Load Preset...", "75 %", "100 %", "125 %", "150 %", "175 %", "200 %" })
        EXPECT_TRUE (items.contains (text)) << text;

    EXPECT_TRUE (editor.zooming().handleMenuItem (ids["175 %"], 1));
    EXPECT_EQ (editor.shell->getWidth(), juce::roundToInt (730 * 1.75));
    EXPECT_TRUE (editor.zooming().handleMenuItem (ids["Vocal"], 1));
    EXPECT_EQ (editor.zooming().describeCurrentPreset(), "Vocal");
}

TEST_F (ZoomFixture, BannersTakeRoomAboveTheEditorAtEveryZoom)
{
    auto editor = open();
    juce::Component banner;

    for (float zoom : { 0.75f, 1.0f, 2.0f })
    {
        editor.zooming().setZoom (zoom);
        const auto size = editor.shell->getLocalBounds();
        editor.zooming().showBanner (banner, 36);

        EXPECT_EQ (editor.shell->getHeight(), size.getHeight() + 36) << zoom;
        EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (0, 0, size.getWidth(), 36)) << zoom;
        // The topmost readouts (the crossover labels) lie below the banner.
        const auto readout = editor->crossoverLabels[0].getBounds();
        EXPECT_GE (shownAt (editor, readout.getTopLeft()).y, 36) << zoom;

        editor.zooming().hideBanner (banner);
        EXPECT_EQ (editor.shell->getLocalBounds(), size) << zoom;
    }
}

// A preset gives the crossovers a new instance (the renderer, a restart) gives it, whatever
// state came before, with the editor open, with audio running or not: the editor's crossover
// guard must not clamp the loaded values against limits the previous state left.
TEST_F (ZoomFixture, PresetsLoadTheCrossoversANewInstanceGivesThemWithTheEditorOpen)
{
    const auto folder = juce::File::createTempFile ("kor-crossover-presets");
    folder.createDirectory();

    // Crossovers far from the defaults' (B 1000 lies above the limit the defaults leave it, 800),
    // and a set the rule itself must put in order.
    juce::uint8 classId[16];
    PresetFiles::vst3ClassId (classId);

    const auto presetWith = [&] (const char* name, float b, float a, float c)
    {
        PardellAudioProcessor writer;
        setParameter (writer, "crossoverFreqB", b);
        setParameter (writer, "crossoverFreqA", a);
        setParameter (writer, "crossoverFreqC", c);
        juce::MemoryBlock state;
        writer.getStateInformation (state);
        const auto file = folder.getChildFile (juce::String (name) + ".vstpreset");
        const auto preset = PresetFiles::makeVst3Preset (state, classId);
        EXPECT_TRUE (file.replaceWithData (preset.getData(), preset.getSize()));
        return file;
    };

    const auto unorderedFile = presetWith ("Wide", 1000.0f, 3000.0f, 15000.0f);
    const auto crowdedFile = presetWith ("Crowded", 5000.0f, 1000.0f, 15000.0f);
    const auto gentleGlue = juce::File (GOSTREL_VST3_PRESETS).getChildFile ("Gentle Glue.vstpreset");

    // What a new instance makes of a file: loaded, then one block processed.
    const auto asNewInstance = [] (const juce::File& file)
    {
        juce::MemoryBlock content;
        file.loadFileAsData (content);
        const auto state = PresetFiles::stateFromPresetFile (content);
        PardellAudioProcessor fresh;
        fresh.setStateInformation (state->getData(), (int) state->getSize());
        fresh.prepareToPlay (48000.0, 512);
        auto block = makeSine (48000.0, 440.0, 0.1f, 512);
        processInBlocks (fresh, block, 512);
        return std::array<float, 3> { rawValue (fresh, "crossoverFreqB"), rawValue (fresh, "crossoverFreqA"), rawValue (fresh, "crossoverFreqC") };
    };

    const auto expectedUnordered = asNewInstance (unorderedFile);
    const auto expectedCrowded = asNewInstance (crowdedFile);
    const auto expectedGlue = asNewInstance (gentleGlue);
    ASSERT_EQ (expectedUnordered, (std::array<float, 3> { 1000.0f, 3000.0f, 15000.0f }));
    ASSERT_NE (expectedCrowded, (std::array<float, 3> { 5000.0f, 1000.0f, 15000.0f })) << "the crowded preset needs the rule";

    for (bool audioRuns : { false, true })
    {
        // A running product: its audio has run with the defaults.
        PardellAudioProcessor product;
        product.prepareToPlay (48000.0, 512);
        auto firstBlock = makeSine (48000.0, 440.0, 0.1f, 512);
        processInBlocks (product, firstBlock, 512);
        auto editor = openEditorOf<PardellAudioProcessorEditor> (product);
        auto& zooming = editor.zooming();

        const auto crossovers = [&] { return std::array<float, 3> { rawValue (product, "crossoverFreqB"), rawValue (product, "crossoverFreqA"),
                                                                    rawValue (product, "crossoverFreqC") }; };
        const auto afterLoading = [&] (const juce::File& file)
        {
            EXPECT_TRUE (zooming.loadPresetFile (file).isEmpty());
            pumpMessages (30);

            if (audioRuns)
            {
                auto block = makeSine (48000.0, 440.0, 0.1f, 512);
                processInBlocks (product, block, 512);
                pumpMessages (30);
            }

            EXPECT_EQ (zooming.describeCurrentPreset(), file.getFileNameWithoutExtension()) << "audio " << audioRuns;
            return crossovers();
        };

        // From the defaults, twice, then Gentle Glue after it.
        EXPECT_EQ (afterLoading (unorderedFile), expectedUnordered) << "audio " << audioRuns;
        EXPECT_EQ (afterLoading (unorderedFile), expectedUnordered) << "audio " << audioRuns;
        EXPECT_EQ (afterLoading (gentleGlue), expectedGlue) << "audio " << audioRuns;
        EXPECT_EQ (afterLoading (unorderedFile), expectedUnordered) << "audio " << audioRuns;
        EXPECT_EQ (afterLoading (crowdedFile), expectedCrowded) << "audio " << audioRuns;
        EXPECT_EQ (afterLoading (gentleGlue), expectedGlue) << "audio " << audioRuns;
    }

    folder.deleteRecursively();
}

#if ! JUCE_WINDOWS
// Load Preset... of a pipe nobody writes to, or a link to an endless device: a message at once,
// the window never waits on it.
TEST_F (ZoomFixture, PipesAndDevicesAsPresetsAreRefusedAtOnce)
{
    const auto folder = juce::File::createTempFile ("kor-special-presets");
    folder.createDirectory();
    const auto pipe = folder.getChildFile ("Pipe.vstpreset");
    const auto device = folder.getChildFile ("Zero.vstpreset");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));

    auto editor = open();
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    for (const auto& file : { pipe, device })
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto problem = editor.zooming().loadPresetFile (file);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << file.getFileName();
        EXPECT_TRUE (problem.contains ("not a regular file")) << file.getFileName() << ": " << problem;
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
    }

    folder.deleteRecursively();
}
#endif

#if ! JUCE_WINDOWS
// Save Preset... proposes a name that replaces nothing, and never writes into the folder a
// user's install keeps the factory presets in.
TEST_F (ZoomFixture, SavePresetReplacesNothingAndLeavesTheFactoryPresetsAlone)
{
    const auto home = juce::File::createTempFile ("kor-home");
    const juce::String previousHome = std::getenv ("HOME");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto userFolder = PresetFiles::userPresetFolder();
    ASSERT_TRUE (userFolder.isAChildOf (home));
    ASSERT_TRUE (userFolder.createDirectory());
    userFolder.getChildFile ("Drum Bus.vstpreset").replaceWithText ("a user's");
    userFolder.getChildFile ("Drum Bus 2.vstpreset").replaceWithText ("another");
    EXPECT_EQ (PresetFiles::proposedPresetFile ("Drum Bus"), userFolder.getChildFile ("Drum Bus 3.vstpreset"));
    EXPECT_EQ (PresetFiles::proposedPresetFile ("Vocal"), userFolder.getChildFile ("Vocal.vstpreset"));

    auto editor = open();
    const auto factoryFile = PresetFiles::factoryPresetFolder().getChildFile ("Vocal.vstpreset");
    ASSERT_TRUE (factoryFile.create().wasOk());
    EXPECT_TRUE (editor.zooming().savePresetFile (factoryFile).contains ("Factory presets cannot be replaced"));
    EXPECT_EQ (factoryFile.getSize(), 0) << "a factory preset was written over";
    EXPECT_TRUE (editor.zooming().savePresetFile (PresetFiles::proposedPresetFile ("Drum Bus")).isEmpty());
    EXPECT_EQ (userFolder.getChildFile ("Drum Bus.vstpreset").loadFileAsString(), "a user's");
    EXPECT_TRUE (userFolder.getChildFile ("Drum Bus 3.vstpreset").existsAsFile());

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}
#endif

//==============================================================================
// The further controls under the face: a first run shows the bar, one click opens them and
// the next editor opens as it was left; the face above stays pixel for pixel.
TEST_F (ZoomFixture, FurtherControlsOpenFromTheBarAndAreRemembered)
{
    EditorZoomFile::panelFileFor ("Gostrel").deleteFile();
    const auto openHeight = 480 + 28 + GostrelMoreControlsPanel::height;

    {
        auto editor = open();
        EXPECT_FALSE (editor.zooming().isPanelOpen());
        const auto closed = snapshot (*editor.shell, 1.0f);
        auto* toggle = panelToggle (*editor.shell);
        ASSERT_NE (toggle, nullptr);
        EXPECT_EQ (toggle->getButtonText(), "MORE CONTROLS");
        EXPECT_EQ (editor.shell->getLocalArea (toggle, toggle->getLocalBounds()), juce::Rectangle<int> (285, 484, 160, 20)) << "under the face";

        toggle->triggerClick();
        pumpMessages (100);
        EXPECT_TRUE (editor.zooming().isPanelOpen());
        EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 730, openHeight));
        EXPECT_EQ (EditorZoomFile::panelFileFor ("Gostrel").loadFileAsString().trim(), "open");

        const auto opened = snapshot (*editor.shell, 1.0f);
        // The knobs cache their drawing: redrawn, their anti-aliased edges may move by a level or two.
        EXPECT_TRUE (samePixels (closed, opened, face, 3)) << "the face changed when the panel opened";
        saveArtefact (closed, "gostrel-editor-100-closed");
        saveArtefact (opened, "gostrel-editor-100-open");

        // Every control of the panel lies inside it, none hidden under another.
        auto* panel = findChildOfType<GostrelMoreControlsPanel> (*editor.shell);
        ASSERT_NE (panel, nullptr);
        juce::Array<juce::Rectangle<int>> taken;

        for (juce::Component* control : std::initializer_list<juce::Component*> { &panel->bypassButtons[0], &panel->bypassButtons[1], &panel->bypassButtons[2],
                                                                                   &panel->bypassButtons[3], &panel->sidechainButton, &panel->knee.knob,
                                                                                   &panel->mix.knob, &panel->output.knob, &panel->knee.value,
                                                                                   &panel->mix.value, &panel->output.value })
        {
            const auto bounds = control->getBounds();
            EXPECT_TRUE (panel->getLocalBounds().contains (bounds)) << bounds.toString();

            for (const auto& other : taken)
                EXPECT_FALSE (other.intersects (bounds)) << bounds.toString() << " overlaps " << other.toString();

            taken.add (bounds);
        }
    }

    auto editor = open();
    EXPECT_TRUE (editor.zooming().isPanelOpen());
    editor.zooming().setZoom (2.0f);
    pumpMessages (50);
    EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 1460, 2 * openHeight));
    saveArtefact (snapshot (*editor.shell, 1.0f), "gostrel-editor-200-open");
    panelToggle (*editor.shell)->triggerClick();
    pumpMessages (100);
    EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 1460, 1016));
    saveArtefact (snapshot (*editor.shell, 1.0f), "gostrel-editor-200-closed");
    EXPECT_EQ (EditorZoomFile::panelFileFor ("Gostrel").loadFileAsString().trim(), "closed");
}

// Each further control reaches its parameter, as a host hears it (inside a gesture), and shows
// what a host sets; the bypasses, like the solos, are the band's own under Lock Mode.
TEST_F (ZoomFixture, FurtherControlsTakeTypedValuesAndClicksAndShowTheHostsChanges)
{
    EditorZoomFile::panelFileFor ("Gostrel").getParentDirectory().createDirectory();
    ASSERT_TRUE (EditorZoomFile::panelFileFor ("Gostrel").replaceWithText ("open\n"));
    auto editor = open();
    auto* panel = findChildOfType<GostrelMoreControlsPanel> (*editor.shell);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->isVisible());
    ASSERT_EQ (value ("lock"), 1.0f);

    ChangeRecorder recorder;
    processor.addListener (&recorder);
    const auto index = [this] (const char* id) { return juce::String (dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (id))->getParameterIndex()); };

    struct Typed { GostrelMoreControlsPanel::ValuedKnob* knob; const char* id; const char* text; float expected; const char* shown; };
    for (const auto& t : { Typed { &panel->knee, "knee", "6 dB", 6.0f, "6.0 dB" }, Typed { &panel->mix, "mix", "35", 35.0f, "35.0 %" },
                           Typed { &panel->output, "output", "-4.5dB", -4.5f, "-4.5 dB" } })
    {
        recorder.events.clear();
        t.knob->value.label.setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (value (t.id), t.expected, 1.0e-4f) << t.id;
        EXPECT_EQ (t.knob->value.label.getText(), t.shown);
        ASSERT_GE (recorder.events.size(), 3u) << t.id;
        EXPECT_EQ (recorder.events.front(), "begin " + index (t.id));
        EXPECT_EQ (recorder.events.back(), "end " + index (t.id));

        // Text that is no number changes nothing and shows the value again.
        t.knob->value.label.setText ("loud", juce::sendNotificationSync);
        EXPECT_NEAR (value (t.id), t.expected, 1.0e-4f) << t.id;
        EXPECT_EQ (t.knob->value.label.getText(), t.shown);
    }

    processor.removeListener (&recorder);

    // The host's change shows in the box.
    setParameter (processor, "mix", 80.0f);
    pumpMessages (100);
    EXPECT_EQ (panel->mix.value.label.getText(), "80.0 %");

    panel->bypassButtons[1].triggerClick();
    panel->sidechainButton.triggerClick();
    pumpMessages (50);
    EXPECT_EQ (value ("bypass2"), 1.0f);
    EXPECT_EQ (value ("sidechain"), 1.0f);

    for (const auto* other : { "bypass1", "bypass3", "bypass4" })
        EXPECT_EQ (value (other), 0.0f) << other << " followed band 2's bypass under Lock Mode";

    setParameter (processor, "bypass4", 1.0f);
    pumpMessages (100);
    EXPECT_TRUE (panel->bypassButtons[3].getToggleState());
}
