/*
 * Pixel and interaction tests for the editor's controls: buttons and labels, knobs, gain-reduction
 * meters, the background and the logo. Each test sizes a control and renders it, either as a bare
 * snapshot that keeps unpainted pixels transparent or over an opaque grey backdrop. It then checks
 * chosen pixels, hit tests or value texts, and several images are also written out through
 * saveArtefact. Knobs are rendered twice because the first draw changes their layout. Meters read
 * their levels from atomics that the fixture writes before each render.
 */
#include "ButtonsAndLabels.h"
#include "Knobs.h"
#include "Meters.h"
#include "BackgroundAndLogo.h"
#include "MessagePump.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::Image render (juce::Component& component)
    {
        // Snapshot at scale 1 of the component alone, so anything it does not paint keeps zero
        // alpha; several tests rely on that to find empty areas.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** Renders onto an opaque backdrop, the way the editor shows the control. */
    juce::Image renderOn (juce::Component& component, juce::Colour backdrop, int width, int height)
    {
        // The image starts cleared, then gets filled with the backdrop, so blended edges end up as
        // known colours rather than partly transparent ones.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (backdrop);
        component.paintEntireComponent (g, true);
        return image;
    }

    bool isGreyish (juce::Colour c, int lo, int hi)
    {
        // Channels must differ by less than 8 from each other and red must lie in lo..hi
        // inclusive; for example 0x2b, 0x2c, 0x2b with lo 0x2a and hi 0x2d passes.
        return std::abs (c.getRed() - c.getGreen()) < 8 && std::abs (c.getGreen() - c.getBlue()) < 8
            && c.getRed() >= lo && c.getRed() <= hi;
    }
}

//==============================================================================
TEST (SmallButtonControl, PlateFaceAndLedInBothStates)
{
    SmallButton button ("Lock");
    button.setSize (44, 60);

    // 0x555555 is the same flat grey the background test expects from BgImage.
    auto off = renderOn (button, juce::Colour (0xff555555), 44, 60);
    saveArtefact (off, "controls/small-button-off");

    EXPECT_TRUE (isGreyish (off.getPixelAt (1, 12), 0x2a, 0x2d));         // plate border
    EXPECT_TRUE (isGreyish (off.getPixelAt (20, 6), 0x25, 0x32));         // face
    EXPECT_LT (off.getPixelAt (22, 12).getBrightness(), 0.1f);            // dark LED
    EXPECT_EQ (off.getPixelAt (20, 27), juce::Colour (0xff555555));        // gap below the plate

    button.setToggleState (true, juce::dontSendNotification);
    auto on = renderOn (button, juce::Colour (0xff555555), 44, 60);
    saveArtefact (on, "controls/small-button-on");

    // The same pixel that was near-black when off must turn bright red, with some green and little
    // blue, once the button is toggled on.
    const auto lit = on.getPixelAt (22, 12);                               // the glow covers the LED in red
    EXPECT_GT (lit.getRed(), 200);
    EXPECT_GT (lit.getGreen(), 20);                                        // with the yellow showing through
    EXPECT_LT (lit.getBlue(), 60);
    EXPECT_GT (on.getPixelAt (22, 9).getRed(), off.getPixelAt (22, 9).getRed()); // red glow above the LED
}

TEST (SmallButtonControl, OnlyTheFaceTakesClicksAndAClickToggles)
{
    juce::Component parent;
    parent.setSize (100, 100);
    parent.setVisible (true);
    SmallButton button ("");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 44, 60);

    // The false result before any paint, together with the true results after the render below,
    // shows that the hit region only exists once the button has been drawn.
    EXPECT_FALSE (button.hitTest (2, 2)); // nothing drawn yet, nothing clickable
    render (button);

    // Points on the plate face hit, while the border column x=1, row 22 below the face and y=40
    // lower down miss; parent.getComponentAt must agree, so that the parent routes clicks the same
    // way.
    struct Case { int x, y; bool hits; };
    for (const auto& c : { Case { 2, 2, true }, Case { 41, 21, true }, Case { 1, 10, false }, Case { 10, 22, false },
                           Case { 20, 40, false } })
    {
        EXPECT_EQ (button.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
        EXPECT_EQ (parent.getComponentAt (c.x, c.y) == &button, c.hits) << c.x << ", " << c.y;
    }

    EXPECT_FALSE (button.getToggleState());
    // triggerClick posts the click asynchronously, so the message pump has to run before the
    // toggle state can be checked.
    button.triggerClick();
    pumpMessages();
    EXPECT_TRUE (button.getToggleState());
    button.triggerClick();
    pumpMessages();
    EXPECT_FALSE (button.getToggleState());
}

