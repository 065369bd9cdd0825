// The edit families of the current intent: curves, tone, gray ramp and
// colour edits, whether fine-tune edits exist, the name text kept with each
// colour edit, and the media white point of the profile for saving.

#include "editor/TweakDoc.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// Carries the editor pages' reads and writes to the engine's edit object, fetching the needed
// interface anew for each call and passing the current intent. Curves and tone pick their
// interface by edit type, and coarse changes drop the fine-tune edits that rest on them. Colour
// edits travel as engine values plus a name text that also holds device percentages and screen
// colours, which are recomputed by transforms when the text lacks them. Per-intent flags remember
// whether fine-tune edits exist. The white point is written as a raw tag into the profile for
// saving and kept, so that a rebuilt profile can receive it again.
constexpr char kValuesMark = '\x1E';
constexpr char kValuesEnd = '\x1F';

// The output is nulled before anything can fail, so callers may test the pointer instead of the
// result. On success Detach hands the reference to the caller.
template <class T>
HRESULT EditFamily(ICmsUnknown* edit, const IID& iid, T** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!edit)
        return E_FAIL;
    CmsPtr<T> family;
    const HRESULT hr = CmsQueryRequired(edit, iid, family);
    if (FAILED(hr))
        return hr;
    *out = family.Detach();
    return S_OK;
}

// The family's interface, or an empty pointer.
template <class T>
CmsPtr<T> EditFamilyOrNone(const CTweakDoc& doc, HRESULT (CTweakDoc::*getter)(T**) const)
{
    // The getter's result can be dropped because a failure leaves p empty.
    CmsPtr<T> p;
    (doc.*getter)(p.Out());
    return p;
}

// Integer part of an engine range, + 0.05 so that a stored 9.999... reads 10.
std::int32_t RangeFromEngine(double value)
{
    // The cast truncates, so 9.97 becomes 10.02 and reads 10, while 9.9 becomes 9.95 and reads 9.
    const double v = value + 0.05;
    // Converting a double outside the 32-bit range is undefined, so such values give 0. The
    // negated test also catches NaN, for which both comparisons are false.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return std::int32_t(v);
}

// A decimal integer as "%d" reads it (leading white space, a sign, digits),
// from pos on. A number that does not fit 32 bits counts as missing.
bool ReadEditInt(std::string_view text, std::size_t& pos, int* out)
{
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t value = 0;
    bool fits = true;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Once the number is too large, its remaining digits are still passed over but no longer
        // accumulated, so the 64-bit value cannot overflow however long the text is.
        if (fits) {
            value = value * 10 + (text[i] - '0');
            fits = value <= (negative ? 2147483648LL : 2147483647LL);
        }
        ++i;
    }
    // On failure neither pos nor *out changes; on success pos stands just behind the last digit,
    // where the caller looks for a separator.
    if (i == digits || !fits)
        return false;
    *out = int(negative ? -value : value);
    pos = i;
    return true;
}

// "%d,%d,%d" at the start of text.
bool ReadEditTriple(std::string_view text, int* v)
{
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != ',')
                return false;
            ++pos;
        }
        if (!ReadEditInt(text, pos, &v[k]))
            return false;
    }
    return true;
}

// Puts each 0-255 level in the high byte of a 16-bit channel, the reverse of the shift in
// WriteDisplay: 128 becomes 0x8000 and is written back as 128. Only the low eight bits of a number
// count, so 300 becomes 44.
ColorValue DisplayFromText(const int* v)
{
    ColorValue c{};
    c.kind = ColorKind::Rgb16;
    for (int k = 0; k < 3; ++k)
        ColorValueSet16(c, k, std::uint16_t((unsigned(v[k]) & 0xFFu) * 256u));
    return c;
}

