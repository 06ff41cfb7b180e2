// Velmora's face plate, drawn: the picture the editor shows (compiled in as velmora.png, made
// by make_velmora_picture from this drawing), and the editor's source for it at more than twice
// its size, where the picture would be enlarged.
#include "VelmoraPicture.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    using VelmoraPicture::size;

    // Drawing rows 0 to 539 hold the mesh, 540 to 839 the panel, and the foot fills the rest down
    // to size. The mesh's centre row, 270, is written as a literal in drawGrille and drawName, so
    // moving grilleBottom does not move the name or the vignette.
    constexpr int grilleBottom = 540;  // editor row 270
    constexpr int panelBottom = 840;   // editor row 420

    // Corners lie every 60 degrees, starting at 30 degrees. Two corners therefore point straight
    // up and down and the flat sides face left and right. The hexagon is radius × √3 wide, which
    // is the spacing drawGrille nests its rows by.
    juce::Path hexagon (juce::Point<float> centre, float radius)
    {
        juce::Path path;

        for (int corner = 0; corner < 6; ++corner)
        {
            const auto angle = juce::MathConstants<float>::pi / 3.0f * (float) corner + juce::MathConstants<float>::pi / 6.0f;
            const juce::Point<float> point (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));

            if (corner == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        path.closeSubPath();
        return path;
    }

    void drawGrille (juce::Graphics& g)
    {
        const juce::Rectangle<float> area (0.0f, 0.0f, (float) size, (float) grilleBottom);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1d21), 0.0f, 0.0f, juce::Colour (0xff0b0b0d), 0.0f, area.getBottom(), false));
        g.fillRect (area);

        // Holes of a perforated metal mesh: each cell a dark hexagon with a lit lower rim.
        constexpr float radius = 13.0f;
        // Columns step by the hexagon's flat-to-flat width plus a 3-pixel wall; for radius 13 that
        // is about 22.5 + 3 = 25.5. Rows step by 1.5 radii, the spacing at which pointed rows
        // interlock, plus 2.6.
        const auto stepX = radius * std::sqrt (3.0f) + 3.0f;
        const auto stepY = radius * 1.5f + 2.6f;

        // Starting at -1 and running a radius past each far edge leaves no uncut strip along the
        // borders. Odd rows shift by half a column; for row -1, row % 2 is -1, which is still
        // nonzero.
        for (int row = -1; row * stepY < area.getBottom() + radius; ++row)
        {
            for (int column = -1; column * stepX < (float) size + radius; ++column)
            {
                const juce::Point<float> centre ((float) column * stepX + (row % 2 != 0 ? stepX * 0.5f : 0.0f), (float) row * stepY);
                // The distance from the name's centre as a fraction of the drawing's width: 0 at
                // the centre and about 0.58 at a top corner (536.8 / 928). The rim brightness
                // multiplier, 1.1 minus this, therefore falls from 1.1 to about 0.52.
                const auto distance = centre.getDistanceFrom ({ size * 0.5f, 270.0f }) / (float) size;
                const auto hole = hexagon (centre, radius);

                g.setColour (juce::Colour (0xff040405));
                g.fillPath (hole);
                g.setColour (juce::Colour (0xff3a3c42).withMultipliedBrightness (1.1f - distance));
                g.strokePath (hole, juce::PathStrokeType (1.6f));
                g.setColour (juce::Colour (0x22ffffff));
                // A small hexagon, 0.35 of the radius, set 0.55 of the radius below the hole's
                // centre, makes the lit lower rim.
                g.fillPath (hexagon (centre.translated (0.0f, radius * 0.55f), radius * 0.35f));
            }
        }

        // A soft vignette so the name stands out from the mesh.
        juce::ColourGradient vignette (juce::Colour (0x00000000), size * 0.5f, 270.0f, juce::Colour (0xc0000000), 0.0f, 0.0f, true);
        // The gradient is radial: clear at the name's centre, darkening out to the top-left
        // corner, whose distance sets its radius.
        g.setGradientFill (vignette);
        g.fillRect (area);
    }

    void drawName (juce::Graphics& g)
    {
        // The typeface the product carries: the name looks the same whatever fonts a machine has.
        static const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSansBold_ttf,
                                                                             (size_t) BinaryData::DejaVuSansBold_ttfSize);
        // Height 150 is in drawing pixels, so the name is 75 high in the editor at 100 %.
        auto font = juce::Font (typeface).withHeight (150.0f);
        font.setExtraKerningFactor (0.12f);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "VELMORA", 0.0f, 0.0f);
        juce::Path name;
        glyphs.createPath (name);

        // The path's own bounds are centred on (464, 270), not the font's ascent and descent, so
        // the visible outlines sit exactly in the middle.
        const auto bounds = name.getBounds();
        name.applyTransform (juce::AffineTransform::translation (size * 0.5f - bounds.getCentreX(), 270.0f - bounds.getCentreY()));
        const auto placed = name.getBounds();

        // Engraved look: a dark drop below, a light edge above, then the brushed-silver face.
        g.setColour (juce::Colour (0xd0000000));
        // The drop sits 6 below and the edge 2 above. The face drawn over them covers both, except
        // for the slivers that make the engraving.
        g.fillPath (name, juce::AffineTransform::translation (0.0f, 6.0f));
        g.setColour (juce::Colour (0x60ffffff));
        g.fillPath (name, juce::AffineTransform::translation (0.0f, -2.0f));

        // The gradient spans only the placed name's height. The two stops at 0.45 and 0.55 put a
        // sharp band across its middle.
        juce::ColourGradient silver (juce::Colour (0xfff4f5f7), 0.0f, placed.getY(), juce::Colour (0xff8d9096), 0.0f, placed.getBottom(), false);
        silver.addColour (0.45, juce::Colour (0xffd5d8dd));
        silver.addColour (0.55, juce::Colour (0xffa4a8ae));
        g.setGradientFill (silver);
        g.fillPath (name);

        g.setColour (juce::Colour (0x80303236));
        g.strokePath (name, juce::PathStrokeType (1.5f));
    }

    void drawPanel (juce::Graphics& g)
    {
        const juce::Rectangle<float> panel (0.0f, (float) grilleBottom, (float) size, (float) (panelBottom - grilleBottom));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34363b), 0.0f, panel.getY(), juce::Colour (0xff26282c), 0.0f, panel.getBottom(), false));
        g.fillRect (panel);

        // Fine horizontal brushing.
        juce::Random random (1987);
        // Every second row gets a one-pixel line that is randomly lighter or darker.
        for (int y = grilleBottom; y < panelBottom; y += 2)
        {
            g.setColour (juce::Colour (random.nextBool() ? 0x08ffffff : 0x0a000000));
            g.fillRect (0.0f, (float) y, (float) size, 1.0f);
        }

        // Bevels where the panel meets the grille and the foot.
        g.setColour (juce::Colour (0xff5a5d63));
        g.fillRect (0.0f, (float) grilleBottom, (float) size, 2.0f);
        g.setColour (juce::Colour (0xff141517));
        g.fillRect (0.0f, (float) panelBottom - 2.0f, (float) size, 2.0f);

        // Four screws in the panel's corners.
        for (const auto& centre : { juce::Point<float> (22.0f, grilleBottom + 22.0f), juce::Point<float> (size - 22.0f, grilleBottom + 22.0f),
                                    juce::Point<float> (22.0f, panelBottom - 22.0f), juce::Point<float> (size - 22.0f, panelBottom - 22.0f) })
        {
            const auto screw = juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9a9da3), screw.getX(), screw.getY(),
                                                     juce::Colour (0xff3c3e43), screw.getRight(), screw.getBottom(), false));
            g.fillEllipse (screw);
            g.setColour (juce::Colour (0xff1d1e21));
            g.drawLine (centre.x - 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y + 4.0f, 1.5f);
        }
    }

    void drawFoot (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff0c0c0e));
        // The integer overload fills from panelBottom to size, 88 rows.
        g.fillRect (0, panelBottom, size, size - panelBottom);
    }
}

namespace VelmoraPicture
{
    // The grille comes first because the holes of its last row reach past grilleBottom; the panel,
    // drawn later, covers them. The name goes on top of the vignette.
    void draw (juce::Graphics& g)
    {
        drawGrille (g);
        drawName (g);
        drawPanel (g);
        drawFoot (g);
    }
}
