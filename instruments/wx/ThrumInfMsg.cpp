/*
 * Runs a modal status window over an instrument that is read on another thread. OnInitDialog
 * starts a worker, whose callback queues events that ApplyRefresh turns into texts, colours and
 * enabled buttons on the window's thread. Button handlers queue tagged jobs on the worker, and
 * OnJobDone picks up the end of a job by its tag. Closing takes two steps: RequestClose notes the
 * code and asks the worker to stop, and FinishClose takes the worker down and ends the modal run
 * once no job is running.
 */
#include "instruments/wx/ThrumInfMsg.h"

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "instruments/ThrumInfoText.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/VansaPictDlg.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <ctime>

namespace {

// Carries a refresh to the window's thread: the event's int is the kind, its extra long the value.
wxDEFINE_EVENT(EVT_THRUM_REFRESH, wxThreadEvent);

enum : unsigned {
    IDS_NO_COMM = 4060,
    IDS_REPLUG = 4061,
    IDS_CALIBRATING = 4101,
    IDS_CALIBRATE_ERROR = 4102,
    IDS_CALIBRATE_SUCCESS = 4103,
    IDS_CALIBRATE_NOW = 4104,
    IDS_CURRENT = 4105,
    IDS_CALIBRATED = 4106,
    IDS_EXPIRED = 4107,
    IDS_CONNECTING = 4141,
    IDS_INITIALIZING = 4142,
    IDS_CLEAR_QUESTION = 4166,
};

const wxString kSection = "Preferences";
// Whatever the key's name suggests, the value is the full time from Now(), written as decimal
// text, or 0 after a failed calibration.
const wxString kCalibratedAt = "CalibDayofYear";

// Handed to the Thrum text functions as their string loader; they work in UTF-8, and Text turns
// their result back into a wxString.
std::string Load(unsigned id)
{
    return LoadStringResource(id).ToStdString(wxConvUTF8);
}

wxString Text(const std::string& text)
{
    return wxString::FromUTF8(text);
}

// The status lines, the target and strip texts, battery and calibration:
// everything the worker and listener refresh.
constexpr int kTextItems[] = {IDC_THRUM_STATUS1,   IDC_THRUM_STATUS2,    IDC_THRUM_TARGET,  IDC_THRUM_STRIPS,
                              IDC_THRUM_MISSING,   IDC_THRUM_PART,       IDC_THRUM_BATTERY, IDC_THRUM_CAL_STATE,
                              IDC_THRUM_CAL_ADVICE, IDC_THRUM_SERIAL,    IDC_THRUM_SERIAL + 1,
                              IDC_THRUM_SERIAL + 2, IDC_THRUM_SERIAL + 3};
// The buttons that are turned off together on opening, while connecting, after removal and on
// closing.
constexpr int kCommandItems[] = {IDC_THRUM_TRANSFER, IDC_THRUM_UPDATE, IDC_THRUM_CLEAR, IDC_THRUM_CALIBRATE};

} // namespace

