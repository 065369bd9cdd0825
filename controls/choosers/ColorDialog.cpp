/*
 * Shows the toolkit's colour dialog, or hands it to the run hook if one is set, and keeps the
 * answer as a COLORREF that changes only on IDOK.
 */
#include "controls/choosers/ColorDialog.h"

#include "core/wx/Messages.h"

#include <wx/colordlg.h>

namespace {

CColorDialog::RunHook& ColorRunHookSlot()
{
    static CColorDialog::RunHook hook;
    return hook;
}

// Red sits in the low byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
wxColour ColorRefToColour(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

COLORREF ColourToColorRef(const wxColour& c) { return COLORREF(c.Red()) | COLORREF(c.Green()) << 8 | COLORREF(c.Blue()) << 16; }

} // namespace

CColorDialog::CColorDialog(COLORREF initial, wxWindow* parent) : m_color(initial), m_parent(parent) {}

CColorDialog::RunHook CColorDialog::SetRunHook(RunHook hook)
{
    RunHook previous = std::move(ColorRunHookSlot());
    ColorRunHookSlot() = std::move(hook);
    return previous;
}

int CColorDialog::DoModal()
{
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(ColorRefToColour(m_color));
    wxColourDialog dialog(m_parent, &data);
    if (ColorRunHookSlot()) {
        // The hook works on a copy, so a cancelled run leaves m_color as it was.
        COLORREF colour = m_color;
        const int rc = ColorRunHookSlot()(dialog, colour);
        if (rc == IDOK)
            m_color = colour;
        return rc;
    }
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    m_color = ColourToColorRef(dialog.GetColourData().GetColour());
    return IDOK;
}