// When the conversion fails, the result still has the target's kind, with each channel at level 0,
// so that the later encoding finds a channel count to work with.
void ComputeSourceDevice(CTweakDoc& doc, ColorEdit* edit)
{
    if (doc.ConvertColor(&edit->sourceDevice, &edit->source, 14))
        return;
    edit->sourceDevice = ColorValue{};
    edit->sourceDevice.kind = edit->target.kind;
    const int n = ChannelCountOfKind(edit->target.kind);
    for (int c = 0; c < n; ++c)
        SetChannelLevel(c, 0, &edit->sourceDevice);
}

// A failed conversion gives a middle gray, 0x8000 in each channel, which WriteDisplay stores as
// 128,128,128.
void ComputeDisplay(CTweakDoc& doc, const ColorValue& from, int transform, ColorValue* out)
{
    if (doc.ConvertColor(out, &from, transform))
        return;
    *out = ColorValue{};
    out->kind = ColorKind::Rgb16;
    for (int k = 0; k < 3; ++k)
        ColorValueSet16(*out, k, 0x8000);
}

void WritePercent(std::string& text, double percent)
{
    // Percentages lie in -1..100; truncated toward zero.
    const int p = std::isfinite(percent) && std::fabs(percent) < 1e9 ? int(percent) : 0;
    text += ' ';
    text += std::to_string(p);
}

void WriteDisplay(std::string& text, const ColorValue& c)
{
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            text += ',';
        text += std::to_string(ColorValueGet16(c, k) >> 8);
    }
    text += kValuesEnd;
}

// Builds the 20 bytes of an XYZ tag: signature, a zero word, then X, Y and Z scaled by the D50
// white and truncated. A relative XYZ of 1, 1, 1 gives the words 63188, 65535 and 54059.
// GetWhitePoint divides by the same factors, so the two must change together.
std::array<std::uint8_t, 20> WhitePointTag(const double* lab)
{
    double xyz[3];
    LabToXYZRelative(lab, xyz);
    const double scale[3] = {65535 * 0.9642, 65535.0, 65535 * 0.8249};
    std::uint32_t words[5] = {CmsSignature::XYZ, 0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        // Negative components and NaN become 0, and the upper cap keeps the scaled value well
        // inside 32 bits for the cast.
        const double v = !(xyz[k] > 0) ? 0.0 : std::min(xyz[k], 1000.99997);
        words[2 + k] = std::uint32_t(v * scale[k]);
    }
    std::array<std::uint8_t, 20> tag{};
    std::memcpy(tag.data(), words, sizeof words);
    return tag;
}

} // namespace

// ---- interfaces --------------------------------------------------------------------------

HRESULT CTweakDoc::GetCurveInterfaceB2A(ICmsCurveEdit** out) const
{
    return EditFamily(m_editObject, IID_ICmsCurveEditInverse, out);
}

HRESULT CTweakDoc::GetCurveInterfaceBoth(ICmsCurveEdit** out) const
{
    return EditFamily(m_editObject, IID_ICmsCurveEditBoth, out);
}

HRESULT CTweakDoc::GetCurveInterfaceA2B(ICmsCurveEdit** out) const
{
    return EditFamily(m_editObject, IID_ICmsCurveEditForward, out);
}

HRESULT CTweakDoc::GetToneInterface(ICmsToneEdit** out) const
{
    return EditFamily(m_editObject, IID_ICmsToneEdit, out);
}

HRESULT CTweakDoc::GetToneInterfaceA2B(ICmsToneEditForward** out) const
{
    return EditFamily(m_editObject, IID_ICmsToneEditForward, out);
}

HRESULT CTweakDoc::GetBalanceInterface(ICmsColorBalance** out) const
{
    return EditFamily(m_editObject, IID_ICmsColorBalance, out);
}

HRESULT CTweakDoc::GetGrayRampInterface(ICmsGrayRamp** out) const
{
    return EditFamily(m_editObject, IID_ICmsGrayRamp, out);
}

