#pragma once
// "Color Information" (704): the editor's tool window that shows the image
// pixel under the pointer in three columns (the picture as stored, before
// editing and after editing; a link's source and destination spaces), each
// in the device space, Lab or LCh as its list says. The frame hands it the
// image points the views report (PickAt) and rebuilds it when the document
// changes (Reload); while the pointer rests on the image a 300 ms timer
// reads the point under it again, so the values follow edits applied under
// a resting pointer. Closing only hides it; the kinds chosen stay.

#include "editor/TweakToolWindow.h"

#include <wx/timer.h>

#include <cstdint>

class wxChoice;
class CTweakDoc;
class CTweakView;
class ITweakDocumentFrame;
class wxPanel;
struct ColorValue;

inline constexpr int IDD_COLOR_INFO = 704;
inline constexpr int IDC_INFO_ORIGINAL_COMBO = 5038;
inline constexpr int IDC_INFO_BEFORE_COMBO = 5039;
inline constexpr int IDC_INFO_AFTER_COMBO = 5040;
inline constexpr int IDC_INFO_ORIGINAL_TITLE = 5278;
inline constexpr int IDC_INFO_BEFORE_TITLE = 5246;
inline constexpr int IDC_INFO_AFTER_TITLE = 5279;
inline constexpr int IDC_INFO_SEPARATOR1 = 5215;
inline constexpr int IDC_INFO_SEPARATOR2 = 5216;
inline constexpr int IDC_INFO_ORIGINAL_LABEL = 5041; // .. 5048
inline constexpr int IDC_INFO_ORIGINAL_VALUE = 5051; // .. 5058
inline constexpr int IDC_INFO_BEFORE_LABEL = 5061;
inline constexpr int IDC_INFO_BEFORE_VALUE = 5071;
inline constexpr int IDC_INFO_AFTER_LABEL = 5081;
inline constexpr int IDC_INFO_AFTER_VALUE = 5091;
inline constexpr int IDS_INFO_ROW_LABEL = 5604;
inline constexpr int IDS_INFO_SOURCE_SPACE = 5627;
inline constexpr int IDS_INFO_DESTINATION_SPACE = 5628;
inline constexpr int kColorInfoTimer = 773;

class CColorInfoDlg : public CTweakToolWindow
{
public:
    // frame: the editor frame (its active document is the one shown).
    CColorInfoDlg(wxWindow* frame, int which, const wxString& title, const wxString& placementName, bool closeBox);
    ~CColorInfoDlg() override;

    // Reload rebuilds the lists, titles and rows for the document; PickAt
    // shows the columns for an image point.
    void Reload(bool reset) override;
    void PickAt(int x, int y) override;
    bool Show(bool show = true) override;

    void UpdateColorSpaces();
    // Negative coordinates clear the columns and stop the timer.
    void ShowValuesAt(int x, int y);
    void TrackCursor();

    // Kinds shown by the three columns.
    std::int32_t m_nOriginalKind = 0;
    std::int32_t m_nBeforeKind = 0;
    std::int32_t m_nAfterKind = 0;
    int GetRowCount() const { return m_nRowCount; }
    bool IsTimerRunning() const { return m_timer.IsRunning(); }

private:
    CTweakDoc* Document() const;
    // The document's view under the screen point; null when none shows there.
    CTweakView* ViewUnder(const wxPoint& pointer, CTweakDoc* doc) const;
    void SetColumnLabels(std::int32_t kind, int firstLabel, int firstValue);
    void ShowColumnValue(std::int32_t kind, const ColorValue& colour, int firstValue);
    void ClearColumn(int firstValue);
    void FitRowCount(int n);
    void OnKindChosen(int column);
    void OnTimer(wxTimerEvent& event);

    ITweakDocumentFrame* m_pFrame = nullptr;
    wxPanel* m_panel = nullptr;
    wxChoice* m_combos[3] = {};
    wxString m_strBeforeTitle;
    wxString m_strAfterTitle;
    int m_nRowCount = 0;
    wxTimer m_timer;
};
