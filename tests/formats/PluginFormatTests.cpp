// Both products' VST3 and LV2 builds, loaded as a host loads them (JUCE's own VST3 and LV2
// hosting), checked against what the products' processor classes do. The processor's side comes
// from the command-line renderer, which runs the processor class exactly as a host would (its
// own tests show that); this program cannot link the processor itself, since every plug-in
// brings its own copy of JUCE.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "MessagePump.h"
#include "StateBlobBytes.h"

#include <random>
#include <thread>

namespace
{
    struct Product
    {
        const char* name;
        const char* version;
        const char* renderer;
        const char* vst3Bundle;
        const char* lv2Folder;
        const char* lv2Uri;
        const char* vst3Presets;
        // Parameters (by host ID) set to an end of their ranges for the comparisons: the ends are
        // the values a normalised host value names exactly, whatever the range's skew.
        std::vector<std::pair<const char*, bool>> rangeEnds; // true: the top of the range
    };

    const Product gostrel { "Gostrel", "3.1.0", GOSTREL_RENDER, GOSTREL_VST3, GOSTREL_LV2_FOLDER, GOSTREL_LV2_URI, GOSTREL_VST3_PRESETS,
                            { { "threshold1", false }, { "ratio2", true }, { "attack3", false },
                              { "makeUp4", true }, { "lock", false } } };
    const Product velmora { "Velmora", "1.8.0", VELMORA_RENDER, VELMORA_VST3, VELMORA_LV2_FOLDER, VELMORA_LV2_URI, VELMORA_VST3_PRESETS,
                            { { "mix", true }, { "decay", true }, { "predelay", true }, { "size", false }, { "damping", false },
                              { "lowCut", true }, { "highCut", false }, { "width", false }, { "stereo", true } } };

    struct Listed
    {
        juce::String id, name;
        double start = 0, end = 0, defaultValue = 0;
    };

    /** Runs a program to its end (a minute at most, then it is killed); its standard output,
        or a failed test with what it said. */
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        const auto commandLine = command.joinIntoString (" ");

        if (! process.start (command))
        {
            ADD_FAILURE() << "cannot start " << commandLine;
            return {};
        }

        juce::MemoryOutputStream output;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        char chunk[4096];

