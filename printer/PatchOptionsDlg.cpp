/*
 * Two wizard pages, one for colour patches and one for linearization steps, share a base page that
 * chooses media and patch set, previews the chart and prints or saves it. A changed control goes
 * through UpdateData into the members; RebuildPreview then stores them in the document, asks the
 * derived page's BuildTarget for the chart and draws its first sheet. Storing already builds the
 * chart, so m_bChartFresh lets BuildTarget pick it up once instead of building it again. The page
 * owns the preview picture while the preview window merely points to it, so the window is pointed
 * elsewhere before a picture is freed.
 */
#include "printer/PatchOptionsDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/Shell.h"
#include "controls/DibSectionWindow.h"
#include "controls/IDCombo.h"
#include "core/PatchSetHelpers.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "input/imageformats/DibSection.h"
#include "input/scan/TiffTransform.h"
#include "platform/TempFile.h"
#include "printer/ChartExportRun.h"
#include "printer/CustomSizeDlg.h"
#include "printer/InkLimitDlg.h"
#include "printer/PrinterPageItems.h"
#include "printer/chart/PatchChart.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// These share the combo's item data with the levels 1 to 7 and so stay clear of them.
// UpdateLevelControls tests them as one range, which needs them to be consecutive.
constexpr int kLevelIt873 = 1001, kLevelEci = 1002, kLevelIt874 = 1003;

bool IsRollReader(int device) { return device == kInstrumentOrmidelSmall || device == kInstrumentOrmidelLarge; }
bool IsCustomMedia(int media) { return media == kMediaCustomA || media == kMediaCustomB; }

// Keeps a custom size given in mm in the document, in the unit given.
void StoreCustomSize(CProofPrintDoc& doc, int media, const double mm[2], int unit)
{
    double* stored = media == kMediaCustomA ? doc.m_customSizeA : doc.m_customSizeB;
    // A side of 254 mm is kept as 10 in inches, 25.4 in centimetres and 254 in any other unit.
    const double divisor = unit == kUnitInches ? 25.4 : unit == kUnitCentimetres ? 10.0 : 1.0;
    stored[0] = mm[0] / divisor;
    stored[1] = mm[1] / divisor;
    (media == kMediaCustomA ? doc.m_nCustomUnitA : doc.m_nCustomUnitB) = unit;
}

// A string-table text, or the fallback when the table has none.
wxString TextOr(unsigned id, const char* fallback)
{
    const wxString text = LoadStringResource(id);
    return text.empty() ? wxString::FromUTF8(fallback) : text;
}

std::string FormatJobName(unsigned formatId, const char* fallback)
{
    // The product name is put in by replacing the first "%s" rather than by formatting, so a stray
    // percent sign in a translated text does no harm.
    const wxString format = TextOr(formatId, fallback);
    const wxString product = TextOr(IDS_PRODUCT_NAME, "QuarelPROFILER");
    wxString name = format;
    name.Replace("%s", product, false);
    return name.utf8_string();
}

// The chart's drawn text and marks, put aside while a preview renders and
// restored afterwards, so the preview shows the patches alone.
class PreviewPresentation
{
public:
    explicit PreviewPresentation(CPatchChart& chart)
        : m_chart(chart), m_labelStyle(chart.GetLabelStyle()), m_infoPlacement(chart.GetInfoPlacement()),
          m_rowLabels(chart.GetRowLabelStrip())
    {
        // The present marks have to be read before anything is changed, as the destructor puts
        // back exactly this copy.
        chart.GetMarks(&m_marks);
        chart.SetLabelStyle(0);
        chart.SetInfoPlacement(0);
        chart.SetRowLabelStrip(false);
        // Starting from the chart's own marks keeps the remaining fields as they are; just the
        // three marks are cleared.
        ChartMarks none = m_marks;
        none.first = none.second = none.third = 0;
        chart.SetMarks(none);
    }
    ~PreviewPresentation()
    {
        m_chart.SetLabelStyle(m_labelStyle);
        m_chart.SetInfoPlacement(m_infoPlacement);
        m_chart.SetRowLabelStrip(m_rowLabels);
        m_chart.SetMarks(m_marks);
    }
    PreviewPresentation(const PreviewPresentation&) = delete;
    PreviewPresentation& operator=(const PreviewPresentation&) = delete;

private:
    // Held by reference, so the chart has to outlive this object; keep it in a scope no wider than
    // the drawing it serves.
    CPatchChart& m_chart;
    int m_labelStyle;
    int m_infoPlacement;
    bool m_rowLabels;
    ChartMarks m_marks;
};

// A white 24-bit picture of the given size at 1000 pixels per metre.
std::unique_ptr<CDibSection> WhitePicture(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    DibInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    // The product is formed in 64 bits, so that a large picture does not overflow an int on the
    // way to the header's field.
    h.biSizeImage = static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * DibStride(width, 24));
    h.biXPelsPerMeter = h.biYPelsPerMeter = 1000;
    auto dib = std::make_unique<CDibSection>();
    if (!dib->CreateFromInfo(nullptr, h) || !dib->GetBits())
        return nullptr;
    // With 24 bits a pixel, 0xFF in all three channels is white, so the whole buffer, row padding
    // included, can be filled in one go.
    std::memset(dib->GetBits(), 0xFF, static_cast<std::size_t>(dib->GetStride()) * static_cast<std::size_t>(height));
    return dib;
}

