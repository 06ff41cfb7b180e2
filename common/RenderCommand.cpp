/*
 * Runs a product's processor over an audio file from the command line and writes the result. run
 * parses the arguments, either lists the parameters or calls render, then prints a summary. render
 * checks the output, input, format and bit depth before making the processor. It then loads any
 * state file, applies the --set values, wires an optional side-chain key, and processes the input
 * block by block, followed by a silent tail that ends once the output has gone quiet. Everything
 * is written to a temporary file beside the output, which is renamed over it only when the run
 * succeeded. Each failure is one Problem carrying the message and exit status.
 */
#include "RenderCommand.h"
#include "CheckedFileOutput.h"
#include "PresetFiles.h"
#include "SettingsFile.h"
#include "StateBlob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#if JUCE_USE_FLAC
 #include <FLAC/stream_decoder.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace RenderCommand
{
namespace
{
    // Exit statuses: 0 for success, 1 for unusable files, 2 for a wrong command line, 130 for an
    // interruption.
    constexpr int exitFailure = 1;        // the input, the state or the output could not be used
    constexpr int exitUsage = 2;          // the command line itself is wrong
    constexpr int exitInterrupted = 130;  // as shells report SIGINT

    // The upper bound --block accepts; every buffer the render uses is sized by the chosen block.
    constexpr int largestBlockSize = 65536;
    constexpr double progressBarAboveSeconds = 3.0;
    constexpr float tailFloor = 1.0e-6f;  // -120 dBFS
    // The tail has ended once every sample has stayed below the floor this long: longer than a
    // period of the lowest audible frequency, so a zero crossing of a louder tail never ends it,
    // and counted per sample, so where it ends does not depend on the block size.
    constexpr double tailQuietSeconds = 0.05;

    // Set from a signal handler; the render loop stops at the next block and removes its
    // temporary file, so an interrupted run leaves nothing behind.
    volatile std::sig_atomic_t interrupted = 0;

    // The handler only sets the flag; the render loop polls it after each block.
    void noteInterruption (int) { interrupted = 1; }

    // A zero bits, an empty format or an unset tailSeconds means "decide later": follow the
    // input's depth, the output's name, or the product's default tail.
    struct Options
    {
        std::vector<std::pair<juce::String, juce::String>> assignments;
        juce::String stateFile, format, input, output, sidechainFile;
        int blockSize = 512;
        int bits = 0;
        std::optional<double> tailSeconds;
        bool quiet = false;
        bool list = false;
    };

    /** What went wrong, as the one line the user sees, and the exit status. */
    struct Problem
    {
        juce::String message;
        // Failures default to the file status; only command-line mistakes set exitUsage.
        int status = exitFailure;
    };

    using MaybeProblem = std::optional<Problem>;

    juce::String usage (const Product& product)
    {
        return "usage: " + product.programName
             + " [--set ID=VALUE ...] [--state FILE] [--sidechain FILE] [--block N] [--tail SECONDS] [--format wav|aiff|flac]"
               " [--bits 16|24|32] [--quiet] INPUT OUTPUT | --list";
    }

    // Only digits are allowed, so signs and decimals are refused. At most 9 digits keeps
    // getIntValue inside an int, since 999,999,999 fits. "0512" gives 512; an empty text is
    // refused.
    bool parseWholeNumber (const juce::String& text, int lowest, int highest, int& result)
    {
        if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 9)
            return false;

        result = text.getIntValue();
        return result >= lowest && result <= highest;
    }

    // Options take a value either after '=' or as the next argument, so "--block=256" and "--block
    // 256" are the same. Any argument not starting with "--", and "--" itself, counts as
    // positional.
    MaybeProblem parseArguments (const Product& product, int argc, const char* const* argv, Options& options)
    {
        juce::StringArray positional;

        for (int i = 1; i < argc; ++i)
        {
            juce::String argument = juce::CharPointer_UTF8 (argv[i]);

            if (! argument.startsWith ("--") || argument == "--")
            {
                positional.add (argument);
                continue;
            }

            auto name = argument.upToFirstOccurrenceOf ("=", false, false);
            std::optional<juce::String> value;

            if (argument.containsChar ('='))
                value = argument.fromFirstOccurrenceOf ("=", false, false);

            // Only the part before '=' is compared, so "--quiet=x" still just sets quiet.
            if (name == "--quiet" || name == "--list")
            {
                (name == "--quiet" ? options.quiet : options.list) = true;
                continue;
            }

            if (! value.has_value())
            {
                // The next argument becomes the value whatever it looks like: "--state --quiet"
                // names a state file called "--quiet".
                if (i + 1 >= argc)
                    return Problem { name + " needs a value; " + usage (product), exitUsage };

                value = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            }

            if (name == "--set")
            {
                // The split is at the first '=' and both halves are trimmed. "--set=gain=-3" and
                // "--set gain = -3" both give ("gain", "-3").
                if (! value->containsChar ('='))
                    return Problem { "--set takes ID=VALUE, not '" + *value + "'", exitUsage };

                options.assignments.emplace_back (value->upToFirstOccurrenceOf ("=", false, false).trim(),
                                                  value->fromFirstOccurrenceOf ("=", false, false).trim());
            }
            else if (name == "--state")
            {
                options.stateFile = *value;
            }
            else if (name == "--sidechain")
            {
                options.sidechainFile = *value;
            }
            else if (name == "--block")
            {
                if (! parseWholeNumber (*value, 1, largestBlockSize, options.blockSize))
                    return Problem { "--block must be a whole number from 1 to " + juce::String (largestBlockSize) + ", not '" + *value + "'", exitUsage };
            }
            else if (name == "--tail")
            {
                // The value must pass isPlainNumber and lie between 0 and 3600 seconds.
                if (! StateBlob::isPlainNumber (*value) || value->getDoubleValue() < 0.0 || value->getDoubleValue() > 3600.0)
                    return Problem { "--tail must be a number of seconds from 0 to 3600, not '" + *value + "'", exitUsage };

                options.tailSeconds = value->getDoubleValue();
            }
            else if (name == "--format")
            {
                options.format = value->toLowerCase();

                if (options.format != "wav" && options.format != "aiff" && options.format != "flac")
                    return Problem { "--format must be wav, aiff or flac, not '" + *value + "'", exitUsage };
            }
            else if (name == "--bits")
            {
                // Any depth from 8 to 32 passes here. render later checks it against the output
                // format's own depths and refuses one it lacks.
                if (! parseWholeNumber (*value, 8, 32, options.bits))
                    return Problem { "--bits must be 16, 24 or 32, not '" + *value + "'", exitUsage };
            }
            else
            {
                return Problem { "unknown option " + name + "; " + usage (product), exitUsage };
            }
        }

        // With --list the positionals are not checked at all.
        if (options.list)
            return {};

        if (positional.size() != 2)
            return Problem { usage (product), exitUsage };

        options.input = positional[0];
        options.output = positional[1];
        return {};
    }

    //==============================================================================
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        // Only ranged parameters have IDs to match; the first one whose ID matches is returned.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        return nullptr;
    }

    juce::String rangeText (const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();
        return juce::String (range.start) + " to " + juce::String (range.end);
    }

    void listParameters (juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                // The default is stored as 0 to 1, so it is converted to the parameter's own units
                // to match the printed range.
                const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
                std::cout << ranged->getParameterID() << "  \"" << ranged->getName (64) << "\"  " << rangeText (*ranged)
                          << ", default " << defaultValue;

                if (ranged->getLabel().trim().isNotEmpty())
                    std::cout << " (" << ranged->getLabel().trim() << ")";

                std::cout << "\n";
            }
        }
    }

    MaybeProblem applyAssignments (juce::AudioProcessor& processor, const Options& options)
    {
        // Assignments apply in command-line order, so a repeated ID ends at its last value. render
        // calls this after loadState, so --set overrides the state file.
        for (const auto& [id, text] : options.assignments)
        {
            auto* parameter = findParameter (processor, id);

            if (parameter == nullptr)
                return Problem { "unknown parameter '" + id + "' (--list shows them)", exitUsage };

            const auto& range = parameter->getNormalisableRange();

            if (! StateBlob::isPlainNumber (text))
                return Problem { id + " takes a number from " + rangeText (*parameter) + ", not '" + text + "'", exitUsage };

            const auto value = text.getDoubleValue();

            // The range is checked in the parameter's own units before conversion, so an
            // out-of-range value is refused rather than clamped.
            if (value < (double) range.start || value > (double) range.end)
                return Problem { id + " must lie from " + rangeText (*parameter) + ", not " + text, exitUsage };

            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        }

        return {};
    }

    MaybeProblem loadState (juce::AudioProcessor& processor, const juce::File& file)
    {
        const auto state = PresetFiles::readStateFile (file);

        if (state.problem.isNotEmpty())
            return Problem { state.problem };

        // readStateFile has already checked that the blob parses and belongs to this product.
        processor.setStateInformation (state.blob.getData(), (int) state.blob.getSize());
        return {};
    }

    //==============================================================================
    juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& shortName)
    {
        return formats.findFormatForFileExtension (shortName == "aiff" ? ".aiff" : "." + shortName);
    }

    /** "wav", "aiff" or "flac" where the file's extension names one of them; empty otherwise. */
    juce::String formatOfName (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (extension == ".wav")                            return "wav";
        if (extension == ".aif" || extension == ".aiff")    return "aiff";
        if (extension == ".flac")                           return "flac";
        return {};
    }

    // Formats are matched by name, so with no format chosen the output keeps the input's format.
    juce::AudioFormat* formatOfReader (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            if (formats.getKnownFormat (i)->getFormatName() == reader.getFormatName())
                return formats.getKnownFormat (i);

        return nullptr;
    }

    juce::String bitDepthList (juce::AudioFormat& format)
    {
        juce::StringArray depths;
        for (auto depth : format.getPossibleBitDepths())
            depths.add (juce::String (depth));
        return depths.joinIntoString (", ");
    }

    /** A progress bar on standard error, drawn only when someone watches it. */
    class ProgressBar
    {
    public:
        // total is at least 1, so show never divides by zero, even for an empty input.
        ProgressBar (bool shown, juce::int64 totalFrames) : visible (shown), total (juce::jmax<juce::int64> (1, totalFrames)) {}

        void show (juce::int64 frames)
        {
            // For a total of 1000, frames 537 gives 53%, drawn as 53 * 40 / 100 = 21 '#' and 19
            // '-'. The line is redrawn only when the percentage changes.
            const auto percent = (int) juce::jlimit<juce::int64> (0, 100, frames * 100 / total);

            if (! visible || percent == lastPercent)
                return;

            lastPercent = percent;
            constexpr int width = 40;
            const auto filled = percent * width / 100;
            std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString ("-", width - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

        void finish()
        {
            // The newline is printed only where a bar was drawn, so a hidden bar leaves standard
            // error untouched.
            if (visible && lastPercent >= 0)
                std::fprintf (stderr, "\n");
        }

    private:
        bool visible;
        juce::int64 total;
        int lastPercent = -1;
    };

    //==============================================================================
    std::filesystem::path nativePath (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return std::filesystem::path (file.getFullPathName().toWideCharPointer());
       #else
        return std::filesystem::path (file.getFullPathName().toStdString());
       #endif
    }

    juce::File fileAt (const std::filesystem::path& path)
    {
       #if JUCE_WINDOWS
        return juce::File (juce::String (path.wstring().c_str()));
       #else
        return juce::File (juce::String (juce::CharPointer_UTF8 (path.c_str())));
       #endif
    }

    /** The file a render may replace: the output itself, or for a symbolic link the file it
        names (replaced atomically, the link kept). Anything but a regular file or a new name is
        refused: renaming the finished file over a device node, a FIFO or a folder would destroy
        it, and writing into one gives no WAV file at all. */
    MaybeProblem resolveOutput (const juce::File& requested, juce::File& target)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        auto path = nativePath (requested);
        const auto name = requested.getFullPathName();

        // symlink_status looks at the link itself rather than at its target.
        if (fs::is_symlink (fs::symlink_status (path, error)))
        {
            auto resolved = fs::canonical (path, error);

            // A link to a file not made yet: that file is made, in a folder that exists.
            if (error)
            {
                auto linked = fs::read_symlink (path, error);

                if (! error && linked.is_relative())
                    linked = path.parent_path() / linked;

                if (! error)
                    resolved = fs::weakly_canonical (linked, error);

                if (error || fs::is_symlink (fs::symlink_status (resolved)) || ! fs::is_directory (resolved.parent_path()))
                    return Problem { name + " is a symbolic link into a folder that does not exist; name a file to write" };
            }

            path = resolved;
        }

        const auto status = fs::status (path, error);

        switch (status.type())
        {
            // A new name or a regular file is accepted. target is the resolved path, so the
            // temporary file sits beside the real file and the final rename replaces that file,
            // keeping the link.
            case fs::file_type::not_found:
            case fs::file_type::regular:
                target = fileAt (path);
                return {};
            case fs::file_type::directory:
                return Problem { name + " is a folder; name a file to write" };
            case fs::file_type::fifo:
                return Problem { name + " is a pipe (FIFO), not a regular file; name a file to write" };
            case fs::file_type::block:
            case fs::file_type::character:
                return Problem { name + " is a device, not a regular file; name a file to write" };
            default:
                return Problem { name + " is not a regular file; name a file to write" };
        }
    }

    //==============================================================================
    /** Where the samples of an uncompressed WAV (RIFF, RF64) or AIFF file begin, or -1. */
    juce::int64 sampleDataStart (juce::InputStream& input)
    {
        char form[4], kind[4];

        if (input.read (form, 4) != 4)
            return -1;

        // A streamed file's size field may say 0xFFFFFFFF, so it is never used.
        input.skipNextBytes (4); // the form's size, which a streamed file does not know

        if (input.read (kind, 4) != 4)
            return -1;

        const auto is = [] (const char* bytes, const char* text) { return std::memcmp (bytes, text, 4) == 0; };
        const auto riff = (is (form, "RIFF") || is (form, "RF64")) && is (kind, "WAVE");
        const auto aiff = is (form, "FORM") && (is (kind, "AIFF") || is (kind, "AIFC"));

        if (! riff && ! aiff)
            return -1;

        while (! input.isExhausted())
        {
            const auto chunkStart = input.getPosition();
            char id[4];

            if (input.read (id, 4) != 4)
                return -1;

            // RIFF sizes are little-endian and AIFF sizes big-endian. Read as unsigned, a size of
            // 0xFFFFFFFF counts as large rather than -1.
            const auto size = (juce::int64) (juce::uint32) (riff ? input.readInt() : input.readIntBigEndian());

            // The data chunk is returned before its size is used, so a streamed file with an
            // unknown data size still gives its start.
            if (riff && is (id, "data"))
                return chunkStart + 8;

            // SSND's payload begins after its 8-byte header, a 4-byte offset and a 4-byte block
            // size, plus that offset. An SSND at 36 with offset 0 puts the samples at 52.
            if (aiff && is (id, "SSND"))
                return chunkStart + 16 + (juce::int64) (juce::uint32) input.readIntBigEndian();

            // Chunks are padded to an even length.
            if (! input.setPosition (chunkStart + 8 + size + (size & 1)))
                return -1;
        }

        return -1;
    }

   #if JUCE_USE_FLAC
    /** The frames a FLAC stream really decodes to, at most the claimed ones: its header may
        claim far more than the file holds (cut, or lying), and JUCE's reader pads the rest with
        silence. Counted by decoding the file once. */
    juce::int64 decodableFlacFrames (const juce::File& file, juce::int64 claimed)
    {
        struct Count
        {
            juce::int64 frames = 0, most = 0;
        } count { 0, claimed };

        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return 0;

        // The counter reaches the callback as client data. Decoding is aborted once the count
        // reaches the claimed frames, so a file is never decoded past its header's length.
        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
        {
            auto& c = *static_cast<Count*> (data);
            c.frames += (juce::int64) frame->header.blocksize;
            return c.frames >= c.most ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        // The error callback does nothing.
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
                == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);

        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
        // The last frame can overshoot. With 10000 frames claimed and blocks of 4096, the count
        // stops at 12288 and is clamped to 10000.
        return juce::jlimit<juce::int64> (0, claimed, count.frames);
    }
   #endif

    /** The frames the input really holds. A streamed WAV's size fields say 0xFFFFFFFF (what a
        pipe writer emits before it knows the length) and a cut file claims more than it has;
        JUCE's reader trusts the header and pads with silence, hours of it. */
    juce::int64 framesInFile (const juce::File& file, const juce::AudioFormatReader& reader)
    {
       #if JUCE_USE_FLAC
        if (reader.getFormatName() == "FLAC file")
            return decodableFlacFrames (file, reader.lengthInSamples);
       #endif

        // Stereo 24-bit gives 2 * 3 = 6 bytes per frame. Samples starting at 44 in a 60044-byte
        // file give 60000 / 6 = 10000 frames.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
        std::unique_ptr<juce::FileInputStream> input (file.createInputStream());

        // Formats other than WAV and AIFF, or a stream that cannot be opened, keep the header's
        // length.
        if (input == nullptr || bytesPerFrame <= 0 || (reader.getFormatName() != "WAV file" && reader.getFormatName() != "AIFF file"))
            return reader.lengthInSamples;

        const auto start = sampleDataStart (*input);

        if (start < 0)
            return reader.lengthInSamples;

        // The count is clamped to the header's length, so it can shorten what the reader claims
        // but never lengthen it.
        return juce::jlimit<juce::int64> (0, reader.lengthInSamples, (input->getTotalLength() - start) / bytesPerFrame);
    }

    //==============================================================================
    struct RenderResult
    {
        juce::int64 frames = 0;
        double sampleRate = 0.0;
        double seconds = 0.0;     // wall-clock time the render took
    };

    MaybeProblem render (const Product& product, const Options& options, RenderResult& result)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const juce::File inputFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.input));
        const juce::File requestedOutput (juce::File::getCurrentWorkingDirectory().getChildFile (options.output));
        juce::File outputFile;

        // The output is checked first, so a bad output name is refused before any input is read.
        if (auto problem = resolveOutput (requestedOutput, outputFile))
            return problem;

        if (! inputFile.existsAsFile())
            return Problem { "input file " + inputFile.getFullPathName() + " does not exist" };

       #if ! JUCE_USE_FLAC
        // The Windows build has no FLAC library; say so rather than call the file damaged.
        if (options.format.equalsIgnoreCase ("flac") || inputFile.hasFileExtension ("flac"))
            return Problem { "FLAC cannot be read or written by this build; use WAV or AIFF" };
       #endif

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));

        if (reader == nullptr)
            return Problem { "cannot read " + inputFile.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged" };

        const auto numChannels = (int) reader->numChannels;
        const auto sampleRate = reader->sampleRate;

        if (numChannels < 1 || numChannels > 2)
            return Problem { inputFile.getFullPathName() + " has " + juce::String (numChannels) + " channels; only mono and stereo can be rendered" };

        // Written as a negated range, so a NaN rate fails too.
        if (! (sampleRate >= 1000.0 && sampleRate <= 1536000.0))
            return Problem { inputFile.getFullPathName() + " has an unusable sample rate of " + juce::String (sampleRate) + " Hz" };

        // The output's name says its format where its extension names one (players, hosts and
        // file managers go by the name); --format chooses for other names.
        const auto named = formatOfName (outputFile);

        // For example, "out.wav" with "--format flac" is a usage error. With a name like
        // "out.raw", --format alone decides.
        if (named.isNotEmpty() && options.format.isNotEmpty() && named != options.format)
            return Problem { "--format " + options.format + " does not match the output's name " + outputFile.getFileName()
                             + "; name it ." + (options.format == "aiff" ? juce::String ("aiff") : options.format) + " or leave --format out",
                             exitUsage };

        const auto chosen = options.format.isNotEmpty() ? options.format : named;

       #if ! JUCE_USE_FLAC
        if (chosen == "flac")
            return Problem { "FLAC cannot be read or written by this build; use WAV or AIFF" };
       #endif

        // With no format from the name or from --format, the input's own format is used.
        auto* outputFormat = chosen.isNotEmpty() ? formatNamed (formats, chosen) : formatOfReader (formats, *reader);

        if (outputFormat == nullptr)
            return Problem { "no writer for the format " + (chosen.isNotEmpty() ? chosen : reader->getFormatName()) };

        // By default the input's depth, or the deepest below it that the output's format holds
        // (a float WAV rendered to .flac gives 24 bits), or the shallowest above it.
        const auto inputBits = reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample;
        auto bits = options.bits != 0 ? options.bits : inputBits;

        // Only the default depth is adjusted. If an output format takes {16, 24}, an 8-bit input
        // gets 16 because nothing below 8 exists, while a 32-bit input gets 24. An explicit --bits
        // is never changed, only checked below.
        if (options.bits == 0 && ! outputFormat->getPossibleBitDepths().contains (bits))
        {
            int deepestBelow = 0;

            for (auto depth : outputFormat->getPossibleBitDepths())
                if (depth < inputBits)
                    deepestBelow = juce::jmax (deepestBelow, depth);

            int shallowestAbove = 0;

            for (auto depth : outputFormat->getPossibleBitDepths())
                if (depth > inputBits && (shallowestAbove == 0 || depth < shallowestAbove))
                    shallowestAbove = depth;

            if (deepestBelow != 0)
                bits = deepestBelow;
            else if (shallowestAbove != 0)
                bits = shallowestAbove;
        }

        if (! outputFormat->getPossibleBitDepths().contains (bits))
            return Problem { outputFormat->getFormatName() + " cannot hold " + juce::String (bits) + "-bit samples (it takes "
                             + bitDepthList (*outputFormat) + "); choose one with --bits" };

        auto processor = product.createProcessor();

        // The state is loaded before the assignments so that --set changes the loaded state.
        if (options.stateFile.isNotEmpty())
            if (auto problem = loadState (*processor, juce::File::getCurrentWorkingDirectory().getChildFile (options.stateFile)))
                return problem;

        if (auto problem = applyAssignments (*processor, options))
            return problem;

        // The key for a side-chain: the second input bus, fed from its own file, which must
        // run at the input's rate; past its end the key is silence.
        std::unique_ptr<juce::AudioFormatReader> keyReader;
        juce::int64 keyFrames = 0;
        int keyChannels = 0;

        if (options.sidechainFile.isNotEmpty())
        {
            const auto keyFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.sidechainFile);

            // A side-chain needs a second input bus on the processor.
            if (processor->getBusCount (true) < 2)
                return Problem { "--sidechain: " + processor->getName() + " has no side-chain input", exitUsage };

            if (! keyFile.existsAsFile())
                return Problem { "side-chain file " + keyFile.getFullPathName() + " does not exist" };

            keyReader.reset (formats.createReaderFor (keyFile));

            if (keyReader == nullptr)
                return Problem { "cannot read " + keyFile.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged" };

            keyChannels = (int) keyReader->numChannels;

            if (keyChannels < 1 || keyChannels > 2)
                return Problem { keyFile.getFullPathName() + " has " + juce::String (keyChannels) + " channels; a side-chain key is mono or stereo" };

            // The rates must match exactly, since the key is read frame for frame alongside the
            // input.
            if (keyReader->sampleRate != sampleRate)
                return Problem { "the side-chain file runs at " + juce::String (keyReader->sampleRate) + " Hz and the input at "
                                 + juce::String (sampleRate) + " Hz; they must match" };

            // The key's real length is counted the same way as the input's, so a cut key file
            // turns silent where its samples end.
            keyFrames = framesInFile (keyFile, *keyReader);
        }

        // Mono: the product's own mono behaviour. Where the layout is refused, the processor
        // still gets the buffer a host would hand it. The side-chain bus, where there is one, is
        // on only with a key.
        {
            auto layout = processor->getBusesLayout();
            const auto main = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            // The main input and output buses follow the input's channel count.
            layout.inputBuses.getReference (0) = main;
            layout.outputBuses.getReference (0) = main;

            // Without a key the side-chain bus is disabled. With one it gets the key's channel
            // count.
            if (layout.inputBuses.size() > 1)
                layout.inputBuses.getReference (1) = keyChannels == 0 ? juce::AudioChannelSet::disabled()
                                                                      : juce::AudioChannelSet::canonicalChannelSet (keyChannels);

            // setBusesLayout is called only when the layout differs from the current one.
            if (layout != processor->getBusesLayout())
                processor->setBusesLayout (layout);
        }

        // The processor must take exactly the main channels plus the key's: a stereo input with a
        // mono key needs 3 input channels.
        if (keyReader != nullptr && processor->getTotalNumInputChannels() != numChannels + keyChannels)
            return Problem { "--sidechain: " + processor->getName() + " takes no key with this input" };

        // Written beside the output and renamed over it at the end: a failed or interrupted run
        // never leaves a partial file.
        juce::TemporaryFile temporary (outputFile);
        bool outputFailed = false; // outlives the writer, whose stream reports into it
        std::unique_ptr<juce::AudioFormatWriter> writer;

        {
            auto stream = std::make_unique<CheckedFileOutput> (temporary.getFile(), outputFailed);

            if (! stream->openedOk())
                return Problem { "cannot write " + outputFile.getFullPathName() };

            // The stream is released only once a writer exists. On the failed path it stays with
            // its unique_ptr.
            writer.reset (outputFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

            if (writer == nullptr)
                return Problem { outputFormat->getFormatName() + " cannot be written with " + juce::String (numChannels) + " channels at "
                                 + juce::String (bits) + " bits and " + juce::String (sampleRate) + " Hz" };

            stream.release(); // the writer owns it now
        }

        const auto blockSize = options.blockSize;
        const auto inputFrames = framesInFile (inputFile, *reader);

        // Only a shorter count is reported; the render then uses the counted frames.
        if (inputFrames < reader->lengthInSamples && ! options.quiet)
            std::cerr << product.programName << ": " << inputFile.getFullPathName() << " claims " << reader->lengthInSamples
                      << " frames but holds " << inputFrames << "; rendering those" << std::endl;

        // A 2-second tail at 44100 Hz gives 88200 frames. The product's default is used where
        // --tail was not given.
        const auto tailFrames = (juce::int64) std::ceil (options.tailSeconds.value_or (product.defaultTailSeconds) * sampleRate);

        // The processor is told it runs offline and gets its rate and block size before
        // prepareToPlay, and before any block.
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        result.sampleRate = sampleRate;

        // The main channels first, then the key's, as a host's buffer has them.
        juce::AudioBuffer<float> storage (numChannels + keyChannels, blockSize);
        juce::MidiBuffer midi;
        // The bar appears only when standard error is a terminal, --quiet is off, and the input
        // lasts over 3 seconds.
        ProgressBar progress (! options.quiet && ::isatty (STDERR_FILENO) && (double) inputFrames / sampleRate > progressBarAboveSeconds,
                              inputFrames + tailFrames);

        // The flag is cleared and the old handlers kept, so they can be restored once processing
        // ends.
        interrupted = 0;
        const auto previousInt = std::signal (SIGINT, noteInterruption);
        const auto previousTerm = std::signal (SIGTERM, noteInterruption);
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        MaybeProblem problem;

        auto writeBlock = [&] (juce::AudioBuffer<float>& block) -> bool
        {
            // A block counts only if the writer accepted it and the stream's failure flag is still
            // clear. result.frames then equals what was written.
            if (writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()) && ! outputFailed)
            {
                result.frames += block.getNumSamples();
                return true;
            }

            problem = Problem { "writing " + outputFile.getFullPathName() + " failed (disk full?)" };
            return false;
        };

        // The loop also ends on a read or write problem, or on an interruption. For 1000 frames in
        // blocks of 512, the blocks are 512 and then 488 frames.
        for (juce::int64 position = 0; position < inputFrames && ! problem; position += blockSize)
        {
            const auto length = (int) juce::jmin<juce::int64> (blockSize, inputFrames - position);
            // The input is read straight into the main channels of storage.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, 0, length);

            if (! reader->read (&block, 0, length, position, true, true))
            {
                problem = Problem { "reading " + inputFile.getFullPathName() + " failed at frame " + juce::String (position) };
                break;
            }

            juce::AudioBuffer<float> withKey (storage.getArrayOfWritePointers(), numChannels + keyChannels, 0, length);

            if (keyReader != nullptr)
            {
                juce::AudioBuffer<float> key (storage.getArrayOfWritePointers() + numChannels, keyChannels, 0, length);
                // The key is cleared first, so whatever the key file does not cover is silence.
                // With 1000 key frames, position 512 and length 512, 488 frames are read; from
                // position 1000 on, none are.
                key.clear();
                const auto keyLength = (int) juce::jlimit<juce::int64> (0, length, keyFrames - position);

                if (keyLength > 0 && ! keyReader->read (&key, 0, keyLength, position, true, true))
                {
                    problem = Problem { "reading the side-chain file failed at frame " + juce::String (position) };
                    break;
                }
            }

            // Processing happens in place, so block now holds the processed main channels that are
            // written out.
            processor->processBlock (withKey, midi);

            if (writeBlock (block))
                progress.show (position + length);

            // The interruption is checked after a whole block is written, so the run stops on a
            // block boundary.
            if (interrupted != 0)
                problem = Problem { "interrupted; no output written", exitInterrupted };
        }

        // The tail: silence in, until the time is up or what comes out has stayed below
        // -120 dBFS for tailQuietSeconds; the output ends with that quiet stretch.
        const auto quietFramesToEnd = (juce::int64) std::ceil (tailQuietSeconds * sampleRate);
        juce::int64 quietFrames = 0;

        // quietFrames carries over between blocks, so the tail ends at the same frame whatever the
        // block size. A zero tail length skips the loop entirely.
        for (juce::int64 position = 0; position < tailFrames && ! problem && quietFrames < quietFramesToEnd; position += blockSize)
        {
            const auto length = (int) juce::jmin<juce::int64> (blockSize, tailFrames - position);
            juce::AudioBuffer<float> withKey (storage.getArrayOfWritePointers(), numChannels + keyChannels, 0, length);
            // The key channels are cleared too, so the processor hears silence on every input.
            withKey.clear();
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, 0, length);
            processor->processBlock (withKey, midi);
            auto kept = length;

            for (int n = 0; n < length; ++n)
            {
                auto peak = 0.0f;

                for (int c = 0; c < numChannels; ++c)
                    peak = juce::jmax (peak, std::abs (block.getSample (c, n)));

                // Any frame whose loudest channel reaches the floor restarts the count.
                quietFrames = peak < tailFloor ? quietFrames + 1 : 0;

                if (quietFrames >= quietFramesToEnd)
                {
                    // The block is cut at the frame that completes the quiet run, so the output
                    // ends with exactly quietFramesToEnd quiet frames. The loop condition then
                    // stops.
                    kept = n + 1;
                    break;
                }
            }

            juce::AudioBuffer<float> written (storage.getArrayOfWritePointers(), numChannels, 0, kept);

            if (writeBlock (written))
                progress.show (inputFrames + position + length);

            if (interrupted != 0)
                problem = Problem { "interrupted; no output written", exitInterrupted };
        }

        // The previous handlers come back before any return, on failure as on success.
        std::signal (SIGINT, previousInt);
        std::signal (SIGTERM, previousTerm);
        progress.finish();
        processor->releaseResources();
        // The writer is closed before problems are reported, so the temporary file is complete or
        // abandoned. An unrenamed temporary file is removed when temporary goes out of scope.
        writer.reset(); // finishes the file's header, then flushes, syncs and closes it

        if (problem)
            return problem;

        // outputFailed is checked after closing, because the final flush can fail too. The rename
        // has not happened yet, so an earlier output file is untouched.
        if (outputFailed)
            return Problem { "writing " + outputFile.getFullPathName() + " failed (disk full or a file-size limit?); "
                             + (outputFile.exists() ? "the earlier file is unchanged" : "nothing written") };

        // Only now does the output change, in a single rename.
        if (! temporary.overwriteTargetFileWithTemporary())
            return Problem { "cannot write " + outputFile.getFullPathName() };

        result.seconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
        return {};
    }
}