HRESULT CTweakDoc::GetColorEditInterface(ICmsColorEdits** out) const
{
    return EditFamily(m_editObject, IID_ICmsColorEdits, out);
}

// ---- curves ------------------------------------------------------------------------------

namespace {

// Chosen anew at every call, so one page serves every kind of editing.
CmsPtr<ICmsCurveEdit> CurveFamilyOf(const CTweakDoc& doc)
{
    // Edit type 0, which includes links, takes the default branch and edits the inverse tables.
    switch (doc.GetEditType()) {
    case 1:
        return EditFamilyOrNone(doc, &CTweakDoc::GetCurveInterfaceBoth);
    case 2:
        return EditFamilyOrNone(doc, &CTweakDoc::GetCurveInterfaceA2B);
    default:
        return EditFamilyOrNone(doc, &CTweakDoc::GetCurveInterfaceB2A);
    }
}

BOOL ReadCurve(CTweakDoc& doc, bool output, int channel, int* count, double** points)
{
    if (count)
        *count = 0;
    if (points)
        *points = nullptr;
    CmsPtr<ICmsCurveEdit> curves = CurveFamilyOf(doc);
    if (!count || !points || !curves)
        return FALSE;
    // The engine writes into locals, so the caller's count and pointer stay 0 and null unless the
    // whole read succeeds.
    std::int32_t n = 0;
    double* array = nullptr;
    const HRESULT hr = output ? curves->GetOutputCurve(doc.m_intent, channel, &n, &array)
                              : curves->GetInputCurve(doc.m_intent, channel, &n, &array);
    if (FAILED(hr)) {
        // An array may have been handed out before the failure, so it is released here; after a
        // success the caller owns it.
        doc.FreeEngineMemory(array);
        return FALSE;
    }
    *count = n;
    *points = array;
    return TRUE;
}

} // namespace

BOOL CTweakDoc::GetInputCurve(int channel, int* count, double** points)
{
    return ReadCurve(*this, false, channel, count, points);
}

BOOL CTweakDoc::SetInputCurve(int channel, int count, const double* points)
{
    SetModified(1);
    // Input curves drop the fine-tune edits for every edit type, unlike output curves, and do so
    // before the new curve is written.
    ClearFineTuneEdits();
    CmsPtr<ICmsCurveEdit> curves = CurveFamilyOf(*this);
    return curves && SUCCEEDED(curves->SetInputCurve(m_intent, channel, count, points));
}

BOOL CTweakDoc::GetOutputCurve(int channel, int* count, double** points)
{
    return ReadCurve(*this, true, channel, count, points);
}

BOOL CTweakDoc::SetOutputCurve(int channel, int count, const double* points)
{
    SetModified(1);
    CmsPtr<ICmsCurveEdit> curves = CurveFamilyOf(*this);
    if (!curves)
        return FALSE;
    // Output curves sit after the inverse table's fine tuning only when
    // that table is the one edited.
    if (GetEditType() == 0)
        ClearFineTuneEdits();
    return SUCCEEDED(curves->SetOutputCurve(m_intent, channel, count, points));
}

BOOL CTweakDoc::GetCurveSamples(const double* points, int count, int* samples, double** values)
{
    if (values)
        *values = nullptr;
    CmsPtr<ICmsCurveEdit> curves = CurveFamilyOf(*this);
    if (!samples || !values || !curves) {
        if (samples)
            *samples = 0;
        return FALSE;
    }
    // samples works both ways: the caller's number goes in, and the number the engine returned
    // comes out, or 0 on failure.
    std::int32_t n = *samples;
    double* array = nullptr;
    if (FAILED(curves->SampleCurve(points, count, &n, &array))) {
        FreeEngineMemory(array);
        *samples = 0;
        return FALSE;
    }
    *samples = n;
    *values = array;
    return TRUE;
}