// Copies src into the middle of dst (both 24-bit, bottom-up).
void CopyCentred(const CDibSection& src, CDibSection& dst)
{
    const int sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    // A source 150 wide in a target 200 wide starts at 25. A source larger than the target starts
    // at 0 and loses what sticks out at the right and the bottom.
    const int left = std::max(0, (dw - sw) / 2), top = std::max(0, (dh - sh) / 2);
    const int w = std::min(sw, dw - left), h = std::min(sh, dh - top);
    const auto* s = static_cast<const std::uint8_t*>(src.GetBits());
    auto* d = static_cast<std::uint8_t*>(dst.GetBits());
    if (!s || !d || w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; ++y) {
        // Rows counted from the top, stored from the bottom.
        const std::uint8_t* from = s + static_cast<std::size_t>(sh - 1 - y) * src.GetStride();
        // With a source 80 high and a target 100 high, top is 10: the topmost source row is stored
        // row 79 and goes to stored row 89. Each picture is stepped by its own stride, since the
        // widths and so the row lengths differ.
        std::uint8_t* to = d + static_cast<std::size_t>(dh - 1 - (top + y)) * dst.GetStride() + left * 3;
        std::memcpy(to, from, static_cast<std::size_t>(w) * 3);
    }
}

} // namespace

// ---- the common page ------------------------------------------------------------

CPatchOptionsDlg::CPatchOptionsDlg(CProofPrintDoc* doc) : CPrintPage(doc) {}

CPatchOptionsDlg::~CPatchOptionsDlg()
{
    // Still set only when OnDestroy has not run. The window may outlive this object and must not
    // keep a pointer to the picture that goes with it.
    if (m_pPreview)
        m_pPreview->SetDibSection(nullptr);
}

int CPatchOptionsDlg::GetPreviewPageCount() const { return m_pChart ? m_pChart->GetSheetCount() : 0; }

bool CPatchOptionsDlg::IsPrinterRgbOrCmyk()
{
    CProofPrintDoc* doc = GetPrintDoc();
    const int type = doc ? doc->GetEffectivePrinterType() : 0;
    return type == PT_RGBPrinter || type == PT_CMYKPrinter;
}

bool CPatchOptionsDlg::OnInitDialog()
{
    wxWindow* w = m_pWnd;
    m_pMediaBox = PageItem<CIDCombo>(w, IDC_MEDIA_COMBO);
    m_pPatchSetBox = PageItem<CIDCombo>(w, IDC_PATCH_SET_COMBO);
    CPageDialog::OnInitDialog(); // loads the document's values
    if (wxWindow* frame = w->FindWindow(IDC_PREVIEW_FRAME)) {
        frame->Hide();
        // The frame sits in its group box by now: the preview goes beside it.
        m_pPreview = new CDibSectionWindow(frame->GetParent(), wxID_ANY, frame->GetPosition(), frame->GetSize(), wxBORDER_SIMPLE,
                                           "PatchPreview");
    }
    for (int id : {IDC_PRINT_PATCHES, IDC_SAVE_PATCHES})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));

    CProofPrintDoc* doc = GetPrintDoc();
    FillMediaList();
    // The document's media may be missing from this instrument's list. Letter is in every list but
    // the roll readers', which hold custom sizes alone, so those fall back to the page's own
    // custom entry.
    if (m_pMediaBox && m_pMediaBox->FindItemData(m_nMedia) < 0)
        m_nMedia = doc && IsRollReader(doc->GetSpectroDevice()) ? OwnCustomMedia() : kMediaLetter;
    if (doc && IsCustomMedia(m_nMedia)) {
        // A custom size the instrument cannot take is brought into its range,
        // in the size's own unit.
        double size[2], minimum[2], maximum[2];
        m_nMedia == kMediaCustomA ? doc->GetCustomSizeA(size) : doc->GetCustomSizeB(size);
        doc->GetCustomSizeLimits(minimum, maximum);
        bool changed = false;
        for (int k = 0; k < 2; ++k) {
            // The upper bound is raised to the lower one if the limits come reversed, because
            // std::clamp is undefined for such a pair.
            const double clamped = std::clamp(size[k], minimum[k], std::max(minimum[k], maximum[k]));
            if (clamped != size[k]) {
                size[k] = clamped;
                changed = true;
            }
        }
        // A size already in range is left alone, which spares it another trip through the unit
        // division.
        if (changed)
            StoreCustomSize(*doc, m_nMedia, size, m_nMedia == kMediaCustomA ? doc->m_nCustomUnitA : doc->m_nCustomUnitB);
    }
    if (wxWindow* print = w->FindWindow(IDC_PRINT_PATCHES))
        print->Enable(IsPrinterRgbOrCmyk());
    // OnMediaChange goes back to this value when the custom size is cancelled, so it is taken
    // after the corrections above.
    m_nLastMedia = m_nMedia;
    UpdateData(false);

    w->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_MEDIA_COMBO)
            OnMediaChange();
        else if (e.GetId() == IDC_PATCH_SET_COMBO)
            OnPatchSetChange();
        else
            e.Skip();
    });
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case IDC_PREVIEW_NEXT:
            ShowPreviewPage(m_nPreviewPage + 1);
            break;
        case IDC_PREVIEW_PREV:
            ShowPreviewPage(m_nPreviewPage - 1);
            break;
        case IDC_PRINT_PATCHES:
            OnPrint();
            break;
        case IDC_SAVE_PATCHES:
            OnSave();
            break;
        default:
            // Skipping lets buttons unknown here travel on to other handlers, instead of ending
            // with this one.
            e.Skip();
        }
    });
    return true;
}

