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
