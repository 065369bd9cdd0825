#pragma once
// The control bars the editor frame builds: per slot the tool-bar resource
// (or a ready-made bar), whether it docks and where, and which buttons get
// text labels. The controller fills it; the frame reads it while building
// its bars and deletes the bar objects through it.

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

struct ToolBarLabel
{
    std::int32_t m_nCommandId = 0;
    std::string m_strText;
    std::int32_t m_nLeftMargin = 0;
    std::int32_t m_nRightMargin = 0;
};

class CTweakBarSlot
{
public:
    CTweakBarSlot() = default;
    CTweakBarSlot(const CTweakBarSlot& other) { *this = other; }
    CTweakBarSlot& operator=(const CTweakBarSlot& other);
    ~CTweakBarSlot();

    // Deletes the owned tool bar and custom bar and forgets the bar in use.
    void DestroyBars();
    bool IsUsed() const { return m_nResId != 0 || m_pCustomBar != nullptr; }

    wxWindow* m_pBar = nullptr;
    wxWindow* m_pToolBar = nullptr;
    wxWindow* m_pCustomBar = nullptr;
    bool m_bInRebar = false;
    std::int32_t m_nResId = 0;
    std::int32_t m_bDockable = 0;
    std::int32_t m_nDockBarId = 0;
    std::uint32_t m_dwStyle = 0x4000;
    std::vector<ToolBarLabel> m_labels;
};

class CTweakBarLayout
{
public:
    static constexpr int kMaxSlots = 7;

    CTweakBarLayout();
    virtual ~CTweakBarLayout();
    CTweakBarLayout(const CTweakBarLayout&) = delete;
    CTweakBarLayout& operator=(const CTweakBarLayout&) = delete;

    int GetSlotCount() const { return int(m_slots.size()); }
    // Slot n; with create a missing slot (0-6) is made from the default one.
    CTweakBarSlot* GetSlot(int n, bool create);
    void DestroyBars();

    std::uint32_t m_dwDockSides = 0xA000;
    CTweakBarSlot m_defaultSlot;

private:
    // Slots keep their addresses while the array grows.
    std::vector<CTweakBarSlot*> m_slots;
};
