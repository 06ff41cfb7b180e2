// Gostrel's spectrum display: the audio thread's hand-over, the analysis, and the display as a
// user meets it (shown from the menu, covered, dragging a crossover, the reduction as the
// meters show it), with audio running on a thread of its own as hosts run it.
#include "PluginEditor.h"
#include "SpectrumDisplay.h"
#include "CompressorTestHelpers.h"
#include "EditorZoomFile.h"
#include "MessagePump.h"
#include "UiTestHelpers.h"
#include "AllocationCounter.h"
#include "WindowCover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** The host's audio thread: a sine through the processor in blocks, at about the pace of
        real time, until stopped. */
    class AudioThread
    {
    public:
        AudioThread (PardellAudioProcessor& processorToRun, double hz, float amplitude)
            : processor (processorToRun), sine (makeSine (rate, hz, amplitude, blockSize * 64))
        {
            worker = std::thread ([this]
            {
                juce::MidiBuffer midi;
                juce::AudioBuffer<float> block (2, blockSize);

                for (int index = 0; ! stopping.load(); index = (index + 1) % 64)
                {
                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, sine, c, index * blockSize, blockSize);

                    processor.processBlock (block, midi);
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });
        }

        ~AudioThread()
        {
            stopping.store (true);
            worker.join();
        }

        std::atomic<int> blocks { 0 };

    private:
        PardellAudioProcessor& processor;
        juce::AudioBuffer<float> sine;
        std::atomic<bool> stopping { false };
        std::thread worker;
    };

    struct SpectrumFixture : public ::testing::Test
    {
        PardellAudioProcessor processor;

        void SetUp() override
        {
            EditorZoomFile::fileFor ("Gostrel").getParentDirectory().deleteRecursively();
            // As a host prepares: the rate first, which the display reads.
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
        }

        void TearDown() override   { EditorZoomFile::fileFor ("Gostrel").getParentDirectory().deleteRecursively(); }

        /** The editor in a window of its own on the desktop, as a host or the application shows it. */
        OpenedEditor<PardellAudioProcessorEditor> openOnDesktop (bool displayShown)
        {
            EditorZoomFile::saveDisplayOpen ("Gostrel", displayShown);
            auto editor = openEditorOf<PardellAudioProcessorEditor> (processor);
            editor.shell->setTopLeftPosition (20, 20);
            editor.shell->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor.shell->setVisible (true);
            pumpMessages (100);
            return editor;
        }

        static GostrelSpectrumDisplay& displayOf (const OpenedEditor<PardellAudioProcessorEditor>& editor)
        {
            return dynamic_cast<GostrelSpectrumDisplay&> (*editor.zooming().getDisplay());
        }

        /** The menu item, as a user picks it from the right-click menu. */
        static void pickDisplayItem (const OpenedEditor<PardellAudioProcessorEditor>& editor)
        {
            juce::PopupMenu menu;
            editor.zooming().addMenuItems (menu, 1);

            for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            {
                if (items.getItem().text == "Spectrum Display")
                {
                    ASSERT_TRUE (editor.zooming().handleMenuItem (items.getItem().itemID, 1));
                }
            }
        }
    };

    int pointNearest (float hz)
    {
        int nearest = 0;

        for (int i = 0; i < SpectrumAnalyser::numPoints; ++i)
            if (std::abs (std::log (SpectrumAnalyser::frequencyOfPoint (i) / hz)) < std::abs (std::log (SpectrumAnalyser::frequencyOfPoint (nearest) / hz)))
                nearest = i;

        return nearest;
    }

    int peakPoint (const std::array<float, SpectrumAnalyser::numPoints>& curve)
    {
        return (int) std::distance (curve.begin(), std::max_element (curve.begin(), curve.end()));
    }
}

