/*
 * Drives the reverb editor the way a user and a host would, on a fresh processor for each test,
 * and checks what results in the parameters, in the reverberators and on screen. openEditor builds
 * the editor. Tests that change a value then pump the message queue, so that updates between
 * controls and parameters arrive before the assertions. The later tests use a shell around the
 * face that holds a bar and a panel of further controls. The shell's zoom and panel state are kept
 * in files that outlive any editor, so those tests delete the files before relying on defaults and
 * delete the zoom file again when done.
 */
#include "PluginEditor.h"
#include "ShapePanel.h"
#include "EditorZoomFile.h"
#include "ParameterHelpers.h"
#include "MessagePump.h"
#include "UiTestHelpers.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    // Fixes the editor type once, so each test only passes its processor and gets back an
    // OpenedEditor that can be compared with nullptr.
    OpenedEditor<VelmoraReverbAudioProcessorEditor> openEditor (VelmoraReverbAudioProcessor& processor)
    {
        return openEditorOf<VelmoraReverbAudioProcessorEditor> (processor);
    }
}

TEST (ReverbEditor, FixedSizeAndProportionalBounds)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 464);
    EXPECT_EQ (editor->getHeight(), 464);
    EXPECT_FALSE (editor->isResizable());

    using R = juce::Rectangle<int>;
    // Each case pairs a control with the name it must carry and its bounds in editor coordinates.
    // Checking the name first shows a swapped member as a wrong name, not just as wrong bounds.
    struct Case { juce::Component* control; const char* name; R bounds; };
    const Case cases[] {
        { editor->decayLabel.get(), "Decay Label", R (40, 311, 56, 31) },
        { editor->mixLabel.get(), "Mix Label", R (40, 351, 56, 31) },
        { editor->mixSlider.get(), "Mix Knob", R (104, 350, 348, 31) },
        { editor->bypassButton.get(), "Bypass Button", R (174, 430, 116, 24) },
        { editor->decaySlider.get(), "Decay Knob", R (104, 311, 348, 31) },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.control->getName(), c.name);
        // The case name is streamed in so that a failing rectangle says which control moved.
        EXPECT_EQ (c.control->getBounds(), c.bounds) << c.name;
    }
}

TEST (ReverbEditor, LabelsTextsFontsAndColours)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);

    // The decay caption is compared with its trailing newline, so the stored text must keep it.
    EXPECT_EQ (editor->decayLabel->getText(), "DECAY\n");
    EXPECT_EQ (editor->mixLabel->getText(), "MIX");
    EXPECT_EQ (editor->mixLabel->getTooltip(), "Wet/Dry Mix");
    EXPECT_EQ (editor->bypassButton->getButtonText(), "PASSTHRU");

    for (auto* label : { editor->decayLabel.get(), editor->mixLabel.get() })
    {
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
        EXPECT_EQ (label->getFont().getTypefaceStyle(), "Bold");
        EXPECT_EQ (label->getJustificationType().getFlags(), juce::Justification::centredLeft);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xfff0ffff));
        // Only the alpha is checked: the background behind an edited label must stay fully
        // transparent, whatever its RGB.
        EXPECT_EQ (label->findColour (juce::TextEditor::backgroundColourId).getAlpha(), 0);
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());
    }

    EXPECT_EQ (editor->mixSlider->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (editor->mixSlider->getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (editor->mixSlider->getTextBoxWidth(), 80);
    EXPECT_EQ (editor->mixSlider->getExplicitFocusOrder(), 1);
    EXPECT_EQ (editor->decaySlider->findColour (juce::Slider::trackColourId), juce::Colour (0xffff7f50));
}

TEST (ReverbEditor, SlidersTakeTheParametersRangesAndTypedValues)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);

    auto& mix = *editor->mixSlider;
    EXPECT_DOUBLE_EQ (mix.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (mix.getMaximum(), 1.0);
    // Intervals are compared within a tolerance, since a step held as a float does not widen to
    // exactly 0.01 or 0.1 as a double.
    EXPECT_NEAR (mix.getInterval(), 0.01, 1.0e-7);

    auto& decay = *editor->decaySlider;
    EXPECT_NEAR (decay.getMinimum(), 0.01, 1.0e-7);
    EXPECT_DOUBLE_EQ (decay.getMaximum(), 60.0);
    EXPECT_NEAR (decay.getInterval(), 0.1, 1.0e-7);

    // What typing into the text box does: the text is parsed, snapped and sent on.
    editor->mixSlider->setValue (editor->mixSlider->getValueFromText ("0.37"), juce::sendNotificationSync);
    // Decay snaps to a 0.1 grid that starts at 0.01. Typed 12.3 lies 122.9 steps from 0.01, so it
    // rounds to 123 steps, which is 12.31. That is why 12.31 is expected below.
    editor->decaySlider->setValue (editor->decaySlider->getValueFromText ("12.3"), juce::sendNotificationSync);
    // The values travel from slider to parameter through the message loop, so the queue is pumped
    // before reading them back.
    pumpMessages (20);
    EXPECT_NEAR (rawValue (processor, "mix"), 0.37f, 1.0e-5f);
    EXPECT_NEAR (rawValue (processor, "decay"), 12.31f, 1.0e-4f);
    // The left reverberator receives the shown decay times 0.25, here 12.31 × 0.25.
    EXPECT_NEAR (processor.left->getDecay(), 12.31f * 0.25f, 1.0e-4f);
}

