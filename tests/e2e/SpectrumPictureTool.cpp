// Reads a screenshot of Gostrel's spectrum display for the end-to-end scripts:
//   spectrum_picture IMAGE.png ORIGIN_X ORIGIN_Y SCALE
// prints "peak_hz=… input_db=… output_db=… lines=…" (the display's top left corner at the
// origin, its size SCALE times 100 %); an origin of "find find" looks for the display and
// prints where it lies ("origin=X,Y") first.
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

    const auto scale = (float) std::atof (argv[4]);
    juce::Point<int> origin { std::atoi (argv[2]), std::atoi (argv[3]) };

    if (juce::String (argv[2]) == "find")
    {
        const auto found = SpectrumPicture::find (image, scale);

        if (! found.has_value())
        {
            std::printf ("origin=none\n");
            return 1;
        }

        origin = *found;
        std::printf ("origin=%d,%d\n", origin.x, origin.y);
    }

    const auto seen = SpectrumPicture::read (image, origin, scale);
    std::printf ("peak_hz=%.0f input_db=%.1f output_db=%.1f lines=%d\n", seen.peakHz, seen.inputPeakDb, seen.outputDbAtPeak, seen.crossoverLines);
    return 0;
}
