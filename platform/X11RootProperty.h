#pragma once
// Reads a property of the screen's root window as bytes (format 8), such as
// the _ICC_PROFILE atoms of the ICC Profiles in X convention.

#include <cstddef>
#include <string>
#include <vector>

// False when there is no display, no such atom or property, the property is
// not 8-bit data, or it is larger than maxBytes.
bool ReadRootWindowBytes(const std::string& atomName, std::size_t maxBytes, std::vector<unsigned char>& out);
