/*
 * Lets the user mark the four corners of the target in a scanned image and has the scan judged
 * before the wizard moves on. The main view and the four close-ups share one image document;
 * moving a square scrolls the close-up of the same corner, and a click there leaves a marker. The
 * close-up markers are the master copy: SyncMainMarkers copies them to the main view,
 * UpdateNextButton counts on them, and StoreCropPoints writes them to the scan document when Next
 * is pressed. OnInitDialog has to create the views before OnPageShown loads the image, and the
 * squares are placed last because their size comes from the drawn image.
 */
#include "input/ScanCropTargetPage.h"
#include "input/InputMessageIds.h"

#include "input/ProofScanDoc.h"
#include "wizard/Shell.h"
#include "controls/ContinueConcelDlg.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "input/CropFrameWindow.h"
#include "input/ScanPageIds.h"
#include "input/TiffDoc.h"
#include "input/TiffView.h"
#include "input/scan/ScanQualityCheck.h"
#include "input/scan/ScanTarget.h"
#include "platform/AtomicFile.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// Cursor and marker icon for one corner. The hot spot is the pixel of the icon that lies on the
// marked point, so it moves to the opposite side of the icon when the corner does.
struct CornerLook
{
    int cursor, icon, hotX, hotY;
};

// By corner, for layouts 0 and 1, layout 2, layouts 3 and 4.
const CornerLook kLooks[3][4] = {
    {{1002, 253, 30, 30}, {1004, 254, 0, 30}, {1001, 251, 30, 0}, {1003, 252, 0, 0}},
    {{1005, 260, 15, 15}, {1005, 260, 15, 15}, {1005, 260, 15, 15}, {1005, 260, 15, 15}},
    {{1003, 252, 0, 0}, {1001, 251, 30, 0}, {1004, 254, 0, 30}, {1002, 253, 30, 30}},
};

// Layouts 0 and 1 share the first row, layout 2 has its own, and higher ones take the third.
// Layout 4 with corner 0 gives icon 252 with hot spot 0,0, the same look that corner 3 has in
// layout 0.
const CornerLook& LookOf(int corner, int layout)
{
    return kLooks[layout <= 1 ? 0 : layout == 2 ? 1 : 2][corner];
}

// Share of the width that a square covers, by layout. CreateCropFrame applies it to the drawn
// overview and InitCloseUpSource to the image's own pixels; both must use the same figure, or a
// close-up would show more or less than its square encloses.
const double kZoom[5] = {0.2, 0.2, 0.11, 0.2, 0.2};

// Where each square starts within the drawn overview, by corner and layout.
const double kStart[4][5][2] = {
    {{0, 0}, {0, 0}, {0.01, 0}, {0, 0}, {0, 0}},
    {{1, 0}, {1, 0}, {0.98, 0}, {1, 0}, {1, 0}},
    {{0, 0.84}, {0, 1}, {0.01, 1}, {0, 1}, {0, 1}},
    {{1, 0.84}, {1, 1}, {0.98, 1}, {1, 1}, {1, 1}},
};

// The per-corner tables here, like the crop points in the document, run top left, top right,
// bottom left, bottom right. The colour is used for both the square and the border of its
// close-up.
const wxColour kFrameColours[4] = {wxColour(0, 255, 0), wxColour(255, 0, 0), wxColour(255, 255, 0),
                                   wxColour(0, 0, 255)};
const int kFrameIds[4] = {IDC_CROP_FRAME_TL, IDC_CROP_FRAME_TR, IDC_CROP_FRAME_BL, IDC_CROP_FRAME_BR};
const int kCloseUpIds[4] = {IDC_TOP_LEFT_IMAGE, IDC_TOP_RIGHT_IMAGE, IDC_BOTTOM_LEFT_IMAGE, IDC_BOTTOM_RIGHT_IMAGE};
constexpr int kMoveCursor = 1007;

// The result indexes kZoom and the second dimension of kStart without a check, so it must stay
// within 0 to 4. A further layout needs an entry in both tables and a decision in LookOf.
int LayoutOfClass(int targetClass)
{
    switch (targetClass) {
    case kTargetCorvatchReflective:
    case kTargetCorvatchTransparency: return 1;
    case kTargetHueboardDC: return 2;
    case kTargetHueboardSmall: return 3;
    case kTargetHueboardSG: return 4;
    default: return 0;
    }
}

} // namespace

