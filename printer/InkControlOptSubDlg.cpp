/*
 * Runs an options page for black generation: separation, black level and curve, black limits and
 * total ink, kept as named sets in .bgd files. Member variables hold the working values;
 * UpdateData moves them to and from the controls through DoDataExchange, and ExchangeDocData moves
 * them to and from the print document. An edit goes to its handler, which updates a member or the
 * curve, redraws where needed and turns the chosen set into Custom. m_bUpdating mutes the handlers
 * while code writes to controls, so programmatic changes do not pass for user edits. Custom values
 * are stashed in a temporary file while another set is chosen.
 */
#include "printer/InkControlOptSubDlg.h"
#include "printer/PrinterMessageIds.h"

#include "printer/ProofPrintDoc.h"
#include "controls/CurveWindow.h"
#include "controls/SuperComboBox.h"
#include "controls/UpDownButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "controls/PanelTemplate.h"
#include "printer/PrinterOptionPages.h"
#include "printer/model/BlackGenFile.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Where the program's other messages go.
wxWindow* TopWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// The spin arrows are not in this table: OnInitDialog creates them itself and attaches them to
// place holders in the template.
constexpr PanelControlId kInkControlNames[] = {
    {"IDC_INKSET_LABEL", IDC_INKSET_LABEL},       {"IDC_BLACK_CURVE", IDC_BLACK_CURVE},
    {"IDC_INK_L_LABEL", IDC_INK_L_LABEL},         {"IDC_INK_LEVEL_LABEL", IDC_INK_LEVEL_LABEL},
    {"IDC_INK_TEXT1", IDC_INK_TEXT1},             {"IDC_INK_TEXT2", IDC_INK_TEXT2},
    {"IDC_INK_TYPE_LABEL", IDC_INK_TYPE_LABEL},   {"IDC_GCR_PERCENT", IDC_GCR_PERCENT},
    {"IDC_GCR_MIN", IDC_GCR_MIN},                 {"IDC_GCR_MAX", IDC_GCR_MAX},
    {"IDC_GCR_LABEL", IDC_GCR_LABEL},             {"IDC_INK_K_LABEL", IDC_INK_K_LABEL},
    {"IDC_INK_CURVE_LABEL", IDC_INK_CURVE_LABEL}, {"IDC_BLACK_LEVEL", IDC_BLACK_LEVEL},
    {"IDC_MAX_INK_EDIT", IDC_MAX_INK_EDIT},       {"IDC_AUTO_BLACK", IDC_AUTO_BLACK},
    {"IDC_UCR", IDC_UCR},                         {"IDC_GCR", IDC_GCR},
    {"IDC_GCR_SLIDER", IDC_GCR_SLIDER},           {"IDC_GCR_EDIT", IDC_GCR_EDIT},
    {"IDC_MAX_BLACK_EDIT", IDC_MAX_BLACK_EDIT},   {"IDC_BLACK_START_EDIT", IDC_BLACK_START_EDIT},
    {"IDC_AUTO_CURVE_LABEL", IDC_AUTO_CURVE_LABEL}, {"IDC_INK_AXIS_PATTERN", IDC_INK_AXIS_PATTERN},
    {"IDC_INKSET_COMBO", IDC_INKSET_COMBO},
    {"IDC_MAX_BLACK_SLIDER", IDC_MAX_BLACK_SLIDER}, {"IDC_BLACK_START_SLIDER", IDC_BLACK_START_SLIDER},
    {"IDC_PRESERVE_GAMUT", IDC_PRESERVE_GAMUT},
};

// Gives null both for a missing control and for one of another class, which is why the page tests
// each control pointer before use.
template <class T>
T* InkControlItem(wxWindow* w, int id)
{
    return w ? dynamic_cast<T*>(w->FindWindow(id)) : nullptr;
}

// A whole non-negative number, as the unsigned-integer check reads it.
bool ParseUnsigned(const wxString& text, int& value)
{
    // The extra %c catches trailing characters: "12 " converts one item and passes, "12a" converts
    // two and fails, and empty text converts none.
    const std::string s = text.ToStdString(wxConvUTF8);
    unsigned long v = 0;
    char tail = 0;
    const int n = std::sscanf(s.c_str(), " %lu %c", &v, &tail);
    // %lu accepts a minus sign and wraps the number round, so the sign is looked for separately.
    // The upper limit keeps the cast to int in range.
    if (n != 1 || s.find('-') != std::string::npos || v > 100000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Setting a label or wrapping it can resize a static text to fit its contents, so the template's
// size is taken first and put back last.
void SetWrapped(wxWindow* page, int id, const wxString& text)
{
    if (auto* st = InkControlItem<wxStaticText>(page, id)) {
        const wxSize size = st->GetSize();
        st->SetLabel(text);
        st->Wrap(size.x);
        st->SetSize(size);
    }
}

std::filesystem::path ToPath(const wxString& s) { return std::filesystem::path(std::string(s.utf8_str())); }

wxString FileTitle(const wxString& path)
{
    return wxString::FromUTF8(ToPath(path).stem().string());
}

// The error_code overload makes an unreadable entry count as "not a file" instead of throwing in
// the middle of the folder scan.
bool IsBgdFile(const std::filesystem::directory_entry& e)
{
    std::error_code ec;
    if (!e.is_regular_file(ec))
        return false;
    std::string ext = e.path().extension().string();
    // The extension is lowered so that "SET.BGD" is found too. The unsigned char parameter matters
    // because tolower is undefined for negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bgd";
}

} // namespace

// Registered in the constructor, and so before CreatePageWindow loads the panel that holds the
// curve window.
CInkControlOptSubDlg::CInkControlOptSubDlg(CPageDialog* host) : CSubPageDlg(host)
{
    CCurveWindowEx::RegisterWindowClass();
}

// OnDestroy normally removes the stash already; a second call finds an empty path and does
// nothing.
CInkControlOptSubDlg::~CInkControlOptSubDlg() { RemoveStash(); }

bool CInkControlOptSubDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_INK_CONTROL_OPT", kInkControlNames, m_pWnd);
}

// A failed delete is ignored. Clearing the path is what makes OnInkSetChange create a new
// temporary file the next time one is needed.
void CInkControlOptSubDlg::RemoveStash()
{
    if (!m_strStashPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(ToPath(m_strStashPath), ec);
        m_strStashPath.clear();
    }
}

