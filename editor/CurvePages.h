#pragma once
// The curve pages: one curve window with up to eight curves (one per channel
// of the table edited), a check box and colour dot per channel, the current
// point's levels in percent, Reset and Apply. The input page edits the
// lightness and saturation curves (a link's input channels), the output page
// one curve per ink. The two-window pages show the same curves a second time
// transposed, as they act in the inverse table.
//
// Nothing reaches the document before Apply; the curve windows sample the
// drawn curve through the document's engine so the line shown is the curve
// applied.

#include "core/Curve.h"

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <functional>

class CColorSwatchButton;
class CCurveNotifyEvent;
class CCurveWindow;
class CCurveWindowDouble;
class CTweakDoc;
class wxButton;
class wxCheckBox;
class wxFocusEvent;
class wxStaticBox;
class wxTextCtrl;

// Control ids of the curve templates.
enum : int {
    IDC_CURVE_IN_LEVEL = 5003,
    IDC_CURVE_IN_LEVEL2 = 5004,
    IDC_CURVE_OUT_LEVEL = 5005,
    IDC_CURVE_OUT_LEVEL2 = 5006,
    IDC_CURVE_IN_LABEL = 5015,
    IDC_CURVE_IN_LABEL2 = 5016,
    IDC_CURVE_OUT_LABEL = 5017,
    IDC_CURVE_BOX_AREA = 5018,
    IDC_CURVE_RESET = 5019,
    IDC_CURVE_OUT_LABEL2 = 5020,
    IDC_CURVE_WINDOW = 5026,
    IDC_CURVE_WINDOW2 = 5028,
    IDC_CURVE_APPLY = 5037,
    IDC_CURVE_CHECK_FIRST = 5195,
    IDC_CURVE_SWATCH = 5233,
    IDC_CURVE_TABLE_GROUP = 5254,
    IDC_CURVE_TABLE_GROUP2 = 5255,
};

// Notification messages of the two curve windows.
inline constexpr unsigned kCurveNotifyLeft = 0x400 + 171;
inline constexpr unsigned kCurveNotifyRight = 0x400 + 172;

// Messages of the pages.
inline constexpr unsigned IDS_CURVE_LEVEL_RANGE = 5531;
inline constexpr unsigned IDS_CURVES_APPLY_QUESTION = 5548;
inline constexpr unsigned IDS_CURVES_TITLE = 5527;
inline constexpr unsigned IDS_INPUT_CURVES = 41573;

// One point of a curve as the document takes it.
struct CurvePointD
{
    double x = 0;
    double y = 0;
};

// Completes a curve to run from x = 0 to x = 1 (an empty one becomes the
// straight line); never grows it beyond capacity. Returns the new count.
int EnsureEndpoints(int count, CurvePointD* points, int capacity);

class CCalibratePropertyPage : public wxPanel
{
public:
    static constexpr int kChannels = 8;
    static constexpr int kMaxDocPoints = 255;

    // The page's template (a name of the curve XRC) and its caption.
    CCalibratePropertyPage(const char* templateName, const wxString& caption);
    ~CCalibratePropertyPage() override;

    // Makes the page's window under parent; false when the template is
    // missing.
    virtual bool Create(wxWindow* parent);
    const wxString& GetCaption() const { return m_caption; }

    virtual void ReloadCurves();
    virtual void SetupChannels() {}
    virtual bool IsModified() const { return m_modified; }
    virtual void ApplyCurves(bool updateView);
    virtual bool GetDocCurve(int channel, int* count, CurvePointD** points);
    virtual void FreeDocCurve(CurvePointD* points);
    virtual bool SetDocCurve(int channel, int count, const CurvePointD* points);
    virtual bool IsChannelUsed(int channel) const;
    virtual void OnReset();

    // Called when the page grew or shrank (its boxes wrapped); the host
    // fits itself around it.
    std::function<void()> m_onResized;

    // The page's parts, for its hosts and tests.
    CCurveWindow* GetCurveWindow() const { return m_curveWnd; }
    wxTextCtrl* GetInLevelEdit() const { return m_editInLevel; }
    wxTextCtrl* GetOutLevelEdit() const { return m_editOutLevel; }
    wxButton* GetResetButton() const { return m_btnReset; }
    wxButton* GetApplyButton() const { return m_btnApply; }
    wxCheckBox* GetChannelBox(int i) const;
    CColorSwatchButton* GetSwatch(int i) const { return i >= 0 && i < kChannels ? m_swatch[i] : nullptr; }
    int GetRowCount() const { return m_rowCount; }
    // Shows the channels of a colour kind: captions, colours, boxes laid
    // out in rows (the page grows by a row when they wrap).
    void ShowChannels(std::int32_t kind);
    int GetRowHeight() const { return m_rowHeight; }

