// JUCE's VST2 client exports VSTPluginMain (and the legacy "main") on Linux, but main_macho
// only on macOS. Hosts that look for the Mach-O era name find it here too, handing the
// host callback to the same entry.
#include <pluginterfaces/vst2.x/aeffect.h>

extern "C" AEffect* VSTPluginMain (audioMasterCallback audioMaster);

extern "C" __attribute__ ((visibility ("default"))) AEffect* main_macho (audioMasterCallback audioMaster);

extern "C" __attribute__ ((visibility ("default"))) AEffect* main_macho (audioMasterCallback audioMaster)
{
    return VSTPluginMain (audioMaster);
}