// The order matters: control pointers first, then ranges, buddies and lists that use them, and the
// event handlers last, so that filling the controls does not run the handlers on a half-built
// page.
bool CInkControlOptSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    // For these controls the control id is also the id of their text.
    for (int id : {IDC_AUTO_BLACK, IDC_PRESERVE_GAMUT, IDC_UCR, IDC_GCR, IDC_AUTO_CURVE_LABEL})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetDlgItemTextId(w, IDC_INKSET_LABEL, IDS_INK_CONTROL_LABEL);
    // Long texts wrap inside their template frames.
    for (int id : {IDC_INK_TEXT1, IDC_INK_TEXT2})
        if (wxWindow* text = w->FindWindow(id))
            SetWrapped(w, id, text->GetLabel());
    // Drops any stash of an earlier window of this page, so that choosing Custom cannot bring its
    // values back.
    RemoveStash();

    m_pAuto = InkControlItem<wxCheckBox>(w, IDC_AUTO_BLACK);
    m_pPreserve = InkControlItem<wxCheckBox>(w, IDC_PRESERVE_GAMUT);
    m_pUCR = InkControlItem<wxRadioButton>(w, IDC_UCR);
    m_pGCR = InkControlItem<wxRadioButton>(w, IDC_GCR);
    m_pGCRSlider = InkControlItem<wxSlider>(w, IDC_GCR_SLIDER);
    m_pGCREdit = InkControlItem<wxTextCtrl>(w, IDC_GCR_EDIT);
    m_pLevel = InkControlItem<CSuperComboBox>(w, IDC_BLACK_LEVEL);
    m_pInkSets = InkControlItem<CSuperComboBox>(w, IDC_INKSET_COMBO);
    m_pMaxBlackEdit = InkControlItem<wxTextCtrl>(w, IDC_MAX_BLACK_EDIT);
    m_pMaxBlackSlider = InkControlItem<wxSlider>(w, IDC_MAX_BLACK_SLIDER);
    m_pMaxInkEdit = InkControlItem<wxTextCtrl>(w, IDC_MAX_INK_EDIT);
    m_pBlackStartEdit = InkControlItem<wxTextCtrl>(w, IDC_BLACK_START_EDIT);
    m_pBlackStartSlider = InkControlItem<wxSlider>(w, IDC_BLACK_START_SLIDER);
    m_pCurve = InkControlItem<CCurveWindowEx>(w, IDC_BLACK_CURVE);
    m_pAutoLabel = InkControlItem<wxStaticText>(w, IDC_AUTO_CURVE_LABEL);

    FillLevelCombo();
    if (m_pGCRSlider) {
        m_pGCRSlider->SetRange(0, 100);
        m_pGCRSlider->SetTickFreq(10);
    }
    for (wxSlider* s : {m_pMaxBlackSlider, m_pBlackStartSlider})
        if (s)
            s->SetRange(0, 100);
    m_gcrBuddy.SetControls(m_pGCRSlider, m_pGCREdit);
    m_maxBlackBuddy.SetControls(m_pMaxBlackSlider, m_pMaxBlackEdit);
    // Inverted means that the slider's position is 100 minus the value: a maximum black of 30 sits
    // at position 70. DoDataExchange, OnSpin and OnCurveNotify do the same sum by hand and must
    // stay in step with this.
    m_maxBlackBuddy.SetInverted(true);
    m_blackStartBuddy.SetControls(m_pBlackStartSlider, m_pBlackStartEdit);
    m_blackStartBuddy.SetInverted(true);
    // Three digits are enough for the largest value, 100.
    for (wxTextCtrl* e : {m_pGCREdit, m_pMaxBlackEdit, m_pBlackStartEdit})
        if (e)
            e->SetMaxLength(3);
    // One place more than any allowed total: a typed 1000 is refused, never
    // cut to 100.
    if (m_pMaxInkEdit)
        m_pMaxInkEdit->SetMaxLength(4);

    if (m_pCurve) {
        m_pCurve->SetCurvePenWidths(1, 1, -1);
        m_pCurve->m_crGrid = 0x808080;
        m_pCurve->m_nGridColumns = 10;
        m_pCurve->m_nGridRows = 10;
        m_pCurve->ModifyCurveFlags(0x1000, 0x4003);
        m_pCurve->ModifyCurveFlags(0, 8);
        m_pCurve->m_nNotifyMessage = WM_BLACK_CURVE;
        m_pCurve->SetCurveCallback(DocumentCurveSampler, static_cast<CPageDialog*>(this));
        m_pCurve->SetBackgroundColor(0xFFFFFF);
    }
    CreateCurveAxisLabels(m_pCurve, InkControlItem<wxStaticText>(w, IDC_INK_AXIS_PATTERN));
    if (m_pAutoLabel) {
        wxFont font = w->GetFont();
        font.SetFractionalPointSize(font.GetFractionalPointSize() * 1.75);
        font.SetWeight(wxFONTWEIGHT_BOLD);
        m_pAutoLabel->SetFont(font);
        m_pAutoLabel->SetForegroundColour(wxColour(255, 0, 0));
    }
    FillInkSetCombo();
    if (m_pInkSets)
        m_pInkSets->SelectItemByName(kInkSetCustom, true);
    // Kept beside the combo because the combo already shows the new choice when its change event
    // arrives, and OnInkSetChange needs to know the one before it.
    m_strInkSetName = kInkSetCustom;

    // Handlers.
    w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        // Command events climb from the controls to the page window, so one handler there serves
        // several controls and tells them apart by id. The gamut box needs no more than the switch
        // to Custom, since UpdateData(true) reads its state later.
        if (e.GetId() == IDC_AUTO_BLACK)
            OnAutoBlack();
        else if (e.GetId() == IDC_PRESERVE_GAMUT)
            SwitchToCustom();
        else
            e.Skip();
    });
    w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_UCR || e.GetId() == IDC_GCR)
            OnSeparation(e.GetId() == IDC_UCR);
        else
            e.Skip();
    });
    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        // m_nBlackType still holds the level from before this event; OnLevelChange reads the new
        // one from the combo itself.
        if (e.GetId() == IDC_BLACK_LEVEL)
            OnLevelChange(m_nBlackType);
        else if (e.GetId() == IDC_INKSET_COMBO)
            OnInkSetChange();
        else
            e.Skip();
    });
    w->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case IDC_GCR_EDIT:
            // The percentage is not stored here: DoDataExchange takes it from the slider, which
            // the buddy keeps in step with the edit.
            if (!m_bUpdating && m_gcrBuddy.HandleEditChange())
                SwitchToCustom();
            break;
        case IDC_MAX_BLACK_EDIT:
            OnMaxBlackText();
            break;
        case IDC_BLACK_START_EDIT:
            OnBlackStartText();
            break;
        case IDC_MAX_INK_EDIT:
            OnMaxInkText();
            break;
        default:
            e.Skip();
        }
    });
    if (m_pMaxInkEdit) {
        // Remembers the value to fall back on. With 300 in use, typing 1000 passes through 100,
        // which is accepted on the way; when 1000 is refused the value returns to 300, not to 100.
        m_pMaxInkEdit->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            m_nMaxInkBeforeEdit = m_nMaxInk;
            e.Skip();
        });
        m_pMaxInkEdit->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            OnMaxInkFocusLost();
            e.Skip();
        });
    }
    // Scroll events are command events too and reach the page window from the sliders. Handling
    // all these kinds alike covers keys, page clicks, dragging and release.
    for (const wxEventTypeTag<wxScrollEvent>& type :
         {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
          wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        w->Bind(type, [this](wxScrollEvent& e) {
            wxObject* from = e.GetEventObject();
            if (from == m_pGCRSlider) {
                // UpdateEdit changes the edit's text; without the flag, that text event would come
                // back through the GCR edit's handler.
                m_bUpdating = true;
                m_gcrBuddy.UpdateEdit();
                m_bUpdating = false;
                SwitchToCustom();
            } else if (from == m_pMaxBlackSlider) {
                // The edit's handler takes the new maximum and the curve.
                SetEditInt(m_pMaxBlackEdit, m_maxBlackBuddy.GetValue());
                SwitchToCustom();
            } else if (from == m_pBlackStartSlider) {
                // OnBlackStartText, run by the text event, does the rest, including the switch to
                // Custom.
                SetEditInt(m_pBlackStartEdit, m_blackStartBuddy.GetValue());
            } else {
                e.Skip();
            }
        });
    const PanelControlId spins[] = {{"IDC_MAX_BLACK_SPIN", IDC_MAX_BLACK_SPIN},
                             {"IDC_MAX_INK_SPIN", IDC_MAX_INK_SPIN},
                             {"IDC_BLACK_START_SPIN", IDC_BLACK_START_SPIN}};
    for (const PanelControlId& n : spins) {
        // The arrows take their template place holder's place.
        auto* spin = new CUpDownButton(w, n.id);
        // Fails when the template has no place holder of that name. The arrows are then destroyed
        // rather than left loose on the page, and the rest of the page works without them.
        if (!wxXmlResource::Get()->AttachUnknownControl(n.name, spin, w)) {
            spin->Destroy();
            continue;
        }
        // Attaching can replace the control's id with the resource system's own, so the page's id
        // is set again; OnSpin and EnableInkControls go by it.
        spin->SetId(n.id);
        spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) { OnSpin(e, 1); });
        spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) { OnSpin(e, -1); });
    }
    w->Bind(EVT_CURVE_NOTIFY, &CInkControlOptSubDlg::OnCurveNotify, this);
    return true;
}

