// "Print Patches...": the chart's sheets through our print jobs. One sheet
// prints here under the busy cursor; more run their page loop on a worker
// with the progress dialog, whose Cancel stops the loop and the job.
#include "printer/PatchOptionsDlg.h"
#include "printer/PrinterMessageIds.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/Shell.h"
#include "controls/CancelDlg.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsPrinterTypes.h"
#include "input/imageformats/DibSection.h"
#include "platform/TempFile.h"
#include "printer/chart/PatchChart.h"
#include "printer/print/PrintImage.h"

#include <wx/app.h>
#include <wx/cmndata.h>
#include <wx/panel.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Takes the user from the print dialog to a finished or abandoned job, sheet by sheet. The
// document's printer type decides the path: a CMYK printer gets each sheet as a temporary TIFF
// written by the chart, while any other gets a bitmap from RenderPage. The same page loop serves
// both ways of running, and its result decides how the job is closed and which outcome the caller
// sees. A job is started once, fed page by page, then ended, also after a cancel or an error.
enum class PrintResult { kDone, kCancelled, kError };

// Guards g_pageHook, which is set and read only under this lock.
std::mutex g_hookLock;
CPatchOptionsDlg::PrintPageHook g_pageHook;

// Returns a copy, so the hook is called without the lock held.
CPatchOptionsDlg::PrintPageHook PageHook()
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_pageHook;
}

// With no stored print data the setup keeps its defaults. A copy count below 1 is raised to 1.
PrintSetup SetupFrom(const wxPrintData* data)
{
    PrintSetup setup;
    if (data) {
        setup.destination = data->GetPrinterName().utf8_string();
        setup.copies = std::max(1, data->GetNoCopies());
    }
    return setup;
}

std::unique_ptr<wxPrintData> DataFrom(const PrintSetup& setup)
{
    auto data = std::make_unique<wxPrintData>();
    data->SetPrinterName(wxString::FromUTF8(setup.destination));
    data->SetNoCopies(static_cast<wxPrintQuality>(setup.copies));
    return data;
}

// Both numbers count within the chosen range: printing sheets 3 to 5, sheet 4 shows as page 2 of
// 3.
wxString ProgressText(int page, int count)
{
    wxString text = LoadStringResource(IDS_PRINTING_PAGE);
    if (text.empty())
        text = "Printing page %1!d! of %2!d!, please wait....";
    text.Replace("%1!d!", wxString::Format("%d", page));
    text.Replace("%2!d!", wxString::Format("%d", count));
    return text;
}

} // namespace

void CPatchOptionsDlg::SetPrintPageHook(PrintPageHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_pageHook = std::move(hook);
}

