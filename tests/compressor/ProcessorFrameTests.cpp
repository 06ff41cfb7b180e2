/*
 * Checks the processor's frame: the 36 parameters in host order with their ranges, defaults and
 * labels, the bus layouts it accepts, its fixed host answers, the state blob format and the reader
 * behind it, and recovery from non-finite input, overflow and unusable preparations.
 * expectedParameters supplies one row per host index, and the first test compares each row field
 * by field against the processor's parameter at that index. The state tests build blobs by hand
 * with blobWithBytes and require that anything unreadable leaves allValues exactly as before. The
 * StateReader tests call StateBlob::parseXmlSafely directly, and the non-finite tests run a
 * faulted processor block for block beside a reference that never sees the fault.
 */
#include "CompressorTestHelpers.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // One expected parameter in host order; the range fields are checked only for non-switches,
    // and defaultValue is in the parameter's own units, compared through rawValue rather than as
    // 0..1.
    struct ExpectedParameter
    {
        juce::String id, name;
        bool isSwitch;
        // min, max, step and skew are compared with the NormalisableRange's start, end, interval
        // and skew; a skew of 1 means a linear range, and only the crossovers use 0.25.
        float min, max, step, skew, defaultValue;
        juce::String label;
    };

    // Builds the 36 rows in host order: 4 global rows (0-3), 6 rows for each of the 4 bands
    // (4-27), then the 8 appended controls (28-35).
    std::vector<ExpectedParameter> expectedParameters()
    {
        std::vector<ExpectedParameter> rows {
            { "crossoverFreqB", "Crossover Frequency 1", false, 20, 15000, 1, 0.25f, 100, "Hz" },
            { "crossoverFreqA", "Crossover Frequency 2", false, 20, 15000, 1, 0.25f, 1000, "Hz" },
            { "crossoverFreqC", "Crossover Frequency 3", false, 20, 15000, 1, 0.25f, 10000, "Hz" },
            { "lock", "Lock Mode", true, 0, 1, 1, 1, 1, "" },
        };

        // Rows are grouped by band, not by kind, so threshold1..solo1 sit at indices 4-9 and
        // threshold2 starts at 10.
        for (int band = 1; band <= 4; ++band)
        {
            const auto n = juce::String (band);
            rows.push_back ({ "threshold" + n, "Band " + n + " Threshold", false, -40, 0, 0.1f, 1, -24, "dB" });
            rows.push_back ({ "attack" + n, "Band " + n + " Attack", false, 0.5f, 100, 0.5f, 1, 3.5f, "ms" });
            rows.push_back ({ "release" + n, "Band " + n + " Release", false, 1, 1100, 1, 1, 150, "ms" });
            // Ratio steps by whole numbers, which is why ValuesSnapToTheirStep expects 4.6 to read
            // back as 5.
            rows.push_back ({ "ratio" + n, "Band " + n + " Ratio", false, 1, 16, 1, 1, 4, " : 1" });
            rows.push_back ({ "makeUp" + n, "Band " + n + " Make Up", false, -10, 20, 0.1f, 1, 12, "dB" });
            rows.push_back ({ "solo" + n, "Band " + n + " Solo", true, 0, 1, 1, 1, 0, "" });
        }

        // The later controls, appended.
        rows.push_back ({ "sidechain", "Sidechain", true, 0, 1, 1, 1, 0, "" });
        // Sidechain is index 28 and knee 29, the first two entries with a version hint of 2.
        rows.push_back ({ "knee", "Knee", false, 0, 24, 0.1f, 1, 0, "dB" });

        // The four bypass switches take indices 30-33, so "Band 1 Bypass" is parameters[30]; mix
        // and output follow at 34 and 35.
        for (int band = 1; band <= 4; ++band)
            rows.push_back ({ "bypass" + juce::String (band), "Band " + juce::String (band) + " Bypass", true, 0, 1, 1, 1, 0, "" });

        rows.push_back ({ "mix", "Mix", false, 0, 100, 0.1f, 1, 100, "%" });
        rows.push_back ({ "output", "Output", false, -24, 24, 0.1f, 1, 0, "dB" });

        return rows;
    }
}