CThrumInfMsg::CThrumInfMsg(IThrumInfoOwner* owner, wxWindow* parent)
    : m_pOwner(owner), m_clock([] { return static_cast<long long>(std::time(nullptr)); })
{
    // wxAutoBufferedPaintDC in OnPaint requires this style, which also stops the system from
    // erasing the background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    bool made = false;
    {
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadDialog(this, parent, InstrumentXrcName(IDD_THRUM_INFO));
    }
    // If the template cannot be loaded, a bare dialog stands in; the item helpers skip controls
    // that are not found.
    if (!made)
        Create(parent, wxID_ANY, "THRUM Info");
    SetName("CThrumInfMsg");
    m_background = LoadGzipBitmap(IDP_THRUM_BACKGROUND);
    m_detailsBitmaps[0] = LoadBitmapResource(IDB_THRUM_DETAILS_COLLAPSED);
    m_detailsBitmaps[1] = LoadBitmapResource(IDB_THRUM_DETAILS_EXPANDED);
    if (auto* battery = dynamic_cast<wxStaticBitmap*>(Item(IDC_THRUM_BATTERY_BITMAP))) {
        const wxBitmap bitmap = LoadBitmapResource(IDB_THRUM_BATTERY);
        if (bitmap.IsOk())
            battery->SetBitmap(bitmap);
    }
    if (auto* status = Item(IDC_THRUM_STATUS1))
        status->SetFont(status->GetFont().Bold());
    // The template is laid out collapsed: the identity block sits hidden where the buttons are.
    for (int i = 0; i < 4; ++i) {
        // The four labels and the four values have consecutive ids, so i addresses a matching
        // pair.
        ShowItem(IDC_THRUM_SERIAL_LABEL + i, false);
        ShowItem(IDC_THRUM_SERIAL + i, false);
    }
    if (auto* details = dynamic_cast<wxBitmapButton*>(Item(IDC_THRUM_DETAILS)); details && m_detailsBitmaps[0].IsOk())
        details->SetBitmapLabel(m_detailsBitmaps[0]);

    Bind(EVT_THRUM_REFRESH, &CThrumInfMsg::OnRefresh, this);
    Bind(wxEVT_PAINT, &CThrumInfMsg::OnPaint, this);
    Bind(wxEVT_CLOSE_WINDOW, &CThrumInfMsg::OnCloseWindow, this);
    Bind(wxEVT_CHAR_HOOK, &CThrumInfMsg::OnCharHook, this);
    const struct
    {
        int id;
        void (CThrumInfMsg::*handler)(wxCommandEvent&);
    } buttons[] = {
        {IDC_THRUM_UPDATE, &CThrumInfMsg::OnUpdate},       {IDC_THRUM_CLEAR, &CThrumInfMsg::OnClear},
        {IDC_THRUM_CALIBRATE, &CThrumInfMsg::OnCalibrate}, {IDC_THRUM_TRANSFER, &CThrumInfMsg::OnTransfer},
        {IDC_THRUM_DETAILS, &CThrumInfMsg::OnDetails},     {wxID_CANCEL, &CThrumInfMsg::OnCloseButton},
    };
    // A button the template lacks is skipped.
    for (const auto& b : buttons)
        if (wxWindow* item = Item(b.id))
            item->Bind(wxEVT_BUTTON, b.handler, this);
}

CThrumInfMsg::~CThrumInfMsg()
{
    // The worker and the listener go first: neither may post to what is left.
    if (m_worker) {
        m_worker->Stop();
        m_worker->RemoveListener();
        m_worker.reset();
    }
}

wxWindow* CThrumInfMsg::Item(int id) const
{
    return FindInstrumentItem(const_cast<CThrumInfMsg*>(this), id);
}

void CThrumInfMsg::SetItemText(int id, const wxString& text)
{
    // An unchanged text is not set again, which spares a needless redraw.
    if (wxWindow* item = Item(id); item && item->GetLabel() != text)
        item->SetLabel(text);
}

void CThrumInfMsg::EnableItem(int id, bool enable)
{
    if (wxWindow* item = Item(id))
        item->Enable(enable);
}

void CThrumInfMsg::ShowItem(int id, bool show)
{
    if (wxWindow* item = Item(id))
        item->Show(show);
}

CVansa* CThrumInfMsg::Driver() const
{
    // Asked of the owner at each use and not kept, so callers must be ready for null.
    return m_pOwner ? m_pOwner->GetThrumDriver() : nullptr;
}

IWaitClock& CThrumInfMsg::PauseClock() const
{
    return m_pauseClock ? *m_pauseClock : SystemWaitClock();
}

long long CThrumInfMsg::Now() const
{
    return m_clock ? m_clock() : static_cast<long long>(std::time(nullptr));
}

int CThrumInfMsg::ShowModal()
{
    return ShowModal(m_bFullRead);
}

int CThrumInfMsg::ShowModal(int fullRead)
{
    // The worker is started before the modal loop; the refreshes it posts wait in the event queue.
    // By the time the page is told of a transfer the window has ended its modal run.
    m_bFullRead = fullRead;
    OnInitDialog();
    const int result = wxDialog::ShowModal();
    if (result == kResultTransfer && m_pOwner)
        m_pOwner->OnTransferRequested();
    return result;
}