TEST (ReverbEditor, PassthruTogglesMasterBypassBothWays)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& button = *editor->bypassButton;

    // What a user can click: shown, and the topmost component where it stands in the window.
    editor->setVisible (true);
    ASSERT_TRUE (button.isVisible());
    // The hit test at the button's centre shows that no other component covers it, so a real click
    // there would reach the button.
    ASSERT_EQ (editor->getComponentAt (button.getBounds().getCentre()), &button);

    button.triggerClick();
    pumpMessages (30);
    // One click must set the button's state, the masterBypass parameter and the reverberator's
    // bypass flag together.
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (rawValue (processor, "masterBypass"), 1.0f);
    EXPECT_TRUE (processor.left->isBypassed());

    button.triggerClick();
    pumpMessages (30);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (rawValue (processor, "masterBypass"), 0.0f);

    // The last step runs the other way: a change made on the parameter alone must reach the
    // button.
    setParameter (processor, "masterBypass", 1.0f); // host automation
    pumpMessages (30);
    EXPECT_TRUE (button.getToggleState());
}

TEST (ReverbEditor, OpeningAndClosingChangesNeitherParametersNorSound)
{
    // Runs 20 blocks of the same seeded noise at decay 7. With withEditor, an editor is opened,
    // rendered and pumped before every fifth block. It closes at the end of the if, before that
    // block is processed. Returns the left channel's samples and the saved state for a
    // byte-for-byte comparison.
    const auto run = [] (bool withEditor)
    {
        VelmoraReverbAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        setParameter (processor, "decay", 7.0f);
        juce::Random random (3);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::vector<float> output;

        for (int block = 0; block < 20; ++block)
        {
            if (withEditor && block % 5 == 0)
            {
                auto editor = openEditor (processor);
                editor->createComponentSnapshot (editor->getLocalBounds());
                pumpMessages (5);
            }

            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
        }

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return std::make_pair (output, state);
    };

    const auto without = run (false);
    const auto with = run (true);
    EXPECT_EQ (with.first, without.first);
    EXPECT_EQ (with.second, without.second);
}

TEST (ReverbEditor, PictureAndRenderedZones)
{
    // The embedded face picture is 928 pixels square, twice the 464-pixel editor, and must be
    // opaque.
    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::velmora_png, (size_t) BinaryData::velmora_pngSize);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 928);
    EXPECT_EQ (picture.getHeight(), 928);
    EXPECT_FALSE (picture.hasAlphaChannel());

    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);
    // Renders the editor at its own size, so pixel coordinates below are editor coordinates.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    saveArtefact (image, "velmora-editor");

    auto brightness = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };

    // The grille is dark; the name across row 135 is light.
    EXPECT_LT (brightness (10, 20), 0.25f);
    auto brightestInName = 0.0f;
    // Takes the brightest pixel across x 40 to 423 on row 135, so the test passes wherever the
    // lettering lands on that row.
    for (int x = 40; x < 424; ++x)
        brightestInName = juce::jmax (brightestInName, brightness (x, 135));
    EXPECT_GT (brightestInName, 0.6f);

    // The panel behind the sliders is dark grey, the foot near-black.
    const auto panel = image.getPixelAt (20, 300);
    EXPECT_GT (panel.getBrightness(), 0.1f);
    EXPECT_LT (panel.getBrightness(), 0.3f);
    EXPECT_LT (brightness (20, 455), 0.08f);
}