COutcome CPatchOptionsDlg::PrintChart()
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pChart)
        return COutcome::Failed("there is no chart to print");
    const bool cmyk = doc->GetEffectivePrinterType() == PT_CMYKPrinter;
    std::unique_ptr<CPrintImage> job;
    // These two only alias the object that job owns, to reach the calls specific to each kind.
    // Just one of them is non-null.
    CPrintCMYKImage* cmykJob = nullptr;
    CPrintRGBImage* rgbJob = nullptr;
    if (cmyk)
        job.reset(cmykJob = new CPrintCMYKImage);
    else
        job.reset(rgbJob = new CPrintRGBImage);
    std::string name;
    GetJobName(name);
    job->SetName(name);
    job->SetPageCount(m_pChart->GetSheetCount());
    job->SetCenterVertically(false);

    PrintSetup setup = SetupFrom(doc->GetPrintSetup());
    // Negative means the user backed out, zero means the dialog failed and the job holds the
    // reason, and a positive value goes on to print.
    const int chosen = job->ShowPrintDialog(&setup);
    if (chosen < 0)
        return COutcome::Cancelled();
    if (chosen == 0)
        return COutcome::Failed(job->LastError());
    // Stored only once the dialog is accepted, so a cancel leaves the document's print setup as it
    // was.
    doc->SetPrintSetup(DataFrom(setup));
    // The virtual printer loads the paper the page's Media Size names; a
    // real printer keeps its own.
    double paperW = 0, paperH = 0;
    if (job->IsVirtualPrinter() && m_pChart->GetPaperSize(&paperW, &paperH) && paperW > 0 && paperH > 0)
        job->SetPaperSize(paperW, paperH);
    int from = 0, to = 0;
    job->GetPageRange(&from, &to);
    // Sheets are 1-based and the range includes both ends, so 2 to 2 is one sheet.
    if (from < 1 || to < from)
        return COutcome::Failed("the print dialog chose no sheets");

    const bool several = to > from;
    // Two cancel signals are in play: the progress dialog works with this event, while the job
    // polls the atomic flag. The timer below carries the first over to the second.
    auto cancel = std::make_shared<CCancelEvent>();
    std::atomic<bool> cancelled {false};
    job->SetCancelFlag(&cancelled);
    CCancelDlgManager progress;
    if (several)
        progress.StartDialog(false, CCancelDlgManager::kPrintingTemplate, cancel, m_pWnd);
    if (!job->StartDocument()) {
        progress.StopDialog();
        // The reason is copied before EndDocument closes the job.
        const std::string why = job->LastError();
        job->EndDocument(true);
        return COutcome::Failed(why);
    }

    int printable[2] = {0, 0};
    doc->GetPrintableSizeMM(printable, m_nMedia);
    std::unique_ptr<CDibSection> picture;
    // Fetched once, so replacing the hook during a print does not affect this run.
    const PrintPageHook hook = PageHook();
    // Why the page loop stopped on an error, when the job itself does not say.
    std::string why;
    auto pageLoop = [&]() -> PrintResult {
        for (int i = from; i <= to; ++i) {
            if (several)
                progress.SetStatus(ProgressText(i - from + 1, to - from + 1).utf8_str(),
                                   CCancelDlgManager::kPrintingStatusId);
            if (hook)
                hook(i, *cancel);
            // The page's TIFF lives until the page is printed.
            CTempFile file;
            if (cmyk) {
                if (!file.Create("tif", &why) || !file.CloseStream()) {
                    if (why.empty())
                        why = "no temporary file for the sheet could be made";
                    return PrintResult::kError;
                }
                // Must come before WriteTiff, which writes out the chart with the page text it
                // holds at that moment.
                SetPageInfo(i);
                // The loop counts sheets from 1 but WriteTiff from 0, so sheet 3 is index 2.
                if (!m_pChart->WriteTiff(file.Path(), i - 1)) {
                    why = "sheet " + std::to_string(i) + " of the chart could not be written to " + file.Path();
                    return PrintResult::kError;
                }
                if (!cmykJob->LoadTiffFile(file.Path())) {
                    why = "sheet " + std::to_string(i) + " of the chart could not be made ready for the printer";
                    return PrintResult::kError;
                }
            } else {
                picture = RenderPage(i, 0, 0, &why);
                if (!picture)
                    return PrintResult::kError;
                double w = 0, h = 0;
                // The printable area is the fallback when the chart gives no usable sheet size.
                // Otherwise the chart's millimetres are rounded to the nearest whole, 209.6
                // becoming 210.
                int widthMm = printable[0], heightMm = printable[1];
                if (m_pChart->GetSheetSize(&w, &h) && w > 0 && h > 0) {
                    widthMm = static_cast<int>(std::lround(w));
                    heightMm = static_cast<int>(std::lround(h));
                }
                job->SetCenterVertically(true);
                // The job gets a raw pointer. The picture is declared outside the loop so that the
                // bitmap outlives the PrintPage call.
                rgbJob->SetImage(picture.get(), widthMm, heightMm);
            }
            if (cancel->IsSet())
                return PrintResult::kCancelled;
            // A failure after the user cancelled counts as the cancel, not as an error to report.
            if (!job->PrintPage())
                return cancel->IsSet() ? PrintResult::kCancelled : PrintResult::kError;
            if (cancel->IsSet())
                return PrintResult::kCancelled;
        }
        return PrintResult::kDone;
    };

    PrintResult result;
    if (several) {
        // The page stays still while the worker uses its chart.
        if (m_pView) {
            // The nested event loop below still dispatches input, so without this the user could
            // leave the page in mid-print.
            m_pView->EnableBackButton(false);
            m_pView->EnableNextButton(false);
            m_pView->EnableHomeButton(false);
        }
        wxGUIEventLoop loop;
        wxTimer watch;
        // The copy runs every 50 ms and may lag behind the event, which is why the page loop tests
        // the event itself.
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { cancelled = cancel->IsSet(); });
        watch.Start(50);
        std::thread worker([&] {
            result = pageLoop();
            // The exit is queued to run on the GUI thread, since the loop belongs to it.
            wxTheApp->CallAfter([&loop] { loop.ScheduleExit(); });
        });
        loop.Run();
        // The worker uses this function's locals by reference, so it has to end before they go.
        // The join also makes its result and reason readable here.
        worker.join();
        watch.Stop();
        if (m_pView) {
            m_pView->EnableBackButton(true);
            m_pView->EnableNextButton(true);
            m_pView->EnableHomeButton(true);
        }
    } else {
        wxBusyCursor busy;
        result = pageLoop();
    }
    progress.StopDialog();
    picture.reset();
    switch (result) {
    case PrintResult::kDone:
        job->EndDocument(false);
        if (job->HasError())
            return COutcome::Failed(job->LastError());
        return COutcome::Done();
    case PrintResult::kCancelled:
        job->EndDocument(true);
        return COutcome::Cancelled();
    case PrintResult::kError:
    default:
        // The job's own reason comes first: the page loop's is only set
        // where the job was not asked.
        if (why.empty() || job->HasError())
            why = job->LastError();
        // The document is abandoned if a cancel was also requested. Otherwise it is closed
        // normally, though the outcome is still a failure.
        job->EndDocument(cancel->IsSet());
        return COutcome::Failed(why);
    }
}