void CPatchOptionsDlg::OnDestroy()
{
    CPageDialog::OnDestroy();
    // The preview window goes with the page's window; the picture stays ours.
    if (m_pPreview)
        m_pPreview->SetDibSection(nullptr);
    m_pPreview = nullptr;
    m_previewImage.reset();
    // With the pointers null, UpdateData leaves the members as they are and ShowPreviewPage
    // returns at once, so late calls do not reach dead windows.
    m_pMediaBox = m_pPatchSetBox = nullptr;
}

void CPatchOptionsDlg::FillMediaList()
{
    if (!m_pMediaBox)
        return;
    m_pMediaBox->Clear();
    CProofPrintDoc* doc = GetPrintDoc();
    const int device = doc ? doc->GetSpectroDevice() : 0;
    struct Media
    {
        int id;
        unsigned text;
    };
    // Both custom entries carry the same text but separate sizes in the document. Each derived
    // page deletes the one it does not use, so the user sees a single custom line.
    static const Media kLetter {kMediaLetter, IDS_MEDIA_LETTER}, kLegal {kMediaLegal, IDS_MEDIA_LEGAL}, kTabloid {kMediaTabloid, IDS_MEDIA_TABLOID},
        kA4 {kMediaA4, IDS_MEDIA_A4}, kA3 {kMediaA3, IDS_MEDIA_A3}, kCustomA {kMediaCustomA, IDS_MEDIA_CUSTOM}, kCustomB {kMediaCustomB, IDS_MEDIA_CUSTOM};
    std::vector<Media> list;
    if (device == kInstrumentMarvotab || device == kInstrumentMarvotabTransmissive ||
        device == kInstrumentCamvessaStrips || device == kInstrumentIrisetStrips ||
        device == kInstrumentIrisetUvStrips || device == kInstrumentThrum)
        list = {kLetter, kA4, kCustomA, kCustomB};
    else if (IsRollReader(device))
        list = {kCustomA, kCustomB};
    else
        list = {kLetter, kLegal, kTabloid, kA3, kA4, kCustomA, kCustomB};
    for (const Media& m : list)
        m_pMediaBox->AddStringResource(m.text, m.id);
}

void CPatchOptionsDlg::UpdateData(bool save)
{
    // The exchange works on pointer-sized item data, so the int members go through copies that are
    // narrowed again below.
    std::intptr_t media = m_nMedia, set = m_nPatchSet;
    if (m_pMediaBox)
        DDX_CBItemData(save, m_pMediaBox, media);
    if (m_pPatchSetBox)
        DDX_CBItemData(save, m_pPatchSetBox, set);
    if (save) {
        // Without a selection the member keeps its value, so an empty combo cannot overwrite a
        // valid choice.
        if (m_pMediaBox && m_pMediaBox->GetSelection() >= 0)
            m_nMedia = static_cast<int>(media);
        if (m_pPatchSetBox && m_pPatchSetBox->GetSelection() >= 0)
            m_nPatchSet = static_cast<int>(set);
    }
}

void CPatchOptionsDlg::RebuildPreview()
{
    // Storing comes first because the chart is built from the document's settings, not from this
    // page's members.
    ExchangeDocData(false);
    // The old pointer is dropped before the build, so that a failure leaves no chart rather than
    // one made for the former settings.
    m_pChart = nullptr;
    if (!BuildTarget(&m_pChart))
        m_pChart = nullptr;
    // Starts again at the first sheet, as the new chart may have fewer sheets than the page shown
    // before.
    ShowPreviewPage(1);
}

void CPatchOptionsDlg::OnPatchSetChange()
{
    UpdateData(true);
    RebuildPreview();
}

void CPatchOptionsDlg::OnMediaChange()
{
    const int previous = m_nLastMedia;
    UpdateData(true);
    // Cancelling the size question puts back both the member and the combo and leaves before
    // anything is stored, so the chart on show still matches the selection.
    if (IsCustomMedia(m_nMedia) && !AskCustomSize(m_nMedia)) {
        m_nMedia = previous;
        UpdateData(false);
        return;
    }
    m_nLastMedia = m_nMedia;
    RebuildPreview();
}