void CThrumInfMsg::OnInitDialog()
{
    EmptyTexts();
    // The Close button comes back when the opening job is done or progress 0xFFFA arrives. Escape
    // and the title bar go through RequestClose and do not depend on it.
    EnableItem(wxID_CANCEL, false);
    for (int id : kCommandItems)
        EnableItem(id, false);
    for (int id : {IDC_THRUM_BATTERY, IDC_THRUM_BATTERY_BITMAP, IDC_THRUM_CAL_STATE, IDC_THRUM_CAL_ADVICE})
        ShowItem(id, false);
    // A window shown again must start collapsed; SetDetails also moves the buttons back and
    // restores the height.
    SetDetails(false);
    m_bOpened = false;
    m_bRemoved = false;
    m_bMismatch = false;
    m_nClosePending = 0;
    for (int id : {IDC_THRUM_STATUS1, IDC_THRUM_STATUS2, IDC_THRUM_CAL_STATE})
        if (wxWindow* item = Item(id))
            item->SetForegroundColour(*wxBLACK);
    // The callback can run on another thread, so it must not touch controls; it just queues an
    // event, which wxQueueEvent takes over and deletes.
    m_worker = std::make_unique<CThrumInfoWorker>(m_pOwner, [this](int kind, long value) {
        auto* event = new wxThreadEvent(EVT_THRUM_REFRESH);
        event->SetInt(kind);
        event->SetExtraLong(value);
        wxQueueEvent(this, event);
    });
    m_worker->StartOpening(m_bFullRead != 0);
}

void CThrumInfMsg::PostConnectionProgress(long value)
{
    // Takes the same queue as the worker's refreshes, which is what allows a call from any thread.
    auto* event = new wxThreadEvent(EVT_THRUM_REFRESH);
    event->SetInt(kThrumRefreshConnection);
    event->SetExtraLong(value);
    wxQueueEvent(this, event);
}

void CThrumInfMsg::EmptyTexts()
{
    for (int id : kTextItems)
        SetItemText(id, wxString());
}

void CThrumInfMsg::OnRefresh(wxThreadEvent& event)
{
    ApplyRefresh(event.GetInt(), event.GetExtraLong());
}

void CThrumInfMsg::ApplyRefresh(int kind, long value)
{
    // Progress comes from the page, not the worker, so it is let through without one. Every other
    // kind may count on m_worker below.
    if (!m_worker && kind != kThrumRefreshConnection)
        return; // closed: late refreshes have nothing to show
    switch (kind) {
    case kThrumRefreshBattery:
        RefreshBattery();
        break;
    case kThrumRefreshConnection: {
        // Both words are unpacked from one long: 0x00070002 gives 7 and 2 and queues a target
        // read, while 0x00070001 gives 7 and 1 and does nothing. The mask drops the sign bits a
        // 64-bit long may carry above the high word.
        const unsigned high = (static_cast<unsigned long>(value) >> 16) & 0xFFFF;
        const unsigned low = static_cast<unsigned long>(value) & 0xFFFF;
        if (high == 0xFFFD) {
            SetItemText(IDC_THRUM_STATUS1, LoadStringResource(IDS_CONNECTING));
            for (int id : kCommandItems)
                EnableItem(id, false);
        } else if (high == 0xFFFC) {
            SetItemText(IDC_THRUM_STATUS1, LoadStringResource(IDS_INITIALIZING));
        } else if (high == 7 && low != 1 && m_worker) {
            // The job captures the plain pointer because the member m_worker belongs to the
            // window's thread. The refresh is posted after the read, so RefreshTarget sees the new
            // table.
            m_worker->Queue(kThrumJobCommand, [worker = m_worker.get()](CVansa& driver) {
                driver.ReadTargetInfo();
                worker->Post(kThrumRefreshTarget, 0);
            });
        } else if (high == 0xFFFA) {
            EnableItem(wxID_CANCEL, true);
        }
        break;
    }
    case kThrumRefreshIdentity: {
        const CVansa* driver = Driver();
        const VansaIdentity identity = driver ? driver->GetIdentity() : VansaIdentity{};
        const char* values[] = {identity.serialNumber, identity.mainDateCode, identity.mainVersion,
                                identity.bootVersion};
        for (int i = 0; i < 4; ++i)
            SetItemText(IDC_THRUM_SERIAL + i, wxString::FromUTF8(values[i]));
        break;
    }
    case kThrumRefreshCalibration:
        RefreshCalibration();
        break;
    case kThrumRefreshTarget:
        RefreshTarget();
        break;
    case kThrumRefreshNoDriver:
        SetItemText(IDC_THRUM_STATUS1, LoadStringResource(IDS_NO_COMM));
        SetItemText(IDC_THRUM_STATUS2, LoadStringResource(IDS_REPLUG));
        break;
    case kThrumRefreshRemoved: {
        // Said once; the lines name the device and stay.
        m_bRemoved = true;
        const CVansa* driver = Driver();
        const std::string why = driver ? driver->GetErrorText() : std::string();
        SetItemText(IDC_THRUM_STATUS1, LoadStringResource(IDS_NO_COMM));
        // The driver's own error text is preferred; the general replug advice is used when there
        // is none.
        SetItemText(IDC_THRUM_STATUS2, why.empty() ? LoadStringResource(IDS_REPLUG) : Text(why));
        if (auto* line = dynamic_cast<wxStaticText*>(Item(IDC_THRUM_STATUS2)))
            line->Wrap(line->GetSize().GetWidth());
        for (int id : {IDC_THRUM_STATUS1, IDC_THRUM_STATUS2})
            if (wxWindow* item = Item(id))
                item->SetForegroundColour(*wxRED);
        // Later target refreshes see m_bRemoved and return before they could enable these again.
        for (int id : kCommandItems)
            EnableItem(id, false);
        break;
    }
    case kThrumRefreshJobDone:
        OnJobDone(static_cast<int>(value));
        break;
    case kThrumRefreshSendCommand:
        // The value is copied into the job, which runs after this event is gone. A value other
        // than 1 or 2 sends nothing.
        m_worker->Queue(kThrumJobCommand, [value](CVansa& driver) {
            if (value == 1)
                driver.SendXE();
            else if (value == 2)
                driver.RequestTargetTable();
        });
        break;
    case kThrumRefreshClearErrors:
        if (Driver())
            m_worker->Queue(kThrumJobCommand, [](CVansa& driver) { driver.Device().ClearErrors(); });
        break;
    default:
        break;
    }
    wxWindow::Refresh();
}

