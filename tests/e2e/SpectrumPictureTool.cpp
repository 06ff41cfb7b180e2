// Reads a screenshot of Gostrel's spectrum display for the end-to-end scripts:
//   spectrum_picture IMAGE.png ORIGIN_X ORIGIN_Y SCALE
// prints "peak_hz=… input_db=… output_db=… lines=…" (the display's top left corner at the
// origin, its size SCALE times 100 %).
#include "SpectrumPicture.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: spectrum_picture IMAGE.png ORIGIN_X ORIGIN_Y SCALE\n");
        return 2;
    }

    const auto image = juce::ImageFileFormat::loadFrom (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));

    if (! image.isValid())
    {
        std::fprintf (stderr, "spectrum_picture: cannot read %s\n", argv[1]);
        return 1;
    }

    const auto seen = SpectrumPicture::read (image, { std::atoi (argv[2]), std::atoi (argv[3]) }, (float) std::atof (argv[4]));
    std::printf ("peak_hz=%.0f input_db=%.1f output_db=%.1f lines=%d\n", seen.peakHz, seen.inputPeakDb, seen.outputDbAtPeak, seen.crossoverLines);
    return 0;
}
