#pragma once
// The graph side of the linearization reading pages: one curve per ink
// channel over the tint, a grid of each step's value with the colourant
// names as headings (a click on a heading hides or shows that channel), the
// axis labels and the value-axis title drawn turned a quarter turn. When an
// existing profile is re-linearized the profile's previous curves are drawn
// too, and a difference view shows how far each new reading lies from the
// previous linearization. The page owns one and feeds it its readings.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class CCurveWindow;
class CGridCtrl;
class CPageDialog;
class CProofPrintDoc;
class wxDC;
class wxPanel;
class wxStaticText;
class wxWindow;

class CLinearGraphPanel
{
public:
    enum : int {
        IDC_CURVES = 1074,
        IDC_STEP_GRID = 1032,
        IDC_AXIS_LABEL = 1152,
        IDC_AXIS_TEXT = 1368,
        IDC_TINT_TITLE = 1369,
        IDC_AXIS_TITLE = 1370,
        IDC_PREVIEW = 1069,
        IDC_GRID_PLACE = 1310,
        IDC_READING_LABEL = 1144,
        IDC_VIEW_CURRENT = 1186,
        IDC_VIEW_DIFFERENCE = 1187,
    };
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxPoints = 41;
    static constexpr int kCurveCount = 16;

    CLinearGraphPanel();
    ~CLinearGraphPanel();
    CLinearGraphPanel(const CLinearGraphPanel&) = delete;
    CLinearGraphPanel& operator=(const CLinearGraphPanel&) = delete;

    // The channels of the printer type being linearized (at most 8); every
    // channel starts hidden until Create shows it.
    void SetChannelCount(int channels);
    int GetChannelCount() const { return m_channels; }

    // Builds the curves, labels, axis title and grid in the page's window.
    // refresh redraws the graph from the page's readings (its UpdateGraph).
    void Create(CPageDialog& page, CProofPrintDoc* doc, int patchCount, std::function<void()> refresh);
    // The page's window is going: its controls go with it.
    void Detach();
    bool IsCreated() const { return m_wnd != nullptr; }

    // Fills the grid and the curves from the page's Lab triples (3 per
    // patch, channel after channel).
    void Update(const double* lab, int patchCount);
    // Stores the page's readings in the engine's linearization set (unread
    // patches as unread) so that its step values follow what is measured.
    static void StoreReadingsInEngine(CProofPrintDoc* doc, const double* lab, int patchCount);

    // Shows or hides the panel's own controls and, when re-linearizing, the
    // current / difference choice.
    void ShowControls(bool show);
    // "View Current Data" (false) or "View Difference" (true).
    void SetDifferenceView(bool difference);
    bool IsDifferenceView() const { return m_difference; }
    bool IsRelinearizing() const { return m_relinearize; }

    void ToggleChannel(int channel);
    bool IsChannelVisible(int channel) const;

    // What tests look at.
    CCurveWindow* GetCurves() const { return m_curves; }
    CGridCtrl* GetGrid() const { return m_grid; }
    wxWindow* GetAxisTitle() const { return m_axisTitle; }
    const std::vector<wxStaticText*>& GetValueLabels() const { return m_valueLabels; }
    const std::vector<wxStaticText*>& GetTintLabels() const { return m_tintLabels; }
    std::uint32_t GetHeadingHighlight() const { return m_highlight; }
    // The curve colour of a colourant's display colour, current or previous.
    static std::uint32_t CurveColorOf(const unsigned char rgb[3], bool previous);
    // The heading of a colourant name.
    static wxString HeadingOf(const std::string& name);

private:
    void CreateCurves(const wxRect& area, const wxSize& label);
    void CreateGrid();
    void SetHeadings();
    void UpdateAxis();
    void UpdateChannelDisplay();
    void OnViewCommand();
    void OnGridLeftDown(const wxPoint& at);
    void PaintAxisTitle(wxDC& dc);
    void UpdatePreviousCurves();
    // Step values and curve points of a channel; returns the point count.
    int CurrentChannel(int channel, int steps, int stride, const double* lab, double* values, double* ys);
    int DifferenceChannel(int channel, int steps, int stride, const double* lab, double* values, double* ys);
    wxWindow* Item(int id) const;

    CPageDialog* m_page = nullptr;
    CProofPrintDoc* m_doc = nullptr;
    wxPanel* m_wnd = nullptr;
    CCurveWindow* m_curves = nullptr;
    CGridCtrl* m_grid = nullptr;
    wxWindow* m_axisTitle = nullptr;
    std::vector<wxStaticText*> m_tintLabels;
    std::vector<wxStaticText*> m_valueLabels;
    std::function<void()> m_refresh;
    int m_channels = 0;
    int m_patchCount = 0;
    std::array<int, kMaxChannels> m_visible{};
    std::uint32_t m_highlight = 0;
    bool m_relinearize = false;
    bool m_difference = false;
};
