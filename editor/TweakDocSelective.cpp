// The editor document's selective colour edits and the gamut of the profile
// being edited.

#include "editor/EditorWorkerDlgs.h"
#include "editor/SelectiveEdit.h"
#include "editor/TweakDoc.h"

#include "engine/CmsText.h"

#include <wx/event.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// ---- records ------------------------------------------------------------------------

ColorValue MakeLabValue(double l, double a, double b)
{
    // Value-initialised first, so channel bytes the three doubles do not cover hold a defined
    // value.
    ColorValue v{};
    v.kind = ColorKind::LabDouble;
    const double lab[3] = {l, a, b};
    // The doubles go in as raw bytes, so channels needs room for all three: with 8-byte doubles, L
    // takes bytes 0-7, a 8-15 and b 16-23.
    std::memcpy(v.channels, lab, sizeof lab);
    return v;
}

// Does not check value.kind: the caller must pass a LabDouble value and room for three doubles.
void ReadLabValue(const ColorValue& value, double* lab) { std::memcpy(lab, value.channels, 3 * sizeof(double)); }

// Both colours start at the same mid grey (L 50, a 0, b 0), so a fresh edit asks for no shift.
SelectiveEdit::SelectiveEdit() : desired(MakeLabValue(50, 0, 0)), printed(MakeLabValue(50, 0, 0)) {}

CSelectiveStream::CSelectiveStream(ICmsSelectiveEdits* edits) : m_edits(edits)
{
    // The stream holds its own reference, so the creator may drop its one at once. A null
    // interface is accepted and makes Take() return null.
    if (edits)
        edits->AddRef();
}

CSelectiveStream::~CSelectiveStream()
{
    // Releases only a reference nobody took; after Take() the member is null and nothing is
    // released twice.
    if (ICmsSelectiveEdits* left = m_edits.exchange(nullptr))
        left->Release();
}

// Works once: the exchange reads and clears the member in one step and passes the constructor's
// reference to the caller. A second call yields null, which ApplySelectiveEdits and
// ComputeGamutWorker treat as failure.
CmsPtr<ICmsSelectiveEdits> CSelectiveStream::Take() { return CmsPtr<ICmsSelectiveEdits>::Adopt(m_edits.exchange(nullptr)); }

namespace {

// A range read back from the engine, rounded half away from zero; one that
// is no number or does not fit counts as unreadable (saved profiles are
// outside input).
bool RoundRange(double value, std::int32_t* out)
{
    // The test must precede lround, whose result may not fit. The limits lie half a step outside
    // the int range: 2147483647.4 still rounds to INT_MAX, while 2147483647.5 would round up past
    // it and is refused.
    if (!std::isfinite(value) || value <= double(INT_MIN) - 0.5 || value >= double(INT_MAX) + 0.5)
        return false;
    *out = std::int32_t(std::lround(value));
    return true;
}

// Engine reports become queued events for the progress window; the worker
// never waits on the user-interface thread.
class ProgressEvents : public ICmsProgressSink
{
public:
    ProgressEvents(wxEvtHandler* window, wxEventType progress, wxEventType text)
        : m_window(window), m_progress(progress), m_text(text)
    {
    }
    void OnProgress(int percent) override
    {
        // wxQueueEvent takes ownership and deletes the event after delivery, so it must come from
        // the heap and not be touched once queued.
        auto* e = new wxThreadEvent(m_progress);
        e->SetInt(percent);
        wxQueueEvent(m_window, e);
    }
    void OnText(const std::u16string& text) override
    {
        auto* e = new wxThreadEvent(m_text);
        // The conversion builds a fresh string for the event, so it does not refer to the engine's
        // text, which may be gone when the window handles the event.
        e->SetString(wxString::FromUTF8(cms::Utf16ToUtf8(text)));
        wxQueueEvent(m_window, e);
    }

private:
    wxEvtHandler* m_window; // outlives the worker: its dialog joins it first
    wxEventType m_progress;
    wxEventType m_text;
};

} // namespace