int CScanCropTargetPage::GetTemplateId() { return IDD_SCAN_CROP_TARGET; }
int CScanCropTargetPage::GetTitleStringId() { return IDS_TITLE_CROP_TARGET; }

bool CScanCropTargetPage::CreatePageWindow(wxWindow* parent)
{
    return LoadScanPageTemplate(parent, GetTemplateId(), m_pWnd);
}

wxString CScanCropTargetPage::DataLogPath()
{
    return GetLogFolder() + "ScannerData.rtf";
}

bool CScanCropTargetPage::OnInitDialog()
{
    CProofScanDoc* doc = GetScanDoc();
    m_bPostShowMessage = true;
    // The two Hueboard chart classes get their own set of instructions; other targets, and a page
    // without a document, get the general one.
    const bool chart = doc && (doc->m_refTargetClass == kTargetHueboardSmall || doc->m_refTargetClass == kTargetHueboardSG);
    const unsigned texts[4] = {chart ? 2355u : 1180u, chart ? 2356u : 1181u, chart ? 2357u : 1182u,
                               chart ? 2358u : 1183u};
    const int ids[4] = {IDC_CROP_GROUP1, IDC_CROP_TEXT1, IDC_CROP_GROUP2, IDC_CROP_TEXT2};
    for (int i = 0; i < 4; ++i)
        SetDlgItemTextId(m_pWnd, ids[i], texts[i]);
    CPageDialog::OnInitDialog();

    m_pTiffDoc = std::make_shared<CTiffDoc>();
    m_pMainView = new CTiffView(false);
    if (!m_pMainView->SubclassDlgItem(GetDlgItem(IDC_MAIN_IMAGE))) {
        delete m_pMainView;
        m_pMainView = nullptr;
        return false;
    }
    m_pMainView->SetActiveMarker(-1);
    // The main view carries four markers, numbered by corner, while each close-up has just its own
    // marker 0.
    for (int k = 0; k < 4; ++k) {
        const CornerLook& look = LookOf(k, m_nLayout);
        m_pMainView->SetMarkerIcon(look.icon, look.hotX, look.hotY, k);
    }
    m_pMainView->SetBorder(*wxBLACK, 1);
    m_pMainView->SetOpaque(true);
    m_pMainView->SetDocument(m_pTiffDoc);
    for (int k = 0; k < 4; ++k) {
        auto* view = new CTiffView(false);
        // A view that cannot take over its control is still owned here and must be deleted. The
        // pointer stays null, which makes OnPageShown return before it loads an image.
        if (!view->SubclassDlgItem(GetDlgItem(kCloseUpIds[k]))) {
            delete view;
            return false;
        }
        const CornerLook& look = LookOf(k, m_nLayout);
        view->SetCursorId(look.cursor);
        view->SetMarkerIcon(look.icon, look.hotX, look.hotY, 0);
        view->SetDocument(m_pTiffDoc);
        m_pCloseUps[k] = view;
    }
    // Button events travel up from the close-ups to the page window, so one handler serves all
    // four. Events from other buttons are skipped on to their own handlers.
    m_pWnd->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        for (int k = 0; k < 4; ++k)
            if (e.GetId() == kCloseUpIds[k]) {
                OnCornerViewClicked(k);
                return;
            }
        e.Skip();
    });
    // The squares are told apart by the ids PlaceCropFrame gives them after creation.
    m_pWnd->Bind(wxEVT_CROP_FRAME_MOVED, [this](wxCommandEvent& e) {
        for (int k = 0; k < 4; ++k)
            if (e.GetId() == kFrameIds[k])
                TrackCropFrame(k);
    });
    UpdateNextButton();
    return true;
}

void CScanCropTargetPage::OnDestroy()
{
    // The views, the squares and the document go with the window.
    m_pMainView = nullptr;
    // The other methods test these pointers before use, so clearing them turns late calls into
    // no-ops.
    for (int k = 0; k < 4; ++k) {
        m_pCloseUps[k] = nullptr;
        m_pFrames[k] = nullptr;
    }
    CPageDialog::OnDestroy();
    m_pTiffDoc.reset();
}

