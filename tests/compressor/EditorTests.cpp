/*
 * Checks the compressor's editor against its processor: the fixed layout, that opening it writes
 * nothing, the linked knob movement in lock mode, double-click resets, host automation, the
 * crossover knob limits, meter readings, and opening and closing editors while audio runs. Most
 * tests set parameters and `lastValues` on the processor first and only then call `open()`, so the
 * editor reads its starting state from them. Follower bands are written through asynchronous
 * notifications, so tests pump the message loop after each change before checking values. The
 * crowded-crossover and lifetime tests build their own processors and run blocks on separate
 * threads.
 */
#include "PluginEditor.h"
#include "CompressorTestHelpers.h"
#include "MessagePump.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // `processor` is declared before `editor`, so the editor is destroyed first and never outlives
    // the processor it points at.
    struct EditorFixture : public ::testing::Test
    {
        PardellAudioProcessor processor;
        OpenedEditor<PardellAudioProcessorEditor> editor;

        void SetUp() override
        {
            // Prepares at 48 kHz with 64-sample blocks and runs one silent block before any editor
            // exists, so each test starts from settled crossover limits.
            processor.prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> silence (2, 64);
            silence.clear();
            juce::MidiBuffer midi;
            processor.processBlock (silence, midi); // settles the crossover limits
        }

        // Kept out of `SetUp` so a test can first set parameters or a `lastValues` row, and the
        // editor then opens on that state.
        void open()   { editor = openEditorOf<PardellAudioProcessorEditor> (processor); }

        /** What the slider does for a drag: start, value changes with messages delivered
            between them (followers are set with asynchronous notification), end.
        */
        static void drag (SmallKnob& knob, const std::vector<double>& values)
        {
            knob.onDragStart();
            for (auto value : values)
            {
                knob.setValue (value, juce::sendNotificationSync);
                pumpMessages (15);
            }
            knob.onDragEnd();
            pumpMessages (15);
        }

        // Any prefix other than the first four falls through to the gain knobs, which is how the
        // "makeUp" lock case reaches them.
        PardellAudioProcessorEditor::BandKnobs& knobsFor (const juce::String& prefix)
        {
            if (prefix == "threshold") return editor->thresholdKnobs;
            if (prefix == "ratio")     return editor->ratioKnobs;
            if (prefix == "attack")    return editor->attackKnobs;
            if (prefix == "release")   return editor->releaseKnobs;
            return editor->gainKnobs;
        }

        float value (const juce::String& id) { return rawValue (processor, id); }

        // Writes one row of `processor.lastValues`; the rows used here are 0 threshold, 1 ratio, 2
        // attack, 3 release and 4 make-up gain.
        void setRecorded (int row, std::array<float, 4> values)
        {
            for (size_t j = 0; j < 4; ++j)
                processor.lastValues[row][j] = values[j];
        }
    };

}

// The four band columns repeat every 170 px, and each crossover knob sits between two columns. For
// example, the second band's threshold knob is at x = 60 + 170 = 230.
TEST_F (EditorFixture, LayoutAt730By480)
{
    open();
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 730);
    EXPECT_EQ (e.getHeight(), 480);
    EXPECT_FALSE (e.isResizable());

    using R = juce::Rectangle<int>;
    EXPECT_EQ (e.bgImage.getBounds(), R (0, 0, 730, 480));
    EXPECT_EQ (e.logo.getBounds(), R (590, 36, 100, 100));

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto dx = 170 * i;
        const auto k = (size_t) i;
        EXPECT_EQ (e.thresholdKnobs[k].getBounds(), R (60 + dx, 170, 62, 75));
        EXPECT_EQ (e.attackKnobs[k].getBounds(), R (35 + dx, 255, 50, 70));
        EXPECT_EQ (e.releaseKnobs[k].getBounds(), R (95 + dx, 255, 50, 70));
        EXPECT_EQ (e.ratioKnobs[k].getBounds(), R (35 + dx, 335, 50, 70));
        EXPECT_EQ (e.gainKnobs[k].getBounds(), R (95 + dx, 335, 50, 70));
        EXPECT_EQ (e.meters[k].getBounds(), R (152 + dx, 150, 51, 248));
        EXPECT_EQ (e.bandLabels[k].getBounds(), R (30 + dx, 140, 160, 15));
        EXPECT_EQ (e.soloButtons[k].getBounds(), R (90 + dx, 435, 50, 50));
    }

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (e.crossoverKnobs[(size_t) k].getBounds(), R (162 + 170 * k, 60, 62, 80));
        EXPECT_EQ (e.crossoverLabels[(size_t) k].getBounds(), R (158 + 170 * k, 28, 70, 22));
    }

    EXPECT_EQ (e.lockButton.getBounds(), R (55, 75, 50, 60));
    EXPECT_EQ (e.soloLabel.getBounds(), R (114, 415, 512, 13));
}