void CThrumInfMsg::RefreshBattery()
{
    const CVansa* driver = Driver();
    if (!driver)
        return;
    // The flag chooses between picture and text, so one of the two is hidden.
    const bool flag = driver->GetBatteryFlag();
    ShowItem(IDC_THRUM_BATTERY_BITMAP, flag);
    ShowItem(IDC_THRUM_BATTERY, !flag);
    if (!flag)
        SetItemText(IDC_THRUM_BATTERY, Text(ThrumBatteryText(driver->GetBatteryLevel(), Load)));
}

void CThrumInfMsg::RefreshCalibration()
{
    // A missing entry reads as "0", and strtoll also gives 0 for text that does not start with a
    // number.
    const wxString stored = GetProfileString(kSection, kCalibratedAt, "0");
    const long long at = std::strtoll(stored.utf8_str(), nullptr, 10);
    m_bCalibrationCurrent = IsThrumCalibrationCurrent(Now(), at);
    SetItemText(IDC_THRUM_CAL_STATE, LoadStringResource(m_bCalibrationCurrent ? IDS_CURRENT : IDS_EXPIRED));
    SetItemText(IDC_THRUM_CAL_ADVICE, LoadStringResource(m_bCalibrationCurrent ? IDS_CALIBRATED : IDS_CALIBRATE_NOW));
    if (wxWindow* state = Item(IDC_THRUM_CAL_STATE))
        state->SetForegroundColour(m_bCalibrationCurrent ? *wxBLACK : *wxRED);
}