TEST (LevelLabelControl, EmptyTextDrawsNothingAndClicksDoNothing)
{
    LevelLabel label;
    label.setSize (41, 20);
    const auto image = render (label);

    // All 820 pixels must be fully transparent; ASSERT stops at the first failing pixel instead of
    // reporting every one of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 41; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    // A press on an empty label must not put it into the down state.
    label.mouseDown (syntheticMouseEvent (label));
    EXPECT_FALSE (label.isDown());
}

TEST (MultiLabelControl, BracketLeavesAGapAroundTheText)
{
    MultiLabel caption ("Band 1");
    caption.setSize (100, 30);
    const auto image = render (caption);
    saveArtefact (image, "controls/multi-label");

    const auto textWidth = juce::Font().getStringWidthFloat ("Band 1");
    // The gap is centred on 96*0.5+2 = 50 and is as wide as the text plus 10, which is 5 pixels on
    // each side; for a text 40 wide, gapStart is 50-25 = 25 and gapEnd is 75.
    const auto gapStart = 96.0f * 0.5f + 2.0f - (textWidth + 10.0f) * 0.5f;
    const auto gapEnd = gapStart + textWidth + 10.0f;

    // One-pixel lines on whole coordinates cover two pixel rows or columns by half each.
    auto line = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 100
                                                  && std::abs (image.getPixelAt (x, y).getRed() - juce::Colours::lightgrey.getRed()) < 3; };
    EXPECT_TRUE (line (2, 20));                         // left side line
    EXPECT_TRUE (line (98, 20));                        // right side line
    // The probes sit 2 or 3 pixels inside or outside each gap edge, so that truncating to int and
    // anti-aliasing cannot flip the result.
    EXPECT_TRUE (line ((int) gapStart - 2, 8));         // top line up to the gap
    EXPECT_EQ (image.getPixelAt ((int) gapStart + 2, 8).getAlpha(), 0); // 5 pixels of space
    EXPECT_EQ (image.getPixelAt ((int) gapEnd - 3, 8).getAlpha(), 0);
    EXPECT_TRUE (line ((int) gapEnd + 2, 8));           // and on after it
    EXPECT_EQ (image.getPixelAt (50, 25).getAlpha(), 0); // open inside
}

