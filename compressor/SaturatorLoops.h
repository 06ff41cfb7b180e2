#pragma once

/** The engine's two saturation loops, built once for the baseline instruction set and, on
    x86-64, once more for AVX2, which runs them eight samples at a time. Both builds give the
    same bits as long as glibc's AVX2 tanhf agrees with its SSE one, as it does for every float
    in glibc 2.36; the AVX2 build has no fused multiply-adds to round differently. Another glibc
    could part ways, so the AVX2 build is used only after it has given the baseline's bits over
    a sweep of the curve. A test holds the loops in use to the baseline.
*/
struct SaturatorLoops
{
    /** samples[n] = saturate (samples[n] * gains[n], drive) */
    void (*scaled) (float* samples, const float* gains, int numSamples, float drive) noexcept;

    /** samples[n] = saturate (samples[n], drive) */
    void (*plain) (float* samples, int numSamples, float drive) noexcept;

    static const SaturatorLoops baseline;
    static const SaturatorLoops avx2;   // the baseline where there is no AVX2 build

    /** The AVX2 build where the processor has AVX2 and it agrees with the baseline, the
        baseline elsewhere. Decided on the first call, which allocates: call it off the audio thread. */
    static const SaturatorLoops& forThisMachine();

    /** Whether `candidate` gives the baseline's bits, NaN payloads included, over a sweep of
        the curve with both drives and a spread of gains. */
    static bool agreesWithBaseline (const SaturatorLoops& candidate);
};
