// The display document's sensor operations: one worker thread per opened
#include "instruments/ViewDevice.h"
#include "display/DisplayMessageIds.h"
// instrument (instruments/ViewSensorWorker.h) that the pages drive through
// the document. While the main thread waits for the worker it keeps
// handling events in a nested loop (paint, the connect dialog's Cancel),
// with the main window disabled; the worker wakes that loop when a command
// is done, nothing polls. A close or quit asked for during the wait is
// carried out after it.
#include "display/ProofViewDoc.h"

#include "wizard/Shell.h"

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "instruments/InstrumentServices.h"
#include "instruments/QuarelSensor.h"
#include "instruments/sim/SimulatedViewDevices.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/InstrumentSettings.h"
#include "instruments/wx/PictDlg.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/utils.h>

namespace {

wxDEFINE_EVENT(EVT_SENSOR_IDLE, wxThreadEvent);


CProofViewDoc::SensorDeviceFactory& DeviceFactory()
{
    static CProofViewDoc::SensorDeviceFactory factory;
    return factory;
}

wxWindow* MainWindowOf(CShell* doc)
{
    if (doc)
        if (wxWindow* frame = doc->GetMainWindow())
            return frame;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// The prompt of an instrument id: template and picture; none for ids
// without one.
struct SensorPrompt
{
    int dialogId = 0, pictureId = 0;
    bool skippable = true; // skipped once the instrument is calibrated
};

SensorPrompt PromptOf(int id)
{
    switch (id) {
    case kViewDelmo:
    case kViewDelmoUsb: return {IDD_CALIBRATE_LUMATRIM, 146, true};
    case kViewMarvolin: return {IDD_CALIBRATE_MARVOLIN, 147, true};
    case kViewIriset:
    case kViewIrisetUV: return {IDD_CALIBRATE_IRISET_DISPLAY, 136, false};
    case kViewQuarelSensorL: return {IDD_CALIBRATE_NIVOX, 150, true};
    case kViewFenik: return {IDD_CALIBRATE_NIVOX_VORQ, 629, true};
    default: return {};
    }
}

} // namespace

void CProofViewDoc::SetSensorDeviceFactory(SensorDeviceFactory factory) { DeviceFactory() = std::move(factory); }

int CProofViewDoc::GetDeviceId() const { return ViewSensorDeviceId(m_viewDeviceSelection); }

int CProofViewDoc::GetSensorPort() const { return ViewSensorPort(m_viewPortSelection); }

int CProofViewDoc::IsSensorOpen() const
{
    return m_pSensorWorker && m_pSensorWorker->Alive() && !m_pSensorWorker->Closing() ? 1 : 0;
}

int CProofViewDoc::IsSensorClosing() const { return m_pSensorWorker && m_pSensorWorker->Closing() ? 1 : 0; }

int CProofViewDoc::IsSensorCalibrated(int deviceId) const
{
    const int slot = ViewCalibratedSlot(deviceId);
    return slot >= 0 ? m_sensorCalibrated[slot] : 0;
}

COutcome CProofViewDoc::OpenSensor(const CManualResetEvent* cancel)
{
    if (IsSensorOpen())
        return COutcome::Done();
    if (IsSensorClosing())
        CloseSensor(1);
    // A worker that has ended (a failed start, a close without wait) goes.
    m_pSensorWorker.reset();
    m_sensorErrorState = 0;

    if (!m_pSensorEvents) {
        m_pSensorEvents = std::make_unique<wxEvtHandler>();
        m_pSensorEvents->Bind(EVT_SENSOR_IDLE, [this](wxThreadEvent&) {
            // Only set while its wait runs it (events reach here from it,
            // or from a dialog's loop inside it).
            if (m_pSensorWaitLoop)
                m_pSensorWaitLoop->ScheduleExit();
        });
    }
    auto worker = std::make_unique<CViewSensorWorker>();
    wxEvtHandler* events = m_pSensorEvents.get();
    // The worker is joined before the handler goes, so it never posts to a
    // dead one.
    worker->SetListener([events] { wxQueueEvent(events, new wxThreadEvent(EVT_SENSOR_IDLE)); });
    // Only the LCD sensor has a dark reading.
    worker->SetDarkMeasure([](CViewDevice& device, _viewReading& reading) {
        auto* lcd = dynamic_cast<CQuarelSensorL*>(&device);
        return lcd ? lcd->MeasureDark(reading) : 0;
    });

    const int id = GetDeviceId();
    CViewSensorWorker::DeviceFactory make;
    if (DeviceFactory()) {
        make = [factory = DeviceFactory(), id] { return factory(id); };
    } else {
        ViewDeviceSettings settings;
        settings.irisetPriority = GetProfileInt("Settings", "IrisetPriority", 0);
        settings.displayType = m_viewDisplayType;
        // The settings' ports, or with simulation on a simulated
        // colorimeter of the id reading the virtual display.
        const InstrumentServices services = MakeViewDeviceServices(ReadInstrumentConfig(), id);
        make = [id, settings, services] { return CreateViewDevice(id, services, settings); };
    }
    if (!worker->Start(std::move(make)))
        return COutcome::Failed({});
    m_pSensorWorker = std::move(worker);
    // Returns once the worker has made its driver (or given up).
    WaitForSensorIdle();
    if (!m_pSensorWorker->Alive()) {
        m_pSensorWorker->Join(std::chrono::milliseconds(-1));
        m_pSensorWorker.reset();
        return COutcome::Failed({});
    }
    m_pOpenCancel = cancel;
    PostSensorCommand(CViewSensorWorker::kOpen);
    WaitForSensorIdle();
    m_pOpenCancel = nullptr;
    if (m_pSensorWorker && m_pSensorWorker->Word() == CViewSensorWorker::kDone)
        return COutcome::Done();
    std::string why;
    if (m_pSensorWorker) {
        m_sensorErrorState = m_pSensorWorker->ErrorState();
        why = m_pSensorWorker->ErrorText();
    }
    CloseSensor(1);
    if (m_sensorErrorState == 1)
        AppMessageBox(MainWindowOf(m_pDoc), MB_OK, IDS_SENSOR_NOT_FOUND_DLL);
    if (cancel && cancel->IsSet())
        return COutcome::Cancelled();
    return COutcome::Failed(why);
}

int CProofViewDoc::CloseSensor(int wait)
{
    if (!m_pSensorWorker)
        return 1;
    if (IsSensorOpen()) {
        // A command still running ends early rather than at the
        // instrument's time-out.
        m_pSensorWorker->Cancel();
        PostSensorCommand(CViewSensorWorker::kClose);
    } else if (!IsSensorClosing()) {
        // Ended already: only its remains go.
        m_pSensorWorker->Join(std::chrono::milliseconds(-1));
        m_pSensorWorker.reset();
        return 1;
    }
    if (!wait)
        return 1;
    if (m_pSensorWorker) {
        m_pSensorWorker->Join(std::chrono::milliseconds(-1));
        m_pSensorWorker.reset();
    }
    return 1;
}

int CProofViewDoc::PostSensorCommand(int code)
{
    if (!m_pSensorWorker || !m_pSensorWorker->Alive())
        return 0;
    WaitForSensorIdle();
    if (!m_pSensorWorker)
        return 0;
    return m_pSensorWorker->Post(code, GetSensorPort(), m_pOpenCancel) ? 1 : 0;
}

COutcome CProofViewDoc::ApplySensorMode(int mode)
{
    if (!IsSensorOpen())
        return COutcome::Failed({});
    // Only the worker touches the instrument, and only between commands.
    WaitForSensorIdle();
    if (!m_pSensorWorker || !m_pSensorWorker->PostApplyMode(mode))
        return COutcome::Failed({});
    WaitForSensorIdle();
    if (m_pSensorWorker && m_pSensorWorker->Word() == CViewSensorWorker::kDone)
        return COutcome::Done();
    return COutcome::Failed(m_pSensorWorker ? m_pSensorWorker->ErrorText() : std::string());
}

void CProofViewDoc::WaitForSensorIdle()
{
    if (!m_pSensorWorker || !m_pSensorWorker->Busy())
        return;
    wxWindow* main = MainWindowOf(m_pDoc);
    const bool wasEnabled = main && main->IsEnabled();
    if (wasEnabled)
        main->Disable();
    wxBeginBusyCursor();
    ++m_sensorWaitDepth;
    {
        wxGUIEventLoop loop;
        wxEventLoopBase* outer = m_pSensorWaitLoop;
        m_pSensorWaitLoop = &loop;
        // The worker's event ends the loop; a loop left for another reason
        // (an exit meant for an outer loop) is entered again.
        while (m_pSensorWorker && m_pSensorWorker->Busy())
            loop.Run();
        m_pSensorWaitLoop = outer;
        // A wait nested in this one may have taken the worker's event; the
        // outer wait (whose loop runs this) looks again.
        if (outer)
            outer->ScheduleExit();
    }
    --m_sensorWaitDepth;
    if (wasEnabled && main)
        main->Enable();
    wxEndBusyCursor();
    if (m_sensorWaitDepth == 0)
        AfterSensorWait();
}

void CProofViewDoc::AfterSensorWait()
{
    // What the user asked for meanwhile (closing the window) now runs.
    if (m_pDoc)
        m_pDoc->ScheduleDeferredCommands();
}

void CProofViewDoc::WaitWhileSensorBusy()
{
    if (m_pSensorWorker && m_pSensorWorker->Alive() && m_pSensorWorker->Busy())
        WaitForSensorIdle();
}

COutcome CProofViewDoc::CalibrateSensor()
{
    for (;;) {
        if (!IsSensorOpen())
            return COutcome::Failed({});
        const int id = GetDeviceId();
        const SensorPrompt prompt = PromptOf(id);
        if (prompt.dialogId) {
            if (prompt.skippable && IsSensorCalibrated(id))
                return COutcome::Done();
            auto* dialog = new CPictDlg(prompt.dialogId, prompt.pictureId, MainWindowOf(m_pDoc), nullptr, nullptr);
            const int answer = dialog->ShowModal();
            dialog->Destroy();
            if (answer != wxID_OK)
                return COutcome::Cancelled();
        }
        wxBeginBusyCursor();
        PostSensorCommand(CViewSensorWorker::kCalibrate);
        WaitForSensorIdle();
        if (m_pSensorWorker && m_pSensorWorker->Word() == CViewSensorWorker::kDone) {
            if (const int slot = ViewCalibratedSlot(id); slot >= 0)
                m_sensorCalibrated[slot] = 1;
            wxEndBusyCursor();
            return COutcome::Done();
        }
        const std::string why = m_pSensorWorker ? m_pSensorWorker->ErrorText() : std::string();
        const int answer = AppMessageBox(MainWindowOf(m_pDoc), MB_ICONWARNING | MB_RETRYCANCEL,
                                         IDS_SENSOR_CALIBRATE_ERROR);
        wxEndBusyCursor();
        if (answer != IDRETRY)
            return COutcome::Failed(why);
    }
}

int CProofViewDoc::RequestReading(int kind)
{
    if (!IsSensorOpen())
        return 0;
    return PostSensorCommand(ViewReadingCommand(kind, GetDeviceId()));
}

SensorReading CProofViewDoc::GetReading(_viewReading* out)
{
    if (!m_pSensorWorker || !m_pSensorWorker->Alive())
        return {false, COutcome::Failed({})};
    if (m_pSensorWorker->Busy())
        return SensorReading::Pending();
    _viewReading reading;
    if (m_pSensorWorker->Reading(reading)) {
        if (out)
            *out = reading;
        return {false, COutcome::Done()};
    }
    if (m_pSensorWorker->Word() == CViewSensorWorker::kFailed)
        return {false, COutcome::Failed(m_pSensorWorker->ErrorText())};
    return {false, COutcome::Failed({})};
}

COutcome CProofViewDoc::TestSensor(int displayKind, int deviceId, int portId)
{
    m_viewDisplayType = displayKind;
    m_viewDeviceSelection = deviceId;
    m_viewPortSelection = portId;
    CloseSensor(1);
    COutcome result = OpenSensor(nullptr);
    CloseSensor(1);
    return result;
}
