/*
 * Takes a chart export from the save dialog to its result, keeping the page loop off the main
 * thread. ExportChartWithDialog completes the job with the chosen path and passes it to
 * RunChartExport, which starts a worker and runs a nested event loop beside it. The worker's
 * questions go through CMainThreadHost, which queues them for the main thread and blocks until
 * they are answered, so that loop must run as long as the worker does. Cancelling goes the other
 * way, through an event object that Progress checks.
 */
#include "printer/ChartExportRun.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/Shell.h"
#include "controls/CancelDlg.h"
#include "controls/choosers/MultiSaveFileDlg.h"
#include "controls/YesToAllDlg.h"
#include "core/wx/Messages.h"
#include "engine/CmsTypes.h"
#include "printer/chart/ChartPlateColours.h"
#include "printer/chart/PatchChart.h"
#include "printer/model/PrintDocCore.h"
#include "printer/model/PrintDocHost.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Answers the loop's questions by running them on the main thread and
// waiting for the user.
class CMainThreadHost : public IChartExportHost
{
public:
    CMainThreadHost(wxWindow* parent, CCancelDlgManager& progress, std::shared_ptr<CCancelEvent> cancel)
        : m_parent(parent), m_progress(progress), m_cancel(std::move(cancel))
    {
    }

    Answer AskReplace(const std::string& path) override
    {
        const int answer = OnMainThread([this, path] {
            wxString text = StringFromIdOrText(2124u);
            text.Replace("%1", wxString::FromUTF8(path));
            return YesToAllBox(text, CYesToAllDlg::kMessageId, StringFromIdOrText(2125u), m_parent,
                               CYesToAllDlg::kTemplate);
        });
        switch (answer) {
        case CYesToAllDlg::kYes: return kYes;
        case CYesToAllDlg::kYesToAll: return kYesToAll;
        case CYesToAllDlg::kNo: return kNo;
        // Any other way of ending the box counts as cancel, so no file is replaced without a clear
        // yes.
        default: return kCancel;
        }
    }

    bool AskContinueAfterError(int messageId, const std::string& path, const std::string& reason) override
    {
        // The lambda holds its own copies of the strings, and c_str() points into the copy while
        // the box is open.
        return OnMainThread([this, messageId, path, reason] {
                   return AppMessageBoxWithReason(m_parent, MB_OKCANCEL | MB_ICONWARNING, reason,
                                                  static_cast<unsigned>(messageId), path.c_str());
               }) == IDOK;
    }

    bool Progress(int page, int count) override
    {
        // Returning false tells the export to stop; a cancel therefore takes effect at the next
        // progress call.
        if (m_cancel->IsSet())
            return false;
        const wxString text = wxString::Format("%s %d/%d", StringFromIdOrText(2555u), page, count);
        m_progress.SetStatus(text.utf8_str(), CCancelDlgManager::kPrintingStatusId);
        return true;
    }

private:
    // The question runs between events of the main loop; the worker waits
    // for its answer (the user may take as long as they like).
    int OnMainThread(std::function<int()> ask)
    {
        struct Reply
        {
            std::mutex lock;
            std::condition_variable done;
            bool ready = false;
            int value = 0;
        };
        // Shared by both threads: the worker may see ready and return while the main thread is
        // still leaving its lambda, so the reply must outlive whichever finishes first.
        auto reply = std::make_shared<Reply>();
        wxTheApp->CallAfter([reply, ask] {
            // The question is asked before the lock is taken, so the lock is held only for storing
            // the answer.
            const int value = ask();
            std::lock_guard<std::mutex> hold(reply->lock);
            reply->value = value;
            reply->ready = true;
            reply->done.notify_all();
        });
        std::unique_lock<std::mutex> hold(reply->lock);
        // kMaxWait bounds a single wait, not the whole question. After a timeout or a spurious
        // wakeup ready is still false and the worker waits again.
        while (!reply->ready)
            reply->done.wait_for(hold, CCancelDlgManager::kMaxWait);
        return reply->value;
    }

    wxWindow* m_parent;
    CCancelDlgManager& m_progress;
    std::shared_ptr<CCancelEvent> m_cancel;
};

} // namespace