//==============================================================================
// One writer and one reader on threads of their own, the reader slower at times: every frame
// taken is the next one written (input and output together), and what was not taken is
// counted as dropped, never overwritten.
TEST (SpectrumTap, FramesCrossBetweenTwoThreadsInOrderAndWhole)
{
    SpectrumTap tap;
    tap.setListening (true);
    constexpr int total = 2'000'000;
    std::atomic<bool> written { false };

    std::thread audio ([&]
    {
        std::mt19937 random (7);
        std::vector<float> input (4096), output (4096);
        int next = 0;

        while (next < total)
        {
            const auto count = juce::jmin (total - next, (int) std::uniform_int_distribution<int> (1, 4096) (random));

            for (int i = 0; i < count; ++i)
            {
                input[(size_t) i] = (float) (next + i); // exact: below 2^24
                output[(size_t) i] = -input[(size_t) i];
            }

            tap.push (input.data(), output.data(), count);
            next += count;
        }

        written.store (true);
    });

    std::vector<float> input (1000), output (1000);
    std::int64_t taken = 0;
    float last = -1.0f;
    bool inOrder = true, paired = true;
    std::mt19937 random (11);

    for (;;)
    {
        const auto done = written.load();
        const auto count = tap.pull (input.data(), output.data(), (int) input.size());

        for (int i = 0; i < count; ++i)
        {
            // Counting up, with gaps only where frames were dropped.
            inOrder = inOrder && input[(size_t) i] > last;
            paired = paired && output[(size_t) i] == -input[(size_t) i];
            last = input[(size_t) i];
        }

        taken += count;

        if (done && count == 0)
            break;

        if (std::uniform_int_distribution<int> (0, 9) (random) == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    audio.join();
    EXPECT_TRUE (inOrder);
    EXPECT_TRUE (paired) << "an output frame arrived with another frame's input";
    EXPECT_EQ (taken + (std::int64_t) tap.droppedFrames(), (std::int64_t) total);
    EXPECT_GT (taken, 0);
}

// The processor hands over nothing while no display listens; listening, it hands over the
// input and output mixed to mono, and the sound is the same sample for sample.
TEST (SpectrumTap, TheProcessorHandsOverOnlyWhileListenedToAndSoundsTheSame)
{
    auto input = makeSine (rate, 3000.0, 0.8f, blockSize * 8);
    input.applyGain (1, 0, input.getNumSamples(), 0.5f); // the channels differ

    PardellAudioProcessor quiet, listened;

    for (auto* processor : { &quiet, &listened })
    {
        processor->prepareToPlay (rate, blockSize);
        setParameter (*processor, "threshold3", -30.0f);
    }

    listened.spectrumTap.setListening (true);
    auto quietOut = input, listenedOut = input;
    processInBlocks (quiet, quietOut, 300);
    processInBlocks (listened, listenedOut, 300);

    std::vector<float> tappedIn ((size_t) input.getNumSamples() + 1), tappedOut (tappedIn.size());
    EXPECT_EQ (quiet.spectrumTap.pull (tappedIn.data(), tappedOut.data(), (int) tappedIn.size()), 0);
    ASSERT_EQ (listened.spectrumTap.pull (tappedIn.data(), tappedOut.data(), (int) tappedIn.size()), input.getNumSamples());

    for (int n = 0; n < input.getNumSamples(); ++n)
    {
        ASSERT_EQ (quietOut.getSample (0, n), listenedOut.getSample (0, n)) << n;
        ASSERT_EQ (quietOut.getSample (1, n), listenedOut.getSample (1, n)) << n;
        ASSERT_FLOAT_EQ (tappedIn[(size_t) n], 0.5f * (input.getSample (0, n) + input.getSample (1, n))) << n;
        ASSERT_FLOAT_EQ (tappedOut[(size_t) n], 0.5f * (listenedOut.getSample (0, n) + listenedOut.getSample (1, n))) << n;
    }
}

//==============================================================================
TEST (SpectrumAnalyser, ASinePeaksAtItsFrequencyAndLevelAndSilenceFallsBackWithoutTransforms)
{
    struct Case
    {
        double rate, hz;
        float amplitude;
    };

    for (const auto& c : { Case { 48000.0, 1000.0, 1.0f }, Case { 44100.0, 100.0, 0.5f }, Case { 96000.0, 8000.0, 0.25f },
                            Case { 192000.0, 40.0, 1.0f }, Case { 32000.0, 1000.0, 0.5f } })
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.rate) + " Hz");
        SpectrumAnalyser analyser;
        SpectrumTap tap;
        tap.setListening (true);
        const auto size = SpectrumAnalyser::fftSizeFor (c.rate);
        const auto sine = makeSine (c.rate, c.hz, c.amplitude, size, 1);
        tap.push (sine.getReadPointer (0), sine.getReadPointer (0), sine.getNumSamples());
        ASSERT_TRUE (analyser.takeFrom (tap));
        ASSERT_TRUE (analyser.analyse (c.rate, 30.0));

        // Within the transform's own resolution (one bin) or the curve's (a point).
        const auto peak = peakPoint (analyser.inputDb());
        const auto resolutionHz = juce::jmax (c.rate / size, c.hz * 0.02);
        EXPECT_LE (std::abs (SpectrumAnalyser::frequencyOfPoint (peak) - c.hz), resolutionHz) << "peaked at " << SpectrumAnalyser::frequencyOfPoint (peak);
        EXPECT_NEAR (analyser.inputDb()[(size_t) peak], juce::Decibels::gainToDecibels (c.amplitude), 1.5f);
        EXPECT_EQ (analyser.inputDb(), analyser.outputDb());
        EXPECT_EQ (analyser.transformsRun, 1);
        // Far from the sine, the curve lies low; above the rate's highest frequency, at the floor.
        EXPECT_LT (analyser.inputDb()[(size_t) pointNearest ((float) c.hz * 4.0f)], analyser.inputDb()[(size_t) peak] - 40.0f);

        for (int i = 0; i < SpectrumAnalyser::numPoints; ++i)
        {
            if (SpectrumAnalyser::frequencyOfPoint (i) >= c.rate / 2.0)
            {
                ASSERT_EQ (analyser.inputDb()[(size_t) i], SpectrumAnalyser::floorDb) << SpectrumAnalyser::frequencyOfPoint (i);
            }
        }

        // Nothing new (a host that stopped processing): no transform, the curve falls back.
        const auto before = analyser.inputDb()[(size_t) peak];
        EXPECT_FALSE (analyser.takeFrom (tap));
        analyser.analyse (c.rate, 30.0);
        EXPECT_EQ (analyser.transformsRun, 1);
        EXPECT_FLOAT_EQ (analyser.inputDb()[(size_t) peak], before - SpectrumAnalyser::fallDbPerSecond / 30.0f);

        // Silence: once the analysed span holds none of the sine, no transform runs either, and
        // the curve falls to the floor.
        const std::vector<float> silence ((size_t) size, 0.0f);
        tap.push (silence.data(), silence.data(), (int) silence.size());
        analyser.takeFrom (tap);

        for (int frame = 0; frame < 200; ++frame)
            analyser.analyse (c.rate, 30.0);

        EXPECT_EQ (analyser.transformsRun, 1);
        EXPECT_EQ (*std::max_element (analyser.inputDb().begin(), analyser.inputDb().end()), SpectrumAnalyser::floorDb);
        EXPECT_FALSE (analyser.analyse (c.rate, 30.0)) << "a settled silent display changes nothing";
    }
}

