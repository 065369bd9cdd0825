#pragma once
// A printed CMYK target read by a simulated x-y table through the reading
// page on the test's own X server: the printed sheet, the page whose driver
// measures it and the fixture that shows it.
// The rig header relies on the services and clock being declared first.
#include "instruments/InstrumentServices.h"
#include "platform/WaitClock.h"
#include "tests/instruments/HaldenRig.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "controls/grid/GridCtrl.h"
#include "instruments/InstrumentIds.h"
#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/GridPatchChart.h"

#include <wx/dialog.h>

#include <functional>
#include <mutex>

namespace readtest {

using namespace quarel::test;
using namespace std::chrono_literals;

// The first n FOGRA39L sets on pages of rows x perRow patches, printed
// through the reference profile with noise.
struct PrintedTarget
{
    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;

    PrintedTarget(long n, int rows, int perRow)
    {
        cmyk = LoadFogra39Cmyk();
        EXPECT_GE(cmyk.size(), static_cast<std::size_t>(n));
        cmyk.resize(static_cast<std::size_t>(n));
        CGridPatchChart::Layout layout = TwoPageLayout(n);
        layout.rowsPerPage = rows;
        layout.patchesPerRow = perRow;
        chart = std::make_unique<CGridPatchChart>(layout);
        ChartSheetOptions options;
        options.noise = 0.15;
        options.seed = 5;
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, options, &why);
        EXPECT_TRUE(sheet) << why;
    }
};

// CMYK in percent as 16-bit device records.
inline std::vector<ColorValue> CmykRecords(const std::vector<std::array<double, 4>>& cmyk)
{
    std::vector<ColorValue> patches(cmyk.size());
    for (std::size_t i = 0; i < cmyk.size(); ++i) {
        patches[i] = ColorValue{};
        patches[i].kind = ColorKind::Cmyk16;
        for (int k = 0; k < 4; ++k)
            ColorValueSet16(patches[i], k, static_cast<std::uint16_t>(std::lround(cmyk[i][k] / 100.0 * 65535)));
    }
    return patches;
}

// The user answers the page's messages: OK on every modal dialog on screen
// but those skip picks; how many were answered.
inline int AnswerShownMessagesWithOk(const std::function<bool(wxDialog*)>& skip)
{
    int answered = 0;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (!dialog || !dialog->IsModal() || !dialog->IsShownOnScreen() || skip(dialog))
            continue;
        if (wxWindow* ok = dialog->FindWindow(wxID_OK); ok && PointerClick(ok))
            ++answered;
    }
    return answered;
}

// A driver of the id on the rig's simulated table, its prompts answered by
// the rig's user.
inline std::unique_ptr<CSpectroPhotometer> CreateRigDriver(HaldenRig& rig, int id, int port)
{
    InstrumentServices services = rig.services;
    services.prompts = &rig.prompts;
    return CreateSpectroPhotometer(id, port, services);
}

// The rig's simulated user answers what the instrument asks of it; the
// questions a failure puts to the user (Retry or Cancel) show in the page's
// own window, for the test to answer by pointer. The simulated user reads
// those too.
class CUserQuestions final : public IPromptService
{
public:
    CUserQuestions(HaldenRig& rig, IPromptService& window) : m_rig(rig), m_window(window) {}
    int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) override
    {
        if (request.kind != PromptRequest::Kind::Message || (request.style & 0xF) != kPromptButtonsRetryCancel)
            return m_rig.prompts.Ask(request, poll, stop);
        m_rig.sim.OnPrompt(request);
        return m_window.Ask(request, poll, stop);
    }

private:
    HaldenRig& m_rig;
    IPromptService& m_window;
};

