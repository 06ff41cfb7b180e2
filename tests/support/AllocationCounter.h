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

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