// At a rate whose highest frequency lies below 20 kHz, noise reaching up to it leaves the axis
// above it empty, as there is nothing there.
TEST (SpectrumAnalyser, NothingIsDrawnAboveTheRatesHighestFrequency)
{
    constexpr double lowRate = 32000.0;
    SpectrumAnalyser analyser;
    SpectrumTap tap;
    tap.setListening (true);
    std::vector<float> noise ((size_t) SpectrumAnalyser::fftSizeFor (lowRate));
    juce::Random random (2);

    for (auto& sample : noise)
        sample = random.nextFloat() - 0.5f;

    tap.push (noise.data(), noise.data(), (int) noise.size());
    analyser.takeFrom (tap);
    analyser.analyse (lowRate, 30.0);
    int above = 0;

    for (int i = 0; i < SpectrumAnalyser::numPoints; ++i)
    {
        if (SpectrumAnalyser::frequencyOfPoint (i) >= lowRate / 2.0)
        {
            ++above;
            EXPECT_EQ (analyser.inputDb()[(size_t) i], SpectrumAnalyser::floorDb) << SpectrumAnalyser::frequencyOfPoint (i) << " Hz";
        }
        else if (SpectrumAnalyser::frequencyOfPoint (i) > 1000.0f)
        {
            EXPECT_GT (analyser.inputDb()[(size_t) i], -60.0f) << "the noise itself is shown at " << SpectrumAnalyser::frequencyOfPoint (i) << " Hz";
        }
    }

    EXPECT_GT (above, 10); // 16 to 20 kHz: a thirtieth of the axis
}

