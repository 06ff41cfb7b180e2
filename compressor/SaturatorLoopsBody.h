// The saturation loops, included once per instruction set (SaturatorLoops.cpp and
// SaturatorLoopsAvx2.cpp). Nothing here may have external linkage: see Saturator.h.
#include "Saturator.h"
#include "SaturatorLoops.h"

namespace
{
    void scaledLoop (float* samples, const float* gains, int numSamples, float drive) noexcept
    {
        #pragma omp simd
        for (int n = 0; n < numSamples; ++n)
            samples[n] = saturate (samples[n] * gains[n], drive);
    }

    void plainLoop (float* samples, int numSamples, float drive) noexcept
    {
        #pragma omp simd
        for (int n = 0; n < numSamples; ++n)
            samples[n] = saturate (samples[n], drive);
    }
}