bool CPatchOptionsDlg::AskCustomSize(int media)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return false;
    double size[2];
    media == kMediaCustomA ? doc->GetCustomSizeA(size) : doc->GetCustomSizeB(size);
    int chosen = media == kMediaCustomA ? doc->m_nCustomUnitA : doc->m_nCustomUnitB;
    if (!AskCustomPageSize(m_pWnd, doc, size, chosen))
        return false;
    // The document is written only after the user has agreed; until then size and unit are local
    // copies.
    StoreCustomSize(*doc, media, size, chosen);
    return true;
}

int CPatchOptionsDlg::GetNextPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintStayOnPage;
    // A chart without rows or columns means that not even one patch fits the chosen media, and the
    // wizard must not go on to reading it.
    if (!m_pChart || m_pChart->GetRowsOnPage(-1) <= 0 || m_pChart->GetColumnsOnPage(-1) <= 0) {
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_PAGE_TOO_SMALL);
        return kPrintStayOnPage;
    }
    const int device = doc->GetSpectroDevice();
    if (device == kInstrumentMarvotab)
        return kPrintPageInOrder;
    // The page's own custom media tells the two derived pages apart: B belongs to the colour page.
    // This lets one method choose the reading page for both.
    const bool colour = OwnCustomMedia() == kMediaCustomB;
    if (device == kInstrumentThrum)
        return colour ? kColorStripReadPage : kLinearStripReadPage;
    return colour ? kColorReadPage : kLinearReadPage;
}

void CPatchOptionsDlg::SetPreviewControls(int page, int count)
{
    wxWindow* w = m_pWnd;
    if (!w)
        return;
    SetItemTextRedraw(IDC_PREVIEW_PAGE, wxString());
    SetItemTextRedraw(IDC_PREVIEW_PAGE, wxString::Format("%d/%d", page, count));
    // On page 1 of 3 only Next is enabled, on page 3 of 3 only Previous, and with a single sheet
    // neither.
    if (wxWindow* prev = w->FindWindow(IDC_PREVIEW_PREV))
        prev->Enable(page > 1);
    if (wxWindow* next = w->FindWindow(IDC_PREVIEW_NEXT))
        next->Enable(page < count);
}

void CPatchOptionsDlg::ShowPreviewPage(int page)
{
    if (!m_pChart || !m_pPreview)
        return;
    wxBusyCursor wait;
    const int count = m_pChart->GetSheetCount();
    // A number outside the chart falls back to sheet 1. With no sheets at all the page is still 1,
    // and the check of count further down ends in fail().
    if (page > count || page < 1)
        page = 1;
    m_nPreviewPage = page;
    SetPreviewControls(page, count);

    auto fail = [this] {
        // The window lets go of the picture before reset() frees it; the other order would leave
        // it pointing at freed memory.
        m_pPreview->SetDibSection(nullptr);
        m_previewImage.reset();
        m_pPreview->Refresh();
        if (m_pView)
            m_pView->WarningBeep();
        else
            wxBell();
    };
    CProofPrintDoc* doc = GetPrintDoc();
    int printable[2] = {0, 0};
    if (doc)
        doc->GetPrintableSizeMM(printable, m_nMedia);
    const wxSize client = m_pPreview->GetClientSize();
    const double W = printable[0], H = printable[1], cw = client.x, ch = client.y;
    if (count < 1 || W <= 0 || H <= 0 || cw < 1 || ch < 1) {
        fail();
        return;
    }
    int width, height;
    // Fits the printable area into the window with its proportions kept. In a 300 by 300 window,
    // 200 by 280 mm gives height 300 and width 214, and 280 by 200 mm gives width 300 and height
    // 214. The lower limit of 1 keeps a very narrow sheet from vanishing.
    if (H / W >= ch / cw) {
        height = client.y;
        width = std::max(1, static_cast<int>(ch * W / H));
    } else {
        width = client.x;
        height = std::max(1, static_cast<int>(cw * H / W));
    }
    std::unique_ptr<CDibSection> sheet = RenderPage(page, width, height);
    // The background grows when the rendered sheet comes out larger than the window, so
    // CopyCentred has nothing to cut off here.
    std::unique_ptr<CDibSection> full =
        sheet ? WhitePicture(std::max(client.x, sheet->GetWidth()), std::max(client.y, sheet->GetHeight())) : nullptr;
    if (!full) {
        fail();
        return;
    }
    CopyCentred(*sheet, *full);
    // The window gets the new picture before the assignment below frees the old one, so it points
    // to a living picture throughout.
    m_pPreview->SetDibSection(full.get());
    m_previewImage = std::move(full);
    m_pPreview->Refresh();
}

