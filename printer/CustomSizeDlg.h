#pragma once
// Asks for the printable width and height of a custom page in inches,
// millimetres or centimetres. Values are kept in mm and checked against the
// smallest and largest page the selected instrument can measure.

#include <wx/dialog.h>

class CProofPrintDocCore;
class wxChoice;

class CCustomSizeDlg : public wxDialog
{
public:
    enum { kTemplate = 537, IDC_WIDTH = 1171, IDC_HEIGHT = 1172, IDC_UNIT = 1173, IDC_MAX_WIDTH = 1377,
           IDC_MAX_HEIGHT = 1378, IDC_FIRST_LABEL = 1496, IDC_LAST_LABEL = 1500 };
    enum { kInches = 100, kMillimetres = 101, kCentimetres = 102 };

    // limits: the document's page size limits (null: 38 x 76 to 5080 x 5080 mm).
    CCustomSizeDlg(wxWindow* parent, const CProofPrintDocCore* limits);

    void Set(double widthMM, double heightMM, int unit);
    void Get(double& widthMM, double& heightMM, int& unit) const;
    int ShowModal() override;

    // A length in mm as the dialog shows it in unit ("%.2f"; empty without a unit).
    static wxString FormatLength(double mm, int unit);
    // The text typed in unit as mm; stored is the value held so far.
    static double ReadLength(const wxString& text, double storedMM, int unit);

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

private:
    void OnUnit(wxCommandEvent& event);
    int SelectedUnit() const;
    bool CheckRange(double value, double minimum, double maximum, unsigned tooSmall, unsigned tooBig);
    bool ReadLengths();

    double m_width = 0;
    double m_height = 0;
    int m_unit = -1;
    double m_minimum[2] = {999, 999};
    double m_maximum[2] = {999, 999};
    bool m_checking = true;
    wxChoice* m_unitChoice = nullptr;
};

// Runs the dialog on a custom size in mm with the document's limits; true
// and the new size after OK (doc null: the default limits). After Cancel the
// caller keeps its old media.
bool AskCustomPageSize(wxWindow* parent, const CProofPrintDocCore* doc, double sizeMM[2], int& unit);