void CThrumInfMsg::RefreshTarget()
{
    // Shown before the driver is checked, so the calibration lines appear even when there is no
    // instrument.
    ShowItem(IDC_THRUM_CAL_STATE, true);
    ShowItem(IDC_THRUM_CAL_ADVICE, true);
    const CVansa* driver = Driver();
    if (!driver || !m_pOwner)
        return;
    const VansaTargetTable table = driver->GetTargetTable();
    // Zero means the stored target matches the page. The page's prompt is shown for a mismatch as
    // long as it has no reading yet.
    const int comparison = m_pOwner->CompareStoredTarget(table);
    m_pOwner->ShowTargetIdPrompt(comparison != 0 && !m_pOwner->HasReading());
    SetItemText(IDC_THRUM_TARGET, Text(ThrumTargetText(table, comparison == 0, m_pOwner->GetPageTotalPatches(), Load)));
    SetItemText(IDC_THRUM_PART, Text(ThrumPartText(table, Load)));
    SetItemText(IDC_THRUM_STRIPS, Text(ThrumStripsText(table, Load)));
    SetItemText(IDC_THRUM_MISSING, Text(ThrumMissingText(table, m_pOwner->GetFirstPartStrips(), Load)));
    if (auto* missing = dynamic_cast<wxStaticText*>(Item(IDC_THRUM_MISSING)))
        missing->Wrap(missing->GetSize().GetWidth());
    if (m_bRemoved)
        return; // the device is gone: its lines stay and nothing can be sent
    // The comparison and the number of strips received decide the two status lines and whether
    // Transfer and Clear are offered.
    const ThrumTargetState state = ThrumTargetStateOf(comparison, table.receivedCount);
    m_bMismatch = state.mismatch;
    SetItemText(IDC_THRUM_STATUS1, LoadStringResource(state.line1));
    SetItemText(IDC_THRUM_STATUS2, state.line2 ? LoadStringResource(state.line2) : wxString());
    for (int id : {IDC_THRUM_STATUS1, IDC_THRUM_STATUS2})
        if (wxWindow* item = Item(id))
            item->SetForegroundColour(m_bMismatch ? *wxRED : *wxBLACK);
    EnableItem(IDC_THRUM_TRANSFER, state.transfer);
    EnableItem(IDC_THRUM_CLEAR, state.clear);
    // Update and Calibrate do not depend on the target, just on no calibration running.
    EnableItem(IDC_THRUM_UPDATE, !m_bCalibrating);
    EnableItem(IDC_THRUM_CALIBRATE, !m_bCalibrating);
}

void CThrumInfMsg::OnJobDone(int tag)
{
    if (tag == kThrumJobOpening) {
        m_bOpened = true;
        EnableItem(wxID_CANCEL, true);
    } else if (tag == kThrumJobUpdate) {
        EndUpdateCursor();
        EnableItem(IDC_THRUM_UPDATE, !m_bRemoved);
    } else if (tag == kThrumJobCalibrate) {
        CalibrationDone();
    } else if (tag == kThrumJobPause && !m_nClosePending) {
        EndCalibrationPause();
    }
    // A close asked for while a job was running is completed here, when the last one has reported.
    if (m_nClosePending && !m_worker->Busy())
        FinishClose();
}

void CThrumInfMsg::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    // An image cannot be scaled to zero width or height, so an empty client area takes the plain
    // background.
    if (m_background.IsOk() && size.GetWidth() > 0 && size.GetHeight() > 0) {
        // Stretched over the client area, made again only when the size changes.
        if (!m_stretched.IsOk() || m_stretched.GetSize() != size)
            m_stretched = wxBitmap(
                m_background.ConvertToImage().Scale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_BILINEAR));
        dc.DrawBitmap(m_stretched, 0, 0);
    } else {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
}

void CThrumInfMsg::OnUpdate(wxCommandEvent&)
{
    if (!m_worker || !Driver())
        return;
    // Busy cursors are counted, so one is begun per update and m_bUpdating lets EndUpdateCursor
    // end it exactly once.
    if (!m_bUpdating)
        wxBeginBusyCursor();
    m_bUpdating = true;
    EnableItem(IDC_THRUM_UPDATE, false);
    // The new values are posted by the job itself; its tag brings OnJobDone to end the cursor and
    // enable the button.
    m_worker->Queue(kThrumJobUpdate, [worker = m_worker.get()](CVansa& driver) {
        driver.ReadBatteryFlag();
        driver.ReadBatteryLevel();
        worker->Post(kThrumRefreshBattery, 0);
    });
}

void CThrumInfMsg::EndUpdateCursor()
{
    if (m_bUpdating)
        wxEndBusyCursor();
    m_bUpdating = false;
}