void CPatchOptionsDlg::SetPageInfo(int page)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!m_pChart || (doc && IsRollReader(doc->GetSpectroDevice())))
        return;
    const wxString label = TextOr(IDS_PAGE_LABEL, "Page");
    // The page counts from 1, so the second of three sheets reads "2/3". The text stays in the
    // chart, which is why RenderPage sets it anew before writing each full-size sheet.
    m_pChart->SetInfoText(9, label.utf8_string(),
                          wxString::Format("%ld/%ld", static_cast<long>(page),
                                           static_cast<long>(m_pChart->GetSheetCount()))
                              .utf8_string());
}

std::unique_ptr<CDibSection> CPatchOptionsDlg::RenderPage(int page, int width, int height, std::string* why)
{
    // Every failure leaves through here with a null picture; the reason is handed over only to a
    // caller that passed a place for it.
    auto fail = [why](std::string reason) -> std::unique_ptr<CDibSection> {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    // Callers count sheets from 1 while WriteTiff is given page - 1, so 0 has to be refused here
    // or it would become -1.
    if (!m_pChart || page < 1 || page > m_pChart->GetSheetCount())
        return fail("the chart has no sheet " + std::to_string(page));
    CTempFile file;
    std::string tempWhy;
    // The stream is closed at once, as just the path is needed: the chart writes to it and the
    // TIFF reader opens it again.
    if (!file.Create("tif", &tempWhy) || !file.CloseStream())
        return fail(tempWhy.empty() ? "no temporary file for the sheet could be made" : tempWhy);
    bool written;
    // A positive width and height ask for a preview scaled to them. Otherwise the sheet is
    // rendered in full, with its labels, marks and page number.
    if (width > 0 && height > 0) {
        // Lives to the end of this block, so the chart has its labels and marks back before the
        // file is read or any failure returns.
        PreviewPresentation plain(*m_pChart);
        written = m_pChart->WriteTiff(file.Path(), page - 1);
    } else {
        SetPageInfo(page);
        written = m_pChart->WriteTiff(file.Path(), page - 1);
    }
    if (!written)
        return fail("sheet " + std::to_string(page) + " of the chart could not be written to " + file.Path());
    CTiffTransform tiff;
    tiff.SuppressTiffMessages();
    if (tiff.Open(file.Path().c_str()) != 0)
        return fail("sheet " + std::to_string(page) + " of the chart could not be read back from " + file.Path());
    if (width > 0 && height > 0) {
        // The display transform is for the preview only.
        CmsPtr<ICmsTranslator> display;
        // A missing display transform is no failure: the preview is then drawn without one.
        if (CProofPrintDoc* doc = GetPrintDoc(); doc && SUCCEEDED(doc->GetTypeDisplayTransform(display.Out())) && display)
            tiff.SetTransform(display.Get());
    } else {
        // The file's own dimensions replace the missing ones, so the full-size picture is made
        // pixel for pixel.
        width = static_cast<int>(tiff.width);
        height = static_cast<int>(tiff.height);
    }
    CDibSection* dib = nullptr;
    // Clearing the engine's last error first makes sure that a reason found after the call belongs
    // to this call and not to an earlier one.
    CmsClearLastError();
    if (FAILED(tiff.CreatePreviewDib(width, height, nullptr, &dib)) || !dib) {
        const std::string engine = CmsLastError();
        return fail(engine.empty() ? "the picture of sheet " + std::to_string(page) + " could not be made" : engine);
    }
    // Takes over the raw picture, so the caller frees it by letting the pointer go.
    return std::unique_ptr<CDibSection>(dib);
}

void CPatchOptionsDlg::OnPrint()
{
    if (!m_pChart || !IsPrinterRgbOrCmyk())
        return;
    const COutcome printed = PrintChart();
    if (printed.IsFailed())
        AppMessageBoxWithReason(m_pWnd, MB_OK | MB_ICONWARNING, printed.Reason(), IDS_ERROR_PRINTING_PATCHES);
}

void CPatchOptionsDlg::OnSave()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pChart)
        return;
    ChartExportJob job;
    // Roll readers go without a page number here as well, in step with SetPageInfo.
    job.pageInInfo = !IsRollReader(doc->GetSpectroDevice());
    job.creator = GetProductName().utf8_string();
    job.plates = ChartExportPlatesOf(*doc);
    std::string name;
    GetDefaultTargetFileName(name);
    ExportChartWithDialog(m_pWnd, *m_pChart, job, doc->GetSelectedPrinterType() != PT_RGBPrinter, name);
}

// ---- the colour page ----------------------------------------------------------

CColorOptionsDlg::CColorOptionsDlg(CProofPrintDoc* doc) : CPatchOptionsDlg(doc) {}

