#pragma once

#include <cstdint>
#include <string>

/** The CLAP id of a parameter, made from its string ID alone (the ID the state blob stores), so
    that a session saved with one version finds its parameters in every later one, whatever
    their order or number: the 32-bit FNV-1a hash of the ID's UTF-8 bytes, with the top bit
    cleared (some hosts keep ids in signed integers, and 0xffffffff means "no id").
*/
namespace ClapParameterIds
{
    inline std::uint32_t idFor (const std::string& parameterId) noexcept
    {
        std::uint32_t hash = 2166136261u;

        for (const auto byte : parameterId)
        {
            hash ^= (std::uint8_t) byte;
            hash *= 16777619u;
        }

        return hash & 0x7fffffffu;
    }
}