// Walks all 36 indices, so adding, removing or reordering a parameter fails here on the first
// index that moved.
TEST (CompressorParameters, HostOrderIdsRangesDefaultsAndLabels)
{
    PardellAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto expected = expectedParameters();
    ASSERT_EQ (parameters.size(), 36);

    for (int index = 0; index < 36; ++index)
    {
        // The vector has exactly 36 rows, so this index is in range once the size assertion above
        // has passed.
        const auto& row = expected[(size_t) index];
        SCOPED_TRACE (row.id.toStdString());
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label);
        EXPECT_EQ (parameter->getVersionHint(), index < 28 ? 1 : 2); // the later controls came in version 2
        // The switch flag must agree with the concrete type: a row marked isSwitch has to be an
        // AudioParameterBool, and any other row must not be one.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr, row.isSwitch);
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Bool parameters keep a fixed 0..1 range, so only their default is compared.
        if (! row.isSwitch)
        {
            const auto& range = parameter->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.min);
            EXPECT_FLOAT_EQ (range.end, row.max);
            EXPECT_FLOAT_EQ (range.interval, row.step);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
        }

        // A tolerance of 1e-4 absorbs rounding when a default such as 3.5 ms or 10000 Hz is
        // normalised and read back.
        EXPECT_NEAR (rawValue (processor, row.id), row.defaultValue, 1.0e-4f);
    }
}

TEST (CompressorParameters, ValuesSnapToTheirStep)
{
    PardellAudioProcessor processor;
    EXPECT_FLOAT_EQ (rawValue (processor, "attack1"), 3.5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "makeUp1"), 12.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "ratio1"), 4.0f);

    // With an interval of 1, 4.6 snaps to the nearest step, 5.
    setParameter (processor, "ratio2", 4.6f);
    EXPECT_FLOAT_EQ (rawValue (processor, "ratio2"), 5.0f);
}