        for (;;)
        {
            const auto got = process.readProcessOutput (chunk, sizeof (chunk));

            if (got > 0)
                output.write (chunk, (size_t) got);
            else if (! process.isRunning())
                break;
            else
                juce::Thread::sleep (5);

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                process.kill();
                ADD_FAILURE() << commandLine << " did not end within a minute";
                return {};
            }
        }

        EXPECT_EQ (process.getExitCode(), 0u) << commandLine << "\n" << output.toString();
        return output.toString();
    }

    /** The processor's parameters as its renderer lists them: ID "Name" START to END, default D. */
    std::vector<Listed> listedParameters (const Product& product)
    {
        std::vector<Listed> result;

        for (const auto& line : juce::StringArray::fromLines (run ({ product.renderer, "--list" })))
        {
            if (line.trim().isEmpty())
                continue;

            Listed entry;
            entry.id = line.upToFirstOccurrenceOf (" ", false, false);
            entry.name = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            const auto range = line.fromLastOccurrenceOf ("\"", false, false).trim();
            entry.start = range.upToFirstOccurrenceOf (" to ", false, false).getDoubleValue();
            entry.end = range.fromFirstOccurrenceOf (" to ", false, false).upToFirstOccurrenceOf (",", false, false).getDoubleValue();
            entry.defaultValue = range.fromFirstOccurrenceOf ("default ", false, false).getDoubleValue();
            result.push_back (entry);
        }

        return result;
    }

    juce::AudioBuffer<float> testSignal (int frames, double sampleRate)
    {
        juce::AudioBuffer<float> signal (2, frames);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);

        for (int n = 0; n < frames; ++n)
        {
            const auto tone = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * n / sampleRate);
            const auto burst = (n / 4800) % 3 == 0 ? 1.0f : 0.1f;
            signal.setSample (0, n, burst * (tone + noise (random)));
            signal.setSample (1, n, burst * (0.7f * tone + noise (random)));
        }

        return signal;
    }

    void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                              (unsigned int) signal.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        juce::AudioBuffer<float> result;

        if (reader != nullptr)
        {
            result.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&result, 0, (int) reader->lengthInSamples, 0, true, true);
        }

        return result;
    }

    enum class Format { vst3, lv2 };

    struct Case
    {
        const Product* product;
        Format format;
    };

    void PrintTo (const Case& c, std::ostream* os)
    {
        *os << c.product->name << (c.format == Format::vst3 ? " VST3" : " LV2");
    }

    class HostedPlugin : public ::testing::TestWithParam<Case>
    {
    protected:
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;

        const Product& product() const { return *GetParam().product; }

        juce::AudioPluginFormat& format()
        {
            return GetParam().format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : lv2;
        }

        juce::PluginDescription describe()
        {
            juce::OwnedArray<juce::PluginDescription> found;

            if (GetParam().format == Format::vst3)
            {
                format().findAllTypesForFile (found, product().vst3Bundle);
            }
            else
            {
                lv2.searchPathsForPlugins (juce::FileSearchPath (product().lv2Folder), true, false);
                format().findAllTypesForFile (found, product().lv2Uri);
            }

            if (found.size() != 1)
            {
                ADD_FAILURE() << "expected one plug-in, found " << found.size();
                return {};
            }

            return *found[0];
        }

        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto instance = format().createInstanceFromDescription (describe(), sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        /** The hosted parameters by the processor's host IDs, matched through their names. */
        std::map<juce::String, juce::AudioProcessorParameter*> parametersById (juce::AudioPluginInstance& instance)
        {
            std::map<juce::String, juce::AudioProcessorParameter*> result;

            for (const auto& listed : listedParameters (product()))
                for (auto* parameter : instance.getParameters())
                    if (parameter->getName (100) == listed.name)
                        result[listed.id] = parameter;

            return result;
        }

        void setRangeEnds (juce::AudioPluginInstance& instance)
        {
            auto parameters = parametersById (instance);

            for (const auto& [id, top] : product().rangeEnds)
            {
                ASSERT_EQ (parameters.count (id), 1u) << id;
                parameters[id]->setValue (top ? 1.0f : 0.0f);
            }
        }

        /** Runs a test signal through the hosted instance in host blocks and through the renderer
            with the given arguments, which must change the sound from the defaults; the number
            of samples that differ. With a key, the instance gets it on its side-chain bus and
            the renderer with --sidechain. */
        int differencesFromRenderer (juce::AudioPluginInstance& instance, const juce::StringArray& rendererArguments,
                                     const juce::AudioBuffer<float>* key = nullptr)
        {
            const auto input = testSignal (96000, sampleRate);
            juce::TemporaryFile inputFile (".wav"), expectedFile (".wav"), defaultsFile (".wav"), keyFile (".wav");
            writeFloatWav (inputFile.getFile(), input, sampleRate);

            const juce::StringArray render { product().renderer, "--quiet", "--block", juce::String (blockSize), "--tail", "0" };
            auto command = render;
            command.addArray (rendererArguments);

            if (key != nullptr)
            {
                writeFloatWav (keyFile.getFile(), *key, sampleRate);
                command.addArray ({ "--sidechain", keyFile.getFile().getFullPathName() });
            }

            command.addArray ({ inputFile.getFile().getFullPathName(), expectedFile.getFile().getFullPathName() });
            run (command);
            const auto expected = readWav (expectedFile.getFile());

            auto withDefaults = render;
            withDefaults.addArray ({ inputFile.getFile().getFullPathName(), defaultsFile.getFile().getFullPathName() });
            run (withDefaults);
            const auto defaults = readWav (defaultsFile.getFile());

            if (expected.getNumSamples() != input.getNumSamples() || defaults.getNumSamples() != input.getNumSamples())
            {
                ADD_FAILURE() << "the renderer gave " << expected.getNumSamples() << " and " << defaults.getNumSamples()
                              << " frames for " << input.getNumSamples();
                return -1;
            }

            // The comparison means something only if what was set changes the sound.
            bool settingsMatter = false;
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < input.getNumSamples() && ! settingsMatter; ++n)
                    settingsMatter = defaults.getSample (c, n) != expected.getSample (c, n);
            EXPECT_TRUE (settingsMatter) << rendererArguments.joinIntoString (" ");

            // A key needs the side-chain bus on: the main pair, then the key's, in the buffer.
            if (key != nullptr)
            {
                auto layout = instance.getBusesLayout();
                EXPECT_EQ (layout.inputBuses.size(), 2);

                if (layout.inputBuses.size() < 2)
                    return -1;

                layout.inputBuses.getReference (0) = layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
                layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                EXPECT_TRUE (instance.setBusesLayout (layout));
                instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
            }
            else
            {
                instance.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            }

            instance.prepareToPlay (sampleRate, blockSize);
            const auto channels = key != nullptr ? 4 : 2;
            juce::AudioBuffer<float> block (channels, blockSize);
            juce::MidiBuffer midi;
            int differing = 0;

            for (int start = 0; start < input.getNumSamples(); start += blockSize)
            {
                const auto length = std::min (blockSize, input.getNumSamples() - start);
                block.setSize (channels, length, false, false, true);

                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, input, c, start, length);

                for (int c = 2; c < channels; ++c)
                    block.copyFrom (c, 0, *key, c - 2, start, length);

                instance.processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < length; ++n)
                        if (block.getSample (c, n) != expected.getSample (c, start + n) && differing++ == 0)
                            ADD_FAILURE() << "first difference at frame " << start + n << " channel " << c << ": "
                                          << block.getSample (c, n) << " hosted, " << expected.getSample (c, start + n) << " processor";
            }

            instance.releaseResources();
            return differing;
        }

        juce::VST3PluginFormat vst3;
        juce::LV2PluginFormat lv2;
    };
}

