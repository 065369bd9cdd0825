#pragma once
// The ICC profile embedded in a TIFF (tag 34675), written to a file of its
// own and described through the engine.

// Writes the embedded profile of tiffPath to profilePath (created or
// truncated). With a format, the profile's description becomes the format
// with its "%s" filled by the profile's own description (fillWithOwn) or the
// format text itself. False when there is no profile, the file cannot be
// written or the description cannot be set.
bool ExtractTiffEmbeddedProfile(const char* tiffPath, const char* profilePath, const char* format, bool fillWithOwn);
