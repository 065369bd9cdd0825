#pragma once
// What the targets of the workflows' session sections share: their
// documents are the program's own (built with wx), run here without a
// display, an application object or settings: no X server is reached (the
// monitors and the video card are simulated), the engine's and the
// documents' files stay in the scratch folder, and a failed wx check is a
// found fault.

#include "fuzz/FuzzSupport.h"
#include "platform/GammaRamp.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/debug.h>
#include <wx/log.h>

namespace fuzz {

inline void PrepareWorkflowDocuments()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::filesystem::path& dir = ScratchDir();
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString& cond, const wxString&) {
        Fail(("wx check failed: " + cond.utf8_string()).c_str());
    });
    delete wxLog::SetActiveTarget(new wxLogStderr);
    SetGammaRampBackend(std::make_shared<CSimulatedRampBackend>());
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads input into a new document and writes it, then reads what was written
// into another and writes again: the two writes must be the same bytes.
template <class Doc, class Read, class Write>
void CheckWritesBack(const std::filesystem::path& input, const std::string& stem, Read read, Write write)
{
    const std::filesystem::path a = ScratchDir() / (stem + "-a.psn");
    std::string first;
    {
        Doc doc(nullptr);
        read(doc, input);
        first = write(doc, a);
    }
    Doc doc(nullptr);
    read(doc, a);
    if (write(doc, ScratchDir() / (stem + "-b.psn")) != first)
        Fail("a section written, read and written again changed");
}

} // namespace fuzz
