#pragma once

/** The engine's two saturation loops, built once for the baseline instruction set and, on
    x86-64, once more for AVX2, which runs them eight samples at a time. Both builds give the
    same bits: glibc's AVX2 tanhf agrees with its SSE one for every float, and the AVX2 build
    has no fused multiply-adds to round differently. A test holds the two to each other.
*/
struct SaturatorLoops
{
    /** samples[n] = saturate (samples[n] * gains[n], drive) */
    void (*scaled) (float* samples, const float* gains, int numSamples, float drive) noexcept;

    /** samples[n] = saturate (samples[n], drive) */
    void (*plain) (float* samples, int numSamples, float drive) noexcept;

    static const SaturatorLoops baseline;
    static const SaturatorLoops avx2;   // the baseline where there is no AVX2 build

    /** The AVX2 build where the processor has AVX2, the baseline elsewhere. */
    static const SaturatorLoops& forThisMachine() noexcept;
};
