#pragma once
// Stand-in for the information pane: it holds its place in the frame and
// records every call the list, the frame and the application make of it.

#include <string>
#include <vector>

#include <wx/panel.h>

class CDisplayItem;

class CRecordingPane : public wxPanel
{
public:
    CRecordingPane(wxWindow* parent, const wxString& name, unsigned captionId);
    const std::vector<std::string>& GetCalls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

protected:
    void Record(const std::string& call, const CDisplayItem* item = nullptr);

private:
    std::vector<std::string> m_calls;
};

class CInfoView : public CRecordingPane
{
public:
    explicit CInfoView(wxWindow* parent);
    void OnProfileItemAdded(CDisplayItem* item) { Record("OnProfileItemAdded", item); }
    void OnProfileItemRemoved(CDisplayItem* item) { Record("OnProfileItemRemoved", item); }
    void OnUpdate(int flags);
};