wxString CTweakDoc::GetTableName(int direction, int intent) const
{
    if (intent < 0 || intent > 2 || (direction != 0 && direction != 1))
        return wxString();
    // The ids form two runs of three, one per direction: direction 0 with intent 1 gives 41568,
    // direction 1 with intent 2 gives 41572.
    return LoadStringResource(unsigned((direction == 0 ? 41567 : 41570) + intent));
}

// ---- tone --------------------------------------------------------------------------------
// Callers see contrast, saturation, lightness as -50..50; the engine keeps
// contrast, lightness, saturation as 0..100.

BOOL CTweakDoc::GetTone(double* first, double* second, double* third)
{
    for (double* out : {first, second, third})
        if (out)
            *out = 0;
    if (!first || !second || !third)
        return FALSE;
    // The engine's second and third values change places on the way out: 60, 50, 40 is returned as
    // contrast 10, saturation -10, lightness 0.
    double v[3] = {};
    if (GetEditType() == 2) {
        CmsPtr<ICmsToneEditForward> tone = EditFamilyOrNone(*this, &CTweakDoc::GetToneInterfaceA2B);
        if (!tone || FAILED(tone->GetForwardTone(m_intent, v)))
            return FALSE;
    } else {
        CmsPtr<ICmsToneEdit> tone = EditFamilyOrNone(*this, &CTweakDoc::GetToneInterface);
        if (!tone || FAILED(tone->GetTone(m_intent, v)))
            return FALSE;
    }
    *first = v[0] - 50;
    *second = v[2] - 50;
    *third = v[1] - 50;
    return TRUE;
}

BOOL CTweakDoc::SetTone(double first, double second, double third)
{
    // Mirrors the reordering in GetTone: 10, -10, 0 from the page is sent as 60, 50, 40.
    const double v[3] = {first + 50, third + 50, second + 50};
    SetModified(1);
    // Forward tone returns without touching the fine-tune edits; the other edit types drop them
    // below, once the engine has accepted the tone.
    if (GetEditType() == 2) {
        CmsPtr<ICmsToneEditForward> tone = EditFamilyOrNone(*this, &CTweakDoc::GetToneInterfaceA2B);
        return tone && SUCCEEDED(tone->SetForwardTone(m_intent, v));
    }
    CmsPtr<ICmsToneEdit> tone = EditFamilyOrNone(*this, &CTweakDoc::GetToneInterface);
    if (!tone || FAILED(tone->SetTone(3, m_intent, v)))
        return FALSE;
    ClearFineTuneEdits();
    return TRUE;
}

// ---- gray ramp ---------------------------------------------------------------------------

BOOL CTweakDoc::GetGrayPointCount(int* count)
{
    if (!count)
        return FALSE;
    *count = 0;
    CmsPtr<ICmsGrayRamp> ramp = EditFamilyOrNone(*this, &CTweakDoc::GetGrayRampInterface);
    std::int32_t n = 0;
    if (!ramp || FAILED(ramp->GetGrayCount(m_intent, &n)))
        return FALSE;
    *count = n;
    return TRUE;
}

BOOL CTweakDoc::GetGrayPoint(int step, ColorValue* color)
{
    if (!color)
        return FALSE;
    *color = ColorValue{};
    // The colour is cleared again after a failed call, so nothing the engine may have written
    // before failing reaches the caller.
    CmsPtr<ICmsGrayRamp> ramp = EditFamilyOrNone(*this, &CTweakDoc::GetGrayRampInterface);
    if (ramp && SUCCEEDED(ramp->GetGrayPoint(m_intent, step, color)))
        return TRUE;
    *color = ColorValue{};
    return FALSE;
}

BOOL CTweakDoc::GetGrayPointOriginal(int step, ColorValue* color)
{
    if (!color)
        return FALSE;
    *color = ColorValue{};
    CmsPtr<ICmsGrayRamp> ramp = EditFamilyOrNone(*this, &CTweakDoc::GetGrayRampInterface);
    if (ramp && SUCCEEDED(ramp->GetGrayOriginal(m_intent, step, color)))
        return TRUE;
    *color = ColorValue{};
    return FALSE;
}

