/*
 * Implements what the viewer's items share: display settings, their storage in a session, serial
 * numbers, and a worker thread with the token that stops it. StartWorker clears the cancel request
 * and launches the body, NewCancelToken supplies a token for a computation, and SignalCancel marks
 * both the request flag and the current token. A cancel thus takes effect whether it comes before
 * or after the token is made. The token is guarded by a lock in each item, the text table by one
 * lock for the whole program.
 */
#include "viewer/model/DisplayItem.h"

#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::mutex g_textsLock;
ViewerItemTexts g_texts;

} // namespace

void SetViewerItemTexts(const ViewerItemTexts& texts)
{
    std::lock_guard lock(g_textsLock);
    g_texts = texts;
}

ViewerItemTexts GetViewerItemTexts()
{
    std::lock_guard lock(g_textsLock);
    // The copy is made while the lock is held, so a later SetViewerItemTexts cannot change strings
    // the caller is still using.
    return g_texts;
}

std::string FillTextFormat(const std::string& format, const std::string& value)
{
    const std::size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    // The value goes in verbatim and is not scanned again, so a "%s" inside it survives.
    // "(Embedded) %s" with "Press" gives "(Embedded) Press".
    return format.substr(0, at) + value + format.substr(at + 2);
}

std::int32_t TakeItemSerial(const CDisplayItem& item, std::int32_t& next,
                            const std::function<bool(std::int32_t)>& taken)
{
    // Numbers no session of a real run reaches are not kept, so next never
    // runs out.
    constexpr std::int32_t kLargestKept = 1 << 30;
    const std::int32_t stored = item.GetSerial();
    const bool keep = ViewerEdition().sessionForm == ViewerSessionForm::Tzpw && stored >= 0 &&
                      stored <= kLargestKept && !(taken && taken(stored));
    if (!keep)
        return next++;
    // With next at 5, a stored 8 is kept and next becomes 9, while a stored 3 is kept and next
    // stays at 5.
    next = std::max(next, stored + 1);
    return stored;
}

CDisplayItem::CDisplayItem()
{
    // The earlier edition names a new item's missing file.
    if (ViewerEdition().earlierItems)
        m_path = "NO FILE";
    ResetDisplaySettings();
}

CDisplayItem::CDisplayItem(const std::string& path) : m_path(path) { ResetDisplaySettings(); }

CDisplayItem::CDisplayItem(std::int32_t serial, const std::string& path, std::int32_t visible,
                           std::int32_t wireFrame, float colorMode, COLORREF displayColor, std::int32_t transparency)
    : m_serial(serial), m_path(path)
{
    // Has to come before the assignments below, as it overwrites all of these settings.
    ResetDisplaySettings();
    m_visible = visible;
    m_wireFrame = wireFrame;
    m_colorMode = colorMode;
    m_displayColor = displayColor;
    m_transparency = transparency;
}

CDisplayItem::~CDisplayItem() { JoinWorker(); }

void CDisplayItem::ResetDisplaySettings()
{
    m_visible = 1;
    m_wireFrame = 1;
    m_colorMode = 0.0f;
    m_transparency = 0;
    m_description.clear();
    m_cprtText.clear();
    // Never seeded: every run hands out the same colours.
    const COLORREF high = COLORREF(std::rand() & 0xFF);
    // Separate statements fix the order of the calls; inside one expression the compiler could
    // choose it, and the colours could differ between builds.
    const COLORREF middle = COLORREF(std::rand() & 0xFF);
    const COLORREF low = COLORREF(std::rand() & 0xFF);
    m_displayColor = high << 16 | middle << 8 | low;
}

