// The input section of session files through the input document's own
// reader, as a session load reads it: a target class the program has, a
// lightness its slider can show, corners only where an image can have them,
// texts a session can hold; the section writes back, and written, read and
// written again it is the same bytes.

#include "core/SessionFile.h"
#include "fuzz/WorkflowFuzzSupport.h"
#include "input/ProofScanDoc.h"

namespace {

namespace fs = std::filesystem;

void Read(CProofScanDoc& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeRead))
        fuzz::Fail("cannot open a file just written");
    f.FindTag("QuarelProofScanData");
    doc.LoadPreferences(false);
    doc.ReadScanData(f);
    if (doc.m_refTargetClass < 1 || doc.m_refTargetClass > 7)
        fuzz::Fail("a target class the program does not have");
    if (doc.m_exposureAdjustment < 50 || doc.m_exposureAdjustment > 150)
        fuzz::Fail("a lightness outside the slider's range");
    for (int i = 0; i < 4; ++i)
        if (doc.m_bIsGoodCropPoint[i] &&
            (doc.m_cropPoints[i].column < 0 || doc.m_cropPoints[i].row < 0 || doc.m_cropPoints[i].corner != i))
            fuzz::Fail("a corner placed outside any image");
}

std::string Write(CProofScanDoc& doc, const fs::path& path)
{
    CSessionFile f;
    if (!f.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite))
        fuzz::Fail("cannot write to the scratch folder");
    const bool ok = f.WriteTag("QuarelProofScanData") && doc.WriteScanData(f);
    if (!f.Close() || !ok)
        fuzz::Fail("a section that was read does not write");
    return fuzz::ReadBytes(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareWorkflowDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::CheckWritesBack<CProofScanDoc>(fuzz::ScratchFile("scan.psn", data, size), "scan", Read, Write);
    return 0;
}
