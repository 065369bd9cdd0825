/*
 * Gives a combo box and a list box the same tag handling by sending both through shared helpers.
 * Adding and inserting meet in Insert, which stores the label and then hangs the tag on the item
 * as a client object; searching and selecting go through FindTag, which reads those objects back.
 * DDX_TagCombo builds on this to move a selection between a control and a string.
 */
#include "controls/TComboBox.h"

#include <wx/clntdata.h>

wxIMPLEMENT_DYNAMIC_CLASS(CTComboBox, wxComboBox);
wxIMPLEMENT_DYNAMIC_CLASS(CTListBox, wxListBox);

namespace tagged_detail {

wxString ItemTag(const wxItemContainer& box, int index)
{
    // GetSelectedTag passes wxNOT_FOUND here when nothing is selected, so a negative index has to
    // give an empty string and not reach GetClientObject.
    if (index < 0 || static_cast<unsigned>(index) >= box.GetCount() || !box.HasClientObjectData())
        return {};
    auto* data = dynamic_cast<wxStringClientData*>(box.GetClientObject(index));
    return data ? data->GetData() : wxString();
}

int FindTag(const wxItemContainer& box, const char* tag, bool caseSensitive)
{
    const wxString wanted = wxString::FromUTF8(tag ? tag : "");
    for (unsigned i = 0; i < box.GetCount(); ++i)
    {
        auto* data = box.HasClientObjectData() ? dynamic_cast<wxStringClientData*>(box.GetClientObject(i)) : nullptr;
        if (!data)
        {
            // An item without a tag matches only an empty tag.
            if (wanted.empty())
                return static_cast<int>(i);
            continue;
        }
        if (caseSensitive ? data->GetData() == wanted : data->GetData().CmpNoCase(wanted) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void SetTag(wxItemContainer& box, int index, const char* tag)
{
    // No object is stored for a null or empty tag; FindTag lets such an item match an empty tag.
    if (tag && *tag)
        box.SetClientObject(index, new wxStringClientData(wxString::FromUTF8(tag)));
}

template <class Box>
int Insert(Box& box, int position, const char* text, const char* tag)
{
    const wxString label = wxString::FromUTF8(text ? text : "");
    int index;
    // wxWidgets accepts no chosen position in a sorted control, so there, and for positions out of
    // range, the item is appended.
    if (position < 0 || static_cast<unsigned>(position) >= box.GetCount() || box.IsSorted())
        index = box.Append(label);
    else
        index = box.Insert(label, static_cast<unsigned>(position));
    if (index < 0)
        return index;
    // Uses the index the control returned, since sorting may have put the item somewhere other
    // than the end.
    SetTag(box, index, tag);
    return index;
}

template <class Box>
int Select(Box& box, const char* tag, bool caseSensitive)
{
    const int found = FindTag(box, tag, caseSensitive);
    // A tag that isn't found leaves the current selection alone; DDX_TagCombo clears it itself.
    if (found < 0)
        return found;
    box.SetSelection(found);
    return found;
}

} // namespace tagged_detail

int CTComboBox::AddTaggedString(const char* text, const char* tag)
{
    return tagged_detail::Insert(*this, -1, text, tag);
}

int CTComboBox::InsertTaggedString(int position, const char* text, const char* tag)
{
    return tagged_detail::Insert(*this, position, text, tag);
}

int CTComboBox::SelectTag(const char* tag, bool caseSensitive)
{
    return tagged_detail::Select(*this, tag, caseSensitive);
}

int CTListBox::AddTaggedString(const char* text, const char* tag)
{
    return tagged_detail::Insert(*this, -1, text, tag);
}

int CTListBox::InsertTaggedString(int position, const char* text, const char* tag)
{
    return tagged_detail::Insert(*this, position, text, tag);
}

int CTListBox::SelectTag(const char* tag, bool caseSensitive)
{
    return tagged_detail::Select(*this, tag, caseSensitive);
}

void DDX_TagCombo(bool saving, wxWindow* control, wxString& tag, bool caseSensitive)
{
    auto* combo = dynamic_cast<CTComboBox*>(control);
    if (!combo)
        return;
    if (saving)
        tag = combo->GetSelectedTag();
    else if (combo->SelectTag(tag.utf8_str(), caseSensitive) < 0)
        combo->SetSelection(wxNOT_FOUND);
}