TEST_P (HostedPlugin, IdentityAndParametersAreThoseOfTheProduct)
{
    const auto description = describe();
    EXPECT_EQ (description.name, product().name);
    EXPECT_EQ (description.manufacturerName, "Korvane");
    // JUCE's LV2 hosting reads no version; the LV2 test script checks the published one.
    if (GetParam().format == Format::vst3)
    {
        EXPECT_EQ (description.version, product().version);
    }
    EXPECT_FALSE (description.isInstrument);
    // Gostrel's side-chain: an auxiliary VST3 bus, off until a host routes a key to it (so not
    // counted here), and in LV2 two more input ports, which JUCE's LV2 hosting counts.
    const auto keyPorts = juce::String (product().name) == "Gostrel" && GetParam().format == Format::lv2 ? 2 : 0;
    EXPECT_EQ (description.numInputChannels, 2 + keyPorts);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Every parameter of the processor, in its host order, with its name; a format may add
    // the host's bypass of its own.
    const auto listed = listedParameters (product());
    juce::StringArray hostedNames;

    for (auto* parameter : instance->getParameters())
        if (parameter->getName (100) != "Bypass")
            hostedNames.add (parameter->getName (100));

    juce::StringArray listedNames;
    for (const auto& entry : listed)
        listedNames.add (entry.name);

    // LV2 has no parameter order (JUCE's LV2 hosting sorts them by URI); the LV2 test script
    // checks the order the plug-in publishes them in.
    if (GetParam().format == Format::lv2)
    {
        hostedNames.sort (false);
        listedNames.sort (false);
    }

    EXPECT_EQ (hostedNames.joinIntoString (" | "), listedNames.joinIntoString (" | "));
    EXPECT_LE (instance->getParameters().size(), (int) listed.size() + 1);
}

// Gostrel's side-chain bus as a host routes a key to it: the VST3's auxiliary bus, the LV2's
// two further input ports. The key ducks as the renderer's --sidechain has it, bit for bit.
TEST_P (HostedPlugin, GostrelsSidechainBusTakesTheKeyAsTheRendererDoes)
{
    if (juce::String (product().name) != "Gostrel")
        GTEST_SKIP() << "Velmora has no side-chain";

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getBusCount (true), 2);

    if (GetParam().format == Format::vst3)
    {
        EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    }

    // A kick every half second, loud enough to duck every band.
    juce::AudioBuffer<float> key (2, 96000);
    for (int n = 0; n < key.getNumSamples(); ++n)
    {
        const auto t = (n % 24000) / sampleRate;
        const auto kick = 0.9f * (float) (std::exp (-t * 12.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * t));
        key.setSample (0, n, kick);
        key.setSample (1, n, kick);
    }

    auto parameters = parametersById (*instance);
    ASSERT_EQ (parameters.count ("sidechain"), 1u);
    parameters["sidechain"]->setValue (1.0f);
    EXPECT_EQ (differencesFromRenderer (*instance, { "--set", "sidechain=1" }, &key), 0);
}

TEST_P (HostedPlugin, SoundsExactlyLikeTheProcessor)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    setRangeEnds (*instance);

    juce::StringArray settings;
    for (const auto& listed : listedParameters (product()))
        for (const auto& [id, top] : product().rangeEnds)
            if (listed.id == id)
                settings.addArray ({ "--set", listed.id + "=" + juce::String (top ? listed.end : listed.start, 10) });

    EXPECT_EQ (differencesFromRenderer (*instance, settings), 0);
}

namespace
{
    bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (const juce::MemoryBlock& data) : preset (data) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
            const juce::MemoryBlock& preset;
            bool loaded = false;
        } visitor { file };

        instance.getExtensions (visitor);
        return visitor.loaded;
    }
}

// Every factory preset file, loaded as a VST3 host loads a .vstpreset (the SDK's reader, which
// also checks the file's class ID against the plug-in's), sounds as the renderer does with the
// same file as its state. LV2 presets go through lilv and jalv in the formats script.
TEST_P (HostedPlugin, FactoryPresetsLoadAndSoundAsTheirState)
{
    if (GetParam().format != Format::vst3)
        GTEST_SKIP() << "LV2 presets are loaded by jalv in the formats script";

    const auto presets = juce::File (product().vst3Presets).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_GE (presets.size(), 4) << product().vst3Presets;

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.getFileName());
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        juce::MemoryBlock data;
        ASSERT_TRUE (preset.loadFileAsData (data));
        ASSERT_TRUE (loadVst3PresetFile (*instance, data));
        EXPECT_EQ (differencesFromRenderer (*instance, { "--state", preset.getFullPathName() }), 0);
    }
}

TEST_P (HostedPlugin, StateMovesToAnotherInstance)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    setRangeEnds (*source);

    // Let the plug-in take the new values in, as a host's next block would.
    source->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();
    source->processBlock (silence, midi);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    restored->prepareToPlay (sampleRate, blockSize);
    silence.clear();
    restored->processBlock (silence, midi);

    auto sourceParameters = parametersById (*source);
    auto restoredParameters = parametersById (*restored);

    for (const auto& [id, top] : product().rangeEnds)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (restoredParameters[id]->getValue(), top ? 1.0f : 0.0f);
        EXPECT_EQ (restoredParameters[id]->getValue(), sourceParameters[id]->getValue());
    }
}