    wxButton* m_btnReset = nullptr;
    wxButton* m_btnApply = nullptr;
    wxTextCtrl* m_editInLevel = nullptr;
    wxTextCtrl* m_editOutLevel = nullptr;
    bool m_inLevelChanged = false;
    bool m_outLevelChanged = false;
    bool m_updatingLevels = false;
    CCurveWindow* m_curveWnd = nullptr;
    bool m_channelUsed[kChannels] = {};
    bool m_modified = false;
    std::array<CColorSwatchButton*, kChannels> m_swatch{};
    int m_rowCount = 1;
    int m_rowHeight = 0;
    int m_swatchWidth = 0;
    int m_swatchHeight = 0;
    int m_swatchGap = 1;
    int m_cellPadding = 1;
    bool m_dialogMode = false;

protected:
    virtual void OnInitDialog();
    // Sets up a curve window as the pages use it.
    void PrepareCurveWindow(CCurveWindow* window, wxTextCtrl* in, wxTextCtrl* out, unsigned message,
                            CurveSampler sampler);
    void LayoutChannelBoxes(int count, bool check);
    void SetRowCount(int rows);
    virtual void UpdateLevelEdits();
    void FillLevelPair(CCurveWindow* window, wxTextCtrl* in, wxTextCtrl* out);
    void SetTableGroupCaption();
    void EnableApply(bool enable);
    CTweakDoc* Doc() const;

    // A level edit typed into, and left.
    void OnLevelText(wxCommandEvent& event);
    void OnLevelKillFocus(wxFocusEvent& event);
    virtual CCurveWindow* WindowOfEdit(int id) const;
    void OnCurveNotify(CCurveNotifyEvent& event);
    virtual void OnLeftCurveNotify(int code);
    virtual void OnRightCurveNotify(int /*code*/) {}
    void OnCheckBox(wxCommandEvent& event);
    virtual void AfterCheckBox(int /*channel*/, bool /*checked*/) {}
    void OnApply(wxCommandEvent& event);
    void OnResetButton(wxCommandEvent& event);
    void OnChar(wxKeyEvent& event);

    static int SampleCallback(const CurvePoint* points, int count, int range, CurvePoint* samples, int sampleCount,
                              void* userData);
    static int SampleCallbackTransposed(const CurvePoint* points, int count, int range, CurvePoint* samples,
                                        int sampleCount, void* userData);

    const char* m_templateName;
    wxString m_caption;
    bool m_initialised = false;
    // Set while the page moves curves itself: the windows' notifications
    // then change nothing.
    bool m_syncing = false;
};

// A page with a second curve window at its right that shows the left one's
// curves transposed (input and output swapped).
class CCalibrateSidePropertyPage : public CCalibratePropertyPage
{
public:
    using CCalibratePropertyPage::CCalibratePropertyPage;

    void ReloadCurves() override;
    void OnReset() override;
    CCurveWindowDouble* GetRightWindow() const { return m_curveWnd2; }

    wxTextCtrl* m_editInLevel2 = nullptr;
    wxTextCtrl* m_editOutLevel2 = nullptr;
    CCurveWindowDouble* m_curveWnd2 = nullptr;

protected:
    void OnInitDialog() override;
    void UpdateLevelEdits() override;
    CCurveWindow* WindowOfEdit(int id) const override;
    void OnLeftCurveNotify(int code) override;
    void OnRightCurveNotify(int code) override;
    void AfterCheckBox(int channel, bool checked) override;
    // The right window's channels follow the left's.
    void ShowRightChannels(int count, std::int32_t kind);
    // Copies every used curve from one window to the other, transposed.
    void CopyTransposed(CCurveWindow* from, CCurveWindow* to, bool deselect);
};

// Lightness and saturation curves (a link's input curves).
class CInLutPropertyPage : public CCalibratePropertyPage
{
public:
    CInLutPropertyPage();
    void SetupChannels() override;
    bool GetDocCurve(int channel, int* count, CurvePointD** points) override;
    bool SetDocCurve(int channel, int count, const CurvePointD* points) override;
};

// One curve per channel of the edited profile's colour space.
class COutLutPropertyPage : public CCalibratePropertyPage
{
public:
    COutLutPropertyPage();
    void SetupChannels() override;
    bool GetDocCurve(int channel, int* count, CurvePointD** points) override;
    bool SetDocCurve(int channel, int count, const CurvePointD* points) override;
};

class CBothInLutPropertyPage : public CCalibrateSidePropertyPage
{
public:
    CBothInLutPropertyPage();
    void SetupChannels() override;
    bool GetDocCurve(int channel, int* count, CurvePointD** points) override;
    bool SetDocCurve(int channel, int count, const CurvePointD* points) override;
};

class CBothOutLutPropertyPage : public CCalibrateSidePropertyPage
{
public:
    CBothOutLutPropertyPage();
    void SetupChannels() override;
    bool GetDocCurve(int channel, int* count, CurvePointD** points) override;
    bool SetDocCurve(int channel, int count, const CurvePointD* points) override;
};