// The controls go away with the window but this object and its values can outlive it. Nulling the
// pointers and the buddies' controls turns later calls into no-ops instead of uses of dead
// windows.
void CInkControlOptSubDlg::OnDestroy()
{
    RemoveStash();
    CSubPageDlg::OnDestroy();
    m_pAuto = m_pPreserve = nullptr;
    m_pUCR = m_pGCR = nullptr;
    m_pGCRSlider = m_pMaxBlackSlider = m_pBlackStartSlider = nullptr;
    m_pGCREdit = m_pMaxBlackEdit = m_pMaxInkEdit = m_pBlackStartEdit = nullptr;
    m_pLevel = m_pInkSets = nullptr;
    m_pCurve = nullptr;
    m_pAutoLabel = nullptr;
    m_gcrBuddy.SetControls(nullptr, nullptr);
    m_maxBlackBuddy.SetControls(nullptr, nullptr);
    m_blackStartBuddy.SetControls(nullptr, nullptr);
}

// SetValue raises a text event, unlike ChangeValue, and this relies on it: writing the number runs
// the edit's handler just as typing would. Use ChangeValue where the handler must stay out of it.
void CInkControlOptSubDlg::SetEditInt(wxTextCtrl* edit, int value)
{
    if (edit)
        edit->SetValue(wxString::Format("%d", value));
}

// Callers take max(100, CeilingInk()) as the upper bound, so a ceiling of 80 leaves the range 100
// to 100 rather than an inverted one, which std::clamp does not allow.
int CInkControlOptSubDlg::CeilingInk()
{
    CProofPrintDoc* doc = GetPrintDoc();
    return doc ? doc->GetEffectiveMaxInk() : 400;
}

// The entries depend on m_nSeparation, so that member must be set first. Clearing also loses the
// selection; callers choose a level again afterwards, directly or through UpdateData(false).
void CInkControlOptSubDlg::FillLevelCombo()
{
    if (!m_pLevel)
        return;
    m_pLevel->Clear();
    if (m_nSeparation == 0) {
        m_pLevel->AddValueItem(IDS_BLACK_UCR, kBlackUCR);
    } else {
        m_pLevel->AddValueItem(IDS_BLACK_NONE, kBlackNone);
        m_pLevel->AddValueItem(IDS_BLACK_LIGHT, kBlackLight);
        m_pLevel->AddValueItem(IDS_BLACK_MEDIUM, kBlackMedium);
        m_pLevel->AddValueItem(IDS_BLACK_HEAVY, kBlackHeavy);
    }
    // Taken before Custom is added, so the separator belongs to the last preset: index 0 in the
    // UCR list, index 3 in the GCR list.
    m_pLevel->SetItemSeparator(static_cast<int>(m_pLevel->GetCount()) - 1, true);
    const int custom = m_pLevel->AddValueItem(IDS_BLACK_CUSTOM, kBlackCustom);
    m_pLevel->SetItemStyle(custom, CSuperComboBox::kItalic);
}

// Fixed entries take indexes 0 to 3 and files follow from 4, a layout SelectFileEntry depends on.
// A file's key is its full path while its visible text is the bare title, so the selected name can
// be opened directly.
void CInkControlOptSubDlg::FillInkSetCombo()
{
    if (!m_pInkSets)
        return;
    m_pInkSets->Clear();
    const struct
    {
        unsigned text;
        const char* key;
    } fixed[] = {{2322, kInkSetDefault}, {2319, kInkSetCustom}, {2320, kInkSetImport}, {2321, kInkSetExport}};
    for (const auto& f : fixed) {
        const int i = m_pInkSets->AddStringItem(f.text, f.key);
        m_pInkSets->SetItemStyle(i, CSuperComboBox::kBold);
    }
    m_pInkSets->SetItemSeparator(1, true);
    m_pInkSets->SetItemSeparator(3, true);
    const wxString folder = GetPreferenceFolder();
    if (folder.empty())
        return;
    std::error_code ec;
    // Both the constructor and increment report through ec, so a missing or unreadable folder ends
    // the loop quietly and leaves just the fixed entries.
    for (std::filesystem::directory_iterator it(ToPath(folder), ec), end; !ec && it != end; it.increment(ec))
        if (IsBgdFile(*it)) {
            const wxString path = wxString::FromUTF8(it->path().string());
            m_pInkSets->AddStringItem(FileTitle(path), path);
        }
}

// Chooses the entry for a file, adding it when the path is not listed yet, so saving over a listed
// file gives no second entry.
void CInkControlOptSubDlg::SelectFileEntry(const wxString& path)
{
    if (!m_pInkSets)
        return;
    int index = m_pInkSets->FindItemByName(path, false);
    if (index < 0) {
        const wxString title = FileTitle(path);
        // Looks for the first file title that sorts after the new one, ignoring case. With Alpha
        // at 4 and Gamma at 5, Beta goes in at 5; when nothing sorts after it, the position stays
        // -1.
        int at = -1;
        for (int i = 4; i < static_cast<int>(m_pInkSets->GetCount()); ++i)
            if (m_pInkSets->GetString(static_cast<unsigned>(i)).CmpNoCase(title) > 0) {
                at = i;
                break;
            }
        index = m_pInkSets->InsertStringItem(at, title, path);
    }
    m_pInkSets->SetCurSel(index);
    m_strInkSetName = m_pInkSets->GetSelectedName();
}