// Gostrel in a host that recalls a session or preset with the editor open: the crossovers are
// those a new instance gives the state, not the editor guard's clamp against the limits the
// previous state left (B 1000 lies above the 800 the defaults leave it).
TEST_P (HostedPlugin, GostrelStatesLoadTheSameCrossoversWithTheEditorOpen)
{
    if (juce::String (product().name) != "Gostrel")
        GTEST_SKIP() << "Gostrel's crossovers";

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto processOneBlock = [&] (juce::AudioPluginInstance& instance)
    {
        block.clear();
        block.setSample (0, 0, 0.5f);
        instance.processBlock (block, midi);
    };
    const auto crossoversOf = [&] (juce::AudioPluginInstance& instance)
    {
        auto parameters = parametersById (instance);
        return std::array<float, 3> { parameters["crossoverFreqB"]->getValue(), parameters["crossoverFreqA"]->getValue(),
                                      parameters["crossoverFreqC"]->getValue() };
    };

    // A state with B 1000, A 3000, C 15000, written by the product itself.
    juce::MemoryBlock wide;
    {
        auto writer = load();
        ASSERT_NE (writer, nullptr);
        auto parameters = parametersById (*writer);

        for (const auto& [id, hz] : { std::pair { "crossoverFreqB", 1000.0f }, { "crossoverFreqA", 3000.0f }, { "crossoverFreqC", 15000.0f } })
        {
            auto* parameter = parameters[id];
            parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (hz)));
        }

        writer->getStateInformation (wide);
    }

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (wide.getData(), (int) wide.getSize());
    fresh->prepareToPlay (sampleRate, blockSize);
    processOneBlock (*fresh);
    const auto expected = crossoversOf (*fresh);

    // A running instance, its editor open, recalls the state twice.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    processOneBlock (*instance);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    for (int recall = 1; recall <= 2; ++recall)
    {
        instance->setStateInformation (wide.getData(), (int) wide.getSize());
        pumpMessages (200);
        processOneBlock (*instance);
        pumpMessages (200);
        EXPECT_EQ (crossoversOf (*instance), expected) << "recall " << recall << ", with the editor open";
    }

    editor.reset();
    pumpMessages (100);
}