void CThrumInfMsg::OnClear(wxCommandEvent&)
{
    // The worker is tested after the question has been answered, since events are still handled
    // while the box is open.
    if (AppMessageBox(this, MB_OKCANCEL | MB_ICONWARNING, IDS_CLEAR_QUESTION) != IDOK || !m_worker)
        return;
    m_worker->Queue(kThrumJobCommand, [](CVansa& driver) { driver.SendClearStoredStrips(); });
}

void CThrumInfMsg::OnCalibrate(wxCommandEvent&)
{
    // The flag stays set until the job reports, so a second calibration cannot start meanwhile.
    if (!Driver() || m_bCalibrating)
        return;
    m_bCalibrateEnd = false;
    CVansaPictDlg dialog(IDD_THRUM_CALIBRATE, IDP_THRUM_CALIBRATE, this, &CThrumInfMsg::CalibrateProc, this);
    // Points to a local dialog and is valid just while ShowModal runs; code that uses it must test
    // for null.
    m_pCalibrateDlg = &dialog;
    dialog.ShowModal();
    m_pCalibrateDlg = nullptr;
}

// The dialog takes a plain function, so the window travels as the context. 1 keeps the dialog
// open; 0 ends it with *result.
int CThrumInfMsg::CalibrateProc(void* context, int code, int, int* result)
{
    auto* self = static_cast<CThrumInfMsg*>(context);
    return self ? self->RunCalibration(code, result) : 1;
}

int CThrumInfMsg::RunCalibration(int code, int* result)
{
    if (code == CVansaPictDlg::kCodeCalibrate) {
        if (m_bCalibrating || !m_worker || !Driver())
            return 1;
        // Set before the job is queued and cleared in CalibrationDone or FinishClose. The job
        // leaves its outcome in the atomic m_bCalibrateOk, as it runs on the worker's thread.
        m_bCalibrating = true;
        if (m_pCalibrateDlg) {
            m_pCalibrateDlg->SetInstruction(LoadStringResource(IDS_CALIBRATING));
            // A calibration in progress leaves the dialog without usable buttons; CalibrationDone
            // enables them again after a failure.
            m_pCalibrateDlg->EnableButtons(false);
        }
        EnableItem(IDC_THRUM_CALIBRATE, false);
        // The instrument may take half a minute: never on this thread.
        m_worker->Queue(kThrumJobCalibrate, [this](CVansa& driver) { m_bCalibrateOk = driver.Calibrate(); });
        return 1;
    }
    // Timer, idle and opening asks: the dialog ends once the pause after a success is over.
    if (m_bCalibrateEnd) {
        if (result)
            *result = wxID_OK;
        return 0;
    }
    return 1;
}

void CThrumInfMsg::CalibrationDone()
{
    m_bCalibrating = false;
    const bool ok = m_bCalibrateOk.load();
    // Must precede RefreshCalibration, which reads the entry back. A failure writes 0 over the
    // time of an earlier success.
    WriteProfileString(kSection, kCalibratedAt, ok ? wxString::Format("%lld", Now()) : wxString("0"));
    RefreshCalibration();
    EnableItem(IDC_THRUM_CALIBRATE, !m_bRemoved);
    // The entry and the window are up to date by now, so a dialog that has already gone loses
    // nothing.
    if (!m_pCalibrateDlg)
        return;
    m_pCalibrateDlg->SetInstruction(LoadStringResource(ok ? IDS_CALIBRATE_SUCCESS : IDS_CALIBRATE_ERROR));
    // The pause is a job on the worker, so the window stays responsive; its end arrives as
    // kThrumJobPause. After a failure the buttons return for another try.
    if (ok && m_worker)
        m_worker->QueuePause(kThrumJobPause, PauseClock(), kCalibrationPause); // the success is read before the dialog goes
    else
        m_pCalibrateDlg->EnableButtons(true);
}

void CThrumInfMsg::EndCalibrationPause()
{
    // The flag lets RunCalibration end the dialog if its callback asks first; EndModal may be
    // called only on a dialog that is still modal.
    m_bCalibrateEnd = true;
    if (m_pCalibrateDlg && m_pCalibrateDlg->IsModal())
        m_pCalibrateDlg->EndModal(wxID_OK);
}

void CThrumInfMsg::OnTransfer(wxCommandEvent&)
{
    // The code waits in m_nClosePending, becomes the result of the modal run, and makes ShowModal
    // tell the page.
    RequestClose(kResultTransfer);
}