TEST (CompressorProcessor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set input, output; bool accepted; };
    // Main input and output must be the same set, mono or stereo; mismatched pairs and 5.1 are
    // refused.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    PardellAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        // Bus 1 is the side-chain; it is disabled so that only the main pair decides each case.
        layout.inputBuses.add (juce::AudioChannelSet::disabled()); // the side-chain, off
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (CompressorProcessor, FixedAnswers)
{
    PardellAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Gostrel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    // With a single program, asking for program 3 still leaves program 0 current.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

//==============================================================================
namespace
{
    // Returns the processor's current state exactly as a host would receive it.
    juce::MemoryBlock stateOf (PardellAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Returns the normalised 0..1 value of every parameter in host order, so comparing two vectors
    // checks all 36 parameters at once.
    std::vector<float> allValues (PardellAudioProcessor& processor)
    {
        std::vector<float> values;

        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    /** A well-framed blob around raw bytes, which need not be valid text. */
    juce::MemoryBlock blobWithBytes (const std::string& text)
    {
        // Lays out the frame that BlobIsMagicLengthAndOneLineXml reads: a 4-byte magic, the text
        // length as a 4-byte int, the bytes, and a closing zero, for a total of text.size() + 9
        // bytes.
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        // The length excludes the closing zero, so an empty text gives a length of 0 and a 9-byte
        // blob.
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return blob;
    }

    juce::MemoryBlock blobWithXml (const juce::String& xml)
    {
        return blobWithBytes (xml.toStdString());
    }

    /** A state whose entries sit inside `depth` nested elements, readable apart from its depth. */
    std::string deeplyNested (size_t depth)
    {
        // Places the valid threshold2 entry before the nesting, so any blob built from this would
        // change threshold2 to -3 if the reader let it through.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams><PARAM id=\"threshold2\" value=\"-3\"/>";
        for (size_t i = 0; i < depth; ++i)
            text += "<a>";
        for (size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</savedParams>";
    }

    /** Deep nesting after an element the parser ends early, where a reader that trusts every
        quote would think itself inside an attribute value. */
    std::string nestedAfter (const std::string& opening, size_t depth)
    {
        // The nesting is never closed; the text ends with a quote pair and "/>", so only a reader
        // that treats the early quote as opening an attribute value would see a complete element.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams><PARAM id=\"threshold2\" value=\"-3\"/>"
                         + opening;
        for (size_t i = 0; i < depth; ++i)
            text += "<a>";
        return text + "'\"/></savedParams>";
    }

    /** A readable state padded with flat elements to the given size. */
    std::string largeButFlat (size_t size)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams><PARAM id=\"threshold2\" value=\"-3\"/>";
        // Grows in 4-byte steps until it reaches the requested size, so 1100000 yields just over
        // 1100000 bytes, above a megabyte, with a nesting depth of only one.
        while (text.size() < size)
            text += "<b/>";
        return text + "</savedParams>";
    }
}

TEST (CompressorState, BlobIsMagicLengthAndOneLineXml)
{
    PardellAudioProcessor processor;
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const char*> (blob.getData());

    // The frame has 8 header bytes and 1 closing byte, so any text makes the blob longer than 9.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // 4 bytes of magic, 4 of length and 1 closing zero: the length field must equal the total size
    // minus 9.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // Reads from byte 8 and stops before the closing zero.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams"));
    // The whole declaration and document sit on one line, separated only by a space.
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("savedParams"));
    // One PARAM child for each of the 36 parameters.
    EXPECT_EQ (xml->getNumChildElements(), 36);

    for (auto* param : xml->getChildIterator())
    {
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }

    auto* crossover = xml->getChildByAttribute ("id", "crossoverFreqA");
    ASSERT_NE (crossover, nullptr);
    // Values are stored in plain units: the crossover's default is written as 1000 Hz, not as its
    // normalised position.
    EXPECT_EQ (crossover->getDoubleAttribute ("value"), 1000.0);
}

TEST (CompressorState, RoundTripRestoresEveryParameter)
{
    PardellAudioProcessor source;
    // Changes parameters of several kinds (a skewed crossover, a switch turned off, fractional and
    // stepped values) so that the round trip covers each kind of conversion.
    setParameter (source, "crossoverFreqA", 2500.0f);
    setParameter (source, "lock", 0.0f);
    setParameter (source, "threshold3", -31.5f);
    setParameter (source, "attack2", 42.0f);
    setParameter (source, "ratio4", 9.0f);
    setParameter (source, "solo1", 1.0f);
    setParameter (source, "makeUp4", -3.2f);

    PardellAudioProcessor restored;
    const auto blob = stateOf (source);
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    // Comparing normalised values catches any parameter, changed or not, that fails to restore.
    EXPECT_EQ (allValues (restored), allValues (source));
    EXPECT_FLOAT_EQ (rawValue (restored, "threshold3"), -31.5f);
    EXPECT_FLOAT_EQ (rawValue (restored, "lock"), 0.0f);
}

TEST (CompressorState, ReadableEntriesOfAPartlyBadBlobAreApplied)
{
    PardellAudioProcessor processor;
    // One readable entry, then an unknown id, a non-numeric value, a value beyond the range and an
    // entry without an id; only the first and the out-of-range one take effect.
    const auto blob = blobWithXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams>"
                                   "<PARAM id=\"threshold1\" value=\"-30\"/>"
                                   "<PARAM id=\"noSuchParameter\" value=\"3\"/>"
                                   "<PARAM id=\"ratio1\" value=\"loud\"/>"
                                   "<PARAM id=\"makeUp1\" value=\"99\"/>"
                                   "<PARAM value=\"1\"/>"
                                   "</savedParams>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (rawValue (processor, "threshold1"), -30.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "ratio1"), 4.0f);   // unreadable: left alone
    // The make-up range ends at 20 dB, so 99 is clamped to 20 rather than refused.
    EXPECT_FLOAT_EQ (rawValue (processor, "makeUp1"), 20.0f); // clamped to the range end
}

TEST (CompressorState, UnreadableBlobsChangeNothing)
{
    PardellAudioProcessor reference;
    // threshold2 at -12 dB, different from both its default and the -7 dB each case starts from,
    // so a corrupted copy that still applied would show.
    setParameter (reference, "threshold2", -12.0f);
    const auto good = stateOf (reference);

    // Returns a copy of the good blob with one byte overwritten, leaving its length and framing
    // otherwise intact.
    auto withByte = [&good] (size_t index, char value)
    {
        auto copy = good;
        static_cast<char*> (copy.getData())[index] = value;
        return copy;
    };

    auto truncated = good;
    // After halving the blob, the length field claims more bytes than are left.
    truncated.setSize (good.getSize() / 2);

    auto longerLength = good;
    // A length 5 bytes longer than the text actually holds, written over the length field at
    // offset 4.
    const auto length = (juce::uint32) (good.getSize() - 9 + 5);
    longerLength.copyFrom (&length, 4, 4);

    struct Case { const char* name; juce::MemoryBlock blob; };
    // The first six cases break the framing around otherwise good XML; the rest are well framed
    // around text the reader has to refuse.
    const Case cases[] {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "truncated", truncated },
        { "wrong magic", withByte (0, 'X') },
        { "length field too long", longerLength },
        { "no closing zero", withByte (good.getSize() - 1, ' ') },
        { "not XML", blobWithXml ("this is not xml at all") },
        { "other root type", blobWithXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters>"
                                          "<PARAM id=\"threshold2\" value=\"-3\"/></parameters>") },
        { "random bytes", juce::MemoryBlock ("\x13\x37\x00\xff\x42\x42\x42\x42\x00\x01", 10) },
        // Found by fuzzing: bytes that are not UTF-8 inside the XML made the parser read past the blob.
        { "invalid UTF-8", blobWithBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams>"
                                          "<PARAM id=\"threshold2\" value=\"-3\"/></saved\xff\xff\xff\xffms>") },
        // A damaged settings file: JUCE's recursive parser overflows the stack on this nesting.
        { "nested 300000 deep", blobWithBytes (deeplyNested (300000)) },
        // Found by fuzzing: the same nesting behind a stray quote, or behind an entity that runs
        // past its closing quote.
        { "nested after a stray quote", blobWithBytes (nestedAfter ("<r \"", 300000)) },
        { "nested after an entity", blobWithBytes (nestedAfter ("<r a=\"&x\" b=';\"", 300000)) },
        // Found by fuzzing: a hex character reference cut short by the end of the text made the
        // parser read past the end.
        { "character reference cut short", blobWithBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams>"
                                                          "<PARAM id=\"threshold2\" value=\"-3\"/>&#x") },
        { "larger than a megabyte", blobWithBytes (largeButFlat (1100000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PardellAudioProcessor processor;
        // Every case starts from -7 dB, and each XML case carries -3 dB, so any entry that slipped
        // through would be visible.
        setParameter (processor, "threshold2", -7.0f);
        const auto before = allValues (processor);
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        // Comparing all values, not just threshold2, also catches a partial apply.
        EXPECT_EQ (allValues (processor), before);
    }
}

// The one reader behind state blobs, the settings file and the renderers' --state: hostile text
// is refused before JUCE's parser sees it, and everything our writers write still reads.
TEST (StateReader, RefusesTextTheParserCannotBeTrustedWith)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    struct Case { const char* name; std::string text; };
    // The reader accepts a narrower XML than JUCE's parser does: entities, DOCTYPE, comments,
    // processing instructions, deep nesting, malformed or overlong UTF-8 and embedded zeros are
    // all refused, including cases that are well-formed XML. The zero-byte case uses the length
    // constructor so that the zero stays inside the string.
    const Case cases[] {
        { "hex reference cut short", declaration + "<r>&#x" },
        { "decimal reference cut short", declaration + "<r a=\"&#12" },
        { "reference without digits", declaration + "<r>&#x;</r>" },
        // Found in review: an unknown entity's name is parsed again as text, here holding a
        // reference cut short by the end of the copy.
        { "unknown entity", declaration + "<r>&<a>&#x4;</r>" },
        { "unknown entity in a value", declaration + "<r>&<a b=\"&#x4;</r>" },
        { "named entity", declaration + "<r>&nbsp;</r>" },
        { "bare ampersand at the end", declaration + "<r>&" },
        { "deep nesting", deeplyNested (100) },
        { "nesting behind a stray quote", nestedAfter ("<r \"", 2000) },
        { "document type", "<!DOCTYPE r [<!ENTITY e \"<r>&e;</r>\">]><r>&e;</r>" },
        { "comment", declaration + "<r><!-- x --></r>" },
        { "processing instruction", declaration + "<r><?pi x?></r>" },
        { "invalid UTF-8", declaration + "<r>\xc3</r>" },
        // Found by fuzzing: JUCE's own check passes overlong forms, and its strings then copied
        // past their end.
        { "overlong zero", declaration + "<r>\xc0\x80</r>" },
        { "overlong slash", declaration + "<r>\xe0\x80\xaf</r>" },
        { "surrogate", declaration + "<r>\xed\xa0\x80</r>" },
        { "past U+10FFFF", declaration + "<r>\xf4\x90\x80\x80</r>" },
        { "zero byte", declaration + std::string ("<r>\0</r>", 8) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case passes an explicit length, so the reader never relies on a terminating zero.
        EXPECT_EQ (StateBlob::parseXmlSafely (c.text.data(), c.text.size()), nullptr);
    }
}

TEST (StateReader, ReadsWhatOurWritersWrite)
{
    PardellAudioProcessor processor;
    const auto blob = stateOf (processor);
    // StateBlob::parse unwraps the magic-and-length frame before reading the XML; parseXmlSafely
    // below is given bare text.
    const auto root = StateBlob::parse (blob.getData(), (int) blob.getSize());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumChildElements(), 36);

    // A settings file as the application writes it, with the characters its writer escapes.
    juce::TemporaryFile file (".settings");
    {
        // Default options; the file is written by JUCE's own PropertiesFile writer, with the blob
        // base64-encoded as one of its values.
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (file.getFile(), options);
        settings.setValue ("filterState", blob.toBase64Encoding());
        juce::XmlElement setup ("DEVICESETUP");
        // The name contains quotes, an ampersand, angle brackets, a newline, an apostrophe and a
        // two-byte UTF-8 letter, so each character the writer escapes appears once.
        setup.setAttribute ("audioOutputDeviceName", juce::CharPointer_UTF8 ("Studio \"A\" & <B>\n\xc3\x89tage 'deux'"));
        settings.setValue ("audioSetup", &setup);
        ASSERT_TRUE (settings.save());
    }

    juce::MemoryBlock content;
    ASSERT_TRUE (file.getFile().loadFileAsData (content));
    // Reads the saved file as raw bytes, so the safe reader, not JUCE's parser, decides whether it
    // is acceptable.
    const auto settings = StateBlob::parseXmlSafely (static_cast<const char*> (content.getData()), content.getSize());
    ASSERT_NE (settings, nullptr);
    // The settings file stores each value as an element with a name attribute, with an XML value
    // nested inside as a child element.
    ASSERT_NE (settings->getChildByAttribute ("name", "audioSetup"), nullptr);
    EXPECT_EQ (settings->getChildByAttribute ("name", "audioSetup")->getChildByName ("DEVICESETUP")
                   ->getStringAttribute ("audioOutputDeviceName"),
               juce::CharPointer_UTF8 ("Studio \"A\" & <B>\n\xc3\x89tage 'deux'"));
}