// A session or preset a host hands back, damaged or hostile: overlong UTF-8 (an overlong zero
// once wrote past a string's end), deep nesting (JUCE's XML reader recursed until the stack
// ran out) and, for LV2, base64 counts JUCE's client would allocate as written (-1 asked for
// 2^64 bytes). Each is refused where it enters: the host survives and no parameter moves.
TEST_P (HostedPlugin, DamagedStatesChangeNothing)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    setRangeEnds (*instance);
    const auto before = parametersById (*instance);
    std::map<juce::String, float> values;
    for (const auto& [id, parameter] : before)
        values[id] = parameter->getValue();

    juce::MemoryBlock good;
    instance->getStateInformation (good);
    const auto root = juce::String (product().name) == "Gostrel" ? std::string ("savedParams") : std::string ("parameters");
    std::string nested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">";
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    const std::vector<juce::MemoryBlock> hostileBlobs {
        stateBlobAround ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + "><PARAM id=\"x\" value=\"\xc0\x80\"/></" + root + ">"),
        stateBlobAround (nested),
    };

    std::vector<juce::MemoryBlock> hostStates;

    if (GetParam().format == Format::vst3)
    {
        // The layers JUCE's VST3 client reads before the processor, with sizes that point
        // outside the state: its private-data trailer, a VST2 bank behind "VstW", a whole
        // .vstpreset; and private data whose counts would loop for billions of rounds.
        auto trailed = [] (juce::MemoryBlock blob, juce::uint64 privateSize, const juce::MemoryBlock& privateData)
        {
            juce::MemoryOutputStream out (blob, true);
            out.writeInt64 (0);
            out.write (privateData.getData(), privateData.getSize());
            out.writeInt64 ((juce::int64) privateSize);
            out.write ("JUCEPrivateData", 15);
            return out.getMemoryBlock();
        };
        auto bigEndianWords = [] (std::initializer_list<juce::uint32> words, size_t zeros = 0)
        {
            juce::MemoryOutputStream out;
            for (auto word : words)
                out.writeIntBigEndian ((int) word);
            out.writeRepeatedByte (0, zeros);
            return out.getMemoryBlock();
        };
        juce::MemoryBlock endlessProperties;
        {
            juce::MemoryOutputStream out (endlessProperties, false);
            out.write ("JUCEPrivateData", 16);
            out.writeByte (4);
            out.writeInt (0x7fffffff);
        }
        juce::MemoryBlock wholePreset;
        {
            juce::MemoryOutputStream out (wholePreset, false);
            out.write ("VST3", 4);
            out.writeInt (1);
            out.writeRepeatedByte ('0', 32);
            out.writeInt64 (0x7ffffff0);
        }

        // Private data as JUCE's ValueTree reader takes it, but an array of 2^31 entries.
        juce::MemoryBlock endlessArray;
        {
            juce::MemoryOutputStream out (endlessArray, false);
            out.write ("JUCEPrivateData", 16);
            out.write ("\x01\x01" "Bypass", 9);
            out.write ("\x06\x07\x04\xff\xff\xff\x7f", 7);
            out.writeByte (0);
        }
        // Shorter than the trailer JUCE subtracts: its sizes wrap around.
        juce::MemoryBlock shortTrailer;
        {
            juce::MemoryOutputStream out (shortTrailer, false);
            out.writeInt64 ((juce::int64) (1ULL << 40));
            out.write ("JUCEPrivateData", 15);
        }

        std::vector<juce::MemoryBlock> layers {
            trailed (hostileBlobs[0], 0x7fffffffffffULL, {}),
            trailed (good, 1u << 30, {}),
            trailed (hostileBlobs[0], (juce::uint64) endlessProperties.getSize(), endlessProperties),
            trailed (hostileBlobs[0], (juce::uint64) endlessArray.getSize(), endlessArray),
            shortTrailer,
        };

        // Velmora's VST3 replaces its VST2, so JUCE also reads VST2 banks and whole presets.
        if (juce::String (product().name) == "Velmora")
        {
            auto vstW = bigEndianWords ({ 0x56737457, 0x7ffffff0, 1, 0 });                // "VstW", header far past the end
            auto bank = bigEndianWords ({ 0x43636e4b }, 152);                                // "CcnK", chunk size 16 bytes,
            bank.append (bigEndianWords ({ 16 }).getData(), 4);                              // a chunk whose trailer
            bank.append (shortTrailer.getData(), 16);                                        // claims 2^40 bytes
            bank.append (shortTrailer.getData(), shortTrailer.getSize());
            auto presetThenTrailer = wholePreset;                                            // a whole preset JUCE gives up
            presetThenTrailer.append (shortTrailer.getData(), shortTrailer.getSize());       // on, read as a plain state
            layers.insert (layers.end(), { vstW, bank, wholePreset, presetThenTrailer });
        }

        for (const auto& blob : layers)
        {
            juce::XmlElement hostState ("VST3PluginState");
            hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
            juce::MemoryBlock hostBlob;
            juce::AudioProcessor::copyXmlToBinary (hostState, hostBlob);
            hostStates.push_back (hostBlob);
        }

        for (const auto& blob : hostileBlobs)
        {
            juce::XmlElement hostState ("VST3PluginState");
            hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
            juce::MemoryBlock hostBlob;
            juce::AudioProcessor::copyXmlToBinary (hostState, hostBlob);
            hostStates.push_back (hostBlob);
        }
    }
    else
    {
        // The host's own state text (Turtle) with the plug-in's stored string replaced.
        const auto text = good.toString();
        const auto key = text.indexOf (":StateString>");
        ASSERT_GE (key, 0) << text;
        const auto open = text.indexOfChar (key, '"');
        const auto close = text.indexOfChar (open + 1, '"');
        ASSERT_GT (close, open);

        for (const auto& replacement : { juce::String ("-1.AAAA"), juce::String ("-1."), juce::String ("4000000000.AAAA"),
                                         hostileBlobs[0].toBase64Encoding(), hostileBlobs[1].toBase64Encoding() })
        {
            const auto hostile = text.substring (0, open + 1) + replacement + text.substring (close);
            hostStates.emplace_back (hostile.toRawUTF8(), hostile.getNumBytesAsUTF8());
        }
    }

    for (const auto& state : hostStates)
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());

        for (const auto& [id, parameter] : parametersById (*instance))
            EXPECT_EQ (parameter->getValue(), values[id]) << id;
    }
}

TEST_P (HostedPlugin, EditorOpensInAWindow)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window (product().name, juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    pumpMessages (500);

    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_GT (editor->getWidth(), 100);
    EXPECT_GT (editor->getHeight(), 100);

    window.clearContentComponent();
    editor.reset();
}

//==============================================================================
// The editor in a VST3 host of ours at the host's display scale and at the user's zoom: the
// view's size, what it shows (taken from the X server, where the plug-in draws), and where
// its controls answer.
namespace
{
    struct Shown
    {
        juce::Rectangle<int> size;
        juce::Image picture;
    };

    /** The zoom every new editor of the product opens at (the file the editors keep). */
    void setStoredZoom (const juce::String& productName, int percent)
    {
        const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("Korvane").getChildFile (productName + ".editor");

        if (percent == 100)
        {
            file.deleteFile();
            return;
        }

        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("zoom=" + juce::String (percent) + "\n"));
    }

    /** Mean absolute difference of two pictures of one size, per channel, 0 to 255. */
    double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        double sum = 0.0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }
        }

        return sum / (3.0 * a.getWidth() * a.getHeight());
    }

    /** Fine detail: the mean squared difference of horizontally and vertically neighbouring
        pixels' brightness. */
    double edgeEnergy (const juce::Image& image)
    {
        double sum = 0.0;

        for (int y = 0; y + 1 < image.getHeight(); ++y)
        {
            for (int x = 0; x + 1 < image.getWidth(); ++x)
            {
                const auto here = image.getPixelAt (x, y).getBrightness();
                const auto right = image.getPixelAt (x + 1, y).getBrightness() - here;
                const auto below = image.getPixelAt (x, y + 1).getBrightness() - here;
                sum += right * right + below * below;
            }
        }

        return sum / (image.getWidth() * image.getHeight());
    }
}

