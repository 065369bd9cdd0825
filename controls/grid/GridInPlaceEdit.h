#pragma once
// The edit laid over a cell while it is edited. It reports its text and the
// key that ended it to the grid, then goes away.

#include "controls/grid/GridCell.h"

#include <wx/textctrl.h>

#include <string>

class CGridInPlaceEdit : public wxTextCtrl
{
public:
    // Creates the edit over rect (client coordinates of parent); the object
    // is gone again when this returns false.
    static CGridInPlaceEdit* Create(wxWindow* parent, const GridRect& rect, long style, int id, int row, int col,
                                    const std::string& text, unsigned firstChar,
                                    GridColor textColor = kGridDefaultColor, GridColor backColor = kGridDefaultColor,
                                    bool digitsOnly = false);

    void EndEdit();
    unsigned GetLastKey() const { return m_nLastChar; }
    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }

private:
    CGridInPlaceEdit() = default;
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void FocusToParent();
    void GrowToText();

    GridColor m_crForeClr = kGridDefaultColor;
    GridColor m_crBackClr = kGridDefaultColor;
    int m_nRow = -1;
    int m_nColumn = -1;
    std::string m_sInitText;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows = false;
    GridRect m_Rect;
    bool m_ended = false;
};