// With save true the controls are read into the members, otherwise the members are shown. Black
// start has no member and is missing here: it is derived from the curve by SyncBlackStart.
void CInkControlOptSubDlg::DoDataExchange(bool save)
{
    if (!m_pWnd)
        return;
    // The earlier state is put back at the end, not plain false, so a call made while updates are
    // already muted does not unmute them for its caller.
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    if (save) {
        if (m_pAuto)
            m_bAutoBlack = m_pAuto->GetValue() ? 1 : 0;
        if (m_pPreserve)
            m_bPreserveGamut = m_pPreserve->GetValue() ? 1 : 0;
        if (m_pUCR && m_pGCR)
            m_nSeparation = m_pUCR->GetValue() ? 0 : 1;
        if (m_pGCRSlider)
            m_nGCRPercent = m_pGCRSlider->GetValue();
        // A list without a selection, as after FillLevelCombo, leaves the type as it was.
        if (m_pLevel && m_pLevel->GetSelection() >= 0)
            m_nBlackType = static_cast<int>(m_pLevel->GetSelectedValue());
        int v = 0;
        // Text that is not a number, such as an emptied edit, keeps the last good value.
        if (m_pMaxBlackEdit && ParseUnsigned(m_pMaxBlackEdit->GetValue(), v))
            m_nMaxBlack = v;
        // An entry outside the allowed range is never taken, nor what was
        // taken on the way to it (the 100 of a 1000 being typed).
        if (m_pMaxInkEdit)
            m_nMaxInk = MaxInkTextValid(&v) ? v : m_nMaxInkBeforeEdit;
    } else {
        if (m_pAuto)
            m_pAuto->SetValue(m_bAutoBlack != 0);
        if (m_pPreserve)
            m_pPreserve->SetValue(m_bPreserveGamut != 0);
        if (m_pUCR && m_pGCR) {
            m_pUCR->SetValue(m_nSeparation == 0);
            m_pGCR->SetValue(m_nSeparation != 0);
        }
        if (m_pGCRSlider) {
            m_pGCRSlider->SetValue(m_nGCRPercent);
            m_gcrBuddy.UpdateEdit();
        }
        // The list must already match the separation, or the level may not be found in it; hence
        // FillLevelCombo runs before UpdateData(false) wherever the separation was loaded.
        if (m_pLevel)
            m_pLevel->SelectItemByValue(m_nBlackType);
        if (m_pMaxBlackEdit)
            m_pMaxBlackEdit->ChangeValue(wxString::Format("%u", static_cast<unsigned>(m_nMaxBlack)));
        if (m_pMaxInkEdit)
            m_pMaxInkEdit->ChangeValue(wxString::Format("%u", static_cast<unsigned>(m_nMaxInk)));
        // A value shown by the program becomes the one a refused entry returns to.
        m_nMaxInkBeforeEdit = m_nMaxInk;
        if (m_pMaxBlackSlider)
            m_pMaxBlackSlider->SetValue(100 - std::clamp(m_nMaxBlack, 0, 100));
    }
    m_bUpdating = wasUpdating;
}

// Loading fills the members and controls but does not redraw the curve or enable controls;
// ActivateSubPage or the caller does that. Without a document or a window nothing is exchanged.
void CInkControlOptSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    if (load) {
        m_bAutoBlack = doc->m_bAutoBlack;
        m_nBlackType = NormalizeBlackType(doc->m_nBlackGenSelection);
        m_nSeparation = doc->m_bUseUCR ? 0 : 1;
        m_nGCRPercent = std::clamp(doc->m_nGCRPercent, 0, 100);
        m_bPreserveGamut = doc->m_bPreserveGamut;
        m_nMaxInk = doc->m_nMaxInk;
        m_nMaxBlack = std::clamp(doc->m_nMaxBlackInk, 0, 100);
        FillLevelCombo();
        int count = 0;
        const double* points = nullptr;
        // The coordinates come interleaved: point i is at 2*i and 2*i+1, so point 3 reads elements
        // 6 and 7. The array is not freed here, unlike the one from GetDefaultBlackCurve.
        doc->GetCustomBlackCurve(&count, &points);
        m_customPoints.clear();
        for (int i = 0; points && i < std::min(count, kBlackGenMaxPoints); ++i)
            m_customPoints.push_back({points[2 * i], points[2 * i + 1]});
        m_bCurveDirty = false;
        UpdateData(false);
        // "Default" names the default values only: settings read from a
        // profile, a session or changed elsewhere show as Custom.
        if (doc->m_bDefInkControlSettings && doc->InkSettingsAreDefault()) {
            if (m_pInkSets)
                m_pInkSets->SelectItemByName(kInkSetDefault, true);
            m_strInkSetName = kInkSetDefault;
            return;
        }
        const wxString name = wxString::FromUTF8(doc->m_inkSettingName);
        std::error_code ec;
        // The stored name is either one of the fixed keys or a file's path. If the file has since
        // been deleted, the values still load but show as Custom.
        if (!name.empty() && name != kInkSetCustom && std::filesystem::is_regular_file(ToPath(name), ec)) {
            SelectFileEntry(name);
        } else {
            SwitchToCustom();
        }
        return;
    }
    UpdateData(true);
    // Forced, so that a custom curve is taken from the window even when it is not marked as
    // changed. For a preset this does nothing, and the custom points kept from before are stored
    // along with it.
    ReadCurveBack(true);
    doc->m_bAutoBlack = m_bAutoBlack;
    doc->m_nBlackGenSelection = m_nBlackType;
    doc->m_bUseUCR = m_nSeparation == 0 ? 1 : 0;
    doc->m_nGCRPercent = m_nGCRPercent;
    doc->m_bPreserveGamut = m_bPreserveGamut;
    doc->m_nMaxInk = m_nMaxInk;
    doc->m_nMaxBlackInk = m_nMaxBlack;
    std::vector<double> pairs;
    for (const auto& p : m_customPoints) {
        pairs.push_back(p[0]);
        pairs.push_back(p[1]);
    }
    if (pairs.empty())
        doc->SetCustomBlackCurve(0, nullptr);
    else
        doc->SetCustomBlackCurve(static_cast<int>(m_customPoints.size()), pairs.data());
    const wxString selected = m_pInkSets ? m_pInkSets->GetSelectedName() : m_strInkSetName;
    doc->m_bDefInkControlSettings = selected == kInkSetDefault ? 1 : 0;
    doc->m_inkSettingName = std::string(selected.utf8_str());
}

