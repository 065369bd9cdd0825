#pragma once
// The preference folder's own default profiles. On a fresh machine they do
// not exist; start-up makes them so it can go on without asking.

#include <wx/string.h>

// Copies source to target (through a temporary file) when target is missing.
bool MakeDefaultProfileCopy(const wxString& source, const wxString& target);
// Writes a generic output profile of channels colourants (5 to 8) when path
// is missing: device space nCLR, PCS Lab, version 2.1, a small A2B0 table.
bool MakeMultichannelDefaultProfile(const wxString& path, int channels);
