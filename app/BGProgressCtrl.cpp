/*
 * Fills a gauge's erased area with m_crBackground, read afresh at each erase, so a colour changed
 * later shows from the next erase on.
 */
#include "app/BGProgressCtrl.h"

#include <wx/dc.h>

CBGProgressCtrl::CBGProgressCtrl(wxWindow* parent, wxWindowID id, int range, const wxPoint& pos, const wxSize& size)
    : wxGauge(parent, id, range, pos, size)
{
    ApplyBackground();
    Bind(wxEVT_ERASE_BACKGROUND, [this](wxEraseEvent& e) {
        if (wxDC* dc = e.GetDC()) {
            dc->SetBackground(wxBrush(m_crBackground));
            dc->Clear();
        }
    });
}