// Everything is enabled first and then narrowed down to what the current mode allows. The curve is
// drawn here because loading from the document leaves that out.
void CInkControlOptSubDlg::ActivateSubPage(bool active)
{
    if (!active)
        return;
    EnableInkControls(true);
    RefreshBlackCurve(false, false);
    UpdateData(false);
    m_bUpdating = true;
    m_gcrBuddy.UpdateEdit();
    m_bUpdating = false;
}

// The contrast and saturation boosts belong to a set as well, as SaveBlackGeneration shows, so
// changing such options elsewhere ends the match with a named set. The document's set name is
// updated at once, without waiting for the page to be saved.
void CInkControlOptSubDlg::OnPerceptualChange()
{
    if (m_bUpdating)
        return;
    SwitchToCustom();
    if (CProofPrintDoc* doc = GetPrintDoc()) {
        const wxString selected = m_pInkSets ? m_pInkSets->GetSelectedName() : m_strInkSetName;
        doc->m_inkSettingName = std::string(selected.utf8_str());
        doc->m_bDefInkControlSettings = 0;
    }
}

// Works from m_bAutoBlack and m_nSeparation, not from the controls, so handlers call
// UpdateData(true) first.
void CInkControlOptSubDlg::EnableInkControls(bool enableAll)
{
    wxWindow* w = m_pWnd;
    if (!w)
        return;
    if (enableAll)
        for (wxWindow* child : w->GetChildren())
            child->Enable();
    const bool manual = m_bAutoBlack == 0;
    // GCR controls need both conditions: with automatic black on they are disabled even if GCR is
    // the chosen separation.
    const bool gcr = manual && m_nSeparation != 0;
    for (int id : {IDC_GCR_SLIDER, IDC_GCR_EDIT, IDC_GCR_PERCENT, IDC_GCR_MIN, IDC_GCR_MAX, IDC_GCR_LABEL})
        if (wxWindow* c = w->FindWindow(id))
            c->Enable(gcr);
    for (wxWindow* child : w->GetChildren()) {
        const int id = child->GetId();
        // The first test is a numeric range, so the ids from IDC_INK_L_LABEL to IDC_INK_TYPE_LABEL
        // must keep their order, and a new id placed between them is enabled and disabled with
        // this group.
        const bool followsManual =
            (id >= IDC_INK_L_LABEL && id <= IDC_INK_TYPE_LABEL) || id == IDC_INK_K_LABEL || id == IDC_INK_CURVE_LABEL ||
            id == IDC_BLACK_LEVEL || id == IDC_BLACK_CURVE || id == IDC_MAX_BLACK_SLIDER ||
            id == IDC_BLACK_START_SLIDER || id == IDC_BLACK_START_EDIT || id == IDC_UCR ||
            id == IDC_GCR || id == IDC_PRESERVE_GAMUT || id == IDC_INK_AXIS_NUMBER;
        if (followsManual)
            child->Enable(manual);
    }
    // The arrows sit inside their place holder.
    if (wxWindow* spin = w->FindWindow(IDC_BLACK_START_SPIN))
        spin->GetParent()->Enable(manual);
    if (m_pAutoLabel) {
        // The label is shown while black generation is automatic, and raised so that controls
        // sharing its area do not cover it.
        m_pAutoLabel->Show(!manual);
        if (!manual) {
            m_pAutoLabel->Raise();
            RedrawControlArea(m_pAutoLabel);
        }
    }
}

// Changes just the name of the chosen set; the values stay as they are. It does nothing while
// m_bUpdating is set, so loading a set does not rename it.
void CInkControlOptSubDlg::SwitchToCustom()
{
    if (m_bUpdating || !m_pInkSets || m_pInkSets->GetSelectedName() == kInkSetCustom)
        return;
    m_pInkSets->SelectItemByName(kInkSetCustom, true);
    m_strInkSetName = kInkSetCustom;
}

// Copies the points on screen into m_customPoints, but just for the Custom type: a preset's curve
// must not overwrite the user's own. Callers turning a preset into Custom therefore set
// m_nBlackType first and pass forced, since the dirty flag is not set then.
void CInkControlOptSubDlg::ReadCurveBack(bool forced)
{
    if (!m_pCurve || m_nBlackType != kBlackCustom || (!forced && !m_bCurveDirty))
        return;
    double xs[100], ys[100];
    // The clamp keeps the loop within the arrays whatever count comes back, a negative one
    // included.
    const int n = std::clamp(m_pCurve->GetCurvePoints(0, xs, ys, 100), 0, 100);
    m_customPoints.clear();
    for (int i = 0; i < n; ++i)
        m_customPoints.push_back({xs[i], ys[i]});
    m_bCurveDirty = false;
}

// Redraws the curve from the custom points or the preset, shaped by the black limits. Since it
// replaces what is on screen, pending changes to a custom curve must go through ReadCurveBack
// before it.
void CInkControlOptSubDlg::RefreshBlackCurve(bool keepPoint, bool applyBlackStart)
{
    if (!m_pCurve)
        return;
    BlackCurveShapeArgs args;
    // Percentages become fractions: 80 gives 0.8. Black start uses the slider's raw position, so
    // an edit showing 80 has the slider at 20 and gives 0.2.
    args.maxBlack = m_nMaxBlack / 100.0;
    args.applyBlackStart = applyBlackStart;
    args.blackStart = m_pBlackStartSlider ? m_pBlackStartSlider->GetValue() / 100.0 : 0.0;
    BlackCurvePoints shown;
    if (m_nBlackType == kBlackCustom) {
        if (m_customPoints.empty()) {
            // No custom points exist yet, so the curve now on screen becomes the starting point.
            // shown stays empty and nothing is redrawn.
            ReadCurveBack(true);
        } else {
            args.preset = false;
            shown = ShapeBlackCurve(m_customPoints, args);
        }
        m_bCurveDirty = false;
    } else {
        int count = 0;
        double* points = nullptr;
        CProofPrintDoc* doc = GetPrintDoc();
        if (doc && doc->GetDefaultBlackCurve(m_nBlackType, &count, &points) && points && count > 0) {
            BlackCurvePoints preset;
            for (int i = 0; i < std::min(count, kBlackGenMaxPoints); ++i)
                preset.push_back({points[2 * i], points[2 * i + 1]});
            args.preset = true;
            shown = ShapeBlackCurve(preset, args);
        } else {
            // Without preset data a single point at the origin replaces the former curve, which
            // would otherwise stay on screen under the new level.
            shown = {{0.0, 0.0}};
        }
        // The array belongs to the caller. This runs on the failing path as well, where deleting
        // null does nothing.
        delete[] points;
    }
    if (!shown.empty()) {
        std::vector<double> xs, ys;
        for (const auto& p : shown) {
            xs.push_back(p[0]);
            ys.push_back(p[1]);
        }
        m_pCurve->SetCurvePoints(0, xs.data(), ys.data(), static_cast<int>(shown.size()), keepPoint);
    }
    m_pCurve->ShowCurve(0, true);
    m_pCurve->SelectCurve(0, true);
    SyncBlackStart();
}

