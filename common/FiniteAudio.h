#pragma once

#include <cstdint>
#include <cstring>

/** Cheap guards for samples from outside (a host's buffer, a file): one NaN or infinity that
    reaches a recursive filter or a delay line stays there for good, so the products look at
    every block once, and repair only in the rare case that something is found.
*/
namespace FiniteAudio
{
    inline bool isNonFinite (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return (bits & 0x7f800000u) == 0x7f800000u; // all exponent bits set: infinity or NaN
    }

    /** True when any of the samples is NaN or infinite. Integer tests, eight lanes at a time in
        GCC's vector types: the compiler's own vectoriser leaves this loop scalar at -O2, and at a
        cost of a fifth of Velmora's block. */
    inline bool anyNonFinite (const float* samples, int numSamples) noexcept
    {
        using Lanes = std::uint32_t __attribute__ ((vector_size (32)));
        constexpr int width = (int) (sizeof (Lanes) / sizeof (std::uint32_t));
        constexpr std::uint32_t exponent = 0x7f800000u;
        Lanes found {};
        int i = 0;

        for (; i + width <= numSamples; i += width)
        {
            Lanes bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            found |= (Lanes) ((bits & exponent) == exponent);
        }

        std::uint32_t any = 0;

        for (int lane = 0; lane < width; ++lane)
            any |= found[lane];

        for (; i < numSamples; ++i)
            any |= (std::uint32_t) isNonFinite (samples[i]);

        return any != 0;
    }

    /** Replaces every NaN or infinite sample by silence. */
    inline void silenceNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (isNonFinite (samples[i]))
                samples[i] = 0.0f;
    }

    /** Whether a processor can prepare for this rate: below it the shortest delays and filters
        would round to nothing, above it no device runs, and 0, negative or non-finite rates
        (which hosts have been seen to pass) would give NaN coefficients. */
    inline bool isUsableSampleRate (double sampleRate) noexcept
    {
        return sampleRate >= 1000.0 && sampleRate <= 1536000.0; // false for NaN too
    }

    /** Both of the above: true when something had to be silenced. */
    inline bool repair (float* samples, int numSamples) noexcept
    {
        if (! anyNonFinite (samples, numSamples))
            return false;

        silenceNonFinite (samples, numSamples);
        return true;
    }
}
