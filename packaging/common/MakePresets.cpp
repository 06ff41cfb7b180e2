// Writes a product's factory presets in the forms hosts read, from the product's own processor:
//   <product>_make_presets VST3_MODULE VST3_PRESET_FOLDER LV2_BUNDLE LV2_URI
// - one .vstpreset per preset into VST3_PRESET_FOLDER, for the class the built VST3 module
//   registers (read from its factory, so the files always match the module);
// - one Turtle file per preset into the LV2 bundle, announced in its manifest.ttl (after what
//   JUCE's helper wrote there, less JUCE's preset for the one unnamed program, which changes
//   nothing and which hosts list as a blank entry; run again, it replaces its own part);
// - each parameter's unit into the bundle's dsp.ttl, which JUCE's helper writes without them.
#include "PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <iostream>

namespace
{
    const juce::String manifestMarker = "# Factory presets (written by the build)";

    bool fail (const juce::String& message)
    {
        std::cerr << "make_presets: " << message << std::endl;
        return false;
    }

    // The class ID of the module's audio processor ("Audio Module Class").
    bool readProcessorClassId (const juce::File& module, juce::uint8 (&classId)[16])
    {
        juce::DynamicLibrary library;

        if (! library.open (module.getFullPathName()))
            return fail ("cannot open " + module.getFullPathName());

        using ModuleEntry = bool (*) (void*);
        using ModuleExit = bool (*)();
        using GetFactory = Steinberg::IPluginFactory* (*)();

        auto entry = reinterpret_cast<ModuleEntry> (library.getFunction ("ModuleEntry"));
        auto exit = reinterpret_cast<ModuleExit> (library.getFunction ("ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));

        if (getFactory == nullptr || (entry != nullptr && ! entry (library.getNativeHandle())))
            return fail (module.getFullPathName() + " is not a VST3 module");

        auto found = false;

        if (auto* factory = getFactory())
        {
            for (Steinberg::int32 i = 0; i < factory->countClasses() && ! found; ++i)
            {
                Steinberg::PClassInfo info {};

                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                    && juce::String (info.category) == "Audio Module Class")
                {
                    std::memcpy (classId, info.cid, sizeof (classId));
                    found = true;
                }
            }

            factory->release();
        }

        if (exit != nullptr)
            exit();

        return found || fail (module.getFullPathName() + " registers no audio processor class");
    }

    bool writeVst3Presets (const juce::File& module, const juce::File& folder)
    {
        juce::uint8 classId[16];

        if (! readProcessorClassId (module, classId))
            return false;

        folder.deleteRecursively();

        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName());

        for (const auto& preset : PresetFiles::factoryPresets())
        {
            const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
            const auto data = PresetFiles::makeVst3Preset (PresetFiles::makeState (preset), classId);

            if (! file.replaceWithData (data.getData(), data.getSize()))
                return fail ("cannot write " + file.getFullPathName());
        }

        return true;
    }

    /** The manifest without the presets JUCE writes for the processors' programs: both have one
        unnamed program, which hosts would list as a blank preset that changes nothing. */
    juce::String withoutProgramPresets (const juce::String& manifest, const juce::String& pluginUri)
    {
        const auto start = "<" + pluginUri + ":preset";
        auto remaining = manifest;
        juce::String kept;

        for (auto at = remaining.indexOf (start); at >= 0; at = remaining.indexOf (start))
        {
            // The statement ends with its state, "[ ... ] ." (the file may end lines with CR LF).
            const auto end = remaining.indexOf (at, "] .");

            if (end < 0)
                break;

            kept << remaining.substring (0, at);
            remaining = remaining.substring (end + 3).trimStart();
        }

        return kept + remaining;
    }

    bool writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri)
    {
        const auto manifestFile = bundle.getChildFile ("manifest.ttl");
        auto manifest = manifestFile.loadFileAsString();

        if (manifest.isEmpty())
            return fail ("no manifest.ttl in " + bundle.getFullPathName());

        if (manifest.contains (manifestMarker))
            manifest = manifest.upToFirstOccurrenceOf (manifestMarker, false, false);

        manifest = withoutProgramPresets (manifest, pluginUri).trimEnd() + "\n\n" + manifestMarker + "\n";

        for (const auto& preset : PresetFiles::factoryPresets())
        {
            const auto fileName = "preset-" + PresetFiles::slugOf (preset.name) + ".ttl";

            if (! bundle.getChildFile (fileName).replaceWithText (PresetFiles::makeLv2Preset (pluginUri, preset, PresetFiles::makeState (preset))))
                return fail ("cannot write " + fileName);

            manifest << "<" << pluginUri << "/presets/" << PresetFiles::slugOf (preset.name) << ">\n"
                     << "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                     << "    <http://lv2plug.in/ns/lv2core#appliesTo> <" << pluginUri << "> ;\n"
                     << "    <http://www.w3.org/2000/01/rdf-schema#seeAlso> <" << fileName << "> .\n\n";
        }

        return manifestFile.replaceWithText (manifest);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    /** The LV2 units vocabulary's term for a parameter's label, or nothing. */
    juce::String lv2UnitFor (const juce::String& label)
    {
        const juce::String units = "http://lv2plug.in/ns/extensions/units#";

        for (const auto& [ours, theirs] : { std::pair { "ms", "ms" }, std::pair { "s", "s" }, std::pair { "%", "pc" },
                                            std::pair { "Hz", "hz" }, std::pair { "dB", "db" } })
            if (label.trim() == ours)
                return units + theirs;

        return {};
    }

    bool writeLv2Units (const juce::File& bundle)
    {
        const auto file = bundle.getChildFile ("dsp.ttl");
        auto text = file.loadFileAsString();

        if (text.isEmpty())
            return fail ("no dsp.ttl in " + bundle.getFullPathName());

        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        const juce::String unitProperty = "<http://lv2plug.in/ns/extensions/units#unit>";

        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto unit = ranged != nullptr ? lv2UnitFor (ranged->getLabel()) : juce::String();

            if (unit.isEmpty())
                continue;

            // "plug:<id>" then its type; the unit goes after the type, once.
            const auto subject = "plug:" + ranged->getParameterID();
            const auto type = "a lv2:Parameter ;";
            const auto at = juce::jmax (text.indexOf (subject + "\r\n"), text.indexOf (subject + "\n"));
            const auto typeAt = at < 0 ? -1 : text.indexOf (at, type);

            if (typeAt < 0)
                return fail ("no parameter " + subject + " in dsp.ttl");

            const auto afterType = typeAt + (int) strlen (type);
            const auto statementEnd = text.indexOf (afterType, " .");

            if (text.substring (afterType, statementEnd).contains (unitProperty))
                continue;

            // In the file's own line endings (JUCE's helper writes CR LF).
            const auto newLine = text.contains ("\r\n") ? "\r\n" : "\n";
            text = text.substring (0, afterType) + newLine + "\t" + unitProperty + " <" + unit + "> ;" + text.substring (afterType);
        }

        return file.replaceWithText (text);
    }
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: make_presets VST3_MODULE VST3_PRESET_FOLDER LV2_BUNDLE LV2_URI" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    return writeVst3Presets (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]))
        && writeLv2Presets (cwd.getChildFile (argv[3]), argv[4])
        && writeLv2Units (cwd.getChildFile (argv[3])) ? 0 : 1;
}
