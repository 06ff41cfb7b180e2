#pragma once

#include <atomic>
#include <cstdint>

/** How many processors the product's factory has made in this process. A host or the
    application may delete a processor and make the next at the same address (the standalone's
    "Reset to default state" does), which a pointer cannot tell apart. */
namespace ProcessorInstances
{
    inline std::atomic<std::uint32_t> made { 0 };
}