// Loading derives the layout from the target class and then shows the stored corners; saving
// writes the corners alone, as the layout is never edited here.
void CScanCropTargetPage::ExchangeDocData(bool load)
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    if (load) {
        m_nLayout = LayoutOfClass(doc->m_refTargetClass);
        LoadCropMarks();
    } else {
        StoreCropPoints();
    }
}

// Runs its steps in a fixed order: the image must be loaded and the main view's display rectangle
// set before PlaceCropFrame, which computes from both. The stored corners are put back last.
void CScanCropTargetPage::OnPageShown(int direct)
{
    (void)direct;
    CProofScanDoc* doc = GetScanDoc();
    if (!doc || !m_pMainView || !m_pTiffDoc)
        return;
    for (CTiffView* v : m_pCloseUps)
        if (!v)
            return;
    wxBusyCursor wait;
    m_pTiffDoc->Serialize(doc->GetScannedImagePath());
    m_pMainView->SetDocument(m_pTiffDoc);
    m_pMainView->SetSourceRect(0, 0, m_pTiffDoc->GetImageWidth(), m_pTiffDoc->GetImageHeight(), false);
    const ViewRect inner = m_pMainView->GetInnerClientRect();
    m_pMainView->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, true);
    m_pMainView->Refresh();
    for (int k = 0; k < 4; ++k)
        PlaceCropFrame(k);
    ExchangeDocData(true);
    UpdateNextButton();
}

// Builds the square, then the close-up's border, display area and source size, and finally scrolls
// the close-up to the square. TrackCropFrame depends on the size InitCloseUpSource records, so it
// has to come last.
void CScanCropTargetPage::PlaceCropFrame(int k)
{
    const double fx = kStart[k][m_nLayout][0], fy = kStart[k][m_nLayout][1];
    CreateCropFrame(k, fx, fy);
    if (m_pFrames[k])
        m_pFrames[k]->SetId(kFrameIds[k]);
    CTiffView* view = m_pCloseUps[k];
    view->SetBorder(kFrameColours[k], 4);
    // Inside the border, so that the border shows which square it follows.
    const ViewRect inner = view->GetInnerClientRect();
    view->SetDisplayRect(inner.left, inner.top, inner.right, inner.bottom, false);
    InitCloseUpSource(k);
    TrackCropFrame(k);
}

// Sizes the square to the close-up's proportions and anchors it at a fraction of the drawn image.
// With a drawing of 1000 by 700, zoom 0.2 and a close-up of 300 by 240, the square is 200 by 160.
void CScanCropTargetPage::CreateCropFrame(int k, double fx, double fy)
{
    const ViewRect d = m_pMainView->GetDisplayRect();
    const ViewRect c = m_pCloseUps[k]->GetInnerClientRect();
    if (d.Width() <= 0 || d.Height() <= 0 || c.Width() <= 0)
        return;
    const double W = d.Width(), H = d.Height(), z = kZoom[m_nLayout];
    const int w = int(W * z);
    const int h = int(w * (double(c.Height()) / double(c.Width())));
    int left = int(W * fx), top = int(H * fy);
    // Fractions above 0.5 fix the right or bottom edge instead of the left or top one. In that
    // 1000 by 700 drawing, fx 1 gives left 800, and fy 0.84 gives top 588 - 160 = 428.
    if (fx > 0.5)
        left = int(W * fx - w);
    if (fy > 0.5)
        top = int(H * fy - h);
    // The page can be shown more than once, so the square from the earlier showing is removed
    // before its successor takes the slot.
    if (m_pFrames[k])
        m_pFrames[k]->Destroy();
    auto* frame = new CCropFrameWindow(k);
    frame->SetFrameColor(kFrameColours[k]);
    frame->SetCursorHandle(LoadPageCursor(kMoveCursor, 15, 15));
    if (!frame->Create(m_pMainView, IDC_CROP_FRAME_NEW, wxRect(d.left + left, d.top + top, w, h))) {
        delete frame;
        m_pFrames[k] = nullptr;
        return;
    }
    frame->Raise();
    frame->Refresh();
    m_pFrames[k] = frame;
}