bool CColorOptionsDlg::OnInitDialog()
{
    CPatchOptionsDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    for (int id : {IDC_COLOR_INTRO, IDC_COLOR_MEDIA_LABEL, IDC_COLOR_OUTPUT_TEXT})
        SetWrappedItem(w, id, static_cast<unsigned>(id));
    for (int id : {IDC_COLOR_TARGET_GROUP, IDC_COLOR_PREVIEW_GROUP, IDC_PATCH_SET_LABEL, IDC_ADVANCED_OPTIONS,
                   IDC_SCRAMBLE_CHECK, IDC_SAVE_PATCHES, IDC_PRINT_PATCHES})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetWrappedItem(w, IDC_INK_LIMIT_NOTE, IDC_INK_LIMIT_NOTE);
    if (wxWindow* note = w->FindWindow(IDC_INK_LIMIT_NOTE))
        note->SetForegroundColour(wxColour(255, 0, 0));
    // The order matters: filling the list may change m_nPatchSet, UpdateLevelControls goes by that
    // value and may clear the scramble flag, and only then are the members shown.
    FillPatchSetList();
    UpdateLevelControls();
    UpdateData(false);
    w->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_SCRAMBLE_CHECK)
            OnScramble();
        else
            e.Skip();
    });
    // Bound after the base page's button handler on the same window and therefore asked first;
    // Skip passes the preview, print and save buttons on to it.
    w->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDC_ADVANCED_OPTIONS)
            OnAdvanced();
        else
            e.Skip();
    });
    // Comes last because storing reads the controls back, which must show the corrected values by
    // then.
    RebuildPreview();
    return true;
}

void CColorOptionsDlg::UpdateData(bool save)
{
    CPatchOptionsDlg::UpdateData(save);
    auto* scramble = m_pWnd ? PageItem<wxCheckBox>(m_pWnd, IDC_SCRAMBLE_CHECK) : nullptr;
    if (!scramble)
        return;
    if (save)
        m_bScramble = scramble->GetValue() ? 1 : 0;
    else
        scramble->SetValue(m_bScramble != 0);
}

void CColorOptionsDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_nMedia = doc->m_nColorMedia;
        m_nPatchSet = doc->m_nPatchSetLevel;
        m_bScramble = doc->m_bScrambleColor;
        // Remembers the level the controls were set up for, so OnPatchSetChange can tell a real
        // change from choosing the same entry again.
        m_nShownLevel = m_nPatchSet;
        return;
    }
    // While the window exists the controls hold the latest input; without it the members are
    // stored as they stand.
    if (m_pWnd)
        UpdateData(true);
    doc->m_nColorMedia = m_nMedia;
    doc->SetPatchSetLevel(m_nPatchSet);
    doc->SetScrambleColor(m_bScramble);
    // The patches are made from the document, so this has to follow the setters above.
    StoreTargetPatches();
}

int CColorOptionsDlg::GetBackPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return kPrintPageInOrder;
    // The linearization pages come before this one only for a new profile that is to be
    // linearized; in other cases Back goes to the device page.
    const bool linearized = doc->GetProfileAction() == kActionNewProfile && doc->m_bDoLinearize;
    if (!linearized)
        return kPrintSelectDevicePage;
    return doc->GetSpectroDevice() == kInstrumentThrum ? kPrintPageInOrder : kLinearReadPage;
}

bool CColorOptionsDlg::StoreTargetPatches()
{
    CProofPrintDoc* doc = GetPrintDoc();
    // Set only on success. After a failed reload BuildTarget does not take the document's chart
    // but tries to build one itself.
    m_bChartFresh = doc && doc->ReloadColorPatches().IsDone();
    return m_bChartFresh;
}

bool CColorOptionsDlg::BuildTarget(CPatchChart** chart)
{
    CProofPrintDoc* doc = GetPrintDoc();
    *chart = nullptr;
    if (!doc)
        return false;
    // The store just built the chart from the same settings.
    if (m_bChartFresh)
        *chart = dynamic_cast<CPatchChart*>(doc->GetColorChart());
    // The flag is good for one call, so a later call without a store in between builds the chart
    // afresh.
    m_bChartFresh = false;
    if (!*chart && FAILED(doc->BuildColorTarget(chart)))
        *chart = nullptr;
    return *chart != nullptr;
}

void CColorOptionsDlg::FillMediaList()
{
    CPatchOptionsDlg::FillMediaList();
    if (m_pMediaBox)
        if (const int item = m_pMediaBox->FindItemData(kMediaCustomA); item >= 0)
            m_pMediaBox->Delete(static_cast<unsigned>(item));
}