TEST (LabelLookAndFeelControl, BlackRoundedBoxWithCentredText)
{
    LabelKnob crossoverLabel ("Cross", "Hz");
    crossoverLabel.setSize (70, 22);
    crossoverLabel.setValueToLabel (1000.0);
    const auto image = render (crossoverLabel);
    saveArtefact (image, "controls/label-knob");

    // Pixel 35,2 lies on the vertical centreline just inside the top edge, in the solid black
    // fill.
    EXPECT_EQ (image.getPixelAt (35, 2), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded corner

    // Row 11 is the vertical middle of the 22-pixel box; any bright pixel along it shows that the
    // value text was painted.
    auto brightest = 0.0f;
    for (int x = 0; x < 70; ++x)
        brightest = juce::jmax (brightest, image.getPixelAt (x, 11).getBrightness());
    EXPECT_GT (brightest, 0.5f); // the text is drawn on the box
}

//==============================================================================
TEST (SmallKnobControl, GeometryColoursAndHitCircle)
{
    // Both kinds share the same geometry and hit circle but differ in face colour, which the
    // branch below checks.
    for (const auto* kind : { "Gain", "Threshold" })
    {
        SCOPED_TRACE (kind);
        SmallKnob knob (kind, "dB");
        knob.setRange (-10.0, 20.0, 0.1);
        knob.setValue (5.0, juce::dontSendNotification);
        knob.setSize (80, 80);
        EXPECT_FALSE (knob.hitTest (40, 28)); // no clicks before the first draw

        // The first draw drops the default text box; the knob then fills its whole area.
        renderOn (knob, juce::Colour (0xff555555), 80, 80);
        const auto image = renderOn (knob, juce::Colour (0xff555555), 80, 80);
        saveArtefact (image, juce::String ("controls/knob-") + kind);

        // In an 80x80 area the knob centre is 40,28 with radius 28, so the dial spans rows 0 to
        // 56.
        EXPECT_FLOAT_EQ (knob.knobCentre.x, 40.0f);
        EXPECT_FLOAT_EQ (knob.knobCentre.y, 28.0f);
        EXPECT_FLOAT_EQ (knob.knobRadius, 28.0f);

        const auto face = image.getPixelAt (30, 38); // on the face, off the pointer
        if (juce::String (kind) == "Gain")
            EXPECT_GT (face.getRed(), face.getGreen() + 20);
        else
            EXPECT_TRUE (isGreyish (face, 0x18, 0x38));

        // The hit test is strictly inside the radius: 27 pixels from the centre hits and 28
        // misses, both horizontally and vertically.
        EXPECT_TRUE (knob.hitTest (40 + 27, 28));
        EXPECT_FALSE (knob.hitTest (40 + 28, 28));  // distance equal to the radius
        EXPECT_FALSE (knob.hitTest (40, 28 + 28));
        EXPECT_TRUE (knob.hitTest (40, 28 - 27));
    }
}

TEST (SmallKnobControl, PointerStandsAtSevenAndFiveOClock)
{
    struct Case { double value; double expectedAngle; };

    // Value 0 should point at 1.2 pi clockwise from twelve o'clock, which is seven o'clock. Value
    // 1 should point at 2.8 pi, which the fmod below folds to 0.8 pi, five o'clock, so the pointer
    // sweeps 1.6 pi between them.
    for (const auto& c : { Case { 0.0, 1.2 * juce::MathConstants<double>::pi }, Case { 1.0, 2.8 * juce::MathConstants<double>::pi } })
    {
        SmallKnob knob ("Attack", "ms");
        knob.setRange (0.0, 1.0);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setSize (80, 80);
        renderOn (knob, juce::Colour (0xff000000), 80, 80);
        const auto image = renderOn (knob, juce::Colour (0xff000000), 80, 80);

        // The pointer is the only near-white shape: its centroid gives its direction.
        double sumX = 0, sumY = 0;
        int count = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.95f)
                {
                    // Adding 0.5 measures from pixel centres, so the centroid can be compared
                    // directly with the knob centre 40,28.
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                    ++count;
                }

        // More than 10 bright pixels are required, so the centroid reflects a drawn pointer and
        // not a few stray highlights.
        ASSERT_GT (count, 10);
        const auto dx = sumX / count - 40.0, dy = sumY / count - 28.0;
        // Image rows grow downwards, so atan2 of dx and -dy is measured clockwise from straight
        // up. A centroid left of and below the centre gives about -0.8 pi, which the wrap below
        // turns into 1.2 pi.
        auto angle = std::atan2 (dx, -dy); // clockwise from twelve o'clock
        auto expected = std::fmod (c.expectedAngle, juce::MathConstants<double>::twoPi);
        if (angle < 0) angle += juce::MathConstants<double>::twoPi;
        EXPECT_NEAR (angle, expected, 0.1) << "value " << c.value;
    }
}

