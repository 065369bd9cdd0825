#pragma once
// The preference folder's own default profiles. On a fresh machine they do
// not exist; start-up makes them so it can go on without asking.

#include "engine/CmsInterfaces.h"

#include <wx/string.h>

// Copies source to target (through a temporary file) when target is missing.
bool MakeDefaultProfileCopy(const wxString& source, const wxString& target);
// Writes the default output profile of channels colourants (5 to 8; the
// Hexachrome set for hexachrome) when path is missing: built by the engine
// from the colourants' names and solid colours (cmm: a CMM instance), or,
// when the engine cannot, a simple profile with a small A2B0 table.
bool MakeMultichannelDefaultProfile(ICmsUnknown* cmm, const wxString& path, int channels, bool hexachrome = false);
bool MakeGenericMultichannelProfile(const wxString& path, int channels);