// The curve decides where black starts, and the slider follows it. When the position already
// matches, nothing is written.
void CInkControlOptSubDlg::SyncBlackStart()
{
    if (!m_pBlackStartSlider || !m_pCurve)
        return;
    double xs[100], ys[100];
    const int n = std::clamp(m_pCurve->GetCurvePoints(0, xs, ys, 100), 0, 100);
    BlackCurvePoints shown;
    for (int i = 0; i < n; ++i)
        shown.push_back({xs[i], ys[i]});
    const int pos = std::clamp(BlackStartPosition(shown), 0, 100);
    if (m_pBlackStartSlider->GetValue() == pos)
        return;
    m_pBlackStartSlider->SetValue(pos);
    // The flag is already set when the change began in this edit; its text is then left alone so
    // that it is not rewritten under the user's typing. Otherwise the flag is set here to keep
    // OnBlackStartText from answering the program's own text.
    if (!m_bBlackStartUpdating && m_pBlackStartEdit) {
        m_bBlackStartUpdating = true;
        m_blackStartBuddy.UpdateEdit();
        m_bBlackStartUpdating = false;
    }
}

void CInkControlOptSubDlg::OnAutoBlack()
{
    // Must come first, because EnableInkControls decides by m_bAutoBlack.
    UpdateData(true);
    EnableInkControls(false);
    SwitchToCustom();
}

// UCR and GCR have different level lists, so the list is rebuilt and a fitting level chosen. The
// controls are read before the rebuild, as FillLevelCombo needs the new separation and clears the
// selection.
void CInkControlOptSubDlg::OnSeparation(bool ucr)
{
    const int oldType = m_nBlackType;
    UpdateData(true);
    EnableInkControls(false);
    FillLevelCombo();
    SwitchToCustom();
    if (ucr) {
        // Remembers the GCR level for the way back: with Heavy chosen, a click on UCR and then on
        // GCR ends at Heavy again.
        if (oldType != kBlackUCR)
            m_nGCRBlackType = oldType;
        if (m_pLevel)
            m_pLevel->SelectItemByValue(kBlackUCR);
    } else if (m_pLevel) {
        // A negative result means that the remembered level is not in the list; Light is chosen
        // instead.
        if (m_pLevel->SelectItemByValue(m_nGCRBlackType) < 0)
            m_pLevel->SelectItemByValue(kBlackLight);
    }
    // Reads the level just selected into m_nBlackType and redraws the curve for it.
    OnLevelChange(oldType);
}

// Takes the type used before the change, because unsaved changes to a custom curve have to be
// rescued before the redraw replaces them.
void CInkControlOptSubDlg::OnLevelChange(int oldType)
{
    if (oldType == kBlackCustom && m_bCurveDirty) {
        const int current = m_nBlackType;
        // ReadCurveBack refuses any type but Custom, so the type is set for that call and then put
        // back.
        m_nBlackType = kBlackCustom;
        ReadCurveBack(false);
        m_nBlackType = current;
    }
    UpdateData(true);
    RefreshBlackCurve(false, false);
    SwitchToCustom();
}

// Reached by typing, by the slider and by the arrows, the last two through SetEditInt.
void CInkControlOptSubDlg::OnMaxBlackText()
{
    if (m_bUpdating || !m_pMaxBlackEdit)
        return;
    int typed = 0;
    // Text that cannot be read as a number, as in the middle of typing, changes nothing yet.
    if (!ParseSliderText(m_pMaxBlackEdit->GetValue(), typed))
        return;
    if (typed < 0 || typed > 100) {
        // The buddy writes the clamped text back, which comes here again.
        m_maxBlackBuddy.HandleEditChange();
        return;
    }
    m_maxBlackBuddy.SetValue(typed);
    const int value = m_maxBlackBuddy.GetValue();
    // Stops here when the text merely repeats the current value, so echoes from the buddy or the
    // slider cause no redraw.
    if (value == m_nMaxBlack)
        return;
    // Stored before the redraw, which scales the curve by this member; changes still pending in a
    // custom curve are read back in between so that they survive it.
    m_nMaxBlack = value;
    ReadCurveBack(false);
    RefreshBlackCurve(true, true);
    SwitchToCustom();
}

// Black start exists just as a feature of the curve, so changing it on a preset turns the preset
// into a custom curve, taken over as it stands on screen.
void CInkControlOptSubDlg::OnBlackStartText()
{
    if (m_bUpdating || m_bBlackStartUpdating || !m_pBlackStartEdit)
        return;
    m_blackStartBuddy.HandleEditChange();
    if (m_nBlackType != kBlackCustom) {
        m_nBlackType = kBlackCustom;
        ReadCurveBack(true);
        if (m_pLevel)
            m_pLevel->SelectItemByValue(kBlackCustom);
    } else {
        ReadCurveBack(false);
    }
    // Tells SyncBlackStart, called at the end of the redraw, to move the slider but leave the
    // edit's text alone.
    m_bBlackStartUpdating = true;
    RefreshBlackCurve(true, true);
    m_bBlackStartUpdating = false;
    SwitchToCustom();
}

// Accepts whole numbers from 100 up to the ceiling: with a ceiling of 300, both 99 and 301 fail
// and 300 passes. When the edit is missing it returns true without setting *value, so callers that
// use the value test the edit first.
bool CInkControlOptSubDlg::MaxInkTextValid(int* value)
{
    if (!m_pMaxInkEdit)
        return true; // nothing typed
    int v = 0;
    if (!ParseUnsigned(m_pMaxInkEdit->GetValue(), v) || v < 100 || v > std::max(100, CeilingInk()))
        return false;
    if (value)
        *value = v;
    return true;
}

void CInkControlOptSubDlg::OnMaxInkText()
{
    // Only an allowed value is taken while typing; anything else waits for
    // the check on leaving the edit or on Next, never changed behind the
    // user's back.
    int value = 0;
    // While 250 is typed, "2" and "25" fall below 100 and are passed over; the value changes at
    // the third digit.
    if (m_bUpdating || !m_pMaxInkEdit || !MaxInkTextValid(&value))
        return;
    if (value != m_nMaxInk) {
        m_nMaxInk = value;
        SwitchToCustom();
    }
}

// Puts the former value back before showing the message: the message box takes the focus away, and
// with valid text in the edit the focus handler then raises no second refusal.
void CInkControlOptSubDlg::RefuseMaxInk()
{
    if (!m_pMaxInkEdit)
        return;
    m_nMaxInk = m_nMaxInkBeforeEdit;
    m_bUpdating = true;
    m_pMaxInkEdit->ChangeValue(wxString::Format("%d", m_nMaxInk));
    m_bUpdating = false;
    const wxString text = wxString::Format(LoadStringResource(IDS_MAX_INK_RANGE), std::max(100, CeilingInk()));
    ShowMessageBox(m_pWnd, text, GetProductName(), MB_OK | MB_ICONWARNING);
    // The message box runs its own event loop, during which the page may be destroyed and the
    // pointer nulled, so it is tested again.
    if (m_pMaxInkEdit) {
        m_pMaxInkEdit->SetFocus();
        m_pMaxInkEdit->SelectAll();
    }
}