// Samples so large that the transform overflows: the curves stay finite and bounded, and fall
// back once the input is ordinary again.
TEST (SpectrumAnalyser, HugeSamplesLeaveCurvesThatFallBack)
{
    SpectrumAnalyser analyser;
    SpectrumTap tap;
    tap.setListening (true);
    auto huge = makeSine (rate, 1000.0, 3.0e38f, SpectrumAnalyser::fftSizeFor (rate), 1);
    tap.push (huge.getReadPointer (0), huge.getReadPointer (0), huge.getNumSamples());
    analyser.takeFrom (tap);
    analyser.analyse (rate, 30.0);

    for (const auto db : analyser.inputDb())
        ASSERT_TRUE (std::isfinite (db) && db <= SpectrumAnalyser::ceilingDb && db >= SpectrumAnalyser::floorDb) << db;

    const std::vector<float> silence ((size_t) SpectrumAnalyser::fftSizeFor (rate), 0.0f);
    tap.push (silence.data(), silence.data(), (int) silence.size());
    analyser.takeFrom (tap);

    for (int frame = 0; frame < 200; ++frame)
        analyser.analyse (rate, 30.0);

    EXPECT_EQ (*std::max_element (analyser.inputDb().begin(), analyser.inputDb().end()), SpectrumAnalyser::floorDb);
}

//==============================================================================
// Hidden (as on a first start) nothing is handed over, analysed or painted; shown from the
// menu it works and is remembered; hidden again it stops. The face stays as it is.
TEST_F (SpectrumFixture, HiddenItCostsNothingShownFromTheMenuItWorksAndIsRemembered)
{
    EditorZoomFile::fileFor ("Gostrel").getParentDirectory().deleteRecursively();
    auto editor = openEditorOf<PardellAudioProcessorEditor> (processor);
    editor.shell->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.shell->setVisible (true);
    auto& display = displayOf (editor);
    EXPECT_FALSE (editor.zooming().isDisplayShown()) << "hidden on a first start";
    EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 730, 508));

    // The face, under the display once shown, pixel for pixel as it was.
    const auto hidden = snapshot (*editor.shell, 1.0f);
    pickDisplayItem (editor);
    EXPECT_TRUE (editor.zooming().isDisplayShown());
    EXPECT_EQ (editor.shell->getLocalBounds(), juce::Rectangle<int> (0, 0, 730, 508 + GostrelSpectrumDisplay::height));
    EXPECT_EQ (EditorZoomFile::displayFileFor ("Gostrel").loadFileAsString().trim(), "open");
    const auto shownFace = snapshot (*editor.shell, 1.0f).getClippedImage ({ 0, GostrelSpectrumDisplay::height, 730, 480 });
    EXPECT_TRUE (samePixels (hidden.getClippedImage ({ 0, 0, 730, 480 }), shownFace, { 0, 0, 730, 480 }, 3));
    pickDisplayItem (editor);
    const auto paintsBefore = display.paints;

    AudioThread audio (processor, 1000.0, 0.5f);
    pumpMessages (400);
    EXPECT_GT (audio.blocks.load(), 5);
    EXPECT_FALSE (processor.spectrumTap.isListening());
    EXPECT_EQ (display.analyser.transformsRun, 0);
    EXPECT_EQ (display.paints, paintsBefore);

    pickDisplayItem (editor);
    pumpMessages (600);
    EXPECT_TRUE (processor.spectrumTap.isListening());
    EXPECT_GT (display.analyser.transformsRun, 5);
    EXPECT_GT (display.paints, paintsBefore + 5);
    EXPECT_LE (display.analyser.transformsRun, 30) << "about 30 frames a second at most";

    pickDisplayItem (editor);
    EXPECT_FALSE (editor.zooming().isDisplayShown());
    EXPECT_FALSE (processor.spectrumTap.isListening());
    const auto transforms = display.analyser.transformsRun, paints = display.paints;
    pumpMessages (400);
    EXPECT_EQ (display.analyser.transformsRun, transforms);
    EXPECT_EQ (display.paints, paints);
    EXPECT_EQ (EditorZoomFile::displayFileFor ("Gostrel").loadFileAsString().trim(), "closed");

    pickDisplayItem (editor);
    editor.close();
    EXPECT_FALSE (processor.spectrumTap.isListening()) << "a closed editor leaves nothing listening";
    auto again = openEditorOf<PardellAudioProcessorEditor> (processor);
    EXPECT_TRUE (again.zooming().isDisplayShown()) << "remembered for the next editor";
}