bool CDisplayItem::Serialize(CViewerArchive& ar)
{
    const bool earlier = ar.Form() == ViewerSessionForm::Tzpw;
    if (ar.IsStoring()) {
        if (earlier)
            ar.WriteInt32(m_serial);
        ar.WriteText(m_path);
        ar.WriteInt32(m_visible);
        ar.WriteInt32(m_wireFrame);
        ar.WriteFloat(m_colorMode);
        ar.WriteUInt32(m_displayColor);
        ar.WriteInt32(m_transparency);
        ar.WriteText(m_description);
        ar.WriteText(m_cprtText);
        return !ar.Failed();
    }
    std::int32_t visible = 0, wireFrame = 0, transparency = 0, serial = -1;
    float colorMode = 0;
    std::uint32_t color = 0;
    if (earlier && !ar.ReadInt32(serial))
        return false;
    // Kept as stored; the list decides whether it can keep it.
    if (earlier)
        m_serial = serial;
    // The order has to mirror the writes above, because the fields carry no names here. A failure
    // part way leaves the path or texts already read in the item.
    if (!ar.ReadText(m_path) || !ar.ReadInt32(visible) || !ar.ReadInt32(wireFrame) || !ar.ReadFloat(colorMode) ||
        !ar.ReadUInt32(color) || !ar.ReadInt32(transparency) || !ar.ReadText(m_description) ||
        !ar.ReadText(m_cprtText))
        return false;
    // Settings from a file are held to what the views can show.
    m_visible = visible != 0;
    m_wireFrame = wireFrame != 0;
    // The finite test turns positive infinity into 0; clamping alone would make it 100.
    m_colorMode = std::isfinite(colorMode) ? std::min(100.0f, std::max(0.0f, colorMode)) : 0.0f;
    // Clears the top byte, so 0xFF123456 becomes 0x123456, the form ResetDisplaySettings produces.
    m_displayColor = color & 0x00FFFFFFu;
    m_transparency = std::min(100, std::max(0, transparency));
    return true;
}

int CDisplayItem::GetEmbeddedProfilePath(std::string& path)
{
    path.clear();
    return 0;
}

std::string CDisplayItem::GetFileName() const { return FileNameFromPath(m_path); }

bool CDisplayItem::IsCancelled() const
{
    std::lock_guard lock(m_gamutLock);
    // Items of the earlier edition are cancelled only when the program ends.
    if (!ViewerEdition().itemsCancel)
        return m_cancel && m_cancel->load();
    return !m_cancel || m_cancel->load();
}

void CDisplayItem::SignalCancel()
{
    // The flag is set before the lock is taken. NewCancelToken installs its token and then reads
    // the flag under that lock, so either it sees the request or this call finds the new token.
    m_cancelRequested.store(true);
    std::lock_guard lock(m_gamutLock);
    if (m_cancel)
        m_cancel->store(true);
}

void CDisplayItem::TerminateWorker()
{
    // Signalling comes first; otherwise the join could wait for the whole computation.
    SignalCancel();
    JoinWorker();
}

CmsCancelToken CDisplayItem::NewCancelToken()
{
    CmsCancelToken token = MakeCmsCancelToken();
    std::lock_guard lock(m_gamutLock);
    m_cancel = token;
    if (m_cancelRequested.load())
        token->store(true);
    return token;
}

bool CDisplayItem::StartWorker(std::function<void(CDisplayItem&)> body)
{
    if (m_pWorkerThread.joinable()) {
        // A finished thread stays joinable until it is joined, so the running flag tells it from a
        // busy one. It has to be joined before the assignment below, since assigning to a joinable
        // std::thread ends the program.
        if (m_workerRunning.load())
            return false;
        m_pWorkerThread.join();
    }
    m_cancelRequested.store(false);
    // Set before the thread starts: a short body could otherwise finish first, and this store
    // would then leave the flag on with no worker running.
    m_workerRunning.store(true);
    try {
        m_pWorkerThread = std::thread([this, body = std::move(body)] {
            // The body must not let an exception escape, as that would terminate the program. The
            // catch below covers only a thread that could not be started.
            body(*this);
            m_workerRunning.store(false);
        });
    } catch (...) {
        m_workerRunning.store(false);
        return false;
    }
    return true;
}

void CDisplayItem::JoinWorker()
{
    if (!m_pWorkerThread.joinable())
        return;
    // A worker that ends its own item cannot wait for itself.
    if (m_pWorkerThread.get_id() == std::this_thread::get_id())
        m_pWorkerThread.detach();
    else
        m_pWorkerThread.join();
}

bool CDisplayItem::FileExists() const
{
    if (m_path.empty())
        return false;
    std::FILE* f = std::fopen(m_path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}