// Beyond twice the editor's size the face plate is drawn again at the size shown: the same
// picture (scaled back, close to the 100 % one) with finer detail than the picture enlarged.
TEST (ReverbEditor, FacePlateStaysSharpBeyondTwiceItsSize)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);
    const auto area = editor->getLocalBounds();

    // The same area rendered at 300 % and at 200 %, so the two can be compared at a common size.
    const auto atThree = editor->createComponentSnapshot (area, true, 3.0f);
    const auto atTwo = editor->createComponentSnapshot (area, true, 2.0f);
    ASSERT_EQ (atThree.getWidth(), 3 * 464);
    saveArtefact (atThree, "velmora-editor-300");

    // Only the picture: its grille, away from the controls.
    const auto grille = [] (const juce::Image& image, int scale) { return image.getClippedImage ({ 0, 0, 464 * scale, 260 * scale }); };

    double difference = 0.0;
    // The 300 % grille is scaled down to 928 × 520, the 200 % size. The mean absolute brightness
    // difference over its 482 560 pixels must stay under 0.03.
    const auto back = grille (atThree, 3).rescaled (928, 520, juce::Graphics::highResamplingQuality);
    const auto reference = grille (atTwo, 2);

    for (int y = 0; y < 520; ++y)
        for (int x = 0; x < 928; ++x)
            difference += std::abs (back.getPixelAt (x, y).getBrightness() - reference.getPixelAt (x, y).getBrightness());

    EXPECT_LT (difference / (928.0 * 520.0), 0.03) << "the face plate drawn at 300 % is not the picture";

    // Edge energy is the mean squared brightness step to the right-hand and lower neighbours.
    // Finer detail gives a larger value.
    const auto energy = [] (const juce::Image& image)
    {
        double sum = 0.0;

        for (int y = 0; y + 1 < image.getHeight(); ++y)
        {
            for (int x = 0; x + 1 < image.getWidth(); ++x)
            {
                const auto here = image.getPixelAt (x, y).getBrightness();
                const auto dx = image.getPixelAt (x + 1, y).getBrightness() - here, dy = image.getPixelAt (x, y + 1).getBrightness() - here;
                sum += dx * dx + dy * dy;
            }
        }

        return sum / (image.getWidth() * image.getHeight());
    };

    // The 200 % grille stretched to 300 % is the blurry alternative. The 300 % rendering must
    // carry more than 1.2 times its edge energy.
    const auto enlarged = reference.rescaled (3 * 464, 3 * 260, juce::Graphics::highResamplingQuality);
    const auto drawn = energy (grille (atThree, 3)), stretched = energy (enlarged);
    std::cout << "face plate at 300 %: mean brightness difference scaled back " << difference / (928.0 * 520.0)
              << ", edge energy " << drawn << " against " << stretched << " enlarged" << std::endl;
    EXPECT_GT (drawn, 1.2 * stretched) << "the face plate at 300 % is the picture enlarged";
}

//==============================================================================
namespace
{
    // Looks up the further-controls panel among the shell's children. Returns nullptr when there
    // is none, which the tests assert against.
    VelmoraShapePanel* shapePanel (juce::Component& editor)    { return findChildOfType<VelmoraShapePanel> (editor); }
}