// Another window over the whole display stops it; moved away, the display works again.
TEST_F (SpectrumFixture, ACoveredDisplayStopsAndAnUncoveredOneGoesOn)
{
    auto editor = openOnDesktop (true);
    auto& display = displayOf (editor);
    AudioThread audio (processor, 1000.0, 0.5f);
    pumpMessages (300);
    ASSERT_TRUE (processor.spectrumTap.isListening());
    EXPECT_FALSE (WindowCover::isCovered (display));

    juce::Component cover;
    cover.setOpaque (true);
    cover.setBounds (editor.shell->getScreenBounds().expanded (10));
    cover.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    cover.setVisible (true);
    cover.toFront (false);
    pumpMessages (600);
    EXPECT_TRUE (WindowCover::isCovered (display));
    EXPECT_FALSE (processor.spectrumTap.isListening());
    const auto transforms = display.analyser.transformsRun;
    pumpMessages (400);
    EXPECT_EQ (display.analyser.transformsRun, transforms) << "a covered display analyses nothing";

    cover.setTopLeftPosition (editor.shell->getScreenBounds().getRight() + 50, 0);
    pumpMessages (800);
    EXPECT_FALSE (WindowCover::isCovered (display));
    EXPECT_TRUE (processor.spectrumTap.isListening());
    EXPECT_GT (display.analyser.transformsRun, transforms);
}

// The reduction drawn in each band's region is what its meters show in the same paint, and
// the picture's shading reaches the depth that reduction gives.
TEST_F (SpectrumFixture, EachBandsReductionIsDrawnAsItsMetersShowIt)
{
    setParameter (processor, "crossoverFreqA", 500.0f); // 1 kHz inside band 3
    setParameter (processor, "threshold3", -30.0f);
    setParameter (processor, "ratio3", 8.0f);
    auto editor = openOnDesktop (true);
    auto& display = displayOf (editor);
    AudioThread audio (processor, 1000.0, 0.7f);
    pumpMessages (1000);

    const auto picture = snapshot (*editor.shell, 1.0f);
    const auto reduction = display.drawnReductionDb[2];
    ASSERT_GT (reduction, 6.0f) << "band 3 compresses";
    EXPECT_LT (display.drawnReductionDb[0], 0.5f);

    // Band 3's meters in the same picture: the lit bar ends where the deeper bar's reduction
    // ends (5 pixels a dB, 40 dB over 200).
    float meterDb = 0.0f;

    for (const auto& bar : editor->meters[2].bands)
    {
        const auto area = editor.shell->getLocalArea (&bar, bar.getLocalBounds());
        int litRows = 0;

        while (litRows < area.getHeight() && picture.getPixelAt (area.getCentreX(), area.getY() + litRows).getRed() > 120)
            ++litRows;

        meterDb = juce::jmax (meterDb, (float) litRows * 40.0f / (float) area.getHeight());
    }

    EXPECT_NEAR (meterDb, reduction, 0.5f) << "the meters show another reduction than the display";

    // The bright edge of band 3's shading, found in the picture below the band's label strip.
    const auto x = juce::roundToInt (GostrelSpectrumDisplay::xOfFrequency (2500.0f));
    const auto plot = GostrelSpectrumDisplay::plotArea();
    int edgeRow = -1;

    for (int y = (int) plot.getY() + 6; y < (int) plot.getBottom(); ++y)
    {
        const auto pixel = picture.getPixelAt (x, y);

        if (pixel.getRed() > 200 && pixel.getGreen() < 110 && pixel.getBlue() < 80)
            edgeRow = y;
    }

    ASSERT_GE (edgeRow, 0);
    const auto depthDb = ((float) edgeRow - plot.getY()) / plot.getHeight() * GostrelSpectrumDisplay::reductionRangeDb;
    EXPECT_NEAR (depthDb, reduction, 0.6f);

    // The output lies below the input in band 3, where it compresses.
    const auto point = pointNearest (1000.0f);
    EXPECT_LT (display.analyser.outputDb()[(size_t) point], display.analyser.inputDb()[(size_t) point] - 3.0f);
    saveArtefact (picture, "gostrel-spectrum-100");

    for (const auto zoom : { 1.5f, 2.0f })
    {
        editor.zooming().setZoom (zoom);
        pumpMessages (200);
        saveArtefact (snapshot (*editor.shell, 1.0f), "gostrel-spectrum-" + juce::String (juce::roundToInt (zoom * 100)));
    }
}

