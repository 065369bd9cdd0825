#pragma once
// The pages that choose the display profile's target white and tone
// response: "Select Profile Parameters" on the calibrating path (with the
// room lighting and the white adjustment), on the advanced path (with the
// target luminances, the on-screen-display test and luminances taken from a
// profile) and on the profile-only path (white and gamma alone). The page
// keeps a working copy of the document's target white; the gamma choice
// goes to the document as soon as it is made.

#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"
#include "core/WhitePointTarget.h"

#include <functional>

class CSuperComboBox;

enum : int {
    // templates
    IDD_WHITE_POINT = 525,
    IDD_WHITE_POINT_ADV = 8004,
    IDD_PROFILE_PARAMETERS = 8020,
    // the two lists
    IDC_WP_GAMMA = 1075,
    IDC_WP_WHITE = 1632,
    IDC_WP_WHITE_HEADING = 1622,
    IDC_WP_GAMMA_HEADING = 1623,
    // calibrating path
    IDC_WP_ADJUST = 1634,
    IDC_WP_LIGHTING_HEADING = 1624,
    IDC_WP_LIGHTING_TEXT = 1744,
    IDC_WP_LIGHTING = 1745,
    IDC_WP_LIGHTING_LABEL = 1805,
    IDC_WP_LIGHTING_NOTE = 1804,
    // advanced path
    IDC_WP_LUMINANCE_HEADING = 1625,
    IDC_WP_TEST_OSD = 1682,
    IDC_WP_WHITE_LUMINANCE = 1683,
    IDC_WP_BLACK_LUMINANCE = 1684,
    IDC_WP_LOAD_PROFILE = 1808,
};

// White-point list item values: presets 0..8 are 100..108.
enum : int {
    kWhitePreset0 = 100,
    kWhiteNative = 200,
    kWhiteCustomDialog = 201,
    kWhiteAmbient = 203,
    kWhiteCustomValue = 205,
};

// Gamma list item values.
enum : int { kGammaFileItem = 1, kGamma18Item = 138, kGamma22Item = 139 };

class CWhitePointBaseDlg : public CViewPage
{
public:
    explicit CWhitePointBaseDlg(CProofViewDoc* doc) : CViewPage(doc) { m_target.Reset(); }
    void ExchangeDocData(bool load) override;

    WhitePointTarget m_target;
    int m_customByTemperature = 1;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    // Reads the page's own controls into the page (before the store).
    virtual void ReadControls() {}
    // After every white-point change.
    virtual void OnWhiteChanged() {}

    CSuperComboBox* WhiteList() const;
    CSuperComboBox* GammaList() const;
    // Hides a page's window between the view and the dialogs it opens that
    // measure the screen, and brings it back.
    void RunOnAltBackground(const std::function<void()>& run);

private:
    void FillWhiteList();
    void RefreshCustomItem();
    void SelectCurrentWhite();
    void OnWhiteListChanged();
    void RunCustomDialog();
    void RunAmbientMeasure();
    void FillGammaList();
    void OnGammaListChanged();
};

class CWhitePointDlg : public CWhitePointBaseDlg
{
public:
    explicit CWhitePointDlg(CProofViewDoc* doc) : CWhitePointBaseDlg(doc) {}
    int GetTemplateId() override { return IDD_WHITE_POINT; }
    int GetTitleStringId() override;
    int GetNextPageId() override;
    int GetBackPageId() override { return 18; }
    void ExchangeDocData(bool load) override;

    int m_roomLighting = -1;

protected:
    bool OnInitDialog() override;
    void ReadControls() override;
    void OnWhiteChanged() override;

private:
    bool IsCrt();
    void OnAdjustWhite();
};

class CWhitePointAdvDlg : public CWhitePointBaseDlg
{
public:
    explicit CWhitePointAdvDlg(CProofViewDoc* doc) : CWhitePointBaseDlg(doc) {}
    int GetTemplateId() override { return IDD_WHITE_POINT_ADV; }
    int GetTitleStringId() override { return IDS_TITLE_PROFILE_PARAMETERS; }
    int GetNextPageId() override;
    int GetBackPageId() override { return 18; }
    void ExchangeDocData(bool load) override;

    double m_whiteLuminance = 0;
    double m_blackLuminance = 0;

protected:
    bool OnInitDialog() override;
    void ReadControls() override;

private:
    void OnLoadFromProfile();
    void OnTestOsd();
    void ShowLuminances();
};

class CProfileParametersDlg : public CWhitePointBaseDlg
{
public:
    explicit CProfileParametersDlg(CProofViewDoc* doc) : CWhitePointBaseDlg(doc) {}
    int GetTemplateId() override { return IDD_PROFILE_PARAMETERS; }
    int GetTitleStringId() override { return IDS_TITLE_PROFILE_PARAMETERS_LCD; }
    int GetNextPageId() override { return 33; }
    int GetBackPageId() override { return 18; }
};