BOOL CTweakDoc::SetGrayPoint(int step, const ColorValue* color)
{
    // With the flag at 1, HasFineTuneEdits answers at once for this intent without comparing gray
    // points.
    m_grayPointsPresent[m_intent & 3] = 1;
    CmsPtr<ICmsGrayRamp> ramp = EditFamilyOrNone(*this, &CTweakDoc::GetGrayRampInterface);
    return ramp && SUCCEEDED(ramp->SetGrayPoint(m_intent, step, color));
}

BOOL CTweakDoc::QueryGrayRamp(ColorValue* first, ColorValue* last)
{
    if (!first || !last)
        return FALSE;
    *first = ColorValue{};
    *last = ColorValue{};
    CmsPtr<ICmsGrayRamp> ramp = EditFamilyOrNone(*this, &CTweakDoc::GetGrayRampInterface);
    return ramp && SUCCEEDED(ramp->QueryGrayRamp(m_intent, first, last));
}

// ---- colour edits ------------------------------------------------------------------------

BOOL CTweakDoc::GetColorEditCount(int* count)
{
    if (!count)
        return FALSE;
    *count = 0;
    CmsPtr<ICmsColorEdits> edits = EditFamilyOrNone(*this, &CTweakDoc::GetColorEditInterface);
    std::int32_t n = 0;
    if (!edits || FAILED(edits->GetColorEditCount(m_intent, &n)))
        return FALSE;
    *count = n;
    return TRUE;
}

BOOL CTweakDoc::GetColorEdit(int index, ColorEdit* edit)
{
    CmsPtr<ICmsColorEdits> edits = EditFamilyOrNone(*this, &CTweakDoc::GetColorEditInterface);
    if (!edit || !edits)
        return FALSE;
    char16_t* wide = nullptr;
    // The name is read before the record is touched, so a failure here leaves the caller's edit as
    // it was.
    if (FAILED(edits->GetColorEditName(m_intent, index, &wide))) {
        FreeEngineMemory(wide);
        return FALSE;
    }
    const std::string text = cms::Utf16ToUtf8(cms::ToU16(wide));
    FreeEngineMemory(wide);
    double lightness = 0, color = 0;
    const BOOL read =
        SUCCEEDED(edits->GetColorEditValues(m_intent, index, &edit->source, &edit->target, &lightness, &color));
    if (read) {
        edit->lightnessRange = RangeFromEngine(lightness);
        edit->colorRange = RangeFromEngine(color);
    }
    // Must follow the reading of the values: decoding takes the channel count from the target's
    // kind and converts source and target when the text is incomplete. It also runs when the
    // values could not be read, so the name is filled in either way.
    DecodeColorEditName(text, edit);
    edit->index = index;
    return read;
}

