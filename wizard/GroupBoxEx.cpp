/*
 * Draws a group box on top of its parent's background and moves the controls it encloses into it.
 * GetCaptionRect measures the caption for both painting and repainting, so the gap in the frame
 * and the refreshed area agree. A change of caption or enabled state runs through
 * RedrawCaptionArea, which paints the area once without the frame and then draws the box again.
 * NestInGroupBoxes is a separate step for a page whose boxes and controls already exist.
 */
#include "wizard/GroupBoxEx.h"

#include "controls/PaintBehind.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <cstring>

CGroupBoxEx::CGroupBoxEx(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                         const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxTRANSPARENT_WINDOW), m_strCaption(caption)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CGroupBoxEx::OnPaint, this);
}

bool CGroupBoxEx::GetCaptionRect(const wxString& text, wxRect* out) const
{
    if (!out)
        return false;
    *out = wxRect();
    wxClientDC dc(const_cast<CGroupBoxEx*>(this));
    dc.SetFont(GetFont());
    const wxFontMetrics fm = dc.GetFontMetrics();
    if (fm.height <= 0)
        return false;
    if (!text.empty()) {
        // The added spaces are the same ones OnPaint draws, and they keep the frame clear of the
        // text. The caption starts one "W" from the left edge, so with a 10 pixel "W" the
        // rectangle begins at x 10.
        const wxSize sz = dc.GetMultiLineTextExtent(" " + text + " ");
        const int maxChar = dc.GetTextExtent("W").x;
        *out = wxRect(maxChar, 0, sz.x, sz.y);
    }
    return true;
}

void CGroupBoxEx::RedrawCaptionArea(const wxRect& area)
{
    if (wxWindow* parent = GetParent()) {
        // While this is set OnPaint stops after the parent's background. Update makes the painting
        // happen now, before the flag is cleared again.
        m_bNoPaint = true;
        wxRect inParent = area;
        // The area is in this window's coordinates; RefreshRect on the parent needs the parent's.
        inParent.Offset(GetPosition());
        parent->RefreshRect(inParent, true);
        parent->Update();
        m_bNoPaint = false;
    }
    Refresh();
    Update();
}

void CGroupBoxEx::SetLabel(const wxString& caption)
{
    wxRect oldArea, newArea;
    // Both captions are measured before the text changes. With an old caption 60 pixels wide and a
    // new one of 30, the union keeps the full 60, so the old ending is repainted as well.
    if (GetParent() && GetCaptionRect(m_strCaption, &oldArea) && GetCaptionRect(caption, &newArea)) {
        m_lastCaptionArea = oldArea.Union(newArea);
        m_strCaption = caption;
        RedrawCaptionArea(m_lastCaptionArea);
        return;
    }
    m_strCaption = caption;
    Refresh();
}

int CGroupBoxEx::GetText(char* buffer, int bufferChars) const
{
    if (!buffer || bufferChars <= 0)
        return 0;
    const wxScopedCharBuffer utf8 = m_strCaption.utf8_str();
    // The limit counts UTF-8 bytes and keeps one for the terminator: a buffer of 5 takes "Capt"
    // from "Caption" and the result is 4.
    const int n = std::min<int>(bufferChars - 1, static_cast<int>(utf8.length()));
    std::memcpy(buffer, utf8.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

bool CGroupBoxEx::Enable(bool enable)
{
    const bool changed = wxWindow::Enable(enable);
    wxRect area;
    if (changed && GetCaptionRect(m_strCaption, &area))
        RedrawCaptionArea(area);
    return changed;
}

void CGroupBoxEx::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect c(GetClientSize());
    // wxBG_STYLE_PAINT means that wx erases nothing beforehand, so the background has to be drawn
    // here on each paint.
    PaintParentBehind(this, dc, c);
    if (m_bNoPaint)
        return;
    dc.SetFont(GetFont());
    const wxFontMetrics fm = dc.GetFontMetrics();
    wxRect r;
    GetCaptionRect(m_strCaption, &r);
    // Puts the top line at half the text height, so that it meets the middle of the caption.
    const int y = fm.height / 2;
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const int right = c.GetRight(), bottom = c.GetBottom();
    // Without a caption r is empty and its right edge is -1; the maximum then gives 0 and the top
    // line closes with no gap.
    const int gapEnd = std::max(r.x, r.GetRight());
    dc.SetPen(wxPen(shadow, 1));
    // Runs from the left end of the gap down, along the bottom, up and back to the right end of
    // the gap. It stays one pixel inside the right and bottom edges, where the light lines go.
    const wxPoint shadowLine[] = {{r.x, y}, {0, y}, {0, bottom - 1}, {right - 1, bottom - 1}, {right - 1, y}, {gapEnd, y}};
    dc.DrawLines(6, shadowLine);
    dc.SetPen(wxPen(light, 1));
    const wxPoint l1[] = {{r.x, y + 1}, {1, y + 1}, {1, bottom - 1}};
    const wxPoint l2[] = {{0, bottom}, {right, bottom}, {right, y}};
    const wxPoint l3[] = {{right - 2, y + 1}, {gapEnd, y + 1}};
    dc.DrawLines(3, l1);
    dc.DrawLines(3, l2);
    dc.DrawLines(2, l3);
    if (!m_strCaption.empty()) {
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        const wxString text = " " + m_strCaption + " ";
        if (IsEnabled()) {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
            dc.DrawText(text, r.x, r.y);
        } else {
            dc.SetTextForeground(light);
            // A light copy one pixel down and right, with the grey text drawn over it, gives the
            // embossed look.
            dc.DrawText(text, r.x + 1, r.y + 1);
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
            dc.DrawText(text, r.x, r.y);
        }
    }
}

void NestInGroupBoxes(wxWindow* page, const std::vector<CGroupBoxEx*>& boxes)
{
    if (!page || boxes.empty())
        return;
    // Works on a copy, because Reparent takes children out of the page's own list during the loop.
    std::vector<wxWindow*> children(page->GetChildren().begin(), page->GetChildren().end());
    for (wxWindow* child : children) {
        if (dynamic_cast<CGroupBoxEx*>(child))
            continue;
        for (CGroupBoxEx* box : boxes) {
            // The first box that holds the whole control takes it; a control that reaches over the
            // edge stays on the page.
            const wxRect r = box->GetRect();
            if (!r.Contains(child->GetRect()))
                continue;
            // Positions are relative to the parent: a control at (50,80) in a box at (40,60) moves
            // to (10,20).
            const wxPoint at = child->GetPosition() - r.GetPosition();
            child->Reparent(box);
            child->Move(at);
            break;
        }
    }
}
