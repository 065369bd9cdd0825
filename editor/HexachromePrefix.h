#pragma once
// Colourant names of six-colour profiles often start with the ink system's
// name ("Hexachrome Orange"); the editor shows the colour word.

#include <string>

// name without a leading "Hexachrome" (any case) and the blanks after it.
std::string StripHexachromePrefix(const std::string& name);
