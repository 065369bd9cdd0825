/*
 * Holds up to seven bar slots as heap objects that the layout deletes itself, and destroys their
 * windows on request or when a slot goes.
 */
#include "editor/TweakBarLayout.h"

#include <wx/window.h>

CTweakBarSlot& CTweakBarSlot::operator=(const CTweakBarSlot& other)
{
    if (this == &other)
        return *this;
    m_pBar = other.m_pBar;
    m_pToolBar = other.m_pToolBar;
    m_pCustomBar = other.m_pCustomBar;
    m_bInRebar = other.m_bInRebar;
    m_nResId = other.m_nResId;
    m_bDockable = other.m_bDockable;
    m_nDockBarId = other.m_nDockBarId;
    m_dwStyle = other.m_dwStyle;
    m_labels = other.m_labels;
    return *this;
}

CTweakBarSlot::~CTweakBarSlot() { DestroyBars(); }

void CTweakBarSlot::DestroyBars()
{
    if (m_pToolBar)
        m_pToolBar->Destroy();
    if (m_pCustomBar)
        m_pCustomBar->Destroy();
    // Cleared so that a second call, such as the one from the destructor, does nothing.
    m_pToolBar = nullptr;
    m_pCustomBar = nullptr;
    m_pBar = nullptr;
}

CTweakBarLayout::CTweakBarLayout()
{
    m_defaultSlot.m_bDockable = 1;
    m_defaultSlot.m_bInRebar = false;
    m_defaultSlot.m_nDockBarId = 0xE81B;
}

CTweakBarLayout::~CTweakBarLayout()
{
    for (CTweakBarSlot* slot : m_slots)
        delete slot;
}

CTweakBarSlot* CTweakBarLayout::GetSlot(int n, bool create)
{
    // An unused slot counts as missing unless create is set.
    if (n >= 0 && n < GetSlotCount())
        return create || m_slots[std::size_t(n)]->IsUsed() ? m_slots[std::size_t(n)] : nullptr;
    if (!create || n < 0 || n >= kMaxSlots)
        return nullptr;
    // Asking an empty layout for slot 3 makes slots 0 to 3, all copies of the default.
    while (GetSlotCount() <= n)
        m_slots.push_back(new CTweakBarSlot(m_defaultSlot));
    return m_slots[std::size_t(n)];
}

void CTweakBarLayout::DestroyBars()
{
    for (CTweakBarSlot* slot : m_slots)
        slot->DestroyBars();
}
