#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The audio thread's hand-over to the spectrum display: one writer (the audio thread) and one
    reader (the message thread) share a ring of input and output samples, mono, by two counters
    alone. The writer never waits, allocates or calls the system: what does not fit is dropped,
    and nothing at all is written while no display listens.
*/
class SpectrumTap
{
public:
    static constexpr std::uint32_t capacity = 1u << 15; // frames: a second at 32 kHz, many frames of the display at any rate

    SpectrumTap() : input (new float[capacity]()), output (new float[capacity]()) {}

    /** The reader's thread (the message thread): a display starts or stops listening.
        Starting throws away what an earlier listener left, which only the reader may do. */
    void setListening (bool shouldListen) noexcept
    {
        if (shouldListen && ! listening.load (std::memory_order_relaxed))
            readCount.store (writeCount.load (std::memory_order_acquire), std::memory_order_release);

        listening.store (shouldListen, std::memory_order_release);
    }

    bool isListening() const noexcept  { return listening.load (std::memory_order_relaxed); }

    /** Audio thread: hands over up to numFrames frames, the mono mixes the caller made. */
    void push (const float* inputFrames, const float* outputFrames, int numFrames) noexcept
    {
        if (numFrames <= 0)
            return;

        const auto written = writeCount.load (std::memory_order_relaxed);
        const auto free = capacity - (written - readCount.load (std::memory_order_acquire));
        const auto count = std::min ((std::uint32_t) numFrames, free);
        dropped.fetch_add ((std::uint32_t) numFrames - count, std::memory_order_relaxed);

        copyIn (input.get(), inputFrames, written, count);
        copyIn (output.get(), outputFrames, written, count);
        writeCount.store (written + count, std::memory_order_release);
    }

    /** Message thread: takes up to maxFrames of the oldest frames not yet taken. */
    int pull (float* inputFrames, float* outputFrames, int maxFrames) noexcept
    {
        const auto read = readCount.load (std::memory_order_relaxed);
        const auto available = writeCount.load (std::memory_order_acquire) - read;
        const auto count = std::min ((std::uint32_t) std::max (maxFrames, 0), available);

        copyOut (inputFrames, input.get(), read, count);
        copyOut (outputFrames, output.get(), read, count);
        readCount.store (read + count, std::memory_order_release);
        return (int) count;
    }

    /** Frames the writer could not hand over because the reader had not taken enough. */
    std::uint32_t droppedFrames() const noexcept  { return dropped.load (std::memory_order_relaxed); }

private:
    static void copyIn (float* ring, const float* frames, std::uint32_t position, std::uint32_t count) noexcept
    {
        const auto start = position & (capacity - 1);
        const auto first = std::min (count, capacity - start);
        std::copy (frames, frames + first, ring + start);
        std::copy (frames + first, frames + count, ring);
    }

    static void copyOut (float* frames, const float* ring, std::uint32_t position, std::uint32_t count) noexcept
    {
        const auto start = position & (capacity - 1);
        const auto first = std::min (count, capacity - start);
        std::copy (ring + start, ring + start + first, frames);
        std::copy (ring, ring + (count - first), frames + first);
    }

    std::unique_ptr<float[]> input, output;
    std::atomic<std::uint32_t> writeCount { 0 }, readCount { 0 }, dropped { 0 };
    std::atomic<bool> listening { false };
};