// ---- interfaces ----------------------------------------------------------------------

HRESULT CTweakDoc::GetSelectiveInterface(ICmsSelectiveEdits** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // No edit object means there is nothing to query; *out is already null by then.
    if (!m_editObject)
        return E_FAIL;
    // The query fills a local pointer that is detached only on success, so the caller gets either
    // one reference to release or null.
    CmsPtr<ICmsSelectiveEdits> edits;
    const HRESULT hr = CmsQueryRequired(m_editObject, IID_ICmsSelectiveEdits, edits);
    if (FAILED(hr))
        return hr;
    *out = edits.Detach();
    return S_OK;
}

// The gamut is reached in two steps, edit object to selective edits to profile model, so a
// document without the selective interface has no gamut interface either. The result carries its
// own reference and outlives the local edits pointer.
HRESULT CTweakDoc::GetGamutInterface(ICmsProfileModel** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CmsPtr<ICmsSelectiveEdits> edits;
    HRESULT hr = GetSelectiveInterface(edits.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileModel> gamut;
    hr = CmsQueryRequired(edits.Get(), IID_ICmsProfileModel, gamut);
    if (FAILED(hr))
        return hr;
    *out = gamut.Detach();
    return S_OK;
}

// Frees blocks the engine allocated, including the gamut buffer. Null is accepted, so failure
// paths can pass a pointer that was never filled.
void CTweakDoc::FreeTaskMem(void* block)
{
    if (block)
        CmsTaskFree(block);
}

// ---- the list ----------------------------------------------------------------------------

bool CTweakDoc::GetSelectiveEditCount(std::int32_t* count)
{
    CmsPtr<ICmsSelectiveEdits> edits;
    if (!count || FAILED(GetSelectiveInterface(edits.Out())))
        return false;
    // Counts the current intent's edits only; EnsureGamut loops over the intents itself.
    return SUCCEEDED(edits->GetSelectiveCount(m_intent, count));
}

// The record is filled in stages, so its contents count only when true comes back.
bool CTweakDoc::GetSelectiveEdit(std::int32_t index, SelectiveEdit* out)
{
    CmsPtr<ICmsSelectiveEdits> edits;
    if (!out || FAILED(GetSelectiveInterface(edits.Out())))
        return false;
    char16_t* name = nullptr;
    // The name starts null and is freed on failure too, in case the engine set it before failing.
    if (FAILED(edits->GetSelectiveName(m_intent, index, &name))) {
        FreeTaskMem(name);
        return false;
    }
    // The text is copied before its block is freed; a null name reads as an empty one.
    out->name = name ? cms::Utf16ToUtf8(cms::ToU16(name)) : std::string();
    FreeTaskMem(name);
    double lightness = 0, color = 0;
    if (FAILED(edits->GetSelectiveValues(m_intent, index, &out->desired, &out->printed, &lightness, &color)))
        return false;
    // Both ranges are rounded into locals before either is stored. For example 12.5 and 7.2 give
    // 13 and 7, whereas 12.5 and a NaN fail and leave both stored ranges as they were.
    std::int32_t l = 0, c = 0;
    if (!RoundRange(lightness, &l) || !RoundRange(color, &c))
        return false;
    out->lightnessRange = l;
    out->colorRange = c;
    out->index = index;
    return true;
}

// A null stream makes the call use the document's own interface, which also clears the fine-tune
// edits.
bool CTweakDoc::SetSelectiveEdits(std::vector<SelectiveEdit>& edits) { return ApplySelectiveEdits(edits, nullptr); }

// Replaces the current intent's whole list rather than merging into it, and renumbers the caller's
// records. A stream passed in is spent afterwards, even on failure.
bool CTweakDoc::ApplySelectiveEdits(std::vector<SelectiveEdit>& list, CSelectiveStream* stream)
{
    // Set before anything can fail, so the document counts as modified even when false is
    // returned.
    SetModified(1);
    CmsPtr<ICmsSelectiveEdits> edits;
    if (stream) {
        edits = stream->Take();
        if (!edits)
            return false;
    } else {
        if (FAILED(GetSelectiveInterface(edits.Out())))
            return false;
        // Only the direct path drops the fine-tune edits; a call with a stream leaves them alone.
        ClearFineTuneEdits();
    }
    // An empty list is a valid request to remove all edits of this intent and never reaches the
    // array call.
    if (list.empty())
        return SUCCEEDED(edits->ClearSelective(m_intent));
    // The engine takes a 32-bit count and the records hold 32-bit indexes, so a longer list would
    // not survive the casts below.
    if (list.size() > std::size_t(INT_MAX))
        return false;

    std::vector<SelectiveEditEntry> entries;
    std::vector<std::u16string> names;
    try {
        entries.resize(list.size());
        // Needed for correctness, not speed: each entry points into a string held in names.
        // Without the reserve, adding the second name could move the first and leave
        // entries[0].name dangling.
        names.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            SelectiveEdit& record = list[i];
            SelectiveEditEntry& e = entries[i];
            // Any entry field or padding not assigned below reaches the engine as zero.
            std::memset(&e, 0, sizeof e);
            e.desired = record.desired;
            e.printed = record.printed;
            e.lightnessRange = double(record.lightnessRange);
            e.colorRange = double(record.colorRange);
            names.push_back(cms::Utf8ToUtf16(record.name));
            e.name = names.back().c_str();
            // Written back to the caller's list, so a record's index matches its position: the
            // third record gets 2.
            record.index = std::int32_t(i);
        }
    } catch (const std::bad_alloc&) {
        // The engine's list is still untouched here, though some records may already be
        // renumbered.
        return false;
    }
    // The entries and the names they point to are locals, so those pointers are good only until
    // this call returns.
    return SUCCEEDED(edits->ReplaceAllSelective(m_intent, std::int32_t(entries.size()), entries.data(), 2));
}