bool CColorOptionsDlg::FillPatchSetList()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!m_pPatchSetBox || !doc)
        return false;
    m_pPatchSetBox->Clear();
    const int type = doc->GetEffectivePrinterType();
    // The patch counts depend on the ink limit, which is why OnAdvanced fills this list again
    // after changing it.
    const int ink = doc->GetEffectiveMaxInk();
    const wxString format = TextOr(IDS_PATCH_COUNT, "%d Patches");
    auto add = [&](int level) {
        m_pPatchSetBox->AddItem(wxString::Format(format, doc->CountColorPatches(level, ink)), level);
    };
    if (type == PT_CMYKPrinter)
        add(5);
    if (doc->GetHost() && doc->GetHost()->GetPrefInt("SDP", 0) != 0) {
        add(6);
        add(7);
    }
    const int last = type == PT_CMYKPrinter ? 4 : type == PT_RGBPrinter ? 3 : 1;
    // Becomes the fallback choice. It is looked for only among the ordinary levels below, so 5, 6
    // and 7 are not picked through it.
    int firstWithPatches = -1;
    for (int level = 1; level <= last; ++level)
        if (doc->CountColorPatches(level, ink) > 0) {
            add(level);
            if (firstWithPatches < 0)
                firstWithPatches = level;
        }
    if (doc->IsIT87ExtendedAvailable())
        m_pPatchSetBox->AddStringResource(IDS_SET_IT873, kLevelIt873);
    if (doc->IsECIAvailable())
        m_pPatchSetBox->AddStringResource(IDS_SET_ECI, kLevelEci);
    if (doc->IsIT874Available())
        m_pPatchSetBox->AddStringResource(IDS_SET_IT874, kLevelIt874);
    const int before = m_nPatchSet;
    // Keeps the present choice if it is listed, else takes the lowest ordinary level with patches.
    // A stored level 5 on an RGB printer, for instance, becomes 1 if that level has patches. If
    // there is none, the value is -1 and the next step takes the first entry of the list.
    if (m_pPatchSetBox->FindItemData(m_nPatchSet) < 0)
        m_nPatchSet = firstWithPatches;
    if (m_pPatchSetBox->FindItemData(m_nPatchSet) < 0 && m_pPatchSetBox->GetCount() > 0) {
        m_pPatchSetBox->SetSelection(0);
        m_nPatchSet = static_cast<int>(m_pPatchSetBox->GetSelectedItemData());
    }
    m_pPatchSetBox->SelectItemData(m_nPatchSet);
    m_nShownLevel = m_nPatchSet;
    // Tells OnAdvanced whether the choice had to move, so that it can store the new one.
    return before != m_nPatchSet;
}

void CColorOptionsDlg::UpdateLevelControls()
{
    CProofPrintDoc* doc = GetPrintDoc();
    wxWindow* w = m_pWnd;
    if (!doc || !w)
        return;
    const bool reference = m_nPatchSet >= kLevelIt873 && m_nPatchSet <= kLevelIt874;
    const bool rgb = doc->GetEffectivePrinterType() == PT_RGBPrinter;
    if (wxWindow* advanced = w->FindWindow(IDC_ADVANCED_OPTIONS))
        advanced->Enable(!rgb && !reference);
    if (auto* scramble = PageItem<wxCheckBox>(w, IDC_SCRAMBLE_CHECK)) {
        // This set is not scrambled. Member and box are cleared together, since the next store
        // reads the box back into the member.
        if (m_nPatchSet == kLevelIt873) {
            m_bScramble = 0;
            scramble->SetValue(false);
        }
        scramble->Enable(m_nPatchSet != kLevelIt873);
    }
    // The note shows only while the ink limit differs from the document's default.
    if (wxWindow* note = w->FindWindow(IDC_INK_LIMIT_NOTE))
        note->Show(doc->m_nPatchMaxInk != doc->GetDefaultPatchMaxInk());
}

void CColorOptionsDlg::OnPatchSetChange()
{
    CProofPrintDoc* doc = GetPrintDoc();
    UpdateData(true);
    if (doc && m_nPatchSet != m_nShownLevel) {
        m_nShownLevel = m_nPatchSet;
        doc->SetPatchSetLevel(m_nPatchSet);
        FillMediaList();
        if (m_pMediaBox && m_pMediaBox->FindItemData(m_nMedia) < 0)
            m_nMedia = kMediaLetter;
        UpdateLevelControls();
        // Refilling emptied the media combo, so its entry has to be selected again before
        // RebuildPreview reads the controls.
        CPatchOptionsDlg::UpdateData(false);
    }
    RebuildPreview();
}

void CColorOptionsDlg::OnScramble()
{
    UpdateData(true);
    RebuildPreview();
}

void CColorOptionsDlg::OnAdvanced()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || doc->GetEffectivePrinterType() == PT_RGBPrinter)
        return;
    CInkLimitDlg dlg(m_pWnd);
    dlg.m_nMinimum = 200;
    dlg.m_nMaximum = doc->GetDefaultPatchMaxInk();
    dlg.m_nValue = doc->GetEffectiveMaxInk();
    // Cancel and an unchanged value both leave the document alone, which saves rebuilding the list
    // and the chart.
    if (dlg.ShowModal() != wxID_OK || dlg.m_nValue == doc->GetEffectiveMaxInk())
        return;
    // The new limit has to be in the document first, because FillPatchSetList counts patches with
    // the limit it gets from there.
    doc->SetPatchMaxInk(dlg.m_nValue);
    if (FillPatchSetList()) {
        UpdateData(true);
        ExchangeDocData(false);
    }
    UpdateLevelControls();
    RebuildPreview();
}

void CColorOptionsDlg::GetJobName(std::string& name) { name = FormatJobName(IDS_COLOR_JOB_NAME, "%s Patches"); }