TEST (SmallKnobControl, ValueTexts)
{
    // The text format is chosen by the kind name, not by the unit argument: every knob gets the
    // unit "unit", yet the expected texts carry dB, ms, Hz or nothing, and Ratio reads as 1:4.
    struct Case { const char* kind; double value; const char* text; };
    // Attack shows whole values without decimals and fractional ones with one decimal, as 10 ms
    // and 2.5 ms show.
    const Case cases[] {
        { "Threshold", -20.0, "-20.0 dB" }, { "Gain", -12.0, "-12.0 dB" }, { "Attack", 10.0, "10 ms" },
        { "Attack", 2.5, "2.5 ms" }, { "Release", 150.0, "150 ms" }, { "Ratio", 4.0, "1:4" },
        { "Cross", 1000.0, "1000 Hz" }, { "Other", 0.5, "0.5" },
    };

    for (const auto& c : cases)
    {
        SmallKnob knob (c.kind, "unit");
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text) << c.kind;
    }

    struct LabelCase { double hz; const char* text; };
    LabelKnob label ("Cross", "Hz");
    // The label switches to kHz with one decimal from 1000 Hz upward and shows whole hertz below
    // that, so 999 reads "999 Hz" and 1000 reads "1.0 kHz".
    for (const auto& c : { LabelCase { 999.0, "999 Hz" }, LabelCase { 250.0, "250 Hz" }, LabelCase { 1000.0, "1.0 kHz" },
                           LabelCase { 12500.0, "12.5 kHz" }, LabelCase { 15000.0, "15.0 kHz" } })
    {
        label.setValueToLabel (c.hz);
        EXPECT_EQ (label.label.getText(), c.text);
    }
}

TEST (SmallKnobControl, DoubleClickMarksOnlyItsOwnChange)
{
    SmallKnob knob ("Attack", "ms");
    knob.setRange (0.5, 100.0, 0.5);
    // The double-click target of 3.5 is a whole step of the 0.5 interval, so it survives the range
    // snapping.
    knob.setDoubleClickReturnValue (true, 3.5);
    knob.setValue (40.0, juce::dontSendNotification);

    std::vector<std::pair<double, bool>> seen;
    // Each notification records the new value together with doubleClickPending as it stands during
    // the callback.
    knob.onValueChange = [&] { seen.emplace_back (knob.getValue(), knob.doubleClickPending); };

    knob.mouseDoubleClick (syntheticMouseEvent (knob, 2));
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].first, 3.5);
    EXPECT_TRUE (seen[0].second);
    // The mark is visible only inside the callback for the double-click change, and it is cleared
    // once that change has been notified.
    EXPECT_FALSE (knob.doubleClickPending);

    // Already at the default: no change, no callback, and no mark left behind.
    knob.mouseDoubleClick (syntheticMouseEvent (knob, 2));
    EXPECT_EQ (seen.size(), 1u);
    EXPECT_FALSE (knob.doubleClickPending);

    // An ordinary change made afterwards must report the mark as false.
    knob.setValue (60.0, juce::sendNotificationSync);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_FALSE (seen[1].second);
}

//==============================================================================
namespace
{
    // Owns the two per-channel values the meter reads and a 51x248 meter bound to them; show
    // stores new values and renders one frame, which also advances the meter's fallback and peak
    // state.
    struct MeterFixture
    {
        std::array<std::atomic<float>, 2> published { { { 0.0f }, { 0.0f } } };
        GainReductionMeter meter { published };

        MeterFixture() { meter.setSize (51, 248); }

        juce::Image show (float left, float right)
        {
            published[0] = left;
            published[1] = right;
            return renderOn (meter, juce::Colour (0xff555555), 51, 248);
        }
    };

    // Bar rows are meter rows 20 to 219; rows chosen clear of the segment lines.
    bool coloured (const juce::Image& image, int barRow)  { return image.getPixelAt (15, 20 + barRow).getRed() > 150; }
    bool black (const juce::Image& image, int barRow)     { return image.getPixelAt (15, 20 + barRow).getBrightness() < 0.05f; }
}