// A first run shows the face with the bar under it; one click opens the further controls,
// which the next editor, of any instance, opens with. The face above stays as it was.
TEST (ReverbEditor, FurtherControlsOpenFromTheBarAndAreRemembered)
{
    // Removing both files makes the first editor start closed at its default zoom, whatever an
    // earlier run left behind.
    EditorZoomFile::panelFileFor ("Velmora").deleteFile();
    EditorZoomFile::fileFor ("Velmora").deleteFile();
    VelmoraReverbAudioProcessor processor;

    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor.shell->getWidth(), 464);
        // 492 is the 464-pixel face plus the 28-pixel bar beneath it.
        EXPECT_EQ (editor.shell->getHeight(), 492);
        EXPECT_FALSE (editor.zooming().isPanelOpen());
        const auto closed = snapshot (*editor.shell, 1.0f);

        auto* toggle = panelToggle (*editor.shell);
        ASSERT_NE (toggle, nullptr);
        EXPECT_EQ (toggle->getButtonText(), "MORE CONTROLS");
        EXPECT_TRUE (toggle->isVisible());
        // The 160-pixel toggle is centred, (464 − 160) / 2 = 152, and sits 4 pixels into the bar
        // that begins at 464.
        EXPECT_EQ (editor.shell->getLocalArea (toggle, toggle->getLocalBounds()), juce::Rectangle<int> (152, 468, 160, 20)) << "under the face";
        toggle->triggerClick();
        pumpMessages (100);

        EXPECT_TRUE (editor.zooming().isPanelOpen());
        EXPECT_EQ (toggle->getButtonText(), "FEWER CONTROLS");
        // Opening adds the panel's height below the bar and writes "open" to the panel file.
        EXPECT_EQ (editor.shell->getHeight(), 464 + 28 + VelmoraShapePanel::height);
        EXPECT_EQ (EditorZoomFile::panelFileFor ("Velmora").loadFileAsString().trim(), "open");

        const auto open = snapshot (*editor.shell, 1.0f);
        // Only the face's 464 × 464 square is compared, so the new panel below it does not count.
        EXPECT_TRUE (samePixels (closed, open, { 0, 0, 464, 464 })) << "the face changed when the panel opened";
        saveArtefact (closed, "velmora-editor-100-closed");
        saveArtefact (open, "velmora-editor-100-open");
    }

    // A new editor opens as it was left, and at 200 % all of it doubles.
    auto editor = openEditor (processor);
    // A new editor on the same processor reads the panel file and opens with the panel shown.
    EXPECT_TRUE (editor.zooming().isPanelOpen());
    EXPECT_EQ (editor.shell->getHeight(), 464 + 28 + VelmoraShapePanel::height);
    // At zoom 2 the face, the bar and the panel all double. The panel then starts at 2 × (464 +
    // 28).
    editor.zooming().setZoom (2.0f);
    pumpMessages (50);
    EXPECT_EQ (editor.shell->getWidth(), 928);
    EXPECT_EQ (editor.shell->getHeight(), 2 * (464 + 28 + VelmoraShapePanel::height));
    saveArtefact (snapshot (*editor.shell, 1.0f), "velmora-editor-200-open");

    auto* panel = shapePanel (*editor.shell);
    ASSERT_NE (panel, nullptr);
    const auto panelOnScreen = editor.shell->getLocalArea (panel, panel->getLocalBounds());
    EXPECT_EQ (panelOnScreen, juce::Rectangle<int> (0, 2 * (464 + 28), 928, 2 * VelmoraShapePanel::height));

    panelToggle (*editor.shell)->triggerClick();
    pumpMessages (100);
    EXPECT_EQ (editor.shell->getHeight(), 2 * 492);
    saveArtefact (snapshot (*editor.shell, 1.0f), "velmora-editor-200-closed");
    // Closing writes "closed". The zoom file is then removed so that 200 % does not carry into
    // other tests.
    EXPECT_EQ (EditorZoomFile::panelFileFor ("Velmora").loadFileAsString().trim(), "closed");
    EditorZoomFile::fileFor ("Velmora").deleteFile();
}

// Each further control: its caption, its value with the unit, a typed value in any unit the
// parameter reads, and a drag, all reaching the parameter.
TEST (ReverbEditor, FurtherControlsShowAndTakeTheirValues)
{
    VelmoraReverbAudioProcessor processor;
    auto editor = openEditor (processor);
    auto* panel = shapePanel (*editor.shell);
    ASSERT_NE (panel, nullptr);

    // Each row gives the caption, the parameter id, the default as the slider shows it, a text
    // typed into it and the raw value that text must give.
    struct Case { const char* caption; const char* id; const char* shownDefault; const char* typed; float expected; };
    const Case cases[] {
        { "PRE-DELAY", "predelay", "0.0 ms", "0.025 s", 25.0f },
        { "SIZE", "size", "100 %", "150", 150.0f },
        { "DAMPING", "damping", "10000 Hz", "4.5 kHz", 4500.0f },
        { "LOW CUT", "lowCut", "100 Hz", "250 Hz", 250.0f },
        { "HIGH CUT", "highCut", "12000 Hz", "bright", 12000.0f }, // no value: unchanged
        { "WIDTH", "width", "100 %", "0 %", 0.0f },
        { "STEREO", "stereo", "0 %", "80", 80.0f },
    };

    // Panel rows are taken to follow the order of the cases.
    for (size_t k = 0; k < panel->rows.size(); ++k)
    {
        const auto& c = cases[k];
        auto& row = panel->rows[k];
        EXPECT_EQ (row.label->getText(), c.caption);
        EXPECT_EQ (row.slider->getTextFromValue (row.slider->getValue()), c.shownDefault) << c.id;

        // Typed text goes through the slider's parser, so "0.025 s" becomes 25 ms and "4.5 kHz"
        // becomes 4500 Hz. "bright" holds no number and leaves HIGH CUT at 12000.
        row.slider->setValue (row.slider->getValueFromText (c.typed), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.expected) << c.id << " typed as " << c.typed;

        // Moving the slider to its maximum must put the parameter at the end of its own range, so
        // the slider's range cannot be narrower than the parameter's.
        row.slider->setValue (row.slider->getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rawValue (processor, c.id), processor.parameters.getParameter (c.id)->getNormalisableRange().end) << c.id;
    }
}
