// The display section of a session file as the windowed document reads it,
// and the calibration ramp as a text table.
#include "display/ProofViewDoc.h"

#include "core/CLocaleText.h"
#include "core/SessionFile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"

#include <string>

namespace {

constexpr unsigned kColorTableNameId = 2222;

} // namespace

// The current monitor is settled before the ramp is set up, since InitMonitorGamma attaches to it.
// Both run even when the section could not be read, and the result speaks only for the section.
int CProofViewDoc::ReadViewData(CSessionFile& f)
{
    const int ok = ReadViewSection(f);
    UpdateCurrentMonitor();
    InitMonitorGamma();
    return ok;
}

// An empty result means there is no preference folder; a missing name resource falls back to a
// fixed name.
wxString CProofViewDoc::GetGammaTableFilePath()
{
    wxString name;
    if (!LoadStringResource(kColorTableNameId, name) || name.empty())
        name = "ColorTable.txt";
    const wxString folder = GetPreferenceFolder();
    return folder.empty() ? wxString() : folder + name;
}

int CProofViewDoc::WriteGammaTableFile()
{
    if (!m_rampSettable)
        return 1;
    ICmsDisplayProfile* profiler = nullptr;
    std::uint16_t ramp[768];
    if (FAILED(GetDisplayProfiler(&profiler)) || FAILED(profiler->GetCalibrationRamp(ramp, 768)))
        return 0;
    return WriteGammaTableFile(ramp);
}

// A ramp that cannot be set counts as success with nothing written, while a null ramp on a
// settable one is a failure.
int CProofViewDoc::WriteGammaTableFile(const std::uint16_t* ramp)
{
    if (!m_rampSettable || !ramp)
        return !m_rampSettable;
    const wxString path = GetGammaTableFilePath();
    if (path.empty())
        return 0;
    CStdioFileEx file;
    if (!file.OpenReplacing(std::filesystem::path(WxToUtf8(path))))
        return 0;
    // Turns the three runs of 256 into rows: the first line holds entries 0, 256 and 512. A failed
    // write aborts the file, so a partial table is never committed.
    for (int i = 0; i < 256; ++i)
        if (!file.WriteText(FormatCLocale("%5d %5d %5d\n", ramp[i], ramp[256 + i], ramp[512 + i]))) {
            file.Abort();
            return 0;
        }
    return file.Commit() ? 1 : 0;
}
