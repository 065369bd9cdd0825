#include "editor/ProofTweakDoc.h"

#include "core/wx/Preferences.h"
#include "wizard/Shell.h"

CProofTweakDoc::CProofTweakDoc(CProofDoc* owner) : m_pOwnerDoc(owner) {}

CProofTweakDoc::~CProofTweakDoc()
{
    m_nEditorRefs.store(0);
    if (CTweakEditor* editor = m_pEditor.exchange(nullptr)) {
        editor->m_pfnClosed = nullptr;
        editor->CloseEditor();
        delete editor;
    }
}

bool CProofTweakDoc::LoadPreferences(bool firstTime)
{
    (void)firstTime;
    m_strProfilePath = GetProfileString(kPreferencesSection, "TweakProfile");
    m_nEditType = kTweakEditInverse;
    return true;
}

bool CProofTweakDoc::SavePreferences()
{
    return WriteProfileString(kPreferencesSection, "TweakProfile", m_strProfilePath);
}

CTweakEditor* CProofTweakDoc::MakeEditor() { return new CTweakEditor; }

CTweakEditor* CProofTweakDoc::AcquireEditor(bool create)
{
    const int count = ++m_nEditorRefs;
    if (!create) {
        if (count > 1)
            if (CTweakEditor* editor = m_pEditor.load())
                return editor;
    } else if (!m_pEditor.load() && count == 1) {
        if (CTweakEditor* editor = MakeEditor()) {
            m_pEditor.store(editor);
            return editor;
        }
    }
    --m_nEditorRefs;
    return nullptr;
}

void CProofTweakDoc::ReleaseEditor()
{
    if (m_nEditorRefs.load() <= 0)
        return;
    if (--m_nEditorRefs > 0)
        return;
    if (CTweakEditor* editor = m_pEditor.exchange(nullptr)) {
        editor->CloseEditor();
        delete editor;
    }
}

wxString CProofTweakDoc::ChooseProfile() { return {}; }

int CProofTweakDoc::OpenEditor() { return 0; }

int CProofTweakDoc::PromptSaveAndCloseEditor(unsigned promptId)
{
    (void)promptId;
    return 1;
}

bool CProofTweakDoc::PromptSaveOnLeave() { return PromptSaveAndCloseEditor(2348) != 0; }

bool CProofTweakDoc::SaveModified() { return PromptSaveOnLeave(); }

int CProofTweakDoc::ChooseAndEditProfile() { return 0; }

wxString CProofTweakDoc::GetImagePath() const
{
    return ResolveTweakImagePath(GetProfileString(kPreferencesSection, "TweakImage", kDefaultTweakImageName),
                                 PreferenceFolder());
}

wxString CProofTweakDoc::PreferenceFolder()
{
    wxString folder;
    if (CShell* shell = GetShell())
        shell->GetPreferencePath(folder, true);
    else
        folder = GetPreferenceFolder();
    return folder;
}

wxWindow* CProofTweakDoc::MainWindow()
{
    CShell* shell = GetShell();
    return shell ? shell->GetMainWindow() : nullptr;
}

int EditorClosedCallback(void* data)
{
    if (auto* doc = static_cast<CProofTweakDoc*>(data))
        doc->ReleaseEditor();
    return 1;
}

int HostQueryCallback(int code, void* argument, void* data, void* answer)
{
    (void)code;
    (void)argument;
    (void)data;
    (void)answer;
    return 0;
}

int EditableProfileFilter(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    (void)header;
    return 1;
}

wxString ResolveTweakImagePath(const wxString& value, const wxString& prefFolder)
{
    (void)prefFolder;
    return value;
}

bool ProvideDefaultTweakImage(const std::filesystem::path& folder)
{
    (void)folder;
    return false;
}
