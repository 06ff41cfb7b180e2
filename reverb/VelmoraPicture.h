#pragma once

#include <juce_graphics/juce_graphics.h>

/** Velmora's face plate: a dark hexagonal-mesh grille with the product name (editor rows 0 to
    269 at 100 %), a dark grey panel behind the two slider rows (270 to 419) and near-black
    behind the button (420 to 463). */
namespace VelmoraPicture
{
    // The drawing's own size: twice the editor's.
    constexpr int size = 928;

    /** Draws the face plate into (0, 0, size, size) of the context. */
    void draw (juce::Graphics&);
}