// Snapshots the whole 5 by 4 `lastValues` table before the editor exists; the final `memcmp` shows
// that building the editor and loading its knobs records nothing.
TEST_F (EditorFixture, OpeningShowsTheParametersAndWritesNothing)
{
    float recordedBefore[5][4];
    std::memcpy (recordedBefore, processor.lastValues, sizeof (recordedBefore));

    open();

    EXPECT_EQ (editor->crossoverLabels[0].label.getText(), "100 Hz");
    EXPECT_EQ (editor->crossoverLabels[1].label.getText(), "1.0 kHz");
    EXPECT_EQ (editor->crossoverLabels[2].label.getText(), "10.0 kHz");
    EXPECT_EQ (editor->thresholdKnobs[0].getValue(), -24.0);
    EXPECT_TRUE (editor->lockButton.getToggleState());
    EXPECT_EQ (std::memcmp (recordedBefore, processor.lastValues, sizeof (recordedBefore)), 0);
}

//==============================================================================
namespace
{
    // One lock-mode drag: parameters and the recorded row are set to `values` and `recorded`, band
    // `draggedBand` (0-based) is moved through `dragPath`, and all four bands must end at
    // `expected`.
    struct LockCase
    {
        const char* name;
        const char* prefix;                // the kind's parameter prefix
        int row;                           // its row of lastValues
        std::array<float, 4> values;       // parameter values before the gesture
        std::array<float, 4> recorded;     // lastValues row before the gesture
        int draggedBand;
        std::vector<double> dragPath;
        std::array<float, 4> expected;
    };

    void PrintTo (const LockCase& c, std::ostream* os) { *os << c.name; }

    class LockModeDrag : public EditorFixture, public ::testing::WithParamInterface<LockCase> {};
}

// Followers keep their distance from the dragged band. In "keepsDistances", band 1 goes from -24
// to -20 (+4), so -30, -36 and -10 become -26, -32 and -6.
TEST_P (LockModeDrag, FollowersMoveByTheSameAmount)
{
    const auto& c = GetParam();

    for (int j = 0; j < 4; ++j)
        setParameter (processor, c.prefix + juce::String (j + 1), c.values[(size_t) j]);
    setRecorded (c.row, c.recorded);

    open();
    drag (knobsFor (c.prefix)[(size_t) c.draggedBand], c.dragPath);

    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR (value (c.prefix + juce::String (j + 1)), c.expected[(size_t) j], 1.0e-4f) << "band " << j + 1;
}

