#include "SaturatorLoopsBody.h"

const SaturatorLoops SaturatorLoops::baseline { scaledLoop, plainLoop };

#if ! KOR_AVX2_SATURATOR_LOOPS
const SaturatorLoops SaturatorLoops::avx2 { scaledLoop, plainLoop };
#endif

const SaturatorLoops& SaturatorLoops::forThisMachine() noexcept
{
   #if KOR_AVX2_SATURATOR_LOOPS
    if (__builtin_cpu_supports ("avx2"))
        return avx2;
   #endif

    return baseline;
}
