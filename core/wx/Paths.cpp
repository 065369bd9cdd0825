/*
 * Splits and joins '/'-separated paths, finds the program and documents folders, and picks names
 * for temporary and modified files. The helpers that take a path apart all rest on SplitPath,
 * whose parts join up to the original path again. Functions taking a non-const wxString reference
 * use it for their result.
 */
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <unistd.h>

// Empty when the executable's path has no slash, which GetAppFilePath treats as failure.
wxString GetProgramFolder()
{
    wxString exe = wxStandardPaths::Get().GetExecutablePath();
    const int slash = exe.Find('/', true);
    return slash == wxNOT_FOUND ? wxString() : exe.Left(static_cast<size_t>(slash) + 1);
}

// buffer goes in as a name relative to the program folder and comes out as the full path; on false
// it is unchanged. Failure to create the folder is not reported.
bool GetAppFilePath(wxString& buffer, bool createFolder)
{
    const wxString folder = GetProgramFolder();
    if (folder.empty())
        return false;
    buffer = folder + buffer;
    if (createFolder) {
        wxLogNull quiet;
        wxFileName::Mkdir(GetFolderPart(buffer));
    }
    return true;
}

// The extension keeps its dot, and only the last dot of the file name counts: "/a.d/b.tar.gz"
// gives "/a.d/", "b.tar" and ".gz". Any output pointer may be null, and drive is always emptied.
void SplitPath(const wxString& path, wxString* drive, wxString* folder, wxString* name, wxString* extension)
{
    if (drive)
        drive->clear();
    const int slash = path.Find('/', true);
    const wxString dir = slash == wxNOT_FOUND ? wxString() : path.Left(static_cast<size_t>(slash) + 1);
    const wxString file = slash == wxNOT_FOUND ? path : path.Mid(static_cast<size_t>(slash) + 1);
    const int dot = file.Find('.', true);
    if (folder)
        *folder = dir;
    if (name)
        *name = dot == wxNOT_FOUND ? file : file.Left(static_cast<size_t>(dot));
    if (extension)
        *extension = dot == wxNOT_FOUND ? wxString() : file.Mid(static_cast<size_t>(dot));
}

// False when the path ends in '/' or is empty, as no file name is left.
bool StripToFileName(wxString& path)
{
    path = GetFileNamePart(path);
    return !path.empty();
}

bool ChangeToFolder(const wxString& folder)
{
    if (wxSetWorkingDirectory(folder))
        return true;
    wxLogNull quiet;
    wxFileName::Mkdir(folder);
    return wxSetWorkingDirectory(folder);
}

void RemoveExtension(wxString& path) { path = GetPathWithoutExtension(path); }

wxString GetFolderPart(const wxString& path)
{
    wxString folder;
    SplitPath(path, nullptr, &folder, nullptr, nullptr);
    return folder;
}

wxString GetFileNamePart(const wxString& path)
{
    wxString name, ext;
    SplitPath(path, nullptr, nullptr, &name, &ext);
    return name + ext;
}

wxString GetPathWithoutExtension(const wxString& path)
{
    wxString folder, name;
    SplitPath(path, nullptr, &folder, &name, nullptr);
    return folder + name;
}

// The limit is in UTF-8 bytes. Directories count as existing too.
bool FileExists(const wxString& path)
{
    if (path.empty() || path.utf8_str().length() > kMaxPathLength)
        return false;
    return wxFileName::Exists(path);
}

wxString MakeTempFileName(const wxString& prefix, bool create)
{
    // CreateTempFileName makes the file in order to find a free name, so without create it has to
    // be removed again.
    wxLogNull quiet;
    const wxString name = wxFileName::CreateTempFileName(prefix);
    if (name.empty())
        return {};
    if (!create)
        wxRemoveFile(name);
    return name;
}

bool GetMyDocumentsFolder(wxString& folder)
{
    folder = wxStandardPaths::Get().GetDocumentsDir();
    return !folder.empty();
}

wxString MakeModifiedProfileName(const wxString& profilePath)
{
    wxString suffix = LoadStringResource(2499);
    if (suffix.empty())
        suffix = " Modified";
    wxString numbered = LoadStringResource(2500);
    if (numbered.empty())
        numbered = "%s (%d)";

    wxString name = profilePath;
    name.Trim(true);
    RemoveExtension(name);
    if (name.Lower().EndsWith(suffix.Lower())) {
        name.RemoveLast(suffix.length());
    } else {
        // Digits and brackets are stripped from a copy, so a number counts only when the suffix
        // precedes it. With the fallback texts, "Screen Modified (2).icm" leads back to "Screen",
        // while "Screen 2.icm" keeps its 2 and becomes "Screen 2 Modified.icm".
        wxString copy = name;
        while (!copy.empty() && wxString("01234567890() ").Contains(copy.Last()))
            copy.RemoveLast();
        if (copy.Lower().EndsWith(suffix.Lower())) {
            copy.RemoveLast(suffix.length());
            name = copy;
        }
    }
    name += suffix;
    if (!FileExists(name + ".icm"))
        return name + ".icm";
    wxString candidate;
    // The numbered text is a format that must take a string and then an int, in that order.
    for (int n = 1; n <= 198; ++n) {
        candidate = wxString::Format(numbered, name, n) + ".icm";
        if (!FileExists(candidate))
            return candidate;
    }
    // Every name is taken: a free one with the time in it rather than a
    // name that overwrites a file.
    return wxString::Format(numbered, name, static_cast<int>(::getpid())) +
           wxString::Format("-%lld.icm", static_cast<long long>(wxGetUTCTimeMillis().GetValue()));
}
