#include "controls/YesToAllDlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

CYesToAllDlg::CYesToAllDlg(const wxString& message, int messageId, const wxString& caption, int templateId,
                           wxWindow* parent)
    : m_caption(caption), m_message(message), m_messageId(messageId)
{
    if (templateId != kTemplate)
        return;
    if (!Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
        return;
    SetName("CYesToAllDlg");
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto ds = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    SetClientSize(ds(256, 95));
    auto* yes = new wxButton(this, wxID_OK, "&Yes", du(7, 74), ds(50, 14));
    new wxButton(this, kYesToAll, "Yes to &All", du(71, 74), ds(50, 14));
    new wxButton(this, kNo, "&No", du(135, 74), ds(50, 14));
    new wxButton(this, wxID_CANCEL, "Cancel", du(199, 74), ds(50, 14));
    new wxStaticText(this, kMessageId, wxString(), du(7, 14), ds(242, 54), wxST_NO_AUTORESIZE);
    yes->SetDefault();
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_BUTTON, &CYesToAllDlg::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &CYesToAllDlg::OnClose, this);
    m_bBuilt = true;
}

int CYesToAllDlg::ShowModal()
{
    if (!m_bBuilt)
        return 0;
    SetTitle(m_caption);
    if (m_messageId)
        if (auto* text = FindWindow(m_messageId))
            text->SetLabel(m_message);
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CYesToAllDlg::OnButton(wxCommandEvent& event)
{
    switch (event.GetId())
    {
    case wxID_OK: EndModal(kYes); break;
    case kYesToAll: EndModal(kYesToAll); break;
    case kNo: EndModal(kNo); break;
    case wxID_CANCEL: EndModal(kCancel); break;
    default: event.Skip();
    }
}

void CYesToAllDlg::OnClose(wxCloseEvent&)
{
    EndModal(kCancel);
}

int YesToAllBox(const wxString& message, int messageId, const wxString& caption, wxWindow* owner, int templateId)
{
    CYesToAllDlg dlg(message, messageId, caption, templateId, owner);
    const int result = dlg.ShowModal();
    return result == 3 ? 0 : result;
}