// A soloed band is lit along its top; the bands the solos silence are dimmed, as the display
// learns of the solo from its parameter.
TEST_F (SpectrumFixture, SoloedBandsAreLitAndSilencedOnesDimmed)
{
    auto editor = openOnDesktop (true);
    pumpMessages (200);
    const auto before = snapshot (*editor.shell, 1.0f);
    setParameter (processor, "solo2", 1.0f);
    pumpMessages (300);
    const auto after = snapshot (*editor.shell, 1.0f);
    saveArtefact (after, "gostrel-spectrum-solo");

    const auto plot = GostrelSpectrumDisplay::plotArea();
    const auto band2 = juce::roundToInt (GostrelSpectrumDisplay::xOfFrequency (300.0f));
    const auto lit = after.getPixelAt (band2, juce::roundToInt (plot.getY()) - 2);
    EXPECT_TRUE (lit.getRed() > 200 && lit.getGreen() > 120 && lit.getBlue() < 60) << lit.toDisplayString (true).toStdString();

    for (const auto hz : { 40.0f, 3000.0f, 14000.0f })
    {
        const juce::Point<int> inside (juce::roundToInt (GostrelSpectrumDisplay::xOfFrequency (hz)) + 3, juce::roundToInt (plot.getCentreY()) + 7);
        EXPECT_LT (after.getPixelAt (inside.x, inside.y).getBrightness(), before.getPixelAt (inside.x, inside.y).getBrightness() * 0.7f)
            << hz << " Hz lies in a band the solo silences";
    }

    const juce::Point<int> heard (band2 + 3, juce::roundToInt (plot.getCentreY()) + 7);
    EXPECT_EQ (after.getPixelAt (heard.x, heard.y), before.getPixelAt (heard.x, heard.y)) << "the soloed band is not dimmed";
}

