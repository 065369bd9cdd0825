/*
 * Strips the prefix by comparing character by character, and returns shorter or different names
 * unchanged.
 */
#include "editor/HexachromePrefix.h"

#include <cctype>

std::string StripHexachromePrefix(const std::string& name)
{
    static const char kPrefix[] = "hexachrome";
    constexpr std::size_t n = sizeof kPrefix - 1;
    if (name.size() < n)
        return name;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i])
            return name;
    std::size_t at = n;
    while (at < name.size() && name[at] == ' ')
        ++at;
    // A name that is only the prefix gives an empty string.
    return name.substr(at);
}