namespace
{
    // One candidate value text for threshold1, whether the state reader should apply it, and the
    // result if it does.
    struct ValueText
    {
        const char* text;
        bool applied;
        // The result is in dB after clamping to the -40..0 range, so "-99" applies as -40.
        float expected; // threshold1 afterwards, when applied
    };

    // Prints the text in quotes so that a failing case with an empty text is still visible in
    // gtest's output.
    void PrintTo (const ValueText& c, std::ostream* os) { *os << '"' << c.text << '"'; }

    class StateValueTexts : public ::testing::TestWithParam<ValueText> {};
}

// Only a whole number text sets a parameter; anything else is skipped like an unknown ID,
// and the blob's other entries still apply.
TEST_P (StateValueTexts, OnlyWholeNumberTextsApply)
{
    const auto& c = GetParam();
    PardellAudioProcessor processor;
    // -7 dB differs from the default and from every applied case's result, so a skipped text is
    // recognisable.
    setParameter (processor, "threshold1", -7.0f);

    // The threshold2 entry comes after the one under test, so it also checks that a refused entry
    // does not stop the rest of the blob from applying.
    const auto blob = blobWithXml (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <savedParams>")
                                   + "<PARAM id=\"threshold1\" value=\"" + c.text + "\"/>"
                                   + "<PARAM id=\"threshold2\" value=\"-30\"/></savedParams>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (rawValue (processor, "threshold1"), c.applied ? c.expected : -7.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "threshold2"), -30.0f);
}

// Refused: lone signs or points, an empty text, trailing characters, hex, "inf" and a value that
// overflows a float. Accepted: an optional sign, a leading or trailing point, and an exponent,
// with "-1.5e1" read as -15.
INSTANTIATE_TEST_SUITE_P (CompressorState, StateValueTexts, ::testing::Values (
    ValueText { "-", false, 0 }, ValueText { "+", false, 0 }, ValueText { ".", false, 0 }, ValueText { "e", false, 0 },
    ValueText { "", false, 0 }, ValueText { "1-2", false, 0 }, ValueText { "1e5e5", false, 0 }, ValueText { "-3e", false, 0 },
    ValueText { "-12dB", false, 0 }, ValueText { "0x10", false, 0 }, ValueText { "inf", false, 0 }, ValueText { "1e999", false, 0 },
    ValueText { "-12", true, -12.0f }, ValueText { "+0", true, 0.0f }, ValueText { "-1.5e1", true, -15.0f },
    ValueText { "-.5", true, -0.5f }, ValueText { "-20.", true, -20.0f }, ValueText { "-99", true, -40.0f }));

//==============================================================================
namespace
{
    // A single fault: either a parameter is set to NaN for 100 ms, or one input sample is made
    // non-finite.
    struct CompressorNonFiniteCase
    {
        const char* name;
        const char* parameter;   // set to NaN for a while, then back; nullptr: one input sample
        // Used only when parameter is nullptr, and written to channel 0 at sample 100 of the block
        // at 4800.
        float inputSample;
    };

    // Prints the case name so that failure messages name the case.
    void PrintTo (const CompressorNonFiniteCase& c, std::ostream* os) { *os << c.name; }

    class CompressorNonFinite : public ::testing::TestWithParam<CompressorNonFiniteCase> {};
}

// One NaN sample once left the band envelopes NaN, which the gain computer read as the floor:
// compression off for good (a 0.9 sine came out at RMS 0.774 instead of 0.309). A NaN setting
// from a host did the same through the splitter. Now the sample is silenced and the setting
// ignored: the output is finite throughout and the same as a processor that never saw them.
TEST_P (CompressorNonFinite, NeverSticks)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    // The reference receives the same input, with the non-finite sample replaced by 0, and never
    // has a parameter set to NaN.
    PardellAudioProcessor processor, reference;

    for (auto* p : { &processor, &reference })
        p->prepareToPlay (rate, blockSize);

    const auto input = makeSine (rate, 220.0, 0.9f, 48000);
    // Both copies are processed in place, through block views that point into them.
    juce::AudioBuffer<float> output (input), expected (input);
    juce::MidiBuffer midi;

    // 100 blocks of 480 samples: one second at 48 kHz.
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // This view wraps output's own channel pointers at offset start, so processBlock writes
        // the result straight into output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        juce::AudioBuffer<float> referenceBlock (expected.getArrayOfWritePointers(), 2, start, blockSize);

        // The fault arrives at 0.1 s, in the eleventh block.
        if (start == 4800)
        {
            if (c.parameter != nullptr)
                setParameter (processor, c.parameter, std::numeric_limits<float>::quiet_NaN());
            else
            {
                block.setSample (0, 100, c.inputSample);
                // A silenced sample is what the processor is expected to turn the bad one into, so
                // the reference gets a plain 0 at the same place.
                referenceBlock.setSample (0, 100, 0.0f);
            }
        }

        // Ten blocks later the parameter returns to the reference's value, after which the two
        // processors must converge.
        if (start == 9600 && c.parameter != nullptr)
            setParameter (processor, c.parameter, rawValue (reference, c.parameter));

        processor.processBlock (block, midi);
        reference.processBlock (referenceBlock, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < output.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, n))) << "channel " << ch << ", sample " << n;

    // Still compressing at the end, as the reference does, sample for sample.
    EXPECT_NEAR (rms (output, 0, 24000, 24000), rms (expected, 0, 24000, 24000), 1.0e-6f);
    // An uncompressed 0.9 sine has an RMS of about 0.64; staying below 0.5 shows that compression
    // is still active.
    EXPECT_LT (rms (output, 0, 24000, 24000), 0.5f);
    // From 0.5 s onward the two outputs must match exactly, so any state left over from the fault
    // fails here.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 24000; n < output.getNumSamples(); ++n)
            ASSERT_EQ (output.getSample (ch, n), expected.getSample (ch, n)) << "channel " << ch << ", sample " << n;

    // Band 1's published meter must also recover from the fault.
    EXPECT_TRUE (std::isfinite (processor.gainReduction[0][0].load()));
}

