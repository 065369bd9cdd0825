#pragma once
// Small helpers the pages, dialogs and controls share: runs of dialog items,
// integer texts, radio groups by id, moving windows and keeping them on the
// screen, drawing pictures into items, and a few system questions.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>

class wxDC;
class wxWindow;
class wxItemContainerImmutable;

// Items first .. first + n - 1 are shown (enabled), the following ones up to
// first + total - 1 hidden (disabled); ids without an item are skipped.
void ShowDlgItemRange(wxWindow* dialog, int firstId, int n, int total);
void EnableDlgItemRange(wxWindow* dialog, int firstId, int n, int total);
// One item; nothing when it does not exist.
void ShowDlgItem(wxWindow* dialog, int id, bool show);
void EnableDlgItem(wxWindow* dialog, int id, bool enable);

// The number at the start of the window's text (leading blanks skipped); a
// negative number is made positive unless negatives are allowed. 0 and
// parsed = false without a window or a number.
int GetWindowInt(wxWindow* window, bool* parsed, bool allowNegative);
// Sets the text to the number; false without a window.
bool SetWindowInt(wxWindow* window, int value);

// The widest item text in the control's font plus two edge widths and, when
// asked, a vertical scroll-bar width; -1 without a control.
int GetComboDropWidth(wxWindow* combo, bool withScrollBar);

// A radio group by control id: from the item firstId through the following
// siblings up to (not including) the next one that starts a group. Saving
// gives the id of the checked button (0 when none); loading checks exactly
// the button whose id equals value.
void DDX_RadioById(wxWindow* dialog, bool save, int firstId, int& value);

// Moves the window by dx, dy (in its parent's client coordinates, or on the
// screen for top-level windows), keeping its size; flags are wx's sizing
// flags. False without a window.
bool MoveWindowBy(wxWindow* window, int dx, int dy, int flags = 0);
// A shown window that does not lie wholly inside the primary screen is moved
// inside (right edge first, then left, bottom, top): true. Otherwise false.
bool KeepWindowOnScreen(wxWindow* window);

// An event child processes inherit: an eventfd without close-on-exec,
// signalled (readable) when initially set. Named events do not exist here: a
// name gives -1, as does a failure.
int CreateInheritableEvent(bool manualReset, bool initiallySet, const char* name);

// Edge styles and flags of DrawItemBitmap.
enum : unsigned {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
    EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
    EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
    EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_RECT = 0xF,
};
// Stretches the whole bitmap over rect; with an edge style, draws that edge
// around the rectangle (all four sides plus flags).
void DrawItemBitmap(wxDC& dc, const wxBitmap& bitmap, const wxRect& rect, unsigned edge = 0, unsigned flags = 0);
// Draws the bitmap at x, y (logical units) leaving pixels of the transparent
// colour unpainted; the caller's bitmap is not changed.
void DrawTransparentBitmap(wxDC& dc, const wxBitmap& bitmap, int x, int y, const wxColour& transparent);
// pixels x 20 x 72 / the screen's horizontal pixels per inch, truncated; the
// value itself when the screen cannot be asked.
int PixelsToTwips(int pixels);

// Called when a measuring run starts and ends; nothing to do here.
void NotifyMeasuringStarted();
void NotifyMeasuringStopped();

// The running system compared with a Windows release (1 95, 2 98, 3 Me, 4
// NT 4, 5 2000, 6 5.10): -2 other family or unknown code, -1 older, 0 that
// release, 1 newer. This system answers as a current NT-family release.
int CompareWindowsVersion(int release);
