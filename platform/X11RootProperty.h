#pragma once
// Reads and writes properties of the screen's root window as bytes (format
// 8), such as the _ICC_PROFILE atoms of the ICC Profiles in X convention.
// Each call opens its own connection and collects X errors instead of letting
// Xlib's default handler end the program.

#include <cstddef>
#include <string>
#include <vector>

// False when there is no display, no such atom or property, the property is
// not 8-bit data, it is larger than maxBytes, or the server reports an error.
bool ReadRootWindowBytes(const std::string& atomName, std::size_t maxBytes, std::vector<unsigned char>& out);

// Replaces the property with bytes (type CARDINAL), creating the atom when
// needed. Written in pieces well below any server's request limit. False when
// there is no display or the server reports an error.
bool WriteRootWindowBytes(const std::string& atomName, const std::vector<unsigned char>& bytes);
