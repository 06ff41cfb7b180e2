#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

/** A file written through C stdio with every write, the final flush, the sync to disk and
    the close checked: JUCE's FileOutputStream drops the result of its last flush, so a full
    disk or a file-size limit would pass as success. The outcome outlives the stream, which
    the audio writer deletes. */
class CheckedFileOutput : public juce::OutputStream
{
public:
    CheckedFileOutput (const juce::File& file, bool& failedFlag) : failed (failedFlag)
    {
       #if JUCE_WINDOWS
        handle = _wfopen (file.getFullPathName().toWideCharPointer(), L"wb");
       #else
        handle = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
       #endif
        failed = handle == nullptr;
    }

    ~CheckedFileOutput() override
    {
        if (handle == nullptr)
            return;

        if (std::fflush (handle) != 0)
            failed = true;

        // Renamed over the user's file next: what it holds must be on the disk first.
       #if JUCE_WINDOWS
        if (! failed && _commit (_fileno (handle)) != 0)
       #else
        if (! failed && ::fsync (::fileno (handle)) != 0)
       #endif
            failed = true;

        if (std::fclose (handle) != 0)
            failed = true;
    }

    bool openedOk() const noexcept { return handle != nullptr; }

    void flush() override
    {
        if (handle != nullptr && std::fflush (handle) != 0)
            failed = true;
    }

    bool setPosition (juce::int64 position) override
    {
       #if JUCE_WINDOWS
        const auto moved = handle != nullptr && _fseeki64 (handle, position, SEEK_SET) == 0;
       #else
        const auto moved = handle != nullptr && fseeko (handle, (off_t) position, SEEK_SET) == 0;
       #endif
        failed = failed || ! moved;
        return moved;
    }

    juce::int64 getPosition() override
    {
        if (handle == nullptr)
            return 0;

       #if JUCE_WINDOWS
        return (juce::int64) _ftelli64 (handle);
       #else
        return (juce::int64) ftello (handle);
       #endif
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (handle == nullptr || failed)
            return false;

        if (numBytes > 0 && std::fwrite (data, 1, numBytes, handle) != numBytes)
            failed = true;

        return ! failed;
    }

private:
    std::FILE* handle = nullptr;
    bool& failed;
};