TEST_P (HostedPlugin, EditorFollowsTheHostScaleAndTheZoom)
{
    if (GetParam().format != Format::vst3)
        GTEST_SKIP() << "the VST3 host's display scale; the LV2 editor shares the same editor";

    const bool isGostrel = juce::String (product().name) == "Gostrel";
    const juce::Rectangle<int> base (0, 0, isGostrel ? 730 : 464, isGostrel ? 508 : 492);
    const auto work = juce::File::createTempFile ("kor-scale");
    work.createDirectory();

    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // Opens the editor in a plain window at the host scale; the view's size and a screenshot.
    const auto show = [&] (float hostScale, const std::function<void (juce::Component&)>& whileShown = {}) -> Shown
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return {};

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setScaleFactor (hostScale);
        pumpMessages (800);

        Shown shown { editor->getLocalBounds(), {} };
        const auto file = work.getChildFile ("shot.png");
        file.deleteFile();
        run ({ "import", "-window", juce::String ((juce::uint64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle()),
               "png:" + file.getFullPathName() });
        shown.picture = juce::ImageFileFormat::loadFrom (file);

        if (whileShown)
            whileShown (*editor);

        // Closed while its window stands, as hosts close a view: the plug-in's window goes first.
        editor.reset();
        pumpMessages (100);
        return shown;
    };

    setStoredZoom (product().name, 100);
    const auto atOne = show (1.0f);
    EXPECT_EQ (atOne.size, base);
    ASSERT_TRUE (atOne.picture.isValid());

    // The host's scale 2: twice the size, and, scaled back, the picture at 100 %.
    const auto atTwo = show (2.0f);
    EXPECT_EQ (atTwo.size, base * 2);
    ASSERT_TRUE (atTwo.picture.isValid());
    ASSERT_EQ (atTwo.picture.getBounds(), base * 2);
    const auto scaledBack = atTwo.picture.rescaled (base.getWidth(), base.getHeight(), juce::Graphics::highResamplingQuality);
    const auto difference = meanDifference (scaledBack, atOne.picture.getClippedImage (base));
    std::cout << product().name << " at scale 2 scaled back: mean difference " << difference << " of 255" << std::endl;
    EXPECT_LT (difference, 6.0) << "the editor at twice the size does not show what it shows at 100 %";

    // Drawn at its size, not stretched: finer detail than the 100 % picture enlarged twice.
    const auto enlarged = atOne.picture.getClippedImage (base).rescaled (base.getWidth() * 2, base.getHeight() * 2,
                                                                          juce::Graphics::highResamplingQuality);
    const auto sharp = edgeEnergy (atTwo.picture), stretched = edgeEnergy (enlarged);
    std::cout << product().name << " edge energy at 200 %: " << sharp << ", 100 % enlarged: " << stretched << std::endl;
    EXPECT_GT (sharp, 1.5 * stretched) << "the editor at 200 % looks stretched";

    // The user's zoom of 150 %, at the host's scale 1 and at 2: the scales multiply.
    setStoredZoom (product().name, 150);
    const auto atZoom = show (1.0f);
    EXPECT_EQ (atZoom.size, (base.toFloat() * 1.5f).toNearestInt());
    EXPECT_EQ (show (2.0f).size, (base.toFloat() * 3.0f).toNearestInt());

    // The host resizes its window off the editor's aspect: the size it gets back holds it.
    setStoredZoom (product().name, 100);
    juce::Rectangle<int> afterHostResize;
    show (1.0f, [&] (juce::Component& editor)
    {
        editor.setSize (1000, 600);
        pumpMessages (500);
        afterHostResize = editor.getLocalBounds();
    });
    std::cout << product().name << " resized by the host to 1000 x 600: " << afterHostResize.toString() << std::endl;
    EXPECT_NEAR ((double) afterHostResize.getWidth() / afterHostResize.getHeight(), (double) base.getWidth() / base.getHeight(), 0.01);
    EXPECT_GE (afterHostResize.getWidth(), base.getWidth());

    // Where the controls are at 200 %: Gostrel's Lock Mode moves all four thresholds with one.
    if (isGostrel)
    {
        setStoredZoom (product().name, 200);
        auto thresholds = parametersById (*instance);
        std::vector<float> before;

        for (int band = 1; band <= 4; ++band)
            before.push_back (thresholds["threshold" + juce::String (band)]->getValue());

        show (1.0f, [&] (juce::Component& editor)
        {
            const auto window = juce::String ((juce::uint64) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle());
            juce::ChildProcess drag;
            // Band 1's threshold knob sits at (91, 195) at 100 %.
            ASSERT_TRUE (drag.start (juce::StringArray { "xdotool", "mousemove", "--window", window, "182", "390", "mousedown", "1",
                                                         "sleep", "0.2", "mousemove", "--window", window, "182", "360",
                                                         "sleep", "0.2", "mousemove", "--window", window, "182", "300",
                                                         "sleep", "0.2", "mouseup", "1" }));

            for (int i = 0; i < 300 && drag.isRunning(); ++i)
                pumpMessages (10);

            pumpMessages (300);
        });

        for (int band = 1; band <= 4; ++band)
            EXPECT_GT (thresholds["threshold" + juce::String (band)]->getValue(), before[(size_t) band - 1] + 0.02f)
                << "band " << band << "'s threshold did not follow a drag of band 1's at 200 %";
    }

    setStoredZoom (product().name, 100);
    work.deleteRecursively();
}