// Kept edits must come in ascending index order with new ones (negative index) last. With five
// engine edits and a page list of 0, 3, new: edit 0 is rewritten in place, old 1 and 2 are removed
// at position 1, old 3 is written there, old 4 is removed at position 2, and the new edit is
// appended as 2. An empty list removes everything.
BOOL CTweakDoc::SetColorEdits(std::vector<ColorEdit>* list)
{
    if (!list)
        return FALSE;
    m_colorEditsPresent[m_intent & 3] = list->empty() ? 0 : 1;
    CmsPtr<ICmsColorEdits> edits = EditFamilyOrNone(*this, &CTweakDoc::GetColorEditInterface);
    std::int32_t engineCount = 0;
    if (!edits || FAILED(edits->GetColorEditCount(m_intent, &engineCount)))
        return FALSE;
    // Positions are counted as the page read them; each removal moves the
    // later engine edits down, so removals happen just after the last edit
    // written.
    const std::int64_t e = engineCount;
    // last is the engine position written most recently; prev is the original index of the edit
    // handled before, counted as the page read it.
    std::int64_t last = -1, prev = -1;
    bool added = false;
    auto removeAfterLast = [&](std::int64_t times) {
        for (std::int64_t k = 0; k < times; ++k)
            if (FAILED(edits->RemoveColorEdit(m_intent, std::int32_t(last + 1))))
                return false;
        return true;
    };
    for (ColorEdit& edit : *list) {
        const std::int64_t x = edit.index;
        std::int64_t gone = 0;
        // Before the first new edit all remaining engine edits go, because the new one is appended
        // and must land directly behind the last one kept.
        if (x < 0 && !added)
            gone = prev < e - 1 ? e - prev - 1 : 0;
        else if (x > prev + 1)
            gone = x - prev - 1;
        // Limits the removals to edits the engine still has. After an append prev equals e, so
        // this yields -1 and the removal loop does not run.
        gone = std::min(gone, e - prev - 1);
        if (!removeAfterLast(gone))
            return FALSE;
        const std::u16string name = cms::Utf8ToUtf16(EncodeColorEditName(edit));
        ++last;
        if (x >= 0) {
            if (FAILED(edits->SetColorEditValues(m_intent, std::int32_t(last), &edit.source, &edit.target,
                                                 double(edit.lightnessRange), double(edit.colorRange))) ||
                FAILED(edits->SetColorEditName(m_intent, std::int32_t(last), name.c_str())))
                return FALSE;
            prev = x;
        } else {
            if (FAILED(edits->AddColorEdit(m_intent, &edit.source, &edit.target, double(edit.lightnessRange),
                                           double(edit.colorRange), name.c_str())))
                return FALSE;
            added = true;
            prev = e;
        }
        edit.index = std::int32_t(last);
    }
    // Removes the engine edits behind the last one kept. When something was added, they went
    // before the first append.
    if (!added && prev + 1 < e && !removeAfterLast(e - prev - 1))
        return FALSE;
    SetModified(1);
    return TRUE;
}

BOOL CTweakDoc::PreviewColorEdit(const ColorValue* source, double lightnessRange, double colorRange)
{
    CmsPtr<ICmsColorEdits> edits = EditFamilyOrNone(*this, &CTweakDoc::GetColorEditInterface);
    CmsPtr<ICmsProfileObject> preview;
    // A successful call that yields no profile counts as a failure, so the preview slot is never
    // given null here.
    if (!edits || FAILED(edits->PreviewColorEdit(m_intent, source, lightnessRange, colorRange, preview.Out())) ||
        !preview)
        return FALSE;
    return SetProfile(kSlotColorEditPreview, preview.Get());
}

int CTweakDoc::SetColorEditPreview(BOOL on)
{
    // Any nonzero argument counts as 1, so repeated calls with different true values do not report
    // a change.
    const BOOL value = on ? 1 : 0;
    if (value == (m_colorEditPreview ? 1 : 0))
        return 0;
    m_colorEditPreview = value;
    m_previewModeChanged = 1;
    return 1;
}

// Four channels give a text such as "Sky", the mark, " 10, 20, 30, 0", the end character,
// "120,160,200", the end character, "118,150,190", the end character. Percentages lose their
// fraction, so a decoded device colour is only as fine as whole percents.
std::string CTweakDoc::EncodeColorEditName(const ColorEdit& edit) const
{
    std::string text = edit.name;
    text += kValuesMark;
    const int n = ChannelCountOfKind(edit.sourceDevice.kind);
    for (int c = 0; c < n; ++c) {
        if (c > 0)
            text += ',';
        WritePercent(text, GetChannelPercent(c, &edit.sourceDevice));
    }
    text += kValuesEnd;
    WriteDisplay(text, edit.sourceDisplay);
    WriteDisplay(text, edit.targetDisplay);
    return text;
}

