#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// JUCE's buffers allocate through malloc, not operator new, so the malloc family itself is
// interposed (glibc lets an executable replace it and exports its own implementation under
// __libc_ names). operator new reaches malloc and is counted with it.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    inline void noteAllocation() noexcept
    {
        if (counting)
            ++allocations;
    }
}

ScopedAllocationCounter::ScopedAllocationCounter()   { allocations = 0; counting = true; }
ScopedAllocationCounter::~ScopedAllocationCounter()  { counting = false; }
std::size_t ScopedAllocationCounter::count() const   { return allocations; }

#if ! KOR_SANITIZED_BUILD
extern "C"
{
    void* malloc (std::size_t size)                        { noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size)     { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* memory, std::size_t size)         { noteAllocation(); return __libc_realloc (memory, size); }
    void free (void* memory)                               { __libc_free (memory); }
    void* memalign (std::size_t alignment, std::size_t size)       { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size)  { noteAllocation(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        auto* memory = __libc_memalign (alignment, size);

        if (memory == nullptr)
            return ENOMEM;

        *result = memory;
        return 0;
    }
}
#endif