// A false result means that the user has been told and the edit has the focus again, so the caller
// should stay on the page.
bool CInkControlOptSubDlg::ValidateMaxInk()
{
    if (!m_pMaxInkEdit || MaxInkTextValid())
        return true;
    RefuseMaxInk();
    return false;
}

void CInkControlOptSubDlg::OnMaxInkFocusLost()
{
    if (!m_pMaxInkEdit || MaxInkTextValid())
        return;
    // After the focus has moved: a move within the page is refused here; the
    // page's Next checks the edit itself, and Back or Home leave the value
    // in use as it was.
    m_pWnd->CallAfter([this] {
        // This runs later from the event queue, when the new focus is settled. The parent page, if
        // there is one, sets the bounds, so its other controls count as inside too.
        wxWindow* page = m_pParentPage ? m_pParentPage->GetSafeWindow() : m_pWnd;
        wxWindow* focus = wxWindow::FindFocus();
        bool inside = false;
        // Climbs from the focused window towards the top. With no focus in this program the loop
        // does not run and inside stays false, so switching to another program brings no message.
        for (wxWindow* w = focus; w && !inside; w = w->GetParent())
            inside = w == page;
        // The text is tested again, since it may have been corrected or restored between the
        // queuing and this call.
        if (m_pMaxInkEdit && inside && focus != m_pMaxInkEdit && !MaxInkTextValid())
            RefuseMaxInk();
    });
}

void CInkControlOptSubDlg::OnSpin(wxSpinEvent& event, int delta)
{
    // The arrows step the edit beside them; they keep no position.
    switch (event.GetId()) {
    case IDC_MAX_BLACK_SPIN:
        // The number goes through the edit, whose handler stores it and redraws. The clamp makes
        // the arrows stop at 0 and 100.
        SetEditInt(m_pMaxBlackEdit, std::clamp(m_nMaxBlack + delta, 0, 100));
        break;
    case IDC_MAX_INK_SPIN:
        SetEditInt(m_pMaxInkEdit, std::clamp(m_nMaxInk + delta, 100, std::max(100, CeilingInk())));
        break;
    case IDC_BLACK_START_SPIN:
        // There is no member to step from, so the value comes from the inverted slider: position
        // 20 is 80, and one step up writes 81.
        if (m_pBlackStartSlider)
            SetEditInt(m_pBlackStartEdit, std::clamp(100 - m_pBlackStartSlider->GetValue() + delta, 0, 100));
        break;
    default:
        break;
    }
}

// Follows the user's work on the curve itself. Change notices keep the maximum black and black
// start controls in step; the closing notice also stores the points and redraws the curve from
// them.
void CInkControlOptSubDlg::OnCurveNotify(CCurveNotifyEvent& event)
{
    if (event.m_nMessage != WM_BLACK_CURVE) {
        event.Skip();
        return;
    }
    const int code = event.GetCode();
    if ((code != CURVE_NOTIFY_CHANGED && code != CURVE_NOTIFY_DONE) || !m_pCurve)
        return;
    // If the last point was removed, a flat line at zero takes its place, so there is still a
    // curve to work on and to read back.
    if (m_pCurve->GetPointCount(0) == 0) {
        const double xs[2] = {0.0, 1.0}, ys[2] = {0.0, 0.0};
        m_pCurve->SetCurvePoints(0, xs, ys, 2, false);
    }
    // A custom curve is just marked, and its points are read later. A preset turns into Custom
    // here, and its points are read at once.
    if (m_nBlackType == kBlackCustom) {
        m_bCurveDirty = true;
    } else {
        m_nBlackType = kBlackCustom;
        ReadCurveBack(true);
        if (m_pLevel)
            m_pLevel->SelectItemByValue(kBlackCustom);
    }
    double xs[100], ys[100];
    const int n = m_pCurve->GetCurvePoints(0, xs, ys, 100);
    if (n > 0) {
        // The last point's height is the maximum black. Adding 0.005 before cutting off rounds to
        // the nearest percent: 0.796 gives 80 and 0.794 gives 79.
        const int maxBlack = std::clamp(static_cast<int>(std::trunc((ys[n - 1] + 0.005) * 100.0)), 0, 100);
        if (maxBlack != m_nMaxBlack) {
            // Written with the handlers muted, because OnMaxBlackText would reshape the curve in
            // the middle of the user's change to it.
            m_nMaxBlack = maxBlack;
            m_bUpdating = true;
            if (m_pMaxBlackEdit)
                m_pMaxBlackEdit->ChangeValue(wxString::Format("%d", maxBlack));
            if (m_pMaxBlackSlider)
                m_pMaxBlackSlider->SetValue(100 - maxBlack);
            m_bUpdating = false;
        }
    }
    SyncBlackStart();
    if (code == CURVE_NOTIFY_DONE) {
        ReadCurveBack(false);
        RefreshBlackCurve(true, false);
    }
    SwitchToCustom();
}

// Some entries are sets and some are commands: Import and Export open a dialog, and the combo ends
// on the file used or, on cancel, goes back to the previous entry. Leaving Custom stashes its
// values and returning to it loads them again.
void CInkControlOptSubDlg::OnInkSetChange()
{
    if (!m_pInkSets)
        return;
    const wxString previous = m_strInkSetName;
    const int previousIndex = m_pInkSets->FindItemByName(previous, true);
    const wxString name = m_pInkSets->GetSelectedName();
    m_strInkSetName = name;
    if (name == kInkSetCustom) {
        if (!m_strStashPath.empty() && FileExists(m_strStashPath))
            LoadBlackGeneration(m_strStashPath, true);
        return;
    }
    // Done before any new set is loaded, since loading overwrites the members. The same temporary
    // file is used again each time, and quiet keeps a failed stash from disturbing the user.
    if (previous == kInkSetCustom) {
        UpdateData(true);
        if (m_strStashPath.empty())
            m_strStashPath = MakeTempFileName("bgd", true);
        if (!m_strStashPath.empty())
            SaveBlackGeneration(m_strStashPath, true);
    }
    auto restore = [&]() {
        // The name goes back along with the selection; otherwise the next change would start from
        // Import or Export as the previous set.
        m_strInkSetName = previous;
        if (previousIndex >= 0)
            m_pInkSets->SetCurSel(previousIndex);
    };
    if (name == kInkSetDefault) {
        // The page is stored in the document, the reset is made there, and the result is read
        // back, so page and document agree. Controls and curve are refreshed separately because
        // ExchangeDocData does not do it.
        UpdateData(true);
        ExchangeDocData(false);
        if (CProofPrintDoc* doc = GetPrintDoc())
            doc->ResetInkSettings();
        ExchangeDocData(true);
        UpdateData(false);
        EnableInkControls(false);
        RefreshBlackCurve(false, false);
        ReloadPerceptualOptions();
    } else if (name == kInkSetImport) {
        if (!RunImport())
            restore();
    } else if (name == kInkSetExport) {
        if (!RunExport())
            restore();
    } else {
        // For a file entry the selected name is the path itself.
        LoadBlackGeneration(name, false);
    }
}