// Nine cases: one per parameter kind, plus a NaN and an infinite input sample; the lambda names
// each test after its case.
INSTANTIATE_TEST_SUITE_P (CompressorProcessor, CompressorNonFinite, ::testing::Values (
    CompressorNonFiniteCase { "NanThreshold", "threshold1", 0.0f },
    CompressorNonFiniteCase { "NanAttack", "attack2", 0.0f },
    CompressorNonFiniteCase { "NanRelease", "release1", 0.0f },
    CompressorNonFiniteCase { "NanRatio", "ratio1", 0.0f },
    CompressorNonFiniteCase { "NanMakeUp", "makeUp1", 0.0f },
    CompressorNonFiniteCase { "NanSolo", "solo3", 0.0f },
    CompressorNonFiniteCase { "NanCrossover", "crossoverFreqA", 0.0f },
    CompressorNonFiniteCase { "NanInputSample", nullptr, std::numeric_limits<float>::quiet_NaN() },
    CompressorNonFiniteCase { "InfiniteInputSample", nullptr, std::numeric_limits<float>::infinity() }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// A finite input so large that a filter overflows: the output stays finite, and once ordinary
// audio follows the processor compresses it again.
TEST (CompressorProcessor, OverflowingInputRecovers)
{
    constexpr double rate = 48000.0;
    PardellAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    // At 3e38, close to the float maximum, a filter stage overflows while the input itself is
    // still finite.
    auto huge = makeSine (rate, 5000.0, 3.0e38f, 2048);
    auto after = makeSine (rate, 220.0, 0.9f, 48000);
    processInBlocks (processor, huge, 512);
    processInBlocks (processor, after, 512);

    bool allFinite = true;
    for (auto* buffer : { &huge, &after })
        for (int n = 0; n < buffer->getNumSamples(); ++n)
            allFinite = allFinite && std::isfinite (buffer->getSample (0, n)) && std::isfinite (buffer->getSample (1, n));

    EXPECT_TRUE (allFinite);
    // Between 0.1 and 0.5 RMS in the second half second: compressed again, but not muted by
    // leftover state.
    EXPECT_LT (rms (after, 0, 24000, 24000), 0.5f);
    EXPECT_GT (rms (after, 0, 24000, 24000), 0.1f);
}

// Rates of 0, below zero or not finite (hosts have passed them) once gave NaN coefficients, and a
// block size below 1 a negative buffer size: such a preparation is refused or replaced.
TEST (CompressorProcessor, UnusablePreparationsAreRefusedOrReplaced)
{
    constexpr double rate = 48000.0;
    PardellAudioProcessor processor, reference;
    processor.prepareToPlay (rate, 512);
    reference.prepareToPlay (rate, 512);

    // A rate of 1e300 is finite yet must also be refused; the check below requires the rate to
    // stay at 48 kHz.
    for (const double badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300 })
        processor.prepareToPlay (badRate, 512);

    // Includes INT_MIN, which would overflow any arithmetic that negates or adds to it.
    for (const int badBlockSize : { 0, -1, -512, std::numeric_limits<int>::min() })
        processor.prepareToPlay (rate, badBlockSize);

    // Bad rates are refused, so the earlier good rate survives; bad block sizes are replaced, so
    // the size is only required to be at least 1.
    EXPECT_EQ (processor.engine.sampleRate, rate);
    EXPECT_GE (processor.engine.blockSize, 1);

    auto output = makeSine (rate, 220.0, 0.9f, 24000);
    auto expected = output;
    processInBlocks (processor, output, 512);
    processInBlocks (reference, expected, 512);

    // Channel 0 must equal the reference processor, which never saw a bad preparation, sample for
    // sample.
    for (int n = 0; n < output.getNumSamples(); ++n)
        ASSERT_EQ (output.getSample (0, n), expected.getSample (0, n)) << n;

    // First preparation already unusable: nothing runs, nothing is NaN, no allocation fails.
    PardellAudioProcessor neverPrepared;
    // A processor whose only preparation is unusable has no valid rate to fall back on.
    neverPrepared.prepareToPlay (0.0, 0);
    auto untouched = makeSine (rate, 220.0, 0.5f, 512);
    // A NaN in the input to an unprepared processor must not reach its output either.
    untouched.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
    processInBlocks (neverPrepared, untouched, 512);
    for (int n = 0; n < 512; ++n)
        ASSERT_TRUE (std::isfinite (untouched.getSample (0, n)));
}
