// Draws Velmora's face plate (VelmoraPicture) into velmora.png, 928 x 928, 8-bit RGB: the
// picture compiled into the editor, which shows it at half size.
//
//   make_velmora_picture <output.png>
#include "VelmoraPicture.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_velmora_picture <output.png>\n";
        return 2;
    }

    juce::Image picture (juce::Image::RGB, VelmoraPicture::size, VelmoraPicture::size, true);
    {
        juce::Graphics g (picture);
        VelmoraPicture::draw (g);
    }

    juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    output.deleteFile();
    juce::FileOutputStream stream (output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
