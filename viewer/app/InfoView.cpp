#include "viewer/app/InfoView.h"

#include "core/wx/ResourceModule.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

CRecordingPane::CRecordingPane(wxWindow* parent, const wxString& name, unsigned captionId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN, name)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, LoadStringResource(captionId)), 0, wxALL, 6);
    SetSizer(sizer);
}

void CRecordingPane::Record(const std::string& call, const CDisplayItem* item)
{
    m_calls.push_back(item ? call + " " + item->GetPath() : call);
}

CInfoView::CInfoView(wxWindow* parent) : CRecordingPane(parent, "InfoPane", IDS_PANE_INFO) {}

void CInfoView::OnUpdate(int flags)
{
    if (flags & 1)
        Record("OnUpdate " + std::to_string(flags));
}