// The test page whose driver measures the simulated table (or the spot
// instrument the rig simulates).
class CTablePage : public CTestReadPage
{
public:
    CTablePage(CProofPrintDoc* print, const IPatchChart* chart, std::vector<ColorValue> patches, HaldenRig& rig)
        : CTestReadPage(print, chart, std::move(patches)), m_rig(rig)
    {
        m_measures = true;
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int port) override
    {
        {
            std::lock_guard<std::mutex> guard(m_handedLock);
            m_handedOut = DriverPrompts();
        }
        return CreateRigDriver(m_rig, id, port);
    }
    // What the page handed its last driver to ask through (null before).
    std::shared_ptr<IPromptService> HandedOutPrompts()
    {
        std::lock_guard<std::mutex> guard(m_handedLock);
        return m_handedOut;
    }
    IPromptService& Prompts() override
    {
        if (ownQuestions)
            return *ownQuestions;
        if (!askUser)
            return m_rig.prompts;
        if (!m_questions)
            m_questions = std::make_unique<CUserQuestions>(m_rig, CTestReadPage::Prompts());
        return *m_questions;
    }
    // Failures ask the user in a window (CUserQuestions); set before the page shows.
    bool askUser = false;
    // The page's own questions go here instead, apart from what the
    // driver asks the rig's user itself; set before the page shows.
    IPromptService* ownQuestions = nullptr;
    // Runs at the end of the page's start-up (its measuring thread already
    // started).
    std::function<void()> afterStartUp;
    // Runs once, just before the page's first show step, as a slow first
    // paint of the page delays that step.
    std::function<void()> beforeFirstShow;

protected:
    bool OnInitDialog() override
    {
        const bool started = CTestReadPage::OnInitDialog();
        if (afterStartUp)
            afterStartUp();
        return started;
    }
    void OnPageShown(int direct) override
    {
        if (auto hook = std::exchange(beforeFirstShow, {}))
            hook();
        CTestReadPage::OnPageShown(direct);
    }

private:
    HaldenRig& m_rig;
    std::unique_ptr<CUserQuestions> m_questions;
    std::mutex m_handedLock;
    std::shared_ptr<IPromptService> m_handedOut;
};

// The reading page whose driver reaches the one simulated instrument the
// test holds, however often the page opens it again.
class CHeldInstrumentPage : public CTestReadPage
{
public:
    CHeldInstrumentPage(CProofPrintDoc* print, const IPatchChart* chart, std::vector<ColorValue> patches,
                  InstrumentServices services)
        : CTestReadPage(print, chart, std::move(patches)), m_services(std::move(services))
    {
        m_measures = true;
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int port) override
    {
        InstrumentServices services = m_services;
        services.prompts = &Prompts();
        return CreateSpectroPhotometer(id, port, services);
    }

private:
    InstrumentServices m_services;
};

