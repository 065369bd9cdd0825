#pragma once
// Small helpers the printer pages share for reaching and labelling their
// template's controls.

#include "core/wx/ResourceModule.h"

#include <wx/stattext.h>
#include <wx/window.h>

template <class T>
T* PageItem(wxWindow* page, int id)
{
    return page ? dynamic_cast<T*>(page->FindWindow(id)) : nullptr;
}

// Sets a static's text from the string table, wrapped inside the size the
// template gave it.
inline void SetWrappedItem(wxWindow* page, int id, unsigned stringId)
{
    if (auto* st = PageItem<wxStaticText>(page, id)) {
        const wxSize size = st->GetSize();
        st->SetLabel(LoadStringResource(stringId));
        st->Wrap(size.x);
        st->SetSize(size);
    }
}