BOOL CTweakDoc::DecodeColorEditName(const std::string& text, ColorEdit* edit)
{
    if (!edit)
        return FALSE;
    const std::size_t mark = text.find(kValuesMark);
    edit->name = text.substr(0, mark);
    // Used when the mark is missing or the percentages cannot be read: any partly filled device
    // colour is replaced, and both screen colours are computed.
    auto computeAll = [&] {
        ComputeSourceDevice(*this, edit);
        ComputeDisplay(*this, edit->source, 17, &edit->sourceDisplay);
        ComputeDisplay(*this, edit->target, 15, &edit->targetDisplay);
        return FALSE;
    };
    if (mark == std::string::npos)
        return computeAll();

    // The device values of the source, one percentage per channel.
    std::string_view rest(text);
    rest.remove_prefix(mark + 1);
    edit->sourceDevice = ColorValue{};
    edit->sourceDevice.kind = edit->target.kind;
    // The target's kind, not the text, decides how many percentages are expected, so the target
    // must already be filled in.
    const int n = ChannelCountOfKind(edit->target.kind);
    for (int c = 0; c < n; ++c) {
        while (!rest.empty() && rest.front() == ',')
            rest.remove_prefix(1);
        std::size_t pos = 0;
        int percent = 0;
        if (!ReadEditInt(rest, pos, &percent))
            return computeAll();
        SetChannelPercent(c, percent, &edit->sourceDevice);
        // Whatever follows the integer is skipped up to the separator, so "12.5, 30" reads as 12
        // and 30. After the last channel the search is for the end character, which also passes
        // over surplus values.
        const std::size_t next = rest.find(c + 1 < n ? ',' : kValuesEnd);
        if (next == std::string_view::npos)
            return computeAll();
        rest.remove_prefix(next + 1);
    }

    // The two screen colours.
    int v[3];
    // From here on the device values are kept; only screen colours that cannot be read are
    // computed.
    if (!ReadEditTriple(rest, v)) {
        ComputeDisplay(*this, edit->source, 17, &edit->sourceDisplay);
        ComputeDisplay(*this, edit->target, 15, &edit->targetDisplay);
        return FALSE;
    }
    edit->sourceDisplay = DisplayFromText(v);
    const std::size_t next = rest.find(kValuesEnd);
    if (next == std::string_view::npos || !ReadEditTriple(rest.substr(next + 1), v)) {
        ComputeDisplay(*this, edit->target, 15, &edit->targetDisplay);
        return FALSE;
    }
    edit->targetDisplay = DisplayFromText(v);
    return TRUE;
}

// ---- fine-tune state ---------------------------------------------------------------------

BOOL CTweakDoc::HasFineTuneEdits()
{
    // Each flag is -1 for unknown, 0 for none and 1 for present. Unknown ones are settled here on
    // demand and stored, so the engine is asked once until an edit changes them.
    const int i = m_intent & 3;
    if (m_colorEditsPresent[i] == 1 || m_grayPointsPresent[i] == 1)
        return TRUE;
    if (m_colorEditsPresent[i] == 0 && m_grayPointsPresent[i] == 0)
        return FALSE;
    if (m_colorEditsPresent[i] < 0) {
        int count = 0;
        GetColorEditCount(&count);
        m_colorEditsPresent[i] = count > 0 ? 1 : 0;
        // The gray flag may stay unknown here; it is looked at once the colour edits are gone.
        if (count > 0)
            return TRUE;
    }
    if (m_grayPointsPresent[i] == 0)
        return FALSE;
    // A count of gray points does not show an edit, since untouched steps are counted too; only a
    // step that differs from its original does. Steps that cannot be read are passed over.
    int steps = 0;
    GetGrayPointCount(&steps);
    for (int s = 0; s < steps; ++s) {
        ColorValue now{}, original{};
        if (GetGrayPoint(s, &now) && GetGrayPointOriginal(s, &original) && !ColorValuesMatch(&now, &original, 0)) {
            m_grayPointsPresent[i] = 1;
            return TRUE;
        }
    }
    m_grayPointsPresent[i] = 0;
    return FALSE;
}