TEST (GainReductionMeterControl, BarBoundaryFollowsThePublishedValue)
{
    struct Case { float value; int lastColouredRow; };
    // The bar fills downward at 5 rows per dB: 6 dB colours rows 0 to 29, 40 dB fills all 200 rows
    // and 55 dB clips to them, while 0 and -3 leave the bar empty.
    for (const auto& c : { Case { 0.0f, -1 }, Case { 6.0f, 29 }, Case { 40.0f, 199 }, Case { 55.0f, 199 }, Case { -3.0f, -1 } })
    {
        SCOPED_TRACE (c.value);
        MeterFixture fixture;
        const auto image = fixture.show (c.value, c.value);

        if (c.lastColouredRow >= 0)
        {
            // The row just before the boundary and the row two after it are checked, leaving the
            // boundary row itself out of the test.
            EXPECT_TRUE (coloured (image, c.lastColouredRow - 1));
            EXPECT_TRUE (coloured (image, 1));
        }

        if (c.lastColouredRow < 199)
        {
            EXPECT_TRUE (black (image, c.lastColouredRow + 2));
            EXPECT_TRUE (black (image, 199));
        }

        if (c.value == 6.0f)
            saveArtefact (image, "controls/meter-6dB");
    }
}

TEST (GainReductionMeterControl, FallsBackByHalfAndHoldsItsPeakUntilClicked)
{
    MeterFixture fixture;
    // bands[0] shows the first published value and bands[1] the second.
    auto& left = fixture.meter.bands[0];
    auto& right = fixture.meter.bands[1];

    fixture.show (20.0f, 20.0f);
    // Each render with zero input halves the shown level: 20, then 10, 5, 2.5 and 1.25.
    for (const auto expected : { 10.0f, 5.0f, 2.5f, 1.25f })
    {
        fixture.show (0.0f, 0.0f);
        EXPECT_FLOAT_EQ (left.level, expected);
    }

    auto image = fixture.show (0.0f, 0.0f);
    // The held 20 dB peak lies 20*5 = 100 rows down, drawn in red in both bars at column 15 and
    // column 26.
    EXPECT_EQ (image.getPixelAt (15, 20 + 99), juce::Colours::red); // the peak of 20 dB, rows 99 and 100
    EXPECT_EQ (image.getPixelAt (26, 20 + 99), juce::Colours::red);
    EXPECT_FLOAT_EQ (left.peak, 20.0f);

    // Clicking resets only the bar that was clicked; the right bar keeps its 20 dB mark.
    left.mouseDown (syntheticMouseEvent (left));
    image = fixture.show (0.0f, 0.0f);
    // After the reset, the left peak is under 1 dB and its red line has gone.
    EXPECT_LT (left.peak, 1.0f);
    EXPECT_FLOAT_EQ (right.peak, 20.0f);
    EXPECT_NE (image.getPixelAt (15, 20 + 99), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (26, 20 + 99), juce::Colours::red);
}

TEST (GainReductionMeterControl, EachBarFollowsItsOwnChannel)
{
    struct Case { float left, right; };
    for (const auto& c : { Case { 40.0f, 0.0f }, Case { 0.0f, 40.0f } })
    {
        SCOPED_TRACE (juce::String (c.left) + " / " + juce::String (c.right));
        MeterFixture fixture;
        const auto image = fixture.show (c.left, c.right);

        // Column 15 lies in the left bar, column 26 in the right one; row 100 is mid-bar.
        EXPECT_EQ (image.getPixelAt (15, 20 + 101).getRed() > 150, c.left > 0.0f);
        EXPECT_EQ (image.getPixelAt (26, 20 + 101).getRed() > 150, c.right > 0.0f);
        EXPECT_EQ (image.getPixelAt (15, 20 + 101).getBrightness() < 0.05f, c.left == 0.0f);
        EXPECT_EQ (image.getPixelAt (26, 20 + 101).getBrightness() < 0.05f, c.right == 0.0f);
    }
}