void CThrumInfMsg::OnDetails(wxCommandEvent&)
{
    SetDetails(!m_bDetails);
}

void CThrumInfMsg::SetDetails(bool shown)
{
    // Without this a repeated call would move the buttons and resize the window a second time.
    if (shown == m_bDetails)
        return;
    wxWindow* top = Item(IDC_THRUM_SERIAL_LABEL);
    wxWindow* bottom = Item(IDC_THRUM_SERIAL + 3);
    // GetBottom is the last row inside the rectangle, hence the 1. A block from 100 to 179 gives
    // 80: the buttons move down by 80 when it is shown and up by 80 when hidden.
    const int height = top && bottom ? bottom->GetRect().GetBottom() + 1 - top->GetRect().GetTop() : 0;
    const int delta = shown ? height : -height;
    for (int i = 0; i < 4; ++i) {
        ShowItem(IDC_THRUM_SERIAL_LABEL + i, shown);
        ShowItem(IDC_THRUM_SERIAL + i, shown);
    }
    // The casts give the list one element type, which a braced list in a range-for needs.
    for (int id : {int(IDC_THRUM_DETAILS), int(IDC_THRUM_TRANSFER), int(wxID_CANCEL)})
        if (wxWindow* item = Item(id))
            item->Move(item->GetPosition() + wxPoint(0, delta));
    // The bool is the index: 0 is the collapsed picture, 1 the expanded one.
    if (auto* button = dynamic_cast<wxBitmapButton*>(Item(IDC_THRUM_DETAILS)); button && m_detailsBitmaps[shown].IsOk())
        button->SetBitmapLabel(m_detailsBitmaps[shown]);
    const wxSize client = GetClientSize();
    // The width stays and the height changes, so the next paint stretches the background anew.
    SetClientSize(client.GetWidth(), client.GetHeight() + delta);
    m_bDetails = shown;
    wxWindow::Refresh();
}

void CThrumInfMsg::OnCloseButton(wxCommandEvent&)
{
    RequestClose(wxID_CANCEL);
}

void CThrumInfMsg::OnCloseWindow(wxCloseEvent& event)
{
    // The title bar's close: as Cancel, also while the worker runs.
    if (!IsModal()) {
        event.Skip();
        return;
    }
    // The window has to stay until FinishClose has taken down the worker and ended the modal run.
    if (event.CanVeto())
        event.Veto();
    RequestClose(wxID_CANCEL);
}

void CThrumInfMsg::OnCharHook(wxKeyEvent& event)
{
    // The key is not passed on, so the dialog's own Escape handling does not act as well; this
    // also works while the Close button is disabled.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        RequestClose(wxID_CANCEL);
        return;
    }
    event.Skip();
}

void CThrumInfMsg::RequestClose(int code)
{
    // The first request wins: a Cancel after Transfer does not change the code. Zero means no
    // request, so a code must not be 0.
    if (m_nClosePending || !IsModal())
        return;
    m_nClosePending = code;
    for (int id : kCommandItems)
        EnableItem(id, false);
    EnableItem(wxID_CANCEL, false);
    if (!m_worker) {
        FinishClose();
        return;
    }
    // Queued work is dropped; a query already running ends within its bound.
    m_worker->RequestStop();
    // If a job is still running, OnJobDone finishes the close when it reports, and the window's
    // thread does not wait here.
    if (!m_worker->Busy())
        FinishClose();
}

void CThrumInfMsg::FinishClose()
{
    // Copied first, because the member is reset before EndModal uses the code.
    const int code = m_nClosePending ? m_nClosePending : wxID_CANCEL;
    if (m_worker) {
        // The same order as in the destructor; the reset also makes ApplyRefresh ignore refreshes
        // still in the queue.
        m_worker->Stop();
        m_worker->RemoveListener();
        m_worker.reset();
    }
    // A job that was dropped never reports, so its flag and the busy cursor are cleared here;
    // otherwise the next opening would still count as calibrating.
    m_bCalibrating = false;
    EndUpdateCursor();
    EmptyTexts();
    m_nClosePending = 0;
    // Comes last, when worker, texts and flags are already reset for another run.
    if (IsModal())
        EndModal(code);
}