ChartExportResult RunChartExport(wxWindow* parent, CPatchChart& chart, const ChartExportJob& job)
{
    // Held jointly by the progress dialog and the host, so a cancel in the one is seen by the
    // other.
    auto cancel = std::make_shared<CCancelEvent>();
    CCancelDlgManager progress;
    progress.StartDialog(false, CCancelDlgManager::kPrintingTemplate, cancel, parent);
    CMainThreadHost host(parent, progress, cancel);

    wxGUIEventLoop loop;
    ChartExportResult result = ChartExportResult::kNothing;
    wxBusyCursor busy;
    // The worker uses this function's locals by reference, which holds only because it is joined
    // before they go out of scope.
    std::thread worker([&] {
        result = ExportChart(chart, job, host);
        // Queued rather than called directly, so the exit is carried out on the main thread from
        // inside the running loop. An export that ends before Run begins is covered too, as the
        // call waits in the queue.
        wxTheApp->CallAfter([&loop] { loop.ScheduleExit(); });
    });
    loop.Run();
    // The result may be read only after this join.
    worker.join();
    progress.StopDialog();
    return result;
}

wxString ChartExportFilter(bool offerDcs)
{
    wxString filter;
    AppendTiffFilter(filter);
    if (offerDcs)
        AppendFilterFromId(filter, IDS_EPS_FILTER, "*.eps");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return filter;
}

ChartExportResult ExportChartWithDialog(wxWindow* parent, CPatchChart& chart, ChartExportJob job, bool offerDcs,
                                        const std::string& defaultName)
{
    // A chart without sheets returns before any dialog is shown.
    const int count = chart.GetSheetCount();
    if (count <= 0)
        return ChartExportResult::kNothing;
    // Kept in a named string because the dialog is handed a pointer into it.
    const std::string filter(ChartExportFilter(offerDcs).utf8_str());
    // One file: the dialog asks before replacing it; more: the export asks per page.
    const unsigned flags = OFN_HIDEREADONLY | (count == 1 ? OFN_OVERWRITEPROMPT : 0u);
    CMultiSaveFileDlg dlg(FALSE, nullptr, defaultName.c_str(), flags, filter.c_str(), parent);
    dlg.m_ofn.initialDir = std::string(GetPreferenceDir("PrinterTargetsDir").utf8_str());
    if (dlg.DoModal() != IDOK)
        return ChartExportResult::kNothing;
    job.path = dlg.GetPathName();
    SetPreferenceDir("PrinterTargetsDir", wxString::FromUTF8(dlg.GetFolderPath()));
    if (parent)
        parent->Refresh();
    // Both conditions count: a DCS path chosen through the all-files entry is still not exported
    // as DCS when offerDcs is false.
    job.dcs = offerDcs && IsChartExportDcsPath(job.path);
    return RunChartExport(parent, chart, job);
}

ChartExportPlates ChartExportPlatesOf(CProofPrintDocCore& doc)
{
    ChartExportPlates plates;
    const int type = doc.GetSelectedPrinterType();
    const int count = doc.GetChannelCount(type);
    // Clamps the count to 0..kMax, so -1 becomes 0 and the loop below never indexes beyond kMax -
    // 1.
    plates.count = count < 0 ? 0 : count > ChartExportPlates::kMax ? ChartExportPlates::kMax : count;
    for (int i = 0; i < plates.count; ++i) {
        std::string name;
        ColorValue color{};
        // A channel without colorant data, or with a colour that isn't Lab in doubles, is skipped
        // and not marked known. The kind must be checked because the channels are copied below as
        // raw bytes.
        if (!doc.GetColorantInfo(type, i, &name, &color) || color.kind != ColorKind::LabDouble)
            continue;
        plates.known[i] = true;
        plates.names[i] = ChartExportPlateName(name);
        std::memcpy(plates.lab[i], color.channels, sizeof plates.lab[i]);
    }
    // A missing transform isn't an error; the plates are then returned with an empty preview.
    if (FAILED(doc.GetDeviceDisplayTransform(plates.preview.Out())))
        plates.preview.Reset();
    // Runs after the loop, on plates that already have their names and Lab values. Without a host
    // or its CMS object this step is left out and the plates are returned as filled so far.
    if (IPrintDocHost* host = doc.GetHost()) {
        CmsPtr<ICmsUnknown> cms;
        if (SUCCEEDED(host->GetCmsObject(cms.Out())))
            UseDefaultPlateColours(plates, cms.Get(), host->GetDefaultProfile(CmsSignature::Lab),
                                   host->GetDefaultProfile(CmsSignature::CMYK));
    }
    return plates;
}
