#pragma once
// The printer workflow's two target pages: the linearization target and the
// colour patch target. Each lets the user choose the media and the patch
// set, shows a scaled preview of the chart one sheet at a time, prints the
// chart through our print jobs or exports it.

#include "printer/PrinterMessageIds.h"
#include "printer/PrintPage.h"
#include "core/Outcome.h"

#include <functional>
#include <memory>
#include <string>

class CCancelEvent;
class CDibSection;
class CDibSectionWindow;
class CIDCombo;
class CPatchChart;
class wxButton;
class wxCheckBox;

enum : int
{
    IDD_COLOR_OPTIONS = 527,
    IDD_LINEAR_OPTIONS = 528,

    IDC_PRINT_PATCHES = 1014,
    IDC_PATCH_SET_COMBO = 1065,
    IDC_MEDIA_COMBO = 1066,
    IDC_SAVE_PATCHES = 1067,
    IDC_PREVIEW_FRAME = 1069,
    IDC_PREVIEW_NEXT = 1070,
    IDC_PREVIEW_PAGE = 1071,
    IDC_PREVIEW_PREV = 1072,
    IDC_PATCH_SET_LABEL = 1137,
    IDC_SCRAMBLE_CHECK = 1168,
    IDC_ADVANCED_OPTIONS = 1315,
    IDC_INK_LIMIT_NOTE = 1620,
    // texts of the colour page
    IDC_COLOR_INTRO = 1501,
    IDC_COLOR_MEDIA_LABEL = 1502,
    IDC_COLOR_OUTPUT_TEXT = 1503,
    IDC_COLOR_TARGET_GROUP = 1551,
    IDC_COLOR_PREVIEW_GROUP = 1552,
    // texts of the linearization page
    IDC_LINEAR_TARGET_GROUP = 1578,
    IDC_LINEAR_MEDIA_LABEL = 1579,
    IDC_LINEAR_OUTPUT_TEXT = 1580,
    IDC_LINEAR_PREVIEW_GROUP = 1581,
    IDC_LINEAR_INTRO = 1584,
};

class CPatchOptionsDlg : public CPrintPage
{
public:
    explicit CPatchOptionsDlg(CProofPrintDoc* doc);
    ~CPatchOptionsDlg() override;

    // ---- the page's own operations ----------------------------------------
    // Builds the target and stores its patch list in the document.
    virtual bool StoreTargetPatches() = 0;
    virtual void OnTargetStored() {}
    // Has the document build this page's chart.
    virtual bool BuildTarget(CPatchChart** chart) = 0;
    virtual void ShowPreviewPage(int page);
    virtual void FillMediaList();
    virtual void GetJobName(std::string& name) = 0;
    virtual void GetDefaultTargetFileName(std::string& name) = 0;

    int GetNextPageId() override;

    // ---- state, for the page and its tests --------------------------------
    CPatchChart* GetChart() const { return m_pChart; }
    int GetPreviewPage() const { return m_nPreviewPage; }
    int GetPreviewPageCount() const;
    CDibSectionWindow* GetPreviewWindow() const { return m_pPreview; }
    int GetMedia() const { return m_nMedia; }
    int GetPatchSet() const { return m_nPatchSet; }
    // Renders sheet page (1-based) into a 24-bit picture: at width x height
    // for the preview (through the display transform, without the text), or
    // at full size with the device values unchanged when width is 0. On
    // failure why (when given) receives the reason.
    std::unique_ptr<CDibSection> RenderPage(int page, int width, int height, std::string* why = nullptr);

    // Called by the print loop (on its thread) before each page; tests hold
    // a page here to cancel at a known point.
    using PrintPageHook = std::function<void(int page, const CCancelEvent& cancel)>;
    static void SetPrintPageHook(PrintPageHook hook);

    int m_nMedia = 100;
    int m_nPatchSet = -1;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    // The page's own custom media entry (106 or 107) and the one it drops.
    virtual int OwnCustomMedia() const = 0;
    // Reads the controls into the members (save) or shows the members.
    virtual void UpdateData(bool save);
    // Store to the document, build the chart and show its first sheet.
    void RebuildPreview();
    virtual void OnPatchSetChange();
    void OnMediaChange();
    // Runs the custom size dialog for media 106 or 107; false when cancelled.
    virtual bool AskCustomSize(int media);
    void OnPrint();
    void OnSave();
    bool IsPrinterRgbOrCmyk();
    // The chart's sheets printed as the user chose; a cancel in the print
    // dialog or the progress window is a stop.
    COutcome PrintChart();
    // Puts "Page p/n" into the chart's information (not for the roll readers).
    void SetPageInfo(int page);

    CIDCombo* m_pMediaBox = nullptr;
    CIDCombo* m_pPatchSetBox = nullptr;
    CDibSectionWindow* m_pPreview = nullptr;
    std::unique_ptr<CDibSection> m_previewImage;
    CPatchChart* m_pChart = nullptr;
    int m_nPreviewPage = 1;
    bool m_bChartFresh = false;
    int m_nLastMedia = 100;

private:
    void SetPreviewControls(int page, int count);
};

class CColorOptionsDlg : public CPatchOptionsDlg
{
public:
    explicit CColorOptionsDlg(CProofPrintDoc* doc);
    int GetTemplateId() override { return IDD_COLOR_OPTIONS; }
    int GetTitleStringId() override { return IDS_TITLE_PATCH_OPTIONS; }
    void ExchangeDocData(bool load) override;
    int GetBackPageId() override;
    bool StoreTargetPatches() override;
    bool BuildTarget(CPatchChart** chart) override;
    void FillMediaList() override;
    void GetJobName(std::string& name) override;
    void GetDefaultTargetFileName(std::string& name) override;

    int m_bScramble = 0;

protected:
    bool OnInitDialog() override;
    int OwnCustomMedia() const override { return 107; }
    void UpdateData(bool save) override;

private:
    // Fills the patch-set list; true when the selected level had to change.
    bool FillPatchSetList();
    void UpdateLevelControls();
    void OnPatchSetChange() override;
    void OnScramble();
    void OnAdvanced();
    int m_nShownLevel = -1;
};

class CLinearizationOptionsDlg : public CPatchOptionsDlg
{
public:
    explicit CLinearizationOptionsDlg(CProofPrintDoc* doc);
    int GetTemplateId() override { return IDD_LINEAR_OPTIONS; }
    int GetTitleStringId() override { return IDS_TITLE_LINEARIZATION_OPTIONS; }
    void ExchangeDocData(bool load) override;
    bool StoreTargetPatches() override;
    bool BuildTarget(CPatchChart** chart) override;
    void FillMediaList() override;
    void GetJobName(std::string& name) override;
    void GetDefaultTargetFileName(std::string& name) override;

protected:
    bool OnInitDialog() override;
    int OwnCustomMedia() const override { return 106; }
};