//==============================================================================
int run (const Product& product, int argc, const char* const* argv)
{
    // Every failure prints one line to standard error, prefixed with the program name, and returns
    // the Problem's status.
    auto fail = [&product] (const Problem& problem)
    {
        std::cerr << product.programName << ": " << problem.message << std::endl;
        return problem.status;
    };

    Options options;

    if (auto problem = parseArguments (product, argc, argv, options))
        return fail (*problem);

    if (options.list)
    {
        // --list builds a processor only to read its parameters and renders nothing.
        listParameters (*product.createProcessor());
        return 0;
    }

    RenderResult result;

    if (auto problem = render (product, options, result))
        return fail (*problem);

    if (! options.quiet)
    {
        // 441000 frames at 44100 Hz are 10 s of audio. Rendered in 0.5 s, that prints 20.0x
        // realtime. jmax keeps a near-zero render time from dividing by zero.
        const auto audioSeconds = (double) result.frames / result.sampleRate;
        std::cout << product.programName << ": " << result.frames << " frames, " << juce::String (audioSeconds, 2) << " s of audio, "
                  << "blocks of " << options.blockSize << ", " << juce::String (audioSeconds / juce::jmax (result.seconds, 1.0e-6), 1)
                  << "x realtime" << std::endl;
    }

    return 0;
}
}