// Fixes how many image pixels the close-up shows. An image 5000 wide at zoom 0.2 gives 1000
// columns, and a 300 by 240 close-up then gives 800 rows, cut to the image height if that is
// smaller.
void CScanCropTargetPage::InitCloseUpSource(int k)
{
    const int iw = m_pTiffDoc->GetImageWidth(), ih = m_pTiffDoc->GetImageHeight();
    const ViewRect c = m_pCloseUps[k]->GetInnerClientRect();
    if (iw <= 0 || ih <= 0 || c.Width() <= 0)
        return;
    const double z = kZoom[m_nLayout];
    const int w = std::min(int(iw * z), iw);
    const int h = std::min(int(w * (double(c.Height()) / double(c.Width()))), ih);
    // At least one pixel each way is recorded, since a 4-pixel-wide image at 0.2 would round down
    // to 0.
    m_closeUpSource[k] = wxSize(std::max(w, 1), std::max(h, 1));
    m_pCloseUps[k]->SetSourceRect(0, 0, w, h, false);
}

// Adds up window positions from the view to the page, giving page coordinates. A square at 40,30
// inside a main view at 100,50 yields 140,80.
wxPoint CScanCropTargetPage::ViewOrigin(const wxWindow* view) const
{
    wxPoint p;
    for (const wxWindow* w = view; w && w != m_pWnd; w = w->GetParent())
        p += w->GetPosition();
    return p;
}

wxPoint CScanCropTargetPage::PageToMainView(const wxPoint& point) const
{
    return m_pMainView ? point - ViewOrigin(m_pMainView) : point;
}

// Takes off the view's origin and the drawing's offset, then scales if asked. For a 5000-pixel
// image drawn 1000 wide, 800 becomes 4000. The result is not limited to the image; TrackCropFrame
// does that for itself.
wxPoint CScanCropTargetPage::PageToImage(const wxPoint& point, bool scale) const
{
    if (!m_pMainView)
        return point;
    const ViewRect d = m_pMainView->GetDisplayRect();
    wxPoint p = PageToMainView(point) - wxPoint(d.left, d.top);
    if (scale && d.Width() > 0 && d.Height() > 0 && m_pTiffDoc) {
        p.x = int(float(p.x) * (float(m_pTiffDoc->GetImageWidth()) / float(d.Width())));
        p.y = int(float(p.y) * (float(m_pTiffDoc->GetImageHeight()) / float(d.Height())));
    }
    return p;
}

void CScanCropTargetPage::TrackCropFrame(int k)
{
    CCropFrameWindow* frame = m_pFrames[k];
    CTiffView* view = m_pCloseUps[k];
    if (!frame || !view || !m_pTiffDoc)
        return;
    const wxPoint p = PageToImage(ViewOrigin(frame), true);
    // The close-up keeps its size: at the image's edges it stops rather
    // than shrink.
    const wxSize size = m_closeUpSource[k];
    // With 5000 columns and a source 1000 wide, x stops at 4000 even if the square points to 4200.
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    const int x = std::clamp(p.x, 0, std::max(0, m_pTiffDoc->GetImageWidth() - size.x));
    const int y = std::clamp(p.y, 0, std::max(0, m_pTiffDoc->GetImageHeight() - size.y));
    view->SetSourceRect(x, y, x + size.x, y + size.y, true);
    view->Refresh();
}

// A corner without a marker is passed over, so a point stored for it earlier stays in the
// document.
void CScanCropTargetPage::StoreCropPoints()
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    for (int k = 0; k < 4; ++k) {
        wxPoint p;
        if (!m_pCloseUps[k] || !m_pCloseUps[k]->GetMarker(p, 0))
            continue;
        // Crop points hold 16-bit signed coordinates; 40000 would turn into -25536, so such a
        // corner is not stored.
        if (p.x < 0 || p.y < 0 || p.x > 32767 || p.y > 32767)
            continue;
        doc->m_cropPoints[k] = CropPoint{1, k, std::int16_t(p.y), std::int16_t(p.x)};
        doc->m_bIsGoodCropPoint[k] = 1;
    }
}

