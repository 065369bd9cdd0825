/*
 * Forwards the work of a spectrophotometer to a handler object made by a library that is loaded at
 * run time. Open creates the handler through the virtual CreateHandler, which picks the model,
 * then passes on the stop event and the read type kept so far. Calibrate, InitializeStrip and
 * TakeReading need that handler and return 0 without it. The handler must be deleted before the
 * library is shut down and unloaded.
 */
#include "instruments/HaldenIriset.h"

#include "instruments/InstrumentStrings.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPictureIriset = 136;

} // namespace

CHaldenIriset::CHaldenIriset(const InstrumentServices& services) : CSpectroPhotometer(services)
{
}

CHaldenIriset::~CHaldenIriset()
{
    // The object's code lives in the library: delete it, shut down, then unload.
    delete m_pHandler;
    m_pHandler = nullptr;
    if (m_pKill)
        m_pKill();
    m_library.Close();
}

// Makes the handler once; later calls find it and return 1. Both library functions must be found
// before anything is created, since a handler without the kill function could not be shut down
// properly. On failure the library is closed again, so the next call starts from the beginning.
int CHaldenIriset::CreateHandlerOfModel(int model)
{
    if (m_pHandler)
        return 1;
    IrisetCreateFunction create = nullptr;
    if (m_library.IsOpen() || m_library.Open(kIrisetHandlerFile)) {
        create = m_library.Function<IrisetCreateFunction>(kIrisetCreateSymbol);
        m_pKill = m_library.Function<IrisetKillFunction>(kIrisetKillSymbol);
    }
    if (create && m_pKill)
        m_pHandler = create(model, m_services.irisetDevice.get());
    if (!m_pHandler) {
        // Copied before Close, so the message does not depend on what the library object keeps
        // afterwards.
        const std::string why = m_library.ErrorText().empty() ? "the handler could not be made" : m_library.ErrorText();
        m_pKill = nullptr;
        m_library.Close();
        SetError(kLibraryMissing, std::string(kIrisetHandlerFile) + ": " + why);
        Prompts().Ask(PromptRequest::Message(IDS_IRISET_NO_LIBRARY), {}, StopEvent());
        return 0;
    }
    m_pHandler->m_hStopEvent = StopEvent();
    return 1;
}

int CHaldenIriset::CreateHandler()
{
    return CreateHandlerOfModel(kIrisetModelStandard);
}

int CHaldenIrisetUV::CreateHandler()
{
    return CreateHandlerOfModel(kIrisetModelUv);
}

// The handler holds its own copy of the pointer, so both must change together or its waits would
// watch the old event.
void CHaldenIriset::SetStopEvent(const CManualResetEvent* event)
{
    CSpectroPhotometer::SetStopEvent(event);
    if (m_pHandler)
        m_pHandler->m_hStopEvent = event;
}

// Any type but 1 becomes 0. The value is kept even without a handler, when the result is 0, and
// Open hands it over later.
int CHaldenIriset::SetReadtype(int type)
{
    m_nReadType = type == 1 ? 1 : 0;
    return m_pHandler ? m_pHandler->SetReadtype(m_nReadType) : 0;
}

int CHaldenIriset::Open(int port, unsigned long baud, char parity, int dataBits, int stopBits)
{
    if (m_pHandler)
        return 1;
    // getpriority may return -1 as a valid nice value, so only errno, cleared beforehand, tells an
    // error from a result.
    errno = 0;
    // Read before the handler exists, so that RestorePriorityClass goes back to the value from
    // before the library's work.
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        m_nSavedNice = nice;
        m_bPrioritySaved = true;
    }
    if (!CreateHandler())
        return 0;
    m_pHandler->m_hStopEvent = StopEvent();
    m_pHandler->SetReadtype(m_nReadType);
    const int result = m_pHandler->Open(port, baud, parity, dataBits, stopBits);
    if (result > 0) {
        SetError(0);
        return 1;
    }
    // Only the handler goes; the library stays loaded, and another Open can create a new handler
    // from it.
    delete m_pHandler;
    m_pHandler = nullptr;
    // A negative result means the library behind the handler is missing and gets a prompt; zero
    // means no instrument answered and sets only the error.
    if (result < 0) {
        SetError(result, "the Iriset's own library could not be resolved (no instrument support installed)");
        Prompts().Ask(PromptRequest::Message(IDS_IRISET_NOT_RESOLVED), {}, StopEvent());
    } else {
        SetError(result, "no Iriset answers on COM" + std::to_string(port));
    }
    return 0;
}

// The saved value is kept, so this can be called again after a refusal.
void CHaldenIriset::RestorePriorityClass()
{
    m_strPriorityNote.clear();
    if (!m_bPrioritySaved)
        return;
    if (setpriority(PRIO_PROCESS, 0, m_nSavedNice) != 0) {
        // Lowering the nice value again needs a right the user may not have; reading goes on.
        m_strPriorityNote = "the nice value could not be put back to " + std::to_string(m_nSavedNice) + ": " +
                            std::strerror(errno);
        std::fprintf(stderr, "Iriset: %s\n", m_strPriorityNote.c_str());
    }
}

int CHaldenIriset::Calibrate()
{
    if (!m_pHandler)
        return 0;
    m_pHandler->UserResponded(nullptr); // a press from before does not count
    const bool strips = m_nReadType == 1;
    PromptRequest dialog;
    dialog.kind = PromptRequest::Kind::Picture;
    dialog.dialogId = strips ? 548 : 591;
    dialog.pictureId = kPictureIriset;
    dialog.pollIntervalMs = 200;
    const int answer =
        Prompts().Ask(dialog, [this] { return m_pHandler->UserResponded(nullptr) != 0; }, StopEvent());
    // In strip mode the calibration runs whatever the prompt's answer was; in patch mode only
    // after OK.
    if (answer == kPromptOk || strips)
        return m_pHandler->Calibrate() ? 1 : 0;
    return 1; // skipped in patch mode
}

int CHaldenIriset::InitializeStrip(long patchIndex, volatile int* abandon)
{
    if (!m_pHandler)
        return 0;
    const IPatchChart* chart = GetTarget();
    ChartGridPosition at;
    if (!chart || !chart->GetGridPosition(patchIndex, at)) {
        SetError(258, "no target chart, or a patch outside it");
        return 0;
    }
    const int perRow = chart->GetPatchesPerRow(-1);
    const long count = chart->GetPatchCount(0);
    // The row and column become an index on the page, with the leading patches taken off: row 2,
    // column 5, 20 per row and 1 leading give 2 * 20 + (5 - 1) = 44.
    const long grid = ChartIndexOnPage(*chart, at.page, static_cast<long>(at.row) * perRow +
                                                            (at.column - chart->GetLeadingPatches()));
    return m_pHandler->InitializeStrip(grid, abandon, perRow, static_cast<int>(count));
}

int CHaldenIriset::TakeReading(long patchIndex, double* lab)
{
    return m_pHandler ? m_pHandler->TakeReading(patchIndex, lab) : 0;
}

int CHaldenIriset::UserResponded(int* answer)
{
    return m_pHandler ? m_pHandler->UserResponded(answer) : 1;
}
