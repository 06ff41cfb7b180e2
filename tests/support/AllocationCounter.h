#pragma once

#include <cstddef>

/** Counts heap allocations made on the calling thread while an instance is alive.
    The test binaries replace the global allocation functions to feed it.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

    /** False in sanitizer builds, whose runtimes own the allocation functions. */
    static constexpr bool isAvailable()
    {
       #if KOR_SANITIZED_BUILD
        return false;
       #else
        return true;
       #endif
    }

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