// Gostrel's spectrum display in our VST3 host, shown as its user left it: at the host's scales and
// the user's zooms the view holds it above the face, and a 1 kHz sine the host plays on its own
// audio thread is drawn at 1 kHz (read from the picture the X server holds).
TEST_P (HostedPlugin, GostrelsSpectrumDisplayDrawsWhatTheHostPlays)
{
    if (GetParam().format != Format::vst3 || juce::String (product().name) != "Gostrel")
        GTEST_SKIP() << "Gostrel's VST3; its LV2 and CLAP editors are the same editor";

    const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("Korvane");
    config.createDirectory();
    ASSERT_TRUE (config.getChildFile ("Gostrel.display").replaceWithText ("open\n"));
    const auto artifacts = juce::File (juce::SystemStats::getEnvironmentVariable ("KOR_ARTIFACTS", juce::File::getCurrentWorkingDirectory().getFullPathName()));
    artifacts.createDirectory();

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // 1 kHz inside band 3, clear of the crossover lines.
    auto* middle = parametersById (*instance)["crossoverFreqA"];
    ASSERT_NE (middle, nullptr);
    middle->setValue (middle->getValueForText ("500"));
    instance->prepareToPlay (sampleRate, blockSize);
    std::atomic<bool> stopping { false };

    // Stopped and joined however the test leaves (a failed assertion returns at once).
    struct AudioThread
    {
        std::atomic<bool>& stop;
        std::thread thread;
        ~AudioThread()  { stop.store (true); if (thread.joinable()) thread.join(); }
    };

    AudioThread audio { stopping, std::thread ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (std::int64_t start = 0; ! stopping.load(); start += blockSize)
        {
            for (int n = 0; n < blockSize; ++n)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, n, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (start + n) / sampleRate));

            instance->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }) };

    struct Step
    {
        float hostScale;
        int zoom;
    };

    for (const auto step : { Step { 1.0f, 100 }, Step { 1.0f, 150 }, Step { 1.0f, 200 }, Step { 2.0f, 100 } })
    {
        const auto name = "gostrel-vst3-spectrum-scale-" + juce::String (step.hostScale, 0) + "-zoom-" + juce::String (step.zoom);
        setStoredZoom ("Gostrel", step.zoom);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setScaleFactor (step.hostScale);
        pumpMessages (1500);

        const auto scale = step.hostScale * (float) step.zoom / 100.0f;
        EXPECT_EQ (editor->getLocalBounds(), (juce::Rectangle<float> (730.0f, 508.0f + 168.0f) * scale).toNearestInt()) << name;
        const auto shot = artifacts.getChildFile (name + ".png");
        shot.deleteFile();
        run ({ "import", "-window", juce::String ((juce::uint64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle()),
               "png:" + shot.getFullPathName() });
        const auto seen = run ({ SPECTRUM_PICTURE, shot.getFullPathName(), "0", "0", juce::String (scale) }).trim();
        std::cout << name << ": " << seen << std::endl;
        const auto peak = seen.fromFirstOccurrenceOf ("peak_hz=", false, false).getIntValue();
        EXPECT_TRUE (peak >= 980 && peak <= 1020) << name << ": the sine is drawn at " << peak << " Hz";
        EXPECT_TRUE (seen.endsWith ("lines=3")) << name << ": the three crossover lines are not all drawn";

        editor.reset();
        pumpMessages (100);
    }

    stopping.store (true);
    audio.thread.join();
    setStoredZoom ("Gostrel", 100);
    config.getChildFile ("Gostrel.display").deleteFile();
}

// Display scales no display has (a host's bug, a broken monitor description) leave the editor as
// it was, through each format's own way of passing the scale on.
TEST_P (HostedPlugin, EditorIgnoresDisplayScalesNoDisplayHas)
{
    const bool isGostrel = juce::String (product().name) == "Gostrel";
    const juce::Rectangle<int> base (0, 0, isGostrel ? 730 : 464, isGostrel ? 508 : 492);
    setStoredZoom (product().name, 100);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setScaleFactor (1.0f);
    pumpMessages (500);
    ASSERT_EQ (editor->getLocalBounds(), base);

    for (float scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e9f, 1.0f })
    {
        editor->setScaleFactor (scale);
        pumpMessages (200);
        EXPECT_EQ (editor->getLocalBounds(), base) << "at display scale " << scale;
        EXPECT_TRUE (editor->isOnDesktop() && editor->getPeer() != nullptr) << "at display scale " << scale;
    }

    editor.reset();
    pumpMessages (100);
}

