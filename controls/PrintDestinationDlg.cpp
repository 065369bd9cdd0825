/*
 * Builds a modal dialog from a PrintDestinationChoice and reads its controls back into another
 * one. ShowPrintDestinationDialog wraps this: it refuses an empty destination list, runs the
 * dialog and overwrites the caller's choice only after OK. The constructor fills the controls from
 * the preset and keeps a copy in m_choice, so GetChoice can start from it and replace just what
 * the user can change. A pageCount below 1 switches the page range off, both in the controls and
 * in the result.
 */
#include "controls/PrintDestinationDlg.h"

#include "core/wx/ResourceModule.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

enum : unsigned
{
    kIdsTitle = 10770,
    kIdsPrinter = 10771,
    kIdsCopies = 10772,
    kIdsRange = 10773,
    kIdsAll = 10774,
    kIdsPages = 10775,
    kIdsFrom = 10776,
    kIdsTo = 10777,
};

wxString Text(unsigned id, const char* fallback)
{
    // A resource that loads but is empty also gives way to the fallback, so no label comes out
    // blank.
    wxString text;
    return LoadStringResource(id, text) && !text.empty() ? text : wxString(fallback);
}

} // namespace

CPrintDestinationDlg::CPrintDestinationDlg(wxWindow* parent, const PrintDestinationChoice& choice)
    : wxDialog(parent, wxID_ANY, Text(kIdsTitle, "Print"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "PrintDestinationDlg"),
      m_choice(choice)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 8));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, Text(kIdsPrinter, "Printer:")), 0, wxALIGN_CENTER_VERTICAL);
    m_destination = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(280, -1), 0, nullptr, 0,
                                 wxDefaultValidator, "destination");
    // Stays 0, the first entry, when the preset name is empty or no longer offered.
    int selected = 0;
    for (std::size_t i = 0; i < choice.destinations.size(); ++i) {
        m_destination->Append(wxString::FromUTF8(choice.destinations[i].second));
        if (choice.destinations[i].first == choice.selected)
            selected = static_cast<int>(i);
    }
    if (!choice.destinations.empty())
        m_destination->SetSelection(selected);
    grid->Add(m_destination, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, Text(kIdsCopies, "Copies:")), 0, wxALIGN_CENTER_VERTICAL);
    m_copies = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 999,
                              std::clamp(choice.copies, 1, 999), "copies");
    grid->Add(m_copies, 0);
    top->Add(grid, 0, wxEXPAND | wxALL, 12);

    auto* range = new wxStaticBoxSizer(wxVERTICAL, this, Text(kIdsRange, "Print range"));
    // wxRB_GROUP starts the group; "Pages", created next without the flag, joins it, so the two
    // exclude each other.
    m_all = new wxRadioButton(range->GetStaticBox(), wxID_ANY, Text(kIdsAll, "All"), wxDefaultPosition, wxDefaultSize,
                              wxRB_GROUP, wxDefaultValidator, "all");
    range->Add(m_all, 0, wxALL, 4);
    auto* pagesRow = new wxBoxSizer(wxHORIZONTAL);
    m_pages = new wxRadioButton(range->GetStaticBox(), wxID_ANY, Text(kIdsPages, "Pages"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "pages");
    pagesRow->Add(m_pages, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    // With pageCount -1 this gives 1, which keeps the spin limits and std::clamp valid (low must
    // not exceed high).
    const int last = std::max(choice.pageCount, 1);
    pagesRow->Add(new wxStaticText(range->GetStaticBox(), wxID_ANY, Text(kIdsFrom, "from:")), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_from = new wxSpinCtrl(range->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(130, -1),
                            wxSP_ARROW_KEYS, 1, last, std::clamp(choice.firstPage, 1, last), "from");
    pagesRow->Add(m_from, 0, wxRIGHT, 8);
    pagesRow->Add(new wxStaticText(range->GetStaticBox(), wxID_ANY, Text(kIdsTo, "to:")), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_to = new wxSpinCtrl(range->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(130, -1),
                          wxSP_ARROW_KEYS, 1, last, std::clamp(choice.lastPage, 1, last), "to");
    pagesRow->Add(m_to, 0);
    range->Add(pagesRow, 0, wxALL, 4);
    top->Add(range, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
    SetSizerAndFit(top);

    const bool pages = choice.pageCount >= 1;
    // "All" is preselected whatever range came in; firstPage and lastPage only preset the two spin
    // controls.
    m_all->SetValue(true);
    range->GetStaticBox()->Enable(pages);
    m_all->Enable(pages);
    m_pages->Enable(pages);
    m_all->Bind(wxEVT_RADIOBUTTON, &CPrintDestinationDlg::OnRange, this);
    m_pages->Bind(wxEVT_RADIOBUTTON, &CPrintDestinationDlg::OnRange, this);
    // SetValue sends no event, so the spin controls need this first update by hand.
    UpdateRange();
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Enable(!choice.destinations.empty());
    CentreOnParent();
}

void CPrintDestinationDlg::OnRange(wxCommandEvent&) { UpdateRange(); }

void CPrintDestinationDlg::UpdateRange()
{
    const bool enable = m_choice.pageCount >= 1 && m_pages->GetValue();
    m_from->Enable(enable);
    m_to->Enable(enable);
}

PrintDestinationChoice CPrintDestinationDlg::GetChoice() const
{
    // Starting from the preset keeps the destination list, and also the old selected name if the
    // list has no selection.
    PrintDestinationChoice out = m_choice;
    const int index = m_destination->GetSelection();
    if (index >= 0 && static_cast<std::size_t>(index) < out.destinations.size())
        out.selected = out.destinations[static_cast<std::size_t>(index)].first;
    out.copies = m_copies->GetValue();
    if (out.pageCount >= 1) {
        if (m_pages->GetValue()) {
            // A range entered backwards is put in order: from 7 to 3 gives pages 3 to 7.
            out.firstPage = std::min(m_from->GetValue(), m_to->GetValue());
            out.lastPage = std::max(m_from->GetValue(), m_to->GetValue());
        } else {
            out.firstPage = 1;
            out.lastPage = out.pageCount;
        }
    } else {
        // Page 0 stands for "no range", since real pages count from 1.
        out.firstPage = out.lastPage = 0;
    }
    return out;
}

int ShowPrintDestinationDialog(wxWindow* parent, PrintDestinationChoice& choice)
{
    if (choice.destinations.empty())
        return 0;
    CPrintDestinationDlg dialog(parent, choice);
    // Anything but OK leaves the caller's choice untouched.
    if (dialog.ShowModal() != wxID_OK)
        return -1;
    choice = dialog.GetChoice();
    return 1;
}
