#pragma once

#include "VectorMath.h"

// Internal linkage on purpose: the saturator loops are also compiled for AVX2 in a file of
// their own, and a shared inline copy built there could be the one every caller links to.
namespace
{
    /** The soft saturator shared by the bands and the output: tanh (drive * (x + 0.2 x^3 + 0.06 x^5)),
        with the cubic and quintic terms formed in double precision.
    */
    #pragma omp declare simd notinbranch
    inline float saturate (float x, float drive) noexcept
    {
        const auto xd = (double) x;
        const auto x3 = xd * xd * xd;
        const auto x5 = x3 * xd * xd;
        const auto cubicSum = (float) (xd + 0.2 * x3);
        const auto polynomial = (float) ((double) cubicSum + 0.06 * x5);
        return tanhf (drive * polynomial);
    }
}
