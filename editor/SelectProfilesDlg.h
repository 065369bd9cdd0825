#pragma once
// "Select Color Profiles": which profile describes the image (the source)
// and which printer profile is edited, asked before the editor opens an
// image. Both lists hold installed profiles with their paths as tags; their
// first item browses for a file instead. OK is on only once both are chosen
// (a Lab image needs no source).

#include <wx/dialog.h>
#include <wx/string.h>

#include <cstdint>

class CTComboBox;
class wxButton;
class wxKeyEvent;

// Control ids of the dialog.
inline constexpr int IDD_SELECT_PROFILES = 726;
inline constexpr int IDC_SELPROF_SOURCE_GROUP = 5257;
inline constexpr int IDC_SELPROF_SOURCE_TEXT = 5165;
inline constexpr int IDC_SELPROF_SOURCE_COMBO = 5162;
inline constexpr int IDC_SELPROF_SOURCE_FILE = 5163;
inline constexpr int IDC_SELPROF_PRINTER_GROUP = 5258;
inline constexpr int IDC_SELPROF_PRINTER_TEXT = 5166;
inline constexpr int IDC_SELPROF_PRINTER_COMBO = 5161;
inline constexpr int IDC_SELPROF_PRINTER_FILE = 5164;

// The first item of both lists, which browses for a file.
inline constexpr char kSelectProfilesLoadTag[] = "xxxxLoadFilexxxx";

class CSelectProfilesDlg : public wxDialog
{
public:
    CSelectProfilesDlg(int templateId, wxWindow* parent, std::uint32_t imageColorSpace);
    ~CSelectProfilesDlg() override;

    void SetProfilePaths(const wxString& source, const wxString& printer);
    // A source equal to this path is described as embedded in the image.
    void SetEmbeddedProfilePath(const wxString& path) { embeddedProfilePath = path; }
    wxString GetSourceProfile() const { return sourcePath; }
    wxString GetPrinterProfile() const { return printerPath; }

    CTComboBox* GetSourceCombo() const { return m_sourceCombo; }
    CTComboBox* GetPrinterCombo() const { return m_printerCombo; }

private:
    void OnInit(wxInitDialogEvent& event);
    void OnSourceChanged(wxCommandEvent& event);
    void OnPrinterChanged(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);

    void FillSourceList();
    void FillPrinterList();
    // Selects path in the list (adding it when missing) and takes it as the
    // choice; an empty path clears the list's selection.
    void SelectPath(CTComboBox* combo, wxString& choice, const wxString& path);
    void WriteSourceLine();
    void WritePrinterLine();
    void UpdateOK();
    bool IsValidSource(const wxString& path) const;
    wxString BrowseSource();
    wxString BrowsePrinter();
    bool IsLabImage() const;

    wxButton* m_ok = nullptr;
    CTComboBox* m_sourceCombo = nullptr;
    CTComboBox* m_printerCombo = nullptr;
    std::uint32_t imageColorSpace = 0;
    wxString presetSourcePath, presetPrinterPath;
    wxString embeddedProfilePath;
    wxString sourcePath, printerPath;
    wxString filePrefix;
};
