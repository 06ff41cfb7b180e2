#pragma once

#include <cmath>

// glibc's vector maths library (libmvec) has SIMD versions of these, but its headers only
// announce them under -ffast-math, which we do not use because it changes results. Declaring
// them SIMD-callable here lets `#pragma omp simd` loops call the vector versions, which agree
// with the scalar ones to within a few ulps.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__)
extern "C"
{
    __attribute__ ((__simd__ ("notinbranch"))) float tanhf (float) noexcept;
    __attribute__ ((__simd__ ("notinbranch"))) float log10f (float) noexcept;
    __attribute__ ((__simd__ ("notinbranch"))) float exp10f (float) noexcept;
}
 #define KOR_EXP10F(x) exp10f (x)
#else
 #define KOR_EXP10F(x) std::pow (10.0f, (x))
#endif