void CColorOptionsDlg::GetDefaultTargetFileName(std::string& name)
{
    name = TextOr(IDS_COLOR_LAYOUT_FILE, "Patch Layout.tif").utf8_string();
}

// ---- the linearization page ----------------------------------------------------

CLinearizationOptionsDlg::CLinearizationOptionsDlg(CProofPrintDoc* doc) : CPatchOptionsDlg(doc) {}

bool CLinearizationOptionsDlg::OnInitDialog()
{
    CPatchOptionsDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    for (int id : {IDC_LINEAR_INTRO, IDC_LINEAR_MEDIA_LABEL, IDC_LINEAR_OUTPUT_TEXT})
        SetWrappedItem(w, id, static_cast<unsigned>(id));
    for (int id : {IDC_LINEAR_TARGET_GROUP, IDC_LINEAR_PREVIEW_GROUP, IDC_SAVE_PATCHES, IDC_PRINT_PATCHES})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetDlgItemTextId(w, IDC_PATCH_SET_LABEL, IDS_STEP_COUNT_LABEL);
    if (m_pPatchSetBox) {
        m_pPatchSetBox->Clear();
        const wxString format = TextOr(IDS_STEP_COUNT, "%d Steps");
        // Eight entries from 5 to 40 steps, each with one more than its step count as data: 5
        // steps carry 6 and 40 steps carry 41. The fallback 6 below is thus the 5-step entry.
        for (int steps = 5; steps <= 40; steps += 5)
            m_pPatchSetBox->AddItem(wxString::Format(format, steps), steps + 1);
        if (m_pPatchSetBox->FindItemData(m_nPatchSet) < 0)
            m_nPatchSet = 6;
    }
    UpdateData(false);
    RebuildPreview();
    return true;
}

void CLinearizationOptionsDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    if (load) {
        m_nMedia = doc->m_nLinearMedia;
        // On this page m_nPatchSet holds the step entry's data, one more than the steps shown, and
        // not a patch level.
        m_nPatchSet = doc->m_nLinearSteps;
        return;
    }
    if (m_pWnd)
        UpdateData(true);
    doc->m_nLinearMedia = m_nMedia;
    doc->SetLinearSteps(m_nPatchSet);
    StoreTargetPatches();
}

bool CLinearizationOptionsDlg::StoreTargetPatches()
{
    CProofPrintDoc* doc = GetPrintDoc();
    m_bChartFresh = false;
    if (!doc)
        return false;
    CPatchChart* chart = nullptr;
    if (FAILED(doc->BuildLinearizationTarget(&chart)) || !chart)
        return false;
    // The chart is usable from here on, even if copying the colours fails below, so BuildTarget
    // may still take it over.
    m_bChartFresh = true;
    CmsPtr<ICmsPatchSet> set;
    if (FAILED(doc->GetLinearizationTarget(set.Out())) || !set)
        return false;
    std::int32_t count = 0;
    std::uint32_t space = 0;
    ColorValue* colors = nullptr;
    // The colours arrive in an array that this method has to free with delete[], on the failure
    // path as well as after copying.
    if (FAILED(ReadPatchSetColors(set.Get(), &count, &space, &colors, FALSE, FALSE)) || !colors)
        return false;
    // The document gets a block from its own allocator instead of the array just read. The block
    // is handed to SetLinearPatches and not freed here.
    ColorValue* block = CProofPrintDocCore::AllocPatches(count);
    if (!block) {
        delete[] colors;
        return false;
    }
    std::memcpy(block, colors, sizeof(ColorValue) * static_cast<std::size_t>(count));
    delete[] colors;
    doc->SetLinearPatches(count, space, block);
    return true;
}

bool CLinearizationOptionsDlg::BuildTarget(CPatchChart** chart)
{
    CProofPrintDoc* doc = GetPrintDoc();
    *chart = nullptr;
    if (!doc)
        return false;
    if (m_bChartFresh)
        *chart = dynamic_cast<CPatchChart*>(doc->GetLinearChart());
    m_bChartFresh = false;
    // Reached when no store has just succeeded, or when the document's chart is not a CPatchChart
    // and the cast gave null.
    if (!*chart && FAILED(doc->BuildLinearizationTarget(chart)))
        *chart = nullptr;
    return *chart != nullptr;
}

void CLinearizationOptionsDlg::FillMediaList()
{
    CPatchOptionsDlg::FillMediaList();
    if (m_pMediaBox)
        if (const int item = m_pMediaBox->FindItemData(kMediaCustomB); item >= 0)
            m_pMediaBox->Delete(static_cast<unsigned>(item));
}

void CLinearizationOptionsDlg::GetJobName(std::string& name)
{
    name = FormatJobName(IDS_LINEAR_JOB_NAME, "%s Linearization Patches");
}

void CLinearizationOptionsDlg::GetDefaultTargetFileName(std::string& name)
{
    name = TextOr(IDS_LINEAR_LAYOUT_FILE, "Linear Patch Layout.tif").utf8_string();
}