namespace {

wxString BgdFilter()
{
    wxString filter;
    AppendFilter(filter, "Black Generation Data (*.bgd)", "*.bgd");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return filter;
}

} // namespace

// False means cancelled or not saved, and the caller then restores the previous entry. The dialog
// starts in the folder that FillInkSetCombo lists, so a set stored there shows up in later lists
// too.
bool CInkControlOptSubDlg::RunExport()
{
    const std::string filter(BgdFilter().utf8_str());
    CFileDialog dlg(FALSE, "bgd", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, filter.c_str(), m_pWnd);
    dlg.m_ofn.initialDir = std::string(GetPreferenceFolder().utf8_str());
    if (dlg.DoModal() != IDOK)
        return false;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    UpdateData(true);
    // Brings pending curve changes into m_customPoints, which is what gets written.
    ReadCurveBack(false);
    if (!SaveBlackGeneration(path, false).IsDone())
        return false;
    SelectFileEntry(path);
    return true;
}

// The chosen file is used where it lies, not copied. From outside the preference folder it is not
// listed by FillInkSetCombo, but ExchangeDocData adds it again by its stored path.
bool CInkControlOptSubDlg::RunImport()
{
    const std::string filter(BgdFilter().utf8_str());
    CFileDialog dlg(TRUE, "bgd", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter.c_str(), m_pWnd);
    dlg.m_ofn.initialDir = std::string(GetPreferenceFolder().utf8_str());
    if (dlg.DoModal() != IDOK)
        return false;
    const wxString path = wxString::FromUTF8(dlg.GetPathName());
    LoadBlackGeneration(path, false);
    SelectFileEntry(path);
    return true;
}

// Writes the members, not the controls, so callers run UpdateData(true) first. The two boosts have
// no member on this page and come from the document. With quiet set a failure shows no message and
// is reported by the result alone.
COutcome CInkControlOptSubDlg::SaveBlackGeneration(const wxString& path, bool quiet)
{
    CProofPrintDoc* doc = GetPrintDoc();
    BlackGenSettings s;
    if (doc) {
        s.contrastBoost = doc->m_nContrastBoost;
        s.saturationBoost = doc->m_nSaturationBoost;
    }
    s.autoBlack = m_bAutoBlack;
    s.blackType = m_nBlackType;
    s.useUCR = m_nSeparation == 0 ? 1 : 0;
    s.gcrLevel = m_nGCRPercent;
    s.preserveGamut = m_bPreserveGamut;
    s.maxInk = m_nMaxInk;
    s.maxBlack = m_nMaxBlack;
    s.customPoints = m_customPoints;
    const std::string utf8(path.utf8_str());
    const BlackGenSaveOutcome saved = SaveBlackGenFile(ToPath(path), s);
    switch (saved.result) {
    case BlackGenSaveResult::Ok:
        return COutcome::Done();
    case BlackGenSaveResult::OpenFailed:
        if (!quiet)
            AppMessageBoxWithReason(TopWindow(), MB_OK, saved.reason, IDS_FILE_OPEN_FAILED, utf8.c_str());
        break;
    case BlackGenSaveResult::WriteFailed:
        if (!quiet)
            AppMessageBoxWithReason(TopWindow(), MB_OK, saved.reason, IDS_BLACK_SETTINGS_SAVE_ERROR);
        break;
    }
    return COutcome::Failed(saved.reason);
}

// The settings passed to the loader start out as the current ones, so a value it does not set
// stays as it is. The members change after both failure checks, so a file that cannot be used
// leaves them at what the controls held.
COutcome CInkControlOptSubDlg::LoadBlackGeneration(const wxString& path, bool quiet)
{
    CProofPrintDoc* doc = GetPrintDoc();
    UpdateData(true);
    ReadCurveBack(false);
    BlackGenSettings s;
    s.contrastBoost = doc ? doc->m_nContrastBoost : 50;
    s.saturationBoost = doc ? doc->m_nSaturationBoost : 50;
    s.autoBlack = m_bAutoBlack;
    s.blackType = m_nBlackType;
    s.useUCR = m_nSeparation == 0 ? 1 : 0;
    s.gcrLevel = m_nGCRPercent;
    s.preserveGamut = m_bPreserveGamut;
    s.maxInk = m_nMaxInk;
    s.maxBlack = m_nMaxBlack;
    s.customPoints = m_customPoints;
    const int ceiling = CeilingInk();
    const std::string utf8(path.utf8_str());
    const BlackGenLoadOutcome outcome = LoadBlackGenFile(ToPath(path), ceiling, s);
    if (outcome.result == BlackGenLoadResult::OpenFailed) {
        if (!quiet)
            AppMessageBoxWithReason(TopWindow(), MB_OK, outcome.reason, IDS_FILE_OPEN_FAILED, utf8.c_str());
        return COutcome::Failed(outcome.reason);
    }
    if (outcome.result == BlackGenLoadResult::NotBlackGenFile) {
        AppMessageBoxWithReason(TopWindow(), MB_OK, outcome.reason, IDS_NOT_A_BLACK_GENERATION_FILE);
        return COutcome::Failed(outcome.reason);
    }
    // The boosts go into the document at once, before ReloadPerceptualOptions tells their page to
    // show them. The other values stay on this page until ExchangeDocData(false).
    if (doc) {
        doc->m_nContrastBoost = s.contrastBoost;
        doc->m_nSaturationBoost = s.saturationBoost;
    }
    ReloadPerceptualOptions();
    m_bAutoBlack = s.autoBlack;
    m_nBlackType = s.blackType;
    m_nSeparation = s.useUCR ? 0 : 1;
    m_nGCRPercent = s.gcrLevel;
    m_bPreserveGamut = s.preserveGamut;
    m_nMaxInk = s.maxInk;
    m_nMaxBlack = s.maxBlack;
    m_customPoints = s.customPoints;
    // A UCR file's level list differs from a GCR one.
    FillLevelCombo();
    // An incomplete file is still applied as far as it was read; the message just tells the user.
    if (outcome.result == BlackGenLoadResult::Incomplete && !quiet)
        ShowMessageId(IDS_BLACK_SETTINGS_READ_ERROR);
    UpdateData(false);
    EnableInkControls(false);
    RefreshBlackCurve(false, false);
    // The file asked for more ink than is allowed here. Focusing the edit with its whole text
    // selected, which is what -1, -1 means, draws attention to the lowered value.
    if (outcome.maxInkClamped && m_pMaxInkEdit) {
        m_pMaxInkEdit->SetFocus();
        m_pMaxInkEdit->SetSelection(-1, -1);
    }
    return COutcome::Done();
}

// The hook is optional; without one the page works alone and other options are not refreshed.
void CInkControlOptSubDlg::ReloadPerceptualOptions()
{
    if (m_reloadPerceptual)
        m_reloadPerceptual();
}
