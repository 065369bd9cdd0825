// The display section of session files through the display document's own
// reader, as a session load reads it: what it keeps are numbers (never a
// NaN or an infinity) and texts a session can hold, the section writes back,
// and written, read and written again it is the same bytes.

#include "core/SessionFile.h"
#include "display/ProofViewDoc.h"
#include "fuzz/WorkflowFuzzSupport.h"

#include <cmath>

namespace {

namespace fs = std::filesystem;

void Read(CProofViewDoc& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeRead))
        fuzz::Fail("cannot open a file just written");
    f.FindTag("QuarelProofViewData");
    doc.LoadPreferences();
    const int ok = doc.ReadViewData(f);
    if (ok != 0 && ok != 1)
        fuzz::Fail("the reader answered other than 0 or 1");
    for (double v : {doc.m_darkestBlack, doc.m_darkestBlackRange, doc.m_lightestBlack, doc.m_brightestWhite,
                     doc.m_lastContrast, doc.m_lastBright, doc.m_desiredBlackLuminance, doc.m_desiredWhiteLuminance,
                     doc.m_lastBrightWhite, doc.m_targetWhite.CIEx, doc.m_targetWhite.CIEy})
        if (!std::isfinite(v))
            fuzz::Fail("a number read from a session is not finite");
}

std::string Write(CProofViewDoc& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite))
        fuzz::Fail("cannot write to the scratch folder");
    const bool ok = f.WriteTag("QuarelProofViewData") && doc.WriteViewData(f) == 1;
    if (!f.Close() || !ok)
        fuzz::Fail("a section that was read does not write");
    return fuzz::ReadBytes(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareWorkflowDocuments();
    CProofViewDoc::SetMonitorSource([] { return std::vector<wxRect>{wxRect(0, 0, 1280, 1024)}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::CheckWritesBack<CProofViewDoc>(fuzz::ScratchFile("view.psn", data, size), "view", Read, Write);
    return 0;
}