// Range ends clip followers. In "thresholdStopsAtTheLowerEnd", band 1 moves by -6, so band 2 would
// reach -42 but stops at -40. In "releaseStopsAtTheUpperEnd", band 2 moves by +200, so band 3 ends
// at 1100 rather than 1200. In "freshProcessorAligns", a zero recorded row that disagrees with the
// parameters still leaves all four bands at -20.
INSTANTIATE_TEST_SUITE_P (Editor, LockModeDrag, ::testing::Values (
    LockCase { "allEqual", "threshold", 0, { -24, -24, -24, -24 }, { -24, -24, -24, -24 }, 1, { -22, -20 }, { -20, -20, -20, -20 } },
    LockCase { "keepsDistances", "threshold", 0, { -24, -30, -36, -10 }, { -24, -30, -36, -10 }, 0, { -20 }, { -20, -26, -32, -6 } },
    LockCase { "freshProcessorAligns", "threshold", 0, { -24, -24, -24, -24 }, { 0, 0, 0, 0 }, 0, { -20 }, { -20, -20, -20, -20 } },
    LockCase { "thresholdStopsAtTheLowerEnd", "threshold", 0, { -24, -36, -24, -24 }, { -24, -36, -24, -24 }, 0, { -27, -30 }, { -30, -40, -30, -30 } },
    LockCase { "ratio", "ratio", 1, { 4, 4, 2, 4 }, { 4, 4, 2, 4 }, 2, { 3, 5 }, { 7, 7, 5, 7 } },
    LockCase { "attack", "attack", 2, { 3.5f, 10, 20, 50 }, { 3.5f, 10, 20, 50 }, 0, { 8.5f, 13.5f }, { 13.5f, 20, 30, 60 } },
    LockCase { "releaseStopsAtTheUpperEnd", "release", 3, { 150, 300, 1000, 50 }, { 150, 300, 1000, 50 }, 1, { 500 }, { 350, 500, 1100, 250 } },
    LockCase { "gainUsesTheMakeUpParameters", "makeUp", 4, { 12, 0, -5, 18 }, { 12, 0, -5, 18 }, 3, { 19, 20 }, { 14, 2, -3, 20 } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The drag is started and ended without moving band 2's knob, so any follower movement could only
// come from the automated band 3 change.
TEST_F (EditorFixture, OnlyTheDraggedBandCarriesTheOthers)
{
    setRecorded (0, { -24, -24, -24, -24 });
    open();

    // Automation of band 3 while band 2 is being dragged moves band 3 alone.
    editor->thresholdKnobs[1].onDragStart();
    setParameter (processor, "threshold3", -10.0f);
    pumpMessages (30);
    editor->thresholdKnobs[1].onDragEnd();

    EXPECT_FLOAT_EQ (value ("threshold3"), -10.0f);
    for (const auto* id : { "threshold1", "threshold2", "threshold4" })
        EXPECT_FLOAT_EQ (value (id), -24.0f) << id;
}

// Band 1 moves by +4, but band 4 can only go from -2 to the 0 end. On the way back it moves the
// full -4 from 0, ending at -4 rather than its old -2, while band 2 returns to -24.
TEST_F (EditorFixture, FollowerStopsAtTheRangeEndAndMovesOnFromThere)
{
    setParameter (processor, "threshold4", -2.0f);
    setRecorded (0, { -24, -24, -24, -2 });
    open();

    drag (editor->thresholdKnobs[0], { -20.0 });
    EXPECT_FLOAT_EQ (value ("threshold4"), 0.0f);

    drag (editor->thresholdKnobs[0], { -24.0 });
    EXPECT_FLOAT_EQ (value ("threshold4"), -4.0f);
    EXPECT_FLOAT_EQ (value ("threshold2"), -24.0f);
}

// With lock off, each change moves one band only, but the ratio row of `lastValues` still records
// band 3's new value of 8.
TEST_F (EditorFixture, LockOffMovesOnlyOneBandButStillRecords)
{
    setParameter (processor, "lock", 0.0f);
    open();

    drag (editor->ratioKnobs[2], { 8.0 });
    EXPECT_FLOAT_EQ (value ("ratio3"), 8.0f);
    EXPECT_FLOAT_EQ (value ("ratio1"), 4.0f);
    EXPECT_FLOAT_EQ (processor.lastValues[1][2], 8.0f);

    // A double-click from a value off the default resets that band only.
    setParameter (processor, "attack1", 20.0f);
    // The knob is first moved to 50 so that the double-click changes it. Band 1 at 20 and band 2
    // at its default of 3.5 must stay where they are.
    editor->attackKnobs[2].setValue (50.0, juce::sendNotificationSync);
    pumpMessages (30);
    editor->attackKnobs[2].mouseDoubleClick (syntheticMouseEvent (editor->attackKnobs[2], 2));
    pumpMessages (30);
    EXPECT_FLOAT_EQ (value ("attack3"), 3.5f);
    EXPECT_FLOAT_EQ (value ("attack1"), 20.0f);
    EXPECT_FLOAT_EQ (value ("attack2"), 3.5f);
    EXPECT_FLOAT_EQ (processor.lastValues[2][2], 3.5f);
}

TEST_F (EditorFixture, DoubleClickResetSpreadsTheDefaultOnlyWhenItChangesTheKnob)
{
    for (int j = 1; j <= 4; ++j)
        setParameter (processor, "attack" + juce::String (j), 50.0f);
    open();

    auto& knob = editor->attackKnobs[2];
    knob.mouseDoubleClick (syntheticMouseEvent (knob, 2));
    pumpMessages (30);

    for (int j = 1; j <= 4; ++j)
        EXPECT_FLOAT_EQ (value ("attack" + juce::String (j)), 3.5f) << j;
    EXPECT_FALSE (knob.doubleClickPending);

    // Already at its default: no change, so nothing spreads and no mark is left behind.
    setParameter (processor, "attack1", 70.0f);
    pumpMessages (30);
    // Band 3 is already at 3.5, so this reset changes nothing. Band 1's value of 70 must survive,
    // and no pending double-click may remain to turn the next gesture into a reset.
    knob.mouseDoubleClick (syntheticMouseEvent (knob, 2));
    pumpMessages (30);
    EXPECT_FLOAT_EQ (value ("attack1"), 70.0f);
    EXPECT_FALSE (knob.doubleClickPending);

    // A later drag of that knob is a drag, not a reset.
    drag (knob, { 10.0 });
    // Dragging band 3 from 3.5 to 10 moves band 1 by the same 6.5, so it ends at 76.5.
    EXPECT_FLOAT_EQ (value ("attack1"), 70.0f + (10.0f - 3.5f));
}

// Outside a gesture, automation moves only its own band, yet the threshold row of `lastValues`
// still records the new value.
TEST_F (EditorFixture, HostAutomationMovesOnlyItsOwnBand)
{
    setRecorded (0, { -24, -24, -24, -24 });
    open();

    setParameter (processor, "threshold2", -12.0f);
    pumpMessages (30);
    EXPECT_FLOAT_EQ (value ("threshold2"), -12.0f);
    EXPECT_FLOAT_EQ (value ("threshold1"), -24.0f);
    EXPECT_FLOAT_EQ (processor.lastValues[0][1], -12.0f);

    // The marker names a band, not a kind: while band 2's threshold is held, an automated
    // change of band 2's attack is passed on to the other bands' attack.
    setRecorded (2, { 3.5f, 3.5f, 3.5f, 3.5f });
    // Messages are pumped only after `onDragEnd`, yet bands 1 and 4 still follow. Whether a change
    // spreads is therefore settled while the drag marker is set, not when the follower writes are
    // delivered.
    editor->thresholdKnobs[1].onDragStart();
    setParameter (processor, "attack2", 13.5f);
    editor->thresholdKnobs[1].onDragEnd();
    pumpMessages (30);
    EXPECT_FLOAT_EQ (value ("attack1"), 13.5f);
    EXPECT_FLOAT_EQ (value ("attack4"), 13.5f);
}

namespace
{
    struct GuardCase
    {
        const char* name;
        int knob;        // 0 lowest, 1 middle, 2 highest split
        double moveTo;
        double expected; // the bound it stops at, with the limits settled at the defaults
        const char* label;
    };

    void PrintTo (const GuardCase& c, std::ostream* os) { *os << c.name; }

    class CrossoverGuard : public EditorFixture, public ::testing::WithParamInterface<GuardCase> {};
}

// A value past a knob's limit must come back to that limit on the knob, on its label and in the
// stored parameter.
TEST_P (CrossoverGuard, KnobSnapsBackToItsLimit)
{
    const auto& c = GetParam();
    open();
    auto& knob = editor->crossoverKnobs[(size_t) c.knob];
    knob.setValue (c.moveTo, juce::sendNotificationSync);
    pumpMessages (30);

    EXPECT_EQ (knob.getValue(), c.expected);
    EXPECT_EQ (editor->crossoverLabels[(size_t) c.knob].label.getText(), c.label);
    const char* ids[] { "crossoverFreqB", "crossoverFreqA", "crossoverFreqC" };
    EXPECT_FLOAT_EQ (value (ids[c.knob]), (float) c.expected);
}

// With the defaults at 100 Hz, 1 kHz and 10 kHz, each bound is 0.8 or 1.25 times a neighbour's
// default: 800 = 0.8 × 1000, 125 = 1.25 × 100, 8000 = 0.8 × 10000 and 1250 = 1.25 × 1000. A 1250
// Hz value is labelled "1.2 kHz".
INSTANTIATE_TEST_SUITE_P (Editor, CrossoverGuard, ::testing::Values (
    GuardCase { "lowestAboveItsUpperBound", 0, 2000.0, 800.0, "800 Hz" },
    GuardCase { "middleBelowItsLowerBound", 1, 50.0, 125.0, "125 Hz" },
    GuardCase { "middleAboveItsUpperBound", 1, 14000.0, 8000.0, "8.0 kHz" },
    GuardCase { "highestBelowItsLowerBound", 2, 500.0, 1250.0, "1.2 kHz" }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
namespace
{
    // The three values go straight to the parameters of the same names. `b` is the lowest knob's
    // parameter and `a` the middle one's.
    struct CrowdedStart
    {
        const char* name;
        float a, b, c; // crossoverFreqA, crossoverFreqB, crossoverFreqC as stored
    };

    void PrintTo (const CrowdedStart& c, std::ostream* os) { *os << c.name; }

    // This suite does not use `EditorFixture`, so the crowded values are set before
    // `prepareToPlay` and no silent block runs before the editor opens.
    class CrowdedCrossovers : public ::testing::TestWithParam<CrowdedStart> {};

    /** Counts every value change of any parameter, from any thread. */
    struct ParameterChangeCounter : private juce::AudioProcessorListener
    {
        // The listener is registered for the counter's whole lifetime and removed in the
        // destructor, so it counts only while the counter is in scope.
        explicit ParameterChangeCounter (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~ParameterChangeCounter() override                                          { processor.removeListener (this); }

        std::atomic<int> changes { 0 };

    private:
        // Parameter changes may be reported on the audio thread as well as the message thread,
        // hence the atomic increment.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
    };
}

// The engine's rule and the editor's guard act on the same crossover values; from a crowded
// start they must come to rest rather than override each other block after block.
TEST_P (CrowdedCrossovers, RuleAndGuardSettle)
{
    const auto& c = GetParam();
    PardellAudioProcessor processor;
    setParameter (processor, "crossoverFreqA", c.a);
    setParameter (processor, "crossoverFreqB", c.b);
    setParameter (processor, "crossoverFreqC", c.c);
    processor.prepareToPlay (48000.0, 64);

    auto editor = openEditorOf<PardellAudioProcessorEditor> (processor);

    // Blocks on a thread of their own, as a device runs them, with messages delivered between.
    auto runBlocks = [&processor] (int numBlocks)
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            // Each block runs on a new thread that is joined before messages are pumped, so a
            // block and the editor's message handling never run at the same time.
            std::thread ([&processor]
            {
                juce::AudioBuffer<float> silence (2, 64);
                silence.clear();
                juce::MidiBuffer midi;
                processor.processBlock (silence, midi);
            }).join();
            pumpMessages (5);
        }
    };

    // The first 30 blocks are given time to settle. The counter is attached only afterwards, so
    // only changes made during the second 30 blocks are counted.
    runBlocks (30);
    ParameterChangeCounter counter (processor);
    runBlocks (30);

    EXPECT_EQ (counter.changes.load(), 0) << "rule and guard still move the crossovers";

    // The parameters hold what the engine hears, to their 1 Hz step, and so does the middle knob.
    EXPECT_NEAR (rawValue (processor, "crossoverFreqA"), processor.engine.crossoverA, 0.5f);
    EXPECT_NEAR (rawValue (processor, "crossoverFreqB"), processor.engine.crossoverB, 0.5f);
    EXPECT_NEAR (rawValue (processor, "crossoverFreqC"), processor.engine.crossoverC, 0.5f);

    EXPECT_EQ (editor->crossoverKnobs[1].getValue(), (double) rawValue (processor, "crossoverFreqA"));
}

// The cases include out-of-order starts: in "lowAboveMiddle", the lowest split (B = 700) lies
// above the middle one (A = 600 is C, A = 500), and in "nearTheBottom" all three values lie within
// 4 Hz of each other.
INSTANTIATE_TEST_SUITE_P (Editor, CrowdedCrossovers, ::testing::Values (
    CrowdedStart { "middleBetweenCloseNeighbours", 2000, 1900, 2100 },
    CrowdedStart { "allAtTheTop", 15000, 15000, 15000 },
    CrowdedStart { "allAtTheBottom", 20, 20, 20 },
    CrowdedStart { "allEqualInTheMiddle", 3000, 3000, 3000 },
    CrowdedStart { "lowAboveMiddle", 500, 700, 600 },
    CrowdedStart { "nearTheBottom", 24, 22, 26 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// `gainReduction` is indexed by band, then channel. Taking a snapshot paints the meter, and that
// paint is what updates `level` from the published 12 dB.
TEST_F (EditorFixture, MetersFollowThePublishedGainReduction)
{
    open();
    processor.gainReduction[2][0] = 12.0f;
    processor.gainReduction[2][1] = 12.0f;
    editor->meters[2].bands[0].createComponentSnapshot ({ 0, 0, 10, 200 });
    EXPECT_FLOAT_EQ (editor->meters[2].bands[0].level, 12.0f);
}

// The audio thread feeds noise from a fixed seed, in the range -0.5 to 0.5, while 40 editors are
// created, painted and destroyed on the message thread. The saved state must then match byte for
// byte.
TEST (EditorLifetime, OpeningAndClosingWhileAudioRunsChangesNothing)
{
    PardellAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (4);

        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->createComponentSnapshot (editor->getLocalBounds());
        pumpMessages (5);
    }

    // The audio thread is stopped and joined, and queued messages are delivered, before the final
    // state is read.
    running = false;
    audio.join();
    pumpMessages (20);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}
