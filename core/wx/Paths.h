#pragma once
// File-name helpers. Folder parts keep their trailing '/'.

#include <wx/string.h>

inline constexpr std::size_t kMaxPathLength = 4095;

wxString GetProgramFolder(); // with '/'
bool GetAppFilePath(wxString& buffer, bool createFolder);
void SplitPath(const wxString& path, wxString* drive, wxString* folder, wxString* name, wxString* extension);
bool StripToFileName(wxString& path);
bool ChangeToFolder(const wxString& folder);
void RemoveExtension(wxString& path);
wxString GetFolderPart(const wxString& path);
wxString GetFileNamePart(const wxString& path);
wxString GetPathWithoutExtension(const wxString& path);
bool FileExists(const wxString& path);
// A fresh name in the per-user temporary folder; with create the (empty) file
// is made (mkstemp), without it only the name is given.
wxString MakeTempFileName(const wxString& prefix, bool create);
bool GetMyDocumentsFolder(wxString& folder);
wxString MakeModifiedProfileName(const wxString& profilePath);