HRESULT CTweakDoc::MarshalSelectiveInterface(std::unique_ptr<CSelectiveStream>* out)
{
    if (!out)
        return E_POINTER;
    // Drops any stream the caller still held, releasing its reference if it was never taken.
    out->reset();
    CmsPtr<ICmsSelectiveEdits> edits;
    if (FAILED(GetSelectiveInterface(edits.Out())))
        return E_FAIL;
    // The non-throwing new turns a failed allocation into E_OUTOFMEMORY. The stream adds its own
    // reference, so the local one may go at return.
    out->reset(new (std::nothrow) CSelectiveStream(edits.Get()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- the gamut ------------------------------------------------------------------------------

bool CTweakDoc::ComputeGamut(float** buffer, std::int32_t* count, double* lowest, double* highest)
{
    // Runs on the calling thread with the document's own interface, without progress reports or a
    // way to cancel.
    return ComputeGamutWorker(buffer, count, lowest, highest, nullptr, nullptr, wxEVT_NULL, wxEVT_NULL, nullptr);
}

// On success the caller owns *buffer and must free it with FreeTaskMem.
bool CTweakDoc::ComputeGamutWorker(float** buffer, std::int32_t* count, double* lowest, double* highest,
                                   CSelectiveStream* stream, wxEvtHandler* progressWindow,
                                   wxEventType progressMessage, wxEventType textMessage,
                                   const CmsCancelToken& cancel)
{
    if (!buffer || !count || !lowest || !highest)
        return false;
    *buffer = nullptr;
    CmsPtr<ICmsProfileModel> gamut;
    if (stream) {
        // A worker uses the interface handed over in the stream instead of querying the document's
        // edit object.
        CmsPtr<ICmsSelectiveEdits> edits = stream->Take();
        if (!edits || FAILED(CmsQueryRequired(edits.Get(), IID_ICmsProfileModel, gamut)))
            return false;
    } else if (FAILED(GetGamutInterface(gamut.Out()))) {
        return false;
    }
    // Stays null without a progress window; the cancel token is then never passed on.
    CmsPtr<IProfileBuilder> builder;
    if (progressWindow) {
        if (FAILED(CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
            return false;
        auto sink = std::make_shared<ProgressEvents>(progressWindow, progressMessage, textMessage);
        if (FAILED(builder->Attach(gamut.Get(), sink, cancel)))
            return false;
    }
    float* data = nullptr;
    const HRESULT hr = gamut->ComputeGamutBoundary(m_intent, lowest, highest, count, &data, 1);
    // Detached before the result is judged, so failure also unhooks the progress sink. A builder
    // that exists here is attached, since a failed Attach has already returned.
    if (builder)
        builder->Detach(gamut.Get());
    // Success without data counts as failure, and data left by a failed call is freed.
    if (FAILED(hr) || !data) {
        FreeTaskMem(data);
        return false;
    }
    *buffer = data;
    // Kept for the document, not per intent: one computed gamut makes later EnsureGamut calls
    // return at once.
    m_gamutComputed = 1;
    return true;
}

// Returns 1 when the gamut is ready or not needed, 0 on failure and -1 when the user cancelled;
// OpenProfileEditor treats the three differently.
int CTweakDoc::EnsureGamut(wxWindow* parent)
{
    const int type = GetEditType();
    if (type == 1 || type == 2 || m_gamutComputed)
        return 1;
    CmsPtr<ICmsSelectiveEdits> edits;
    if (FAILED(GetSelectiveInterface(edits.Out())))
        return 0;
    bool needed = false;
    // One intent with edits is enough, so counts of 0, 0 and 3 stop the loop at intent 2. A count
    // that cannot be read also asks for the computation.
    for (std::int32_t intent = 0; intent < 4 && !needed; ++intent) {
        std::int32_t n = 0;
        needed = FAILED(edits->GetSelectiveCount(intent, &n)) || n != 0;
    }
    // Released before the dialog runs, so this function holds no engine reference while it is
    // open.
    edits.Reset();
    if (!needed)
        return 1;

    CEditorGamutDlg dlg(parent);
    dlg.m_pDoc = this;
    const int end = dlg.ShowModal();
    if (end == wxID_CANCEL)
        return -1;
    if (end == wxID_OK)
        return dlg.HasResult() ? 1 : 0;
    // Closed some other way (its worker cancelled): ready only when the
    // gamut got computed after all, else the same as a cancel.
    return m_gamutComputed ? 1 : -1;
}

BOOL CTweakDoc::IsPrintedColorInGamut(const ColorValue& lab)
{
    CmsPtr<ICmsProfileModel> gamut;
    std::int32_t inside = 0;
    // A failed query gives the same 0 as a colour outside the gamut, so callers cannot tell the
    // two apart.
    if (FAILED(GetGamutInterface(gamut.Out())) || FAILED(gamut->IsPrintedInGamut(m_intent, &lab, &inside)))
        return 0;
    return inside;
}

BOOL CTweakDoc::IsDesiredColorInGamut(const ColorValue& lab)
{
    CmsPtr<ICmsProfileModel> gamut;
    ColorValue discarded{};
    std::int32_t inside = 0;
    // The mapping is run only for its inside flag; the mapped colour is thrown away.
    if (FAILED(GetGamutInterface(gamut.Out())) || FAILED(gamut->MapDesired(m_intent, &lab, &discarded, &inside)))
        return 0;
    return inside;
}

bool CTweakDoc::GetPrintedColor(const ColorValue& desired, ColorValue* printed, BOOL* inGamut)
{
    CmsPtr<ICmsProfileModel> gamut;
    if (!printed || FAILED(GetGamutInterface(gamut.Out())))
        return false;
    std::int32_t inside = 0;
    if (FAILED(gamut->MapDesired(m_intent, &desired, printed, &inside)))
        return false;
    // The flag is optional, unlike printed, which must not be null.
    if (inGamut)
        *inGamut = inside;
    return true;
}
