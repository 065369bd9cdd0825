#include "app/SubDocuments.h"
#include "app/ProofDoc.h"

#include "core/SessionFile.h"
#include "core/wx/Utf8.h"

#include <wx/frame.h>

namespace {

// Readers of a section go on past a failed record; ok remembers it.
struct SectionReader
{
    CSessionFile& f;
    bool ok = true;
    void Int(const char* tag, int& v) { ok = f.ReadInt(tag, v) && ok; }
    void Bool(const char* tag, BOOL& v) { ok = f.ReadBool(tag, v) && ok; }
    void Double(const char* tag, double& v) { ok = f.ReadDouble(tag, v) && ok; }
    void Text(const char* tag, wxString& v)
    {
        std::string t;
        if (f.ReadQuotedText(tag, t))
            v = wxString::FromUTF8(t);
        else
            ok = false;
    }
};

} // namespace

bool CProofScanDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    ReleaseScanProfiler();
    m_scannedImagePath.clear();
    for (BOOL& placed : m_bIsGoodCropPoint)
        placed = 0;
    m_exposureAdjustment = 100;
    return true;
}

wxString CProofScanDoc::GetRefTargetPath(int targetClass) const
{
    auto it = m_refTargetPaths.find(targetClass);
    return it == m_refTargetPaths.end() ? wxString() : it->second;
}

bool CProofScanDoc::WriteScanData(CSessionFile& f)
{
    if (!f.WriteInt("refTargetClass", m_refTargetClass) ||
        !f.WriteQuotedText("refTargetPath", WxToUtf8(GetCurrentRefTargetPath())) ||
        !f.WriteQuotedText("scannedImagePath", WxToUtf8(m_scannedImagePath)))
        return false;
    for (int i = 0; i < 4; ++i) {
        const std::string good = "bIsGoodCropPoint" + std::to_string(i);
        const std::string point = "CropPoints" + std::to_string(i);
        if (!f.WriteBool(good.c_str(), m_bIsGoodCropPoint[i]))
            return false;
        if (m_bIsGoodCropPoint[i] && !f.WriteCropPoint(point.c_str(), m_cropPoints[i]))
            return false;
    }
    return f.WriteInt("ExposureAdjustment", m_exposureAdjustment);
}

bool CProofScanDoc::ReadScanData(CSessionFile& f)
{
    SectionReader r{f};
    if (f.ReadInt("refTargetClass", m_refTargetClass)) {
        std::string path;
        if (f.ReadQuotedText("refTargetPath", path))
            SetRefTargetPath(wxString::FromUTF8(path), m_refTargetClass);
        else
            r.ok = false;
    } else {
        r.ok = false;
    }
    r.Text("scannedImagePath", m_scannedImagePath);
    for (int i = 0; i < 4; ++i) {
        const std::string good = "bIsGoodCropPoint" + std::to_string(i);
        const std::string point = "CropPoints" + std::to_string(i);
        r.Bool(good.c_str(), m_bIsGoodCropPoint[i]);
        if (m_bIsGoodCropPoint[i])
            r.ok = f.ReadCropPoint(point.c_str(), m_cropPoints[i]) && r.ok;
    }
    r.Int("ExposureAdjustment", m_exposureAdjustment);
    return r.ok;
}

bool CProofPrintDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    ReleaseEngineObjects();
    m_editProfilePath.clear();
    return true;
}

bool CProofPrintDoc::WritePrintData(CSessionFile& f)
{
    return f.WriteBool("bScrambleColor", m_bScrambleColor) && f.WriteInt("spectroSelection", m_nSpectroDevice) &&
           f.WriteQuotedText("editProfilePath", WxToUtf8(m_editProfilePath)) &&
           f.WriteInt("IntentSelection", m_nRenderingIntent) && f.WriteInt("TableSize", m_nTableSize) &&
           f.WriteInt("ColorBits", m_nTableValueSize) && f.WriteInt("m_printerTypeSel", m_nPrinterType);
}

bool CProofPrintDoc::ReadPrintData(CSessionFile& f)
{
    SectionReader r{f};
    r.Bool("bScrambleColor", m_bScrambleColor);
    r.Int("spectroSelection", m_nSpectroDevice);
    r.Text("editProfilePath", m_editProfilePath);
    r.Int("IntentSelection", m_nRenderingIntent);
    r.Int("TableSize", m_nTableSize);
    r.Int("ColorBits", m_nTableValueSize);
    r.Int("m_printerTypeSel", m_nPrinterType);
    return r.ok;
}

int CProofPrintDoc::GetSpectroDevice() const
{
    const int d = m_nSpectroDevice;
    return (d >= 1 && d <= 8) || (d >= 16 && d <= 27) ? d : 8;
}

CProofTweakDoc::~CProofTweakDoc() { delete m_pEditor; }

bool CProofTweakDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    return true;
}

CTweakEditor* CProofTweakDoc::AcquireEditor(bool create)
{
    const int count = ++m_nEditorRefs;
    if (create && !m_pEditor && count == 1)
        m_pEditor = MakeEditor();
    if (m_pEditor && (create || count >= 2))
        return m_pEditor;
    --m_nEditorRefs;
    return nullptr;
}

void CProofTweakDoc::ReleaseEditor()
{
    if (m_nEditorRefs.load() < 1)
        return;
    if (--m_nEditorRefs == 0 && m_pEditor) {
        CTweakEditor* editor = m_pEditor;
        m_pEditor = nullptr;
        if (editor->m_pFrame)
            editor->m_pFrame->Destroy();
        delete editor;
    }
}
