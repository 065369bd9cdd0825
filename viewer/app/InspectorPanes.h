#pragma once
// Stand-ins for the information pane and the inspector host: they hold
// their place in the frame and record every call the list, the frame and
// the application make of them, in order, so the calls can be checked
// before the real panes exist.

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

class CTessmarView : public CRecordingPane
{
public:
    explicit CTessmarView(wxWindow* parent);
    void AddOutputProfile(CDisplayItem* item) { Record("AddOutputProfile", item); }
    void RemoveOutputProfile(CDisplayItem* item) { Record("RemoveOutputProfile", item); }
    // The answer the remove command gets; tests set it.
    bool IsOutputProfileInUse(CDisplayItem* item);
    void AddImage(CDisplayItem* item) { Record("AddImage", item); }
    void RemoveImage(CDisplayItem* item) { Record("RemoveImage", item); }
    void AddGamutSection(CDisplayItem* item) { Record("AddGamutSection", item); }
    void AddGamutSolid(CDisplayItem* item) { Record("AddGamutSolid", item); }
    void RemoveGamutSection(CDisplayItem* item) { Record("RemoveGamutSection", item); }
    void RemoveGamutSolid(CDisplayItem* item) { Record("RemoveGamutSolid", item); }
    void RefreshItem(CDisplayItem* item) { Record("RefreshItem", item); }
    void ClearAllItems() { Record("ClearAllItems"); }
    void DefaultProfilesChanged() { Record("DefaultProfilesChanged"); }
    void ApplyRotationMethod() { Record("ApplyRotationMethod"); }
    void ApplyModelDetail() { Record("ApplyModelDetail"); }
    void OnUpdate(int flags);

    bool m_outputProfileInUse = false;
};