// ---- white point -------------------------------------------------------------------------

BOOL CTweakDoc::GetWhitePoint(double* lab, BOOL fromOpened)
{
    if (!lab)
        return FALSE;
    ICmsProfileObject* profile = GetProfile(fromOpened ? kSlotOpened : kSlotSave);
    // Without a profile the answer is TRUE and lab keeps what the caller put there.
    if (!profile)
        return TRUE;
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    // Twenty bytes are the 8-byte tag header plus three 4-byte words, all of which are read below.
    if (FAILED(profile->ReadTag(CmsSignature::WtptTag, &size, &data)) || !data || size < 20) {
        FreeEngineMemory(data);
        lab[0] = lab[1] = lab[2] = 0;
        return FALSE;
    }
    std::uint32_t x, y, z;
    std::memcpy(&x, data + 8, 4);
    std::memcpy(&y, data + 12, 4);
    std::memcpy(&z, data + 16, 4);
    FreeEngineMemory(data);
    const double xyz[3] = {x / (65535 * 0.9642), y / 65535.0, z / (65535 * 0.8249)};
    XYZRelativeToLab(xyz, lab);
    return TRUE;
}

bool CTweakDoc::IsUsableWhitePoint(const double* lab)
{
    if (!lab)
        return false;
    // Every absolute-colorimetric transform divides by the white: each of
    // X, Y and Z must come out above zero in the stored tag.
    const std::array<std::uint8_t, 20> tag = WhitePointTag(lab);
    // Tests the truncated words rather than the Lab values, so a tiny positive component is
    // refused as well: 0.00001 * 65535 is 0.66 and is stored as 0.
    for (int k = 0; k < 3; ++k) {
        std::uint32_t word = 0;
        std::memcpy(&word, tag.data() + 8 + 4 * k, 4);
        if (word == 0)
            return false;
    }
    return true;
}

BOOL CTweakDoc::SetWhitePoint(const double* lab)
{
    if (!lab || !IsUsableWhitePoint(lab))
        return FALSE;
    ICmsProfileObject* profile = GetProfile(kSlotSave);
    // With no profile to write to, the call succeeds but the white is not remembered.
    if (!profile)
        return TRUE;
    const std::array<std::uint8_t, 20> tag = WhitePointTag(lab);
    CmsPtr<ICmsEditableProfile> editable;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsEditableProfile, editable)) ||
        FAILED(editable->WriteTag(CmsSignature::WtptTag, std::uint32_t(tag.size()), tag.data())))
        return FALSE;
    // Kept only after the tag was written, so ReapplyWhitePoint repeats only a white that a
    // profile has accepted.
    std::memcpy(m_whitePointTag, tag.data(), tag.size());
    // The held reference keeps the old edit object alive, so a new one cannot get the same address
    // and pass the pointer comparison in ReapplyWhitePoint.
    m_whitePointOwner = CmsPtr<ICmsUnknown>::Share(m_editObject);
    return TRUE;
}

void CTweakDoc::ReapplyWhitePoint()
{
    if (!m_whitePointOwner)
        return;
    // Another edit object means another profile was attached (opened or
    // reverted): its own white holds from then on.
    if (m_whitePointOwner.Get() != m_editObject) {
        m_whitePointOwner.Reset();
        return;
    }
    // Reads the slot directly, because GetProfile would start building a profile if the slot were
    // empty.
    ICmsProfileObject* profile = m_profiles[kSlotSave].profile;
    CmsPtr<ICmsEditableProfile> editable;
    if (profile && SUCCEEDED(CmsQueryRequired(profile, IID_ICmsEditableProfile, editable)))
        editable->WriteTag(CmsSignature::WtptTag, sizeof m_whitePointTag, m_whitePointTag);
}
