#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#if JUCE_WINDOWS
 #include <filesystem>
 #include <system_error>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

/** The one way the products read a preset, state or settings file from disk: a regular file
    only, judged on the opened file (a link to a device or a pipe is what it leads to), never
    waiting for a writer, and no larger than the format can be. Anything else is refused with
    one line for the user.
*/
namespace RegularFile
{
    struct Content
    {
        std::optional<juce::MemoryBlock> data;
        juce::String problem;
    };

    inline Content read (const juce::File& file, juce::int64 largest)
    {
        const auto name = file.getFullPathName();
        const auto refused = [&name] (const juce::String& why) { return Content { std::nullopt, name + " " + why }; };

       #if JUCE_WINDOWS
        std::error_code error;
        const std::filesystem::path path (name.toWideCharPointer());

        if (! std::filesystem::is_regular_file (path, error))
            return refused (std::filesystem::exists (path, error) ? "is not a regular file" : "does not exist");

        if (std::filesystem::file_size (path, error) > (std::uintmax_t) largest || error)
            return refused ("is too large for its kind");

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return refused ("cannot be read");

        juce::MemoryBlock data;

        if (stream.readIntoMemoryBlock (data, largest + 1) > (size_t) largest)
            return refused ("is too large for its kind");

        return { std::move (data), {} };
       #else
        // Opened without waiting: a pipe with no writer would otherwise hold the reader for ever.
        const int descriptor = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (descriptor < 0)
            return refused (errno == ENOENT ? "does not exist" : "cannot be opened");

        struct Closer { int fd; ~Closer() { ::close (fd); } } closer { descriptor };
        struct stat info {};

        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
            return refused ("is not a regular file");

        if (info.st_size > largest)
            return refused ("is too large for its kind");

        // The size may change while it is read (and some files report none): never more than
        // the largest plus one byte.
        const auto most = (size_t) largest + 1;
        juce::MemoryBlock data (juce::jmin (most, (size_t) info.st_size + 1));
        size_t got = 0;

        for (;;)
        {
            if (got == data.getSize())
            {
                if (got == most)
                    break;

                data.setSize (juce::jmin (most, got * 2 + 4096));
            }

            const auto n = ::read (descriptor, static_cast<char*> (data.getData()) + got, data.getSize() - got);

            if (n == 0)
                break;

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;

                return refused ("cannot be read");
            }

            got += (size_t) n;
        }

        if (got > (size_t) largest)
            return refused ("is too large for its kind");

        data.setSize (got);
        return { std::move (data), {} };
       #endif
    }
}