// A crossover line dragged with the mouse moves its parameter inside one gesture, through the
// knob, so the guard and the rule hold it where a knob turn to the same place is held.
TEST_F (SpectrumFixture, DraggingACrossoverLineMovesItAsItsKnobWould)
{
    struct Recorder : public juce::AudioProcessorListener
    {
        std::vector<juce::String> events;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override  { events.push_back ("value " + juce::String (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override  { events.push_back ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override  { events.push_back ("end " + juce::String (index)); }
    };

    auto editor = openOnDesktop (true);
    auto& display = displayOf (editor);
    const auto indexOf = [this] (const char* id) { return processor.parameters.getParameter (id)->getParameterIndex(); };

    const auto drag = [&] (float fromHz, float toHz)
    {
        const auto y = GostrelSpectrumDisplay::plotArea().getCentreY();
        const auto at = [&] (float hz) { return juce::Point<float> (GostrelSpectrumDisplay::xOfFrequency (hz), y); };
        const auto event = [&] (juce::Point<float> position)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, now, at (fromHz), now, 1, false);
        };

        display.mouseDown (event (at (fromHz)));

        for (int step = 1; step <= 8; ++step)
        {
            display.mouseDrag (event (at (fromHz * std::pow (toHz / fromHz, (float) step / 8.0f))));
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            juce::MidiBuffer midi;
            processor.processBlock (block, midi); // the audio thread applies the rule between moves
            pumpMessages (5);
        }

        display.mouseUp (event (at (toHz)));
        pumpMessages (20);
    };

    // A click beside a line (inside its grab width) moves nothing.
    {
        const auto x = GostrelSpectrumDisplay::xOfFrequency (1000.0f) + 4.0f;
        const auto y = GostrelSpectrumDisplay::plotArea().getCentreY();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, now, { x, y }, now, 1, false);
        display.mouseDown (click);
        display.mouseUp (click);
        EXPECT_EQ (rawValue (processor, "crossoverFreqA"), 1000.0f);
    }

    Recorder recorder;
    processor.addListener (&recorder);
    drag (1000.0f, 2000.0f);
    processor.removeListener (&recorder);

    EXPECT_NEAR (rawValue (processor, "crossoverFreqA"), 2000.0f, 20.0f);
    EXPECT_EQ (editor->crossoverKnobs[1].getValue(), (double) rawValue (processor, "crossoverFreqA"));
    ASSERT_GE (recorder.events.size(), 3u);
    const auto a = juce::String (indexOf ("crossoverFreqA"));
    EXPECT_EQ (recorder.events.front(), "begin " + a);
    EXPECT_EQ (recorder.events.back(), "end " + a);

    for (const auto& event : recorder.events)
        EXPECT_TRUE (event.endsWith (" " + a)) << event << ": only the dragged crossover changes";

    // The lowest line dragged far beyond the middle one stops where the knob, turned to the same
    // place on another instance, stops.
    drag (100.0f, 8000.0f);

    PardellAudioProcessor turned;
    turned.prepareToPlay (rate, blockSize);
    auto turnedEditor = openEditorOf<PardellAudioProcessorEditor> (turned);
    setParameter (turned, "crossoverFreqA", rawValue (processor, "crossoverFreqA"));

    for (int step = 1; step <= 8; ++step)
    {
        auto& knob = turnedEditor->crossoverKnobs[0];
        const juce::Slider::ScopedDragNotification gesture (knob);
        knob.setValue (100.0 * std::pow (80.0, step / 8.0), juce::sendNotificationSync);
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        turned.processBlock (block, midi);
        pumpMessages (5);
    }

    pumpMessages (20);
    EXPECT_LT (rawValue (processor, "crossoverFreqB"), rawValue (processor, "crossoverFreqA"));
    EXPECT_NEAR (rawValue (processor, "crossoverFreqB"), rawValue (turned, "crossoverFreqB"), 1.0f);
    EXPECT_NEAR (rawValue (processor, "crossoverFreqA"), rawValue (turned, "crossoverFreqA"), 1.0f);
}

// Frames after the first allocate nothing on the message thread: the buffers and paths are
// made once.
TEST_F (SpectrumFixture, AFrameAllocatesNothingAfterTheFirst)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "the sanitizers' runtime owns the allocation functions";

    auto editor = openOnDesktop (true);
    auto& display = displayOf (editor);
    const auto sine = makeSine (rate, 1000.0, 0.5f, blockSize, 1);
    ASSERT_TRUE (display.runFrame()); // the display listens from here
    processor.spectrumTap.push (sine.getReadPointer (0), sine.getReadPointer (0), blockSize);
    display.drawFrame();              // the first frame with sound makes the paths
    std::size_t allocations = 0;

    for (int frame = 0; frame < 20; ++frame)
    {
        for (int block = 0; block < 3; ++block)
            processor.spectrumTap.push (sine.getReadPointer (0), sine.getReadPointer (0), blockSize);

        ScopedAllocationCounter counter;
        EXPECT_TRUE (display.drawFrame());
        allocations += counter.count();
    }

    EXPECT_GT (display.analyser.transformsRun, 10);
    EXPECT_EQ (allocations, 0u);
}