// The position -1,-1 stands for no marker, and SyncMainMarkers relies on the same convention.
void CScanCropTargetPage::LoadCropMarks()
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    for (int k = 0; k < 4; ++k) {
        if (!m_pCloseUps[k])
            continue;
        if (doc->m_bIsGoodCropPoint[k])
            m_pCloseUps[k]->SetMarker(doc->m_cropPoints[k].column, doc->m_cropPoints[k].row, 0);
        else
            m_pCloseUps[k]->SetMarker(-1, -1, 0);
    }
    SyncMainMarkers();
}

void CScanCropTargetPage::SyncMainMarkers()
{
    if (!m_pMainView)
        return;
    for (int k = 0; k < 4; ++k) {
        if (!m_pCloseUps[k])
            continue;
        wxPoint close, main;
        const bool shown = m_pCloseUps[k]->GetMarker(close, 0);
        const bool mainShown = m_pMainView->GetMarker(main, k);
        if (!shown)
            close = wxPoint(-1, -1);
        // The main view is touched only where it differs from the close-up. Two absent markers
        // count as equal, whatever positions GetMarker left behind.
        if (shown != mainShown || (shown && close != main))
            m_pMainView->SetMarker(close.x, close.y, k);
        if (!shown && mainShown)
            m_pMainView->Refresh();
    }
}

// A missing view counts like a missing marker, so Next stays off until all four corners are set.
void CScanCropTargetPage::UpdateNextButton()
{
    bool all = true;
    for (CTiffView* v : m_pCloseUps) {
        wxPoint p;
        all = all && v && v->GetMarker(p, 0);
    }
    if (m_pView)
        m_pView->EnableNextButton(all);
}

void CScanCropTargetPage::OnCornerViewClicked(int k)
{
    (void)k;
    // A profile built from the former corners no longer fits. The new position itself reaches the
    // document only when Next stores it.
    if (CProofScanDoc* doc = GetScanDoc())
        doc->m_bProfileCreated = 0;
    SyncMainMarkers();
    UpdateNextButton();
}

// Returns the next page's id, or kPageStay when there is no document or the scan cannot be
// evaluated. The corners must be stored first, because the evaluation works on the document and
// not on the page.
int CScanCropTargetPage::GetNextPageId()
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return kPageStay;
    ExchangeDocData(false);
    doc->ReleaseScanProfiler();
    // A new data log for every check; a log that cannot be saved only
    // loses its lines.
    const wxString logPath = DataLogPath();
    {
        wxLogNull quiet;
        wxFileName::Mkdir(wxFileName(logPath).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    const std::filesystem::path logFile(std::string(logPath.utf8_str()));
    // The log is gathered in memory and saved on both ways out, after the failure text or after
    // the checks have added their lines.
    std::ostringstream log;
    ScanQualityRecord record{};
    if (const COutcome evaluated = doc->EvaluateScan(&record); !evaluated) {
        // The reason (an unreadable image, a crop off the image, a patch the
        // engine refused) goes under the message and into the log.
        const std::string& why = evaluated.Reason();
        WriteScanEvaluationFailure(log, std::string(WithReason(LoadStringResource(IDS_SCAN_PROBLEM), why).utf8_str()));
        const std::string text = log.str();
        SaveFileAtomically(logFile, text.data(), text.size());
        AppMessageBoxWithReason(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, MB_OK, why, IDS_SCAN_PROBLEM);
        return kPageStay;
    }
    WriteScanQualityFigures(log, record);
    ScanLimits limits;
    doc->ReadScanLimits(&limits);
    const bool camera = IsCameraTargetClass(doc->m_refTargetClass);
    ScanCheckUi ui;
    ui.text = [](unsigned id) { return std::string(LoadStringResource(id).utf8_str()); };
    // True lets the checks go on despite the warning; closing the dialog other than with OK counts
    // as a refusal.
    ui.warn = [this](const ScanCheckFinding&, const std::string& text) {
        CContinueConcelDlg dlg(m_pWnd);
        dlg.SetMessage(wxString::FromUTF8(text));
        return dlg.DoModal() == IDOK;
    };
    ui.error = [this](const ScanCheckFinding&, const std::string& text) {
        ShowMessageBox(m_pWnd, wxString::FromUTF8(text), GetProductName(), MB_OK | MB_ICONWARNING);
    };
    const int result = RunScanQualityChecks(record, limits, camera, log, ui);
    const std::string text = log.str();
    SaveFileAtomically(logFile, text.data(), text.size());
    return result;
}
