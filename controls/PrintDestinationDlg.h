#pragma once
// Our print dialog: the destinations offered (the print server's queues and
// the virtual printer), copies and the page range.

#include <wx/dialog.h>

#include <string>
#include <utility>
#include <vector>

class wxChoice;
class wxRadioButton;
class wxSpinCtrl;

struct PrintDestinationChoice
{
    // Name and the label the user reads, in the order offered.
    std::vector<std::pair<std::string, std::string>> destinations;
    std::string selected; // preset and answer; empty: the first
    int copies = 1;
    int pageCount = -1; // below 1: no page choice
    int firstPage = 0, lastPage = 0;
};

class CPrintDestinationDlg : public wxDialog
{
public:
    CPrintDestinationDlg(wxWindow* parent, const PrintDestinationChoice& choice);
    // The dialog's state as a choice.
    PrintDestinationChoice GetChoice() const;

private:
    void OnRange(wxCommandEvent& event);
    void UpdateRange();

    PrintDestinationChoice m_choice;
    wxChoice* m_destination = nullptr;
    wxSpinCtrl* m_copies = nullptr;
    wxRadioButton* m_all = nullptr;
    wxRadioButton* m_pages = nullptr;
    wxSpinCtrl* m_from = nullptr;
    wxSpinCtrl* m_to = nullptr;
};

// 1 chosen (choice updated), -1 cancelled, 0 nothing to print on.
int ShowPrintDestinationDialog(wxWindow* parent, PrintDestinationChoice& choice);
