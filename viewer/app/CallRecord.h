#pragma once
// The calls a stand-in page receives, in order, so tests can check what the
// host forwards before the real page exists.

#include "core/wx/ResourceModule.h"
#include "viewer/model/DisplayItem.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

class CCallRecord
{
public:
    const std::vector<std::string>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

protected:
    void Record(const std::string& call, const CDisplayItem* item = nullptr)
    {
        m_calls.push_back(item ? call + " " + item->GetPath() : call);
    }

private:
    std::vector<std::string> m_calls;
};

// A stand-in page shows its caption only.
inline void ShowStandInCaption(wxPanel* page, unsigned captionId)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(page, wxID_ANY, LoadStringResource(captionId)), 0, wxALL, 6);
    page->SetSizer(sizer);
}