// Hosts stop processing an effect on silence, and end offline bounces, after the tail it
// reports: Velmora's is its ring-out for the current decay (twice the decay time to fall by
// 120 dB, plus its longest delays), Gostrel's none. LV2 has no tail to report.
TEST_P (HostedPlugin, ReportsItsTailForTheCurrentDecay)
{
    if (GetParam().format == Format::lv2)
        GTEST_SKIP() << "LV2 has no tail property";

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    const auto oneSample = 1.0 / 48000.0;
    constexpr double longestPathSeconds = 0.0504;

    if (juce::String (product().name) == "Gostrel")
    {
        EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
        return;
    }

    // "decay" 0.51 by default (0.1 steps from 0.01): 0.1275 s.
    EXPECT_NEAR (instance->getTailLengthSeconds(), 2.0 * 0.1275 + longestPathSeconds, oneSample);

    for (auto* parameter : instance->getParameters())
        if (parameter->getName (100) == "Decay")
            parameter->setValueNotifyingHost (1.0f); // 60, a 15 s decay

    instance->releaseResources();
    instance->prepareToPlay (48000.0, 512);
    EXPECT_NEAR (instance->getTailLengthSeconds(), 2.0 * 15.0 + longestPathSeconds, oneSample);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BothProductsBothFormats, HostedPlugin,
                          ::testing::Values (Case { &gostrel, Format::vst3 }, Case { &gostrel, Format::lv2 },
                                             Case { &velmora, Format::vst3 }, Case { &velmora, Format::lv2 }));

namespace
{
    void putBigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
    {
        out.writeIntBigEndian ((int) value);
    }
}

// A host that replaces the VST2 with the VST3 hands the VST3 the VST2's chunk inside the VST2
// bank record, behind a "VstW" header; the VST3 writes its own state the same way.
TEST (VelmoraVst3, CarriesOverTheVst2State)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, VELMORA_VST3);
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto instance = vst3.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // What the VST2 stores: the processor's blob, with mix at 0.25 and decay at 7.
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters><PARAM id=\"mix\" value=\"0.25\"/>"
                             "<PARAM id=\"decay\" value=\"7\"/><PARAM id=\"masterBypass\" value=\"0\"/></parameters>";
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), chunk);

    juce::MemoryBlock component;
    {
        juce::MemoryOutputStream out (component, false);
        out.write ("VstW", 4); putBigEndian (out, 8); putBigEndian (out, 1); putBigEndian (out, 0);
        out.write ("CcnK", 4); putBigEndian (out, (juce::uint32) (152 + chunk.getSize()));
        out.write ("FBCh", 4); putBigEndian (out, 2);
        out.write ("Kvrb", 4); putBigEndian (out, 0x10800);
        putBigEndian (out, 1); putBigEndian (out, 0);
        out.writeRepeatedByte (0, 124);
        putBigEndian (out, (juce::uint32) chunk.getSize());
        out.write (chunk.getData(), chunk.getSize());
    }
    ASSERT_EQ (component.getSize(), 16 + 160 + chunk.getSize());

    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostBlob);
    instance->setStateInformation (hostBlob.getData(), (int) hostBlob.getSize());

    auto* mix = instance->getParameters()[0];
    EXPECT_EQ (mix->getName (100), "mix");
    EXPECT_NEAR (mix->getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (instance->getParameters()[1]->getText (instance->getParameters()[1]->getValue(), 100).getDoubleValue(), 7.0);

    // And back: the VST3's own state is the same record around the processor's blob.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml, nullptr);
    juce::MemoryBlock savedComponent;
    ASSERT_TRUE (savedComponent.fromBase64Encoding (savedXml->getChildByName ("IComponent")->getAllSubText()));
    ASSERT_GT (savedComponent.getSize(), 176u);

    const auto* bytes = static_cast<const char*> (savedComponent.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VstW");
    EXPECT_EQ (juce::String (bytes + 16, 4), "CcnK");
    EXPECT_EQ (juce::String (bytes + 24, 4), "FBCh");
    EXPECT_EQ (juce::String (bytes + 32, 4), "Kvrb");
    EXPECT_EQ ((size_t) juce::ByteOrder::bigEndianInt (bytes + 172), savedComponent.getSize() - 176);

    const auto blob = juce::AudioProcessor::getXmlFromBinary (bytes + 176, (int) savedComponent.getSize() - 176);
    ASSERT_NE (blob, nullptr);
    EXPECT_TRUE (blob->hasTagName ("parameters"));
    // The parameter keeps its value as a normalised float, so 7 comes back within its 0.01 steps.
    EXPECT_NEAR (blob->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 7.0, 0.0101);
}