class ReadPageThread : public printerwizard::PrinterPages
{
protected:
    explicit ReadPageThread(const char* tag = "readpage-thread", long patches = 140)
        : PrinterPages(tag), rig(patches, 4, 29)
    {
    }
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(PT_CMYKPrinter);
        print->m_bScrambleColor = 0;
    }
    void TearDown() override
    {
        ReleaseTable();
        program.ShowPage(nullptr);
        PumpEvents();
        // The wizard gets its own reading page back before ours goes.
        if (m_replaced) {
            program.WizardPages(kWizardPrinter)[static_cast<std::size_t>(m_replacedIndex)] = m_replaced;
            m_replaced = nullptr;
        }
        page.reset();
        halden.reset();
        PrinterPages::TearDown();
    }
    // replyDelay slows the table's answers so that the user can act between readings.
    // inWizard: the page stands in for the printer wizard's colour reading
    // page and is reached as the wizard shows it (the main frame's
    // readings-per-patch menu acts on that page).
    // startUp: run at the end of the page's start-up; firstShow: just
    // before its first show step; rigReady (set before Open): once the
    // simulated instrument exists, before the page starts.
    void Open(std::chrono::milliseconds replyDelay = 0ms, bool inWizard = false,
              CommTimeouts timeouts = FastTimeouts(), std::function<void()> startUp = {},
              std::function<void()> firstShow = {})
    {
        HaldenSimOptions options;
        options.mode = m_spot ? HaldenSimMode::Spot : HaldenSimMode::ReflectiveTable;
        options.replyDelay = replyDelay;
        // The hand-held instrument's user lays it on the patch the page frames.
        if (m_spot)
            options.framedPatch = [this] { return page ? static_cast<long>(page->GetFramedPatch()) : 0L; };
        halden = std::make_unique<HaldenRig>(options, timeouts);
        halden->sim.SetSheet(rig.sheet, rig.chart.get());
        // A command held in the hook is answered only after it returns.
        if (m_tableHold)
            halden->sim.SetCommandHook([hold = m_tableHold](const std::string& command) { hold->BeforeAnswer(command); });
        // The page talks to the instrument as soon as it starts up.
        if (auto hook = std::exchange(rigReady, {}))
            hook();
        print->m_nSpectroDevice = m_spot ? kInstrumentMarvolin : kInstrumentMarvotab;
        print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
        page = std::make_unique<CTablePage>(print, rig.chart.get(), CmykRecords(rig.cmyk), *halden);
        if (m_tableHold)
            m_tableHold->Watch(page->GetReadingState());
        page->m_bPostShowMessage = true;
        page->afterStartUp = std::move(startUp);
        page->beforeFirstShow = std::move(firstShow);
        page->askUser = m_askUser;
        page->ownQuestions = m_ownQuestions ? &pageUser : nullptr;
        if (inWizard) {
            const int index = program.Shell().GetPageIndex(kColorReadPageId, kWizardPrinter);
            ASSERT_GE(index, 0);
            auto& pages = program.WizardPages(kWizardPrinter);
            m_replacedIndex = index;
            m_replaced = pages[static_cast<std::size_t>(index)];
            pages[static_cast<std::size_t>(index)] = page.get();
            program.Shell().GoToPage(kWizardPrinter, index);
        } else {
            program.ShowPage(page.get());
        }
        ASSERT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
    }
    std::function<void()> rigReady;
    // Before Open: the table holds its first measurement after patch `after`
    // is stored until ReleaseTable, until `until` holds (asked on the
    // simulator's thread) or 15 s, so that the test sees or acts on the page
    // mid-reading however slowly this machine runs the page.
    void HoldTableAfter(int after, std::function<bool()> until = {})
    {
        m_tableHold = std::make_shared<TableHold>(after, std::move(until));
    }
    void ReleaseTable()
    {
        if (m_tableHold)
            m_tableHold->release.Set();
    }
    wxWindow* Item(int id) const { return page->GetSafeWindow()->FindWindow(id); }
    int LastRead() const { return page->GetReadingState()->m_lastValidPatch.load(); }
    bool IsRead(int patch) const
    {
        double lab[3];
        return page->GetReadingState()->GetReading(patch, lab) && lab[0] > -128;
    }
    // tolerance: how far the instrument's own arithmetic may move a value.
    void ExpectPrinted(const std::vector<double>& values, int from, int to, double tolerance = 0.006)
    {
        for (int i = from; i < to; ++i) {
            const auto printed = rig.sheet->PrintedLab(i);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(values[3 * i + k], printed[k], tolerance) << "patch " << i;
        }
    }

    // HoldTableAfter's state, shared with the simulator's thread.
    struct TableHold
    {
        TableHold(int patch, std::function<bool()> releasedWhen) : after(patch), until(std::move(releasedWhen)) {}
        void Watch(std::shared_ptr<CReadingState> watched)
        {
            std::lock_guard<std::mutex> guard(lock);
            state = std::move(watched);
        }
        void BeforeAnswer(const std::string& command)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (command != "; 32" || held || !state || state->m_lastValidPatch.load() < after)
                    return;
                held = true;
            }
            const auto limit = std::chrono::steady_clock::now() + 15s;
            while (!release.Wait(until ? 1ms : 15s) && std::chrono::steady_clock::now() < limit)
                if (until && until())
                    return;
        }
        const int after;
        const std::function<bool()> until;
        CManualResetEvent release;
        std::mutex lock;
        std::shared_ptr<CReadingState> state;
        bool held = false;
    };
    std::shared_ptr<TableHold> m_tableHold;

    static constexpr int kColorReadPageId = 9;
    PrintedTarget rig;
    // Open: the hand-held spot instrument instead of the table; failures
    // asked in the page's window (CUserQuestions).
    bool m_spot = false;
    bool m_askUser = false;
    // Open: the page's own questions go to pageUser instead of the rig's user.
    bool m_ownQuestions = false;
    CPageDialog* m_replaced = nullptr;
    int m_replacedIndex = -1;
    std::unique_ptr<HaldenRig> halden;
    // The page's own user (m_ownQuestions); outlives the page.
    CScriptedPromptService pageUser;
    std::unique_ptr<CTablePage> page;
};

} // namespace readtest