TEST (MeterBandControl, LevelModeBarRisesWithTheLevel)
{
    std::atomic<float> published { 0.0f };
    MeterBand bar;
    // In level mode the bar grows from the bottom instead: 10 fills 50 rows, 30 fills 150 and 60
    // clips to all 200.
    bar.setupBand (published, false, -40.0f, 2.0f, 10, 200, 0);
    bar.setSize (10, 200);

    // Rows filled from the bottom, counted in the bar's middle column.
    auto filledRows = [&bar, &published] (float value)
    {
        published = value;
        // Zeroing level before each render keeps the value left from the previous call, with its
        // halving fallback, out of the count.
        bar.level = 0.0f;
        const auto image = renderOn (bar, juce::Colours::white, 10, 200);
        int rows = 0;
        for (int y = 0; y < 200; ++y)
            rows += image.getPixelAt (5, y).getBrightness() > 0.05f && image.getPixelAt (5, y) != juce::Colours::white ? 1 : 0;
        return rows;
    };

    EXPECT_EQ (filledRows (0.0f), 0);
    EXPECT_EQ (filledRows (10.0f), 50);
    EXPECT_EQ (filledRows (30.0f), 150);
    EXPECT_EQ (filledRows (60.0f), 200);
}

TEST (GainReductionMeterControl, ScaleMarksSitOnTheirRows)
{
    MeterFixture fixture;
    const auto image = fixture.show (0.0f, 0.0f);

    // Scale marks lie every 30 rows, 6 dB at 5 rows per dB, from row 20 to row 200 in column 1;
    // row 35, between two marks, must not be grey.
    for (const auto row : { 20, 50, 80, 110, 140, 170, 200 })
        EXPECT_EQ (image.getPixelAt (1, row), juce::Colours::grey) << row;

    EXPECT_NE (image.getPixelAt (1, 35), juce::Colours::grey);
    EXPECT_EQ (image.getPixelAt (9, 100), juce::Colour (0xff303030)); // the left bar's frame
}

//==============================================================================
TEST (BackgroundAndLogoControls, FlatBackgroundAndACircleFromTheWidth)
{
    BgImage background;
    background.setSize (300, 200);
    const auto bg = render (background);
    // The background is one flat grey from corner to corner.
    EXPECT_EQ (bg.getPixelAt (0, 0), juce::Colour (0xff555555));
    EXPECT_EQ (bg.getPixelAt (299, 199), juce::Colour (0xff555555));

    struct Case { int width, height; juce::Point<int> onCircle[3]; juce::Point<int> off; };
    // The ring's radius is a quarter of the width: at 100x100 it passes 50,25, 25,50 and 75,50. At
    // 200x100 it passes 100,25, 50,75 and 150,75, and its inside point 100,60 stays backdrop, so
    // the logo is a ring and not a filled disc.
    const Case cases[] {
        { 100, 100, { { 50, 25 }, { 25, 50 }, { 75, 50 } }, { 10, 10 } },
        { 200, 100, { { 100, 25 }, { 50, 75 }, { 150, 75 } }, { 100, 60 } },
    };

    for (const auto& c : cases)
    {
        Logo logo ("KOR");
        logo.setSize (c.width, c.height);
        const auto image = renderOn (logo, juce::Colour (0xff555555), c.width, c.height);
        saveArtefact (image, "controls/logo-" + juce::String (c.width) + "x" + juce::String (c.height));

        for (const auto& point : c.onCircle)
            EXPECT_GT (image.getPixelAt (point.x, point.y).getBrightness(), 0.6f) << point.toString();

        EXPECT_EQ (image.getPixelAt (c.off.x, c.off.y), juce::Colour (0xff555555));
    }

    // The chosen font is always 23 high; the default sans-serif face is only expected when neither
    // Helvetica face is installed.
    const auto font = Logo::chooseFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 23.0f);
    if (! juce::Font::findAllTypefaceNames().contains ("Helvetica Neue")
        && ! juce::Font::findAllTypefaceNames().contains ("Helvetica"))
    {
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }
}
