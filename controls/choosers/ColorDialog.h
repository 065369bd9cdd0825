#pragma once
// The toolkit's colour dialog with colours as 0x00BBGGRR words, as the
// colour buttons keep them. Tests answer it through the run hook instead of
// the user, as they answer the file dialogs.

#include "input/imageformats/DibSection.h"

#include <functional>

class wxColourDialog;
class wxWindow;

class CColorDialog
{
public:
    explicit CColorDialog(COLORREF initial = 0, wxWindow* parent = nullptr);

    // IDOK with the chosen colour in GetColor, or IDCANCEL.
    int DoModal();
    COLORREF GetColor() const { return m_color; }

    // The hook gets the prepared dialog and returns IDOK or IDCANCEL; with
    // IDOK it sets colour (it starts as the initial colour).
    using RunHook = std::function<int(wxColourDialog& dialog, COLORREF& colour)>;
    static RunHook SetRunHook(RunHook hook);

private:
    COLORREF m_color;
    wxWindow* m_parent;
};
