/*
 * Provides the baseline table of saturation loops and, when no AVX2 build is compiled in, an AVX2
 * table that reuses the baseline loops. forThisMachine chooses one table once, and it takes the
 * AVX2 table only if the processor supports AVX2 and that table matched the baseline bit for bit
 * over a sweep of inputs.
 */
#include "SaturatorLoopsBody.h"

#include <cstring>
#include <vector>

const SaturatorLoops SaturatorLoops::baseline { scaledLoop, plainLoop };

#if ! KOR_AVX2_SATURATOR_LOOPS
const SaturatorLoops SaturatorLoops::avx2 { scaledLoop, plainLoop };
#endif

bool SaturatorLoops::agreesWithBaseline (const SaturatorLoops& candidate)
{
    // Where tanh bends (and a little beyond, where it flattens), every vector lane and tail slot.
    constexpr int numValues = 8192 + 5;
    std::vector<float> input ((size_t) numValues), gains ((size_t) numValues);

    for (int i = 0; i < numValues; ++i)
    {
        // The inputs run evenly from -4 to 4: i = 0 gives -4 and i = 8196 gives 4.
        input[(size_t) i] = -4.0f + 8.0f * (float) i / (float) (numValues - 1);
        // The gains cycle through 13 values in steps of 0.5: i = 0 gives 0.25 and i = 12 gives
        // 6.25.
        gains[(size_t) i] = 0.25f + (float) (i % 13) * 0.5f;
    }

    for (const auto drive : { 0.855f, 0.9025f })
    {
        for (const auto scaled : { true, false })
        {
            auto expected = input, actual = input;

            if (scaled)
            {
                baseline.scaled (expected.data(), gains.data(), numValues, drive);
                candidate.scaled (actual.data(), gains.data(), numValues, drive);
            }
            else
            {
                baseline.plain (expected.data(), numValues, drive);
                candidate.plain (actual.data(), numValues, drive);
            }

            // The check is bit equality, not closeness, so a single differing sample rejects the
            // candidate.
            if (std::memcmp (expected.data(), actual.data(), expected.size() * sizeof (float)) != 0)
                return false;
        }
    }

    return true;
}

const SaturatorLoops& SaturatorLoops::forThisMachine()
{
    // As a static local, the lambda runs on the first call only, and every later call returns the
    // same reference.
    static const SaturatorLoops& chosen = []() -> const SaturatorLoops&
    {
       #if KOR_AVX2_SATURATOR_LOOPS
        if (__builtin_cpu_supports ("avx2") && agreesWithBaseline (avx2))
            return avx2;
       #endif

        return baseline;
    }();

    return chosen;
}
