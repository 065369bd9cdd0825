// The editor document's edit families: what reaches the edit object (a
// recording stand-in, then the engine), the fine-tune caches, the colour-edit
// name text and the media white point of the profile for saving.

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "tests/engine/EngineTestUtil.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

// A namespace of their own: the test files of this folder are compiled as
// one unit.
namespace tweakdocedits {

using namespace enginetest;

namespace {

// ---- a recording stand-in for the engine's edit object ---------------------------------

class RecordingEditObject final : public ICmsColorEdits,
                                  public ICmsGrayRamp,
                                  public ICmsColorBalance,
                                  public ICmsCurveEdit,
                                  public ICmsToneEdit,
                                  public ICmsToneEditForward
{
public:
    // One stored colour edit as the calls delivered it. The name is the whole text the document
    // wrote, so after SetColorEdits it also holds the encoded values behind the user's name;
    // UserName() cuts them off for comparison.
    struct Item
    {
        std::u16string name;
        ColorValue source{}, target{};
        double lightness = 0, color = 0;
    };

    // Every call, queries included, in order.
    std::vector<std::string> log;
    // Calls that shall fail, given by full text or by kind: "orig 2" fails the read of step 2
    // alone, while "setgray" fails a write to whatever step. Interface queries are matched by
    // their log text too, such as "qi gray".
    std::set<std::string> failing;
    std::vector<Item> items;
    // The ramp as edited and as it was before editing. A step counts as edited when the two
    // differ, so a test that fills one must fill the other with the same number of steps.
    std::vector<ColorValue> gray, grayOriginal;
    double tone[3] = {50, 50, 50};
    double rangesOut[2] = {-1, -1}; // >= 0: what GetColorEditValues gives instead

    // Answers for the interfaces in the table and logs "qi " plus the short name. The three curve
    // ids lead to the same ICmsCurveEdit pointer, so the log is the one place where a test can see
    // which curve family the document asked for. A refused query leaves null in the output and
    // takes no reference.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        struct Known
        {
            const IID* iid;
            const char* name;
        };
        static const Known known[] = {
            {&IID_ICmsColorEdits, "edits"},         {&IID_ICmsGrayRamp, "gray"},
            {&IID_ICmsColorBalance, "balance"},     {&IID_ICmsCurveEditInverse, "curves-b2a"},
            {&IID_ICmsCurveEditBoth, "curves-both"}, {&IID_ICmsCurveEditForward, "curves-a2b"},
            {&IID_ICmsToneEdit, "tone"},            {&IID_ICmsToneEditForward, "tone-a2b"},
            {&IID_ICmsUnknown, "unknown"},
        };
        *out = nullptr;
        for (const Known& k : known) {
            if (!(*k.iid == iid))
                continue;
            log.push_back(std::string("qi ") + k.name);
            if (failing.count(std::string("qi ") + k.name))
                return E_NOINTERFACE;
            const std::string n = k.name;
            if (n == "edits" || n == "unknown")
                *out = static_cast<ICmsColorEdits*>(this);
            else if (n == "gray")
                *out = static_cast<ICmsGrayRamp*>(this);
            else if (n == "balance")
                *out = static_cast<ICmsColorBalance*>(this);
            else if (n.rfind("curves", 0) == 0)
                *out = static_cast<ICmsCurveEdit*>(this);
            else if (n == "tone")
                *out = static_cast<ICmsToneEdit*>(this);
            else
                *out = static_cast<ICmsToneEditForward*>(this);
            // The pointer handed out carries its own reference, which the asker gives back with
            // Release().
            AddRef();
            return S_OK;
        }
        log.push_back("qi other");
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    // The object deletes itself with the last reference. Its destructor is private, so it has to
    // live on the heap and nobody else can delete it; a local variable of this type would not
    // compile.
    std::uint32_t Release() override
    {
        const std::uint32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    // colour edits
    HRESULT GetColorEditCount(std::int32_t intent, std::int32_t* count) override
    {
        if (Call("count", intent))
            return E_FAIL;
        *count = std::int32_t(items.size());
        return S_OK;
    }
    HRESULT AddColorEdit(std::int32_t intent, const ColorValue* source, const ColorValue* target, double lr, double cr,
                         const char16_t* name) override
    {
        if (Call("add", intent))
            return E_FAIL;
        items.push_back({cms::ToU16(name), *source, *target, lr, cr});
        return S_OK;
    }
    HRESULT RemoveColorEdit(std::int32_t intent, std::int32_t position) override
    {
        // Call() stands first in the condition, so the attempt is logged even when the position
        // does not exist. The other calls that take a position keep the same order.
        if (Call("remove " + std::to_string(position), intent, "remove") || !Has(position))
            return E_FAIL;
        // Later edits move down by one, so positions are those at the moment of the call. Removing
        // edits 0, 1 and 2 of three therefore shows up in the log as "remove 0" three times.
        items.erase(items.begin() + position);
        return S_OK;
    }
    HRESULT GetColorEditName(std::int32_t intent, std::int32_t index, char16_t** name) override
    {
        // No kind is given here, so a failure has to be requested for one index by its full text,
        // as in "getname 0".
        if (Call("getname " + std::to_string(index), intent) || !Has(index))
            return E_FAIL;
        *name = cms::TaskString(items[std::size_t(index)].name);
        return S_OK;
    }
    HRESULT SetColorEditName(std::int32_t intent, std::int32_t position, const char16_t* name) override
    {
        if (Call("name " + std::to_string(position), intent, "name") || !Has(position))
            return E_FAIL;
        items[std::size_t(position)].name = cms::ToU16(name);
        return S_OK;
    }
    HRESULT GetColorEditValues(std::int32_t intent, std::int32_t index, ColorValue* source, ColorValue* target,
                               double* lr, double* cr) override
    {
        if (Call("getvalues " + std::to_string(index), intent, "getvalues") || !Has(index))
            return E_FAIL;
        const Item& it = items[std::size_t(index)];
        *source = it.source;
        *target = it.target;
        *lr = rangesOut[0] >= 0 ? rangesOut[0] : it.lightness;
        *cr = rangesOut[1] >= 0 ? rangesOut[1] : it.color;
        return S_OK;
    }
    HRESULT SetColorEditValues(std::int32_t intent, std::int32_t position, const ColorValue* source,
                               const ColorValue* target, double lr, double cr) override
    {
        if (Call("values " + std::to_string(position), intent, "values") || !Has(position))
            return E_FAIL;
        Item& it = items[std::size_t(position)];
        it.source = *source;
        it.target = *target;
        it.lightness = lr;
        it.color = cr;
        return S_OK;
    }
    HRESULT ClearColorEdits(std::int32_t intent) override
    {
        if (Call("clear-edits", intent))
            return E_FAIL;
        items.clear();
        return S_OK;
    }
    HRESULT PreviewColorEdit(std::int32_t intent, const ColorValue*, double, double, ICmsProfileObject**) override
    {
        // The attempt is logged but no profile is ever made, so a preview on this object always
        // fails. Previews that succeed are tested on the engine.
        Call("preview", intent);
        return E_NOTIMPL;
    }

    // gray ramp
    HRESULT GetGrayCount(std::int32_t intent, std::int32_t* count) override
    {
        if (Call("gray-count", intent))
            return E_FAIL;
        *count = std::int32_t(gray.size());
        return S_OK;
    }
    HRESULT QueryGrayRamp(std::int32_t intent, ColorValue*, ColorValue*) override { return Call("gray-query", intent) ? E_FAIL : S_OK; }
    HRESULT GetGrayPoint(std::int32_t intent, std::int32_t index, ColorValue* color) override
    {
        if (Call("gray " + std::to_string(index), intent, "gray") || index < 0 || index >= std::int32_t(gray.size()))
            return E_FAIL;
        *color = gray[std::size_t(index)];
        return S_OK;
    }
    HRESULT SetGrayPoint(std::int32_t intent, std::int32_t index, const ColorValue* color) override
    {
        if (Call("setgray " + std::to_string(index), intent, "setgray") || index < 0 ||
            index >= std::int32_t(gray.size()))
            return E_FAIL;
        gray[std::size_t(index)] = *color;
        return S_OK;
    }
    HRESULT GetGrayOriginal(std::int32_t intent, std::int32_t index, ColorValue* color) override
    {
        if (Call("orig " + std::to_string(index), intent, "orig") || index < 0 ||
            index >= std::int32_t(grayOriginal.size()))
            return E_FAIL;
        *color = grayOriginal[std::size_t(index)];
        return S_OK;
    }
    HRESULT ClearGrayPoints(std::int32_t intent) override
    {
        if (Call("clear-gray", intent))
            return E_FAIL;
        // Clearing puts the original steps back and keeps their number, so a following comparison
        // finds no edited step.
        gray = grayOriginal;
        return S_OK;
    }

    // colour balance
    HRESULT SetBalance(std::int32_t zone, std::int32_t intent, const double*) override
    {
        return Call("balance-set " + std::to_string(zone), intent, "balance-set") ? E_FAIL : S_OK;
    }
    HRESULT GetBalance(std::int32_t zone, std::int32_t intent, double* ab) override
    {
        // Both values are set before the failure is decided, so the caller's array is defined in
        // either case.
        ab[0] = ab[1] = 0;
        return Call("balance-get " + std::to_string(zone), intent, "balance-get") ? E_FAIL : S_OK;
    }

    // curves
    HRESULT GetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count, double** points) override
    {
        return GiveCurve("in-get " + std::to_string(channel), intent, count, points);
    }
    HRESULT SetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t, const double*) override
    {
        return Call("in-set " + std::to_string(channel), intent, "in-set") ? E_FAIL : S_OK;
    }
    HRESULT GetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count, double** points) override
    {
        return GiveCurve("out-get " + std::to_string(channel), intent, count, points);
    }
    HRESULT SetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t, const double*) override
    {
        return Call("out-set " + std::to_string(channel), intent, "out-set") ? E_FAIL : S_OK;
    }
    HRESULT SampleCurve(const double*, std::int32_t, std::int32_t* samples, double** values) override
    {
        // Logged directly, since this call has no intent to record: lastIntent keeps the value of
        // the call before it. The array is allocated ahead of the failure check, so a failed call
        // still leaves memory for the document to free.
        log.push_back("sample");
        *values = static_cast<double*>(CmsTaskAlloc(sizeof(double) * 2));
        if (failing.count("sample"))
            return E_FAIL;
        *samples = 2;
        return S_OK;
    }

    // tone
    HRESULT SetTone(std::int32_t reserved, std::int32_t intent, const double* values) override
    {
        // The first argument becomes part of the logged text, so a test can check it: the document
        // is expected to send 3, logged as "tone-set 3". The kind "tone-set" makes the call fail
        // whatever that number is.
        if (Call("tone-set " + std::to_string(reserved), intent, "tone-set"))
            return E_FAIL;
        // Kept in the order received, without any conversion, so that
        // ToneValuesAreShiftedAndSwapped sees exactly what the document sent. The forward tone
        // calls use the same three values.
        std::copy(values, values + 3, tone);
        return S_OK;
    }
    HRESULT GetTone(std::int32_t intent, double* values) override
    {
        if (Call("tone-get", intent))
            return E_FAIL;
        std::copy(tone, tone + 3, values);
        return S_OK;
    }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT SetForwardTone(std::int32_t intent, const double* values) override
    {
        if (Call("tone-a2b-set", intent))
            return E_FAIL;
        std::copy(values, values + 3, tone);
        return S_OK;
    }
    HRESULT GetForwardTone(std::int32_t intent, double* values) override
    {
        if (Call("tone-a2b-get", intent))
            return E_FAIL;
        std::copy(tone, tone + 3, values);
        return S_OK;
    }

    // The log without the queries, as one line.
    std::string Calls() const
    {
        // The comparison with rfind at position 0 is a "starts with" test. Leaving the queries out
        // lets the expected texts state the edit calls alone; tests that care about the queries
        // search the log itself.
        std::string s;
        for (const std::string& l : log)
            if (l.rfind("qi ", 0) != 0)
                s += (s.empty() ? "" : "; ") + l;
        return s;
    }
    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> n;
        for (const Item& it : items)
            n.push_back(it.name);
        return n;
    }
    // The intent of the latest call that went through Call(), -1 before the first. Interface
    // queries and curve sampling do not change it.
    std::int32_t lastIntent = -1;

private:
    ~RecordingEditObject() override = default;

    // Records a call; true when it is to fail (by its full text or its kind).
    bool Call(const std::string& what, std::int32_t intent, const std::string& kind = {})
    {
        // Logged before the failure is decided, so a call that fails is the last entry when the
        // document stops there. The expected texts of the failure tests count on this.
        log.push_back(what);
        lastIntent = intent;
        // With "name" in the set, "name 0" and "name 1" both fail through their kind, while
        // "getname 0" is not affected. An empty kind is not looked up, so such calls fail by full
        // text only.
        return failing.count(what) || (!kind.empty() && failing.count(kind));
    }
    bool Has(std::int32_t i) const { return i >= 0 && i < std::int32_t(items.size()); }
    HRESULT GiveCurve(const std::string& what, std::int32_t intent, std::int32_t* count, double** points)
    {
        // The kind is the text up to the first space: "in-get 1" gives "in-get", which fails the
        // read for each channel.
        const bool fail = Call(what, intent, what.substr(0, what.find(' ')));
        // An array comes back even on failure: the document must free it.
        *points = static_cast<double*>(CmsTaskAlloc(sizeof(double) * 4));
        const double identity[4] = {0, 0, 1, 1};
        // Two points as x, y pairs, (0,0) and (1,1): the straight line, and the count is in
        // points, not in doubles.
        std::memcpy(*points, identity, sizeof identity);
        *count = 2;
        return fail ? E_FAIL : S_OK;
    }

    // Starts at one for the creator. StandInDoc() lets the test's pointer adopt that reference and
    // adds a second for the document; without the second, the object would be released once too
    // often.
    std::uint32_t m_refs = 1;
};

// ---- profiles made for the tests ------------------------------------------------

fs::path Dir(const std::string& name)
{
    // The process id in the path keeps test runs at the same time from writing each other's files.
    const fs::path d = quarel::test::OutputDir() / ("tweakedits-" + std::to_string(getpid())) / name;
    fs::create_directories(d);
    return d;
}

// A simple ink model with amounts from 0 to 1. Bare paper gives L 95, full C, M and Y without
// black give 95 - 60 = 35, and full black scales L to a fifth and takes a and b to zero. The
// results stay inside the Lab range that SampleForward can encode.
void CmykToLab(const double* d, double* lab)
{
    const double ink = (d[0] + d[1] + d[2]) / 3;
    lab[0] = (95 - 60 * ink) * (1 - 0.8 * d[3]);
    lab[1] = (55 * d[1] - 35 * d[0] - 15 * d[2]) * (1 - d[3]);
    lab[2] = (60 * d[2] - 35 * d[0] - 20 * d[1]) * (1 - d[3]);
}

// A rough way back, not the exact inverse of CmykToLab. Neutral L 95 gives no ink and L 50 gives
// 45 / 60 = 0.75 of C, M and Y with no black; black sets in below L 40. The clamps keep colours
// outside the ink range between 0 and 1.
void LabToCmyk(const double* lab, double* d)
{
    const double ink = std::clamp((95 - lab[0]) / 60, 0.0, 1.0);
    d[0] = std::clamp(ink - lab[1] / 120 - lab[2] / 120, 0.0, 1.0);
    d[1] = std::clamp(ink + lab[1] / 80, 0.0, 1.0);
    d[2] = std::clamp(ink + lab[2] / 80, 0.0, 1.0);
    d[3] = std::clamp((40 - lab[0]) / 60, 0.0, 1.0);
}

// Writes Lab in the 16-bit encoding of version 2 profiles: L 100 becomes 65280 (0xFF00) and a or b
// of 0 becomes 128 * 256 = 0x8000. It has to agree with the profile version set in CmykProfile().
// Returning TRUE tells lcms2 to go on with the next grid point.
int SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    double d[4], lab[3];
    for (int k = 0; k < 4; ++k)
        d[k] = in[k] / 65535.0;
    CmykToLab(d, lab);
    out[0] = cmsUInt16Number(std::lround(std::clamp(lab[0], 0.0, 100.0) * 652.80));
    for (int k = 1; k < 3; ++k)
        out[k] = cmsUInt16Number(std::lround(std::clamp(lab[k] + 128.0, 0.0, 255.0) * 256.0));
    return TRUE;
}

// Decodes the same version 2 Lab encoding. The top code 65535 stands for an L of about 100.4, just
// above the scale, which the clamps in LabToCmyk absorb.
int SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    const double lab[3] = {in[0] / 652.80, in[1] / 256.0 - 128.0, in[2] / 256.0 - 128.0};
    double d[4];
    LabToCmyk(lab, d);
    for (int k = 0; k < 4; ++k)
        out[k] = cmsUInt16Number(std::lround(d[k] * 65535.0));
    return TRUE;
}

// Builds one table whose nodes are filled by the sampler, with straight curves on both sides as
// the 16-bit table type lays them out. The caller frees the returned pipeline, and the stages go
// with it, so they must not be freed on their own.
cmsPipeline* Table(int in, int out, cmsSAMPLER16 sampler)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, cmsUInt32Number(in), cmsUInt32Number(out), nullptr);
    // The sampler runs once for each node: 9^4 = 6561 times for CMYK input and 9^3 = 729 times for
    // Lab.
    cmsStageSampleCLut16bit(clut, sampler, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// A version 2 CMYK printer profile with all six tables on 9-point grids
// and a media white a little off D50.
fs::path CmykProfile()
{
    // The static makes the profile once per process and all engine tests share the file, so a test
    // must save its results under another path.
    static const fs::path p = [] {
        const fs::path path = Dir("fixtures") / "cmyk-edits.icc";
        cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
        // Set before any tag is written, because lcms2 chooses the stored type of a tag by the
        // profile version at that moment. Below version 4 the tables are stored in the older table
        // type, with the Lab encoding the samplers use.
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsSetColorSpace(h, cmsSigCmykData);
        cmsSetPCS(h, cmsSigLabData);
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", "cmyk-edits");
        cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
        cmsWriteTag(h, cmsSigCopyrightTag, mlu);
        cmsMLUfree(mlu);
        // Differs from D50 (0.9642, 1, 0.8249) in all three values, so the profile's own white can
        // be told from one computed for Lab 100, 0, 0.
        const cmsCIEXYZ white = {0.9500, 0.9900, 0.8100};
        cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);
        // The signatures of the three tables of a direction differ in their last character only,
        // the digit, so adding i steps from table 0 to table 2. All three intents get the same
        // contents.
        for (int i = 0; i < 3; ++i) {
            cmsPipeline* a = Table(4, 3, SampleForward);
            cmsWriteTag(h, cmsTagSignature(cmsSigAToB0Tag + i), a);
            // cmsWriteTag keeps a copy of its own, so the pipeline can be freed right after the
            // write, before the profile is saved.
            cmsPipelineFree(a);
            cmsPipeline* b = Table(3, 4, SampleInverse);
            cmsWriteTag(h, cmsTagSignature(cmsSigBToA0Tag + i), b);
            cmsPipelineFree(b);
        }
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda that
        // gives back a path cannot do.
        EXPECT_TRUE(cmsSaveProfileToFile(h, path.string().c_str()));
        cmsCloseProfile(h);
        return path;
    }();
    return p;
}

fs::path SrgbProfile() { return IccDir() / "sRGB.icc"; }

ColorValue Lab(double L, double a, double b)
{
    // Zeroed first, so that channels not set below are equal in two values made this way. Same()
    // compares them as well.
    ColorValue v{};
    v.kind = ColorKind::LabDouble;
    ColorValueSetDouble(v, 0, L);
    ColorValueSetDouble(v, 1, a);
    ColorValueSetDouble(v, 2, b);
    return v;
}

ColorValue Words(std::int32_t kind, std::initializer_list<int> words)
{
    // The same zero start as in Lab(): with three words given, the fourth channel is 0 and not
    // leftover memory.
    ColorValue v{};
    v.kind = kind;
    int i = 0;
    for (int w : words)
        ColorValueSet16(v, i++, std::uint16_t(w));
    return v;
}

std::vector<int> WordsOf(const ColorValue& v, int n)
{
    std::vector<int> w;
    for (int i = 0; i < n; ++i)
        w.push_back(ColorValueGet16(v, i));
    return w;
}

// Compares the whole structure, kind and unused channels included. Two values that show the same
// colour in different kinds are not the same here.
bool Same(const ColorValue& a, const ColorValue& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- the document's surroundings ---------------------------------------------------

struct Messages
{
    std::vector<std::string> texts;
    // The hook that was installed before, put back by the destructor. The lambda holds a pointer
    // to this object, so the hook must not outlive it. Each box is answered with OK at once, which
    // keeps a test from waiting for a user, and its text is kept so that a test can require that
    // none appeared.
    MessageBoxHook previous;
    Messages()
    {
        previous = SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            texts.push_back(text.utf8_string());
            return IDOK;
        });
    }
    ~Messages() { SetMessageBoxHook(previous); }
};

class TweakDocEdits : public ::testing::Test
{
protected:
    // Loads the English strings once for the whole suite. A file that cannot be opened leaves the
    // text empty, and the assertion reports that here rather than as odd texts in single tests.
    static void SetUpTestSuite()
    {
        std::ifstream in(fs::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler" / "strings.en.txt");
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        ASSERT_FALSE(s.empty());
        SetStringTableText(s.data(), s.size());
    }
    // Each test gets a fresh editor, made the current one before any document exists.
    void SetUp() override
    {
        editor = std::make_unique<CTweakEditor>();
        SetCurrentTweakEditor(editor.get());
    }
    void TearDown() override
    {
        // The document goes first, while the editor it was made under is still the current one.
        // The current pointer is then cleared before the editor is deleted, so it does not dangle
        // between tests.
        doc.reset();
        SetCurrentTweakEditor(nullptr);
        editor.reset();
    }

    // A document whose edit object is the stand-in (the document owns one
    // reference, the test another).
    CTweakDoc& StandInDoc(int editMode, CmsPtr<RecordingEditObject>& standIn)
    {
        // The edit mode comes before the document is made. In loops the call replaces the document
        // of the round before, so the reference and pointers taken from that round must not be
        // used any more.
        editor->SetEditMode(editMode);
        doc = std::make_unique<CTweakDoc>();
        standIn = CmsPtr<RecordingEditObject>::Adopt(new RecordingEditObject);
        standIn->AddRef();
        doc->m_editObject = static_cast<ICmsColorEdits*>(standIn.Get());
        return *doc;
    }

    // A document editing the CMYK fixture on the engine, as the controller
    // prepares it.
    CTweakDoc& EngineDoc(int editMode)
    {
        editor->SetEditMode(editMode);
        doc = std::make_unique<CTweakDoc>();
        // Non-fatal checks, since the function has to return a document. A failed step is reported
        // here, and the test's own assertions then fail on the unprepared document.
        EXPECT_EQ(S_OK, doc->SetMonitorProfile(SrgbProfile().string().c_str()));
        EXPECT_EQ(S_OK, doc->SetLabProfile(""));
        EXPECT_EQ(S_OK, doc->OpenProfileToEdit(CmykProfile().string().c_str())) << GetLastEngineError();
        return *doc;
    }

    // Declared first, so the hook is in place before the editor is created and is removed after
    // the editor and the document are gone. Boxes raised while these start or end are caught too.
    Messages messages;
    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;
};

// A record as the page would hold it; index is the position in the engine, or -1 for an edit the
// engine does not have yet. The ranges stay at the defaults of ColorEdit, which
// ColorEditListReachesTheEngineAsTheRecordsSay expects to arrive as 10.
ColorEdit Edit(const std::string& name, std::int32_t index)
{
    ColorEdit e;
    e.name = name;
    e.index = index;
    e.source = Lab(60, 10, -20);
    e.target = Words(ColorKind::Cmyk16, {0x4000, 0x3000, 0x2000, 0});
    e.sourceDevice = Words(ColorKind::Cmyk16, {0x4000, 0x3000, 0x2000, 0});
    e.sourceDisplay = Words(ColorKind::Rgb16, {0x8000, 0x9000, 0xA000});
    e.targetDisplay = Words(ColorKind::Rgb16, {0x7000, 0x6000, 0x5000});
    return e;
}

// The user's name in front of the values in a stored name text.
std::u16string UserName(const std::u16string& text) { return text.substr(0, text.find(u'\x1E')); }

// ---- writing the list of colour edits -------------------------------------------------

struct ListCase
{
    const char* what;
    int engineCount;                // edits "e0".."e{n-1}" in the engine before
    std::vector<int> indices;       // the page's list: indices as read, -1 new
    std::string calls;              // the engine calls after the count
    std::vector<std::string> after; // user names left in the engine
    // The index of each record after the call: the list is renumbered to the engine's new
    // positions, new edits included, so it can be written again as it stands.
    std::vector<int> indicesAfter;
};

// The calls follow from positions moving down at each removal. Of five with 0 and 3 kept: e0 is
// rewritten at 0, e1 and then e2 are removed at 1, e3 now stands at 1 and is rewritten there, and
// e4, now at 2, is removed. Additions come last.
const std::vector<ListCase>& ListCases()
{
    static const std::vector<ListCase> cases = {
        {"every edit deleted", 3, {}, "remove 0; remove 0; remove 0", {}, {}},
        {"middle of three deleted", 3, {0, 2}, "values 0; name 0; remove 1; values 1; name 1", {"e0", "e2"}, {0, 1}},
        {"of five, 0 and 3 kept", 5, {0, 3}, "values 0; name 0; remove 1; remove 1; values 1; name 1; remove 2",
         {"e0", "e3"}, {0, 1}},
        {"one of three kept, one added", 3, {0, -1}, "values 0; name 0; remove 1; remove 1; add", {"e0", "n0"}, {0, 1}},
        {"nothing changed", 2, {0, 1}, "values 0; name 0; values 1; name 1", {"e0", "e1"}, {0, 1}},
        {"first deleted, two added", 2, {1, -1, -1}, "remove 0; values 0; name 0; add; add", {"e1", "n0", "n1"},
         {0, 1, 2}},
        {"all new into an empty list", 0, {-1, -1}, "add; add", {"n0", "n1"}, {0, 1}},
    };
    return cases;
}

std::vector<ColorEdit> PageList(const ListCase& c)
{
    std::vector<ColorEdit> list;
    // New edits are numbered on their own, apart from the engine's: the indices 0, -1 give the
    // names "e0" and "n0".
    int fresh = 0;
    for (int x : c.indices)
        list.push_back(Edit(x < 0 ? "n" + std::to_string(fresh++) : "e" + std::to_string(x), x));
    return list;
}

} // namespace

// Runs each list against the recording object and checks both sides: the exact order of calls and
// what is left in the engine, and the new indices in the page's list. Intent 2 instead of 0 shows
// that the calls and the cache use the document's intent.
TEST_F(TweakDocEdits, ColorEditListReachesTheEngineAsTheRecordsSay)
{
    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(c.what);
        CmsPtr<RecordingEditObject> standIn;
        CTweakDoc& d = StandInDoc(0, standIn);
        d.m_intent = 2;
        for (int i = 0; i < c.engineCount; ++i)
            standIn->items.push_back({u"e" + cms::Utf8ToUtf16(std::to_string(i)), Lab(50, 0, 0),
                                      Words(ColorKind::Cmyk16, {0, 0, 0, 0}), 10, 10});
        std::vector<ColorEdit> list = PageList(c);
        // Starts the log anew after the preparation, so that the first call in it belongs to
        // SetColorEdits.
        standIn->log.clear();
        ASSERT_TRUE(d.SetColorEdits(&list));
        EXPECT_EQ("count" + std::string(c.calls.empty() ? "" : "; ") + c.calls, standIn->Calls());
        EXPECT_EQ(2, standIn->lastIntent);
        std::vector<std::string> names;
        for (const auto& n : standIn->Names())
            names.push_back(cms::Utf16ToUtf8(UserName(n)));
        EXPECT_EQ(c.after, names);
        std::vector<int> indices;
        for (const ColorEdit& e : list)
            indices.push_back(e.index);
        EXPECT_EQ(c.indicesAfter, indices);
        EXPECT_TRUE(d.m_profileModified && d.m_imageModified);
        // The cache for the intent is settled by the write itself: 0 after an empty list, 1
        // otherwise, so HasFineTuneEdits need not ask the engine afterwards.
        EXPECT_EQ(list.empty() ? 0 : 1, d.m_colorEditsPresent[2]);
        // The values written are the records' own.
        for (std::size_t i = 0; i < list.size(); ++i) {
            // After the write, the record at place i of the list and the engine's edit at position
            // i are the same edit.
            EXPECT_TRUE(Same(list[i].target, standIn->items[i].target));
            EXPECT_EQ(10.0, standIn->items[i].lightness);
        }
    }
}

// The list keeps edit 0 of three and adds one, so a complete run is values, name, two removals and
// an addition. Each case breaks that chain at another link and expects nothing after it. The
// document stays unmarked even when earlier calls have already changed the engine's list.
TEST_F(TweakDocEdits, ColorEditListStopsAtTheFirstFailedCall)
{
    struct Case
    {
        const char* failing;
        std::string calls;
    };
    for (const Case& c : std::vector<Case>{{"count", "count"},
                                           {"remove", "count; values 0; name 0; remove 1"},
                                           {"name", "count; values 0; name 0"},
                                           {"add", "count; values 0; name 0; remove 1; remove 1; add"}}) {
        SCOPED_TRACE(c.failing);
        CmsPtr<RecordingEditObject> standIn;
        CTweakDoc& d = StandInDoc(0, standIn);
        for (int i = 0; i < 3; ++i)
            standIn->items.push_back({u"e", Lab(50, 0, 0), Words(ColorKind::Cmyk16, {0, 0, 0, 0}), 10, 10});
        standIn->failing.insert(c.failing);
        std::vector<ColorEdit> list = {Edit("a", 0), Edit("b", -1)};
        EXPECT_FALSE(d.SetColorEdits(&list));
        EXPECT_EQ(c.calls, standIn->Calls());
        EXPECT_FALSE(d.m_profileModified);
    }
    // No list: nothing is asked.
    CmsPtr<RecordingEditObject> standIn;
    // A new document, so the cache for the edits is back at -1, not known. The refused call must
    // leave it there.
    CTweakDoc& d = StandInDoc(0, standIn);
    standIn->log.clear();
    EXPECT_FALSE(d.SetColorEdits(nullptr));
    EXPECT_TRUE(standIn->log.empty());
    EXPECT_EQ(-1, d.m_colorEditsPresent[0]);
}

// The same cases on the real engine, whose own renumbering must agree with the recording object.
// The result is read back through GetColorEdit, so the names have also passed through encoding and
// decoding.
TEST_F(TweakDocEdits, ColorEditListOnTheEngine)
{
    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(c.what);
        CTweakDoc& d = EngineDoc(0);
        // The engine's list as the page would have read it.
        std::vector<ColorEdit> before;
        for (int i = 0; i < c.engineCount; ++i)
            before.push_back(Edit("e" + std::to_string(i), -1));
        // All these records have index -1 and are therefore added to the empty engine in order,
        // which makes the position of "e0" 0, of "e1" 1 and so on, as the case's indices suppose.
        ASSERT_TRUE(d.SetColorEdits(&before));
        int count = -1;
        ASSERT_TRUE(d.GetColorEditCount(&count));
        ASSERT_EQ(c.engineCount, count);

        std::vector<ColorEdit> list = PageList(c);
        ASSERT_TRUE(d.SetColorEdits(&list)) << GetLastEngineError();
        ASSERT_TRUE(d.GetColorEditCount(&count));
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            ColorEdit e;
            EXPECT_TRUE(d.GetColorEdit(i, &e));
            EXPECT_EQ(i, e.index);
            names.push_back(e.name);
        }
        EXPECT_EQ(c.after, names);
        std::vector<int> indices;
        for (const ColorEdit& e : list)
            indices.push_back(e.index);
        EXPECT_EQ(c.indicesAfter, indices);
    }
}

// ---- the name text ------------------------------------------------------------------------

TEST_F(TweakDocEdits, NameTextCarriesTheShownValues)
{
    CTweakDoc& d = EngineDoc(0);
    ColorEdit e = Edit("Skin, warm", -1);
    // 25.0 %, 18.75 %, 12.5 %, 99.99 %
    e.sourceDevice = Words(ColorKind::Cmyk16, {0x4000, 0x3000, 0x2000, 65528});
    e.lightnessRange = 17;
    e.colorRange = 42;
    const std::string text = d.EncodeColorEditName(e);
    // The percentages are cut, not rounded: 18.75 gives 18 and 65528 / 65535 gives 99. Display
    // colours appear as their high byte, 0x9000 as 144. The literal is split after \x1F because a
    // hex escape takes in all hex digits that follow it; the 1 of 128 would become part of the
    // escape.
    EXPECT_EQ(std::string("Skin, warm\x1E 25, 18, 12, 99\x1F") + "128,144,160\x1F" + "112,96,80\x1F", text);

    ColorEdit back;
    back.target = e.target;
    // Decoding scales the whole percentage back and cuts again: 25 * 65535 / 100 = 16383.75 gives
    // 16383, where the record had 16384. The text is thus a display copy that can lose almost one
    // percent per channel, not a store of exact values.
    EXPECT_TRUE(d.DecodeColorEditName(text, &back));
    EXPECT_EQ("Skin, warm", back.name);
    // Percentages come back whole, colours as their high bytes.
    EXPECT_EQ(WordsOf(Words(ColorKind::Cmyk16, {16383, 11796, 7864, 64879}), 4), WordsOf(back.sourceDevice, 4));
    EXPECT_EQ(ColorKind::Cmyk16, back.sourceDevice.kind);
    EXPECT_EQ((std::vector<int>{0x8000, 0x9000, 0xA000}), WordsOf(back.sourceDisplay, 3));
    EXPECT_EQ((std::vector<int>{0x7000, 0x6000, 0x5000}), WordsOf(back.targetDisplay, 3));

    // Through the engine and back: the same values, the ranges and the index.
    std::vector<ColorEdit> list = {e};
    // The ranges are not part of the text; they reach the engine as numbers beside it. That is why
    // 17 and 42 are checked only after this round trip and not after plain decoding.
    ASSERT_TRUE(d.SetColorEdits(&list));
    ColorEdit read;
    ASSERT_TRUE(d.GetColorEdit(0, &read));
    EXPECT_EQ("Skin, warm", read.name);
    EXPECT_EQ(0, read.index);
    EXPECT_EQ(17, read.lightnessRange);
    EXPECT_EQ(42, read.colorRange);
    EXPECT_EQ(WordsOf(back.sourceDevice, 4), WordsOf(read.sourceDevice, 4));
    EXPECT_EQ(WordsOf(back.sourceDisplay, 3), WordsOf(read.sourceDisplay, 3));
    EXPECT_EQ(WordsOf(back.targetDisplay, 3), WordsOf(read.targetDisplay, 3));
    EXPECT_EQ(WordsOf(e.target, 4), WordsOf(read.target, 4));
    EXPECT_TRUE(messages.texts.empty());
}

// A name without the \x1E mark is taken whole. The result is FALSE, yet the record is complete:
// the missing values are computed from its source and target, which therefore must be set before
// decoding.
TEST_F(TweakDocEdits, PlainNameGetsComputedValues)
{
    CTweakDoc& d = EngineDoc(0);
    ColorEdit e;
    e.source = Lab(50, 0, 0);
    e.target = Words(ColorKind::Cmyk16, {0, 0, 0, 0});
    EXPECT_FALSE(d.DecodeColorEditName("Gray", &e));
    EXPECT_EQ("Gray", e.name);
    // The source's device values through the opened profile, its screen
    // colour and the target's through the monitor profile (sRGB: L 50 gray
    // is 119, paper white near 242 for this fixture).
    ColorValue device{};
    ASSERT_TRUE(d.ConvertColor(&device, &e.source, 14));
    EXPECT_TRUE(Same(device, e.sourceDevice));
    EXPECT_EQ(ColorKind::Cmyk16, e.sourceDevice.kind);
    for (int k = 0; k < 3; ++k) {
        // The shift takes the high byte, the 0 to 255 level a screen shows. The target check
        // allows channels to differ by 0x1000, that is 16 such levels.
        EXPECT_NEAR(119, ColorValueGet16(e.sourceDisplay, k) >> 8, 3) << k;
        EXPECT_NEAR(ColorValueGet16(e.targetDisplay, 0), ColorValueGet16(e.targetDisplay, k), 0x1000) << k;
    }
    EXPECT_GT(ColorValueGet16(e.targetDisplay, 1) >> 8, 200);
    EXPECT_TRUE(messages.texts.empty());
}

// The plain name is decoded first and serves as the reference: whatever part of a damaged text is
// not taken must equal the computed value in it. The result is TRUE only when all three parts were
// read.
TEST_F(TweakDocEdits, HostileNumbersInTheNameTextCountAsMissing)
{
    CTweakDoc& d = EngineDoc(0);
    ColorEdit plain;
    plain.source = Lab(70, 20, 10);
    plain.target = Words(ColorKind::Cmyk16, {1000, 2000, 3000, 4000});
    ASSERT_FALSE(d.DecodeColorEditName("x", &plain));

    // Which parts of the text were taken: device values, source display,
    // target display; the rest is computed as for a plain name.
    struct Case
    {
        const char* what;
        std::string values; // after "x\x1E"
        BOOL result;
        // A first percentage of 1 gives 655 (65535 / 100, cut). The value 0 is for the case with
        // -2147483648 percent, which is a readable number but ends at the lowest word.
        int device0; // the first device channel's word as parsed; -1 computed
        bool source, target;
        std::vector<int> sourceWords;
    };
    // The parts are read in order, and after one that cannot be read the later ones are computed
    // too, even if well formed: a percentage of 2147483648 costs both display colours, a bad
    // target display costs only itself. Empty fields between commas are skipped, and a display
    // number keeps its low byte: 256 gives 0, 511 and -1 give 255.
    const std::vector<Case> cases = {
        {"well formed", " 1, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 1, 655, true, true, {256, 512, 768}},
        {"display above 255 keeps its low byte", " 1, 2, 3, 4\x1F" "256,511,-1\x1F" "4,5,6\x1F", 1, 655, true, true,
         {0, 0xFF00, 0xFF00}},
        {"signs and extra commas", ",, +1,,-2, 3, 4\x1F" "+1,2,3\x1F" "4,5,6\x1F", 1, 655, true, true,
         {256, 512, 768}},
        {"percentage beyond 32 bits", " 1, 99999999999, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 0, -1, false, false, {}},
        {"percentage just beyond", " 2147483648, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 0, -1, false, false, {}},
        {"smallest 32-bit number fits", " -2147483648, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 1, 0, true, true,
         {256, 512, 768}},
        {"display beyond 32 bits", " 1, 2, 3, 4\x1F" "1,4294967552,3\x1F" "4,5,6\x1F", 0, 655, false, false, {}},
        {"target display beyond 32 bits", " 1, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,-2147483649\x1F", 0, 655, true, false,
         {256, 512, 768}},
        {"a channel short", " 1, 2, 3\x1F", 0, -1, false, false, {}},
        {"no number", " a, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 0, -1, false, false, {}},
        {"only a sign", " -, 2, 3, 4\x1F" "1,2,3\x1F" "4,5,6\x1F", 0, -1, false, false, {}},
        {"nothing after the mark", "", 0, -1, false, false, {}},
        {"no last separator", " 1, 2, 3, 4\x1F" "1,2,3", 0, 655, true, false, {256, 512, 768}},
        {"space before a comma", " 1, 2, 3, 4\x1F" "1 ,2,3\x1F" "4,5,6\x1F", 0, 655, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColorEdit e;
        e.source = plain.source;
        e.target = plain.target;
        EXPECT_EQ(c.result, d.DecodeColorEditName("x\x1E" + c.values, &e));
        EXPECT_EQ("x", e.name);
        if (c.device0 >= 0) {
            EXPECT_EQ(ColorKind::Cmyk16, e.sourceDevice.kind);
            EXPECT_EQ(c.device0, ColorValueGet16(e.sourceDevice, 0));
            // The third percentage is 3 in each case whose device values are taken: 3 * 65535 /
            // 100 = 1966.05, cut to 1966.
            EXPECT_EQ(1966, ColorValueGet16(e.sourceDevice, 2));
        } else {
            EXPECT_TRUE(Same(plain.sourceDevice, e.sourceDevice));
        }
        if (c.source)
            EXPECT_EQ(c.sourceWords, WordsOf(e.sourceDisplay, 3));
        else
            EXPECT_TRUE(Same(plain.sourceDisplay, e.sourceDisplay));
        if (c.target)
            EXPECT_EQ((std::vector<int>{0x400, 0x500, 0x600}), WordsOf(e.targetDisplay, 3));
        else
            EXPECT_TRUE(Same(plain.targetDisplay, e.targetDisplay));
    }
}

// Reading goes in two steps, the name text and then the values, and a failure in the second does
// not undo the first. The caller must go by the result and not by a filled name.
TEST_F(TweakDocEdits, ReadingAnEditKeepsTheDecodedTextWhenTheValuesFail)
{
    CmsPtr<RecordingEditObject> standIn;
    CTweakDoc& d = StandInDoc(0, standIn);
    standIn->items.push_back({u"n\x1E 10, 20, 30, 40\x1F" u"1,2,3\x1F" u"4,5,6\x1F", Lab(50, 0, 0),
                              Words(ColorKind::Cmyk16, {0, 0, 0, 0}), 29.96, 9.94});
    ColorEdit e;
    ASSERT_TRUE(d.GetColorEdit(0, &e));
    // The integer part of value + 0.05.
    EXPECT_EQ(30, e.lightnessRange);
    // 9.94 + 0.05 = 9.99 stays 9, while 29.96 + 0.05 = 30.01 gives 30. The addition lifts values
    // just short of a whole number; it does not round to the nearest.
    EXPECT_EQ(9, e.colorRange);
    EXPECT_EQ(0, e.index);

    standIn->failing.insert("getvalues");
    ColorEdit f;
    // A value unlike the 30 that was read before, so that the check below shows the range left
    // untouched.
    f.lightnessRange = 33;
    f.target = Words(ColorKind::Cmyk16, {0, 0, 0, 0});
    EXPECT_FALSE(d.GetColorEdit(0, &f));
    EXPECT_EQ("n", f.name);
    EXPECT_EQ(0, f.index);
    EXPECT_EQ((std::vector<int>{0x100, 0x200, 0x300}), WordsOf(f.sourceDisplay, 3));
    EXPECT_EQ(33, f.lightnessRange);

    // Now the first step fails as well, and the record keeps the index -1 it was created with.
    standIn->failing.insert("getname 0");
    ColorEdit g;
    EXPECT_FALSE(d.GetColorEdit(0, &g));
    EXPECT_EQ(-1, g.index);
}

// ---- fine-tune state ------------------------------------------------------------------------

TEST_F(TweakDocEdits, FineTuneCachesAnswerWithoutEngineCalls)
{
    // The answer comes from colour edits first; if there are any, the gray ramp is not looked at
    // and its cache stays at -1. Otherwise each step is compared with its original. Caches are
    // kept per intent: -1 not known, 0 none, 1 present.
    struct Case
    {
        const char* what;
        int colorEdits;
        int differingStep; // -1: every step as unedited
        int failingStep;   // a step whose read fails, -1 none
        BOOL answer;
        int colorCache, grayCache;
    };
    for (const Case& c : std::vector<Case>{{"nothing", 0, -1, -1, 0, 0, 0},
                                           {"colour edits", 2, -1, -1, 1, 1, -1},
                                           {"last gray step moved", 0, 4, -1, 1, 0, 1},
                                           {"unreadable step skipped", 0, -1, 2, 0, 0, 0}}) {
        SCOPED_TRACE(c.what);
        CmsPtr<RecordingEditObject> standIn;
        CTweakDoc& d = StandInDoc(0, standIn);
        d.m_intent = 1;
        for (int i = 0; i < c.colorEdits; ++i)
            standIn->items.push_back({u"e", Lab(50, 0, 0), Words(ColorKind::Cmyk16, {0, 0, 0, 0}), 10, 10});
        for (int i = 0; i < 5; ++i) {
            const ColorValue v = Words(ColorKind::Cmyk16, {i * 1000, i * 900, i * 800, i * 2000});
            standIn->gray.push_back(v);
            standIn->grayOriginal.push_back(v);
        }
        // Channel 3 of the step becomes 1 where the original has 2000 times the step number, 8000
        // for the last of the five. This case fails if the comparison stops one step early.
        if (c.differingStep >= 0)
            ColorValueSet16(standIn->gray[std::size_t(c.differingStep)], 3, 1);
        if (c.failingStep >= 0) {
            // The step does differ from its original, but the original cannot be read. The
            // expected answer is 0, so an unreadable step does not count as an edit.
            ColorValueSet16(standIn->gray[std::size_t(c.failingStep)], 3, 1);
            standIn->failing.insert("orig " + std::to_string(c.failingStep));
        }
        EXPECT_EQ(c.answer, d.HasFineTuneEdits());
        EXPECT_FALSE(standIn->log.empty());
        EXPECT_EQ(c.colorCache, d.m_colorEditsPresent[1]);
        EXPECT_EQ(c.grayCache, d.m_grayPointsPresent[1]);
        standIn->log.clear();
        EXPECT_EQ(c.answer, d.HasFineTuneEdits());
        // The whole log is compared, interface queries included: the second answer must come from
        // the caches alone.
        EXPECT_EQ(std::vector<std::string>{}, standIn->log);
        EXPECT_EQ(-1, d.m_colorEditsPresent[0]);
    }
}

// Coarse edits drop the intent's fine-tune edits; which ones, by edit type.
TEST_F(TweakDocEdits, CoarseEditsDropFineTuneEditsByEditType)
{
    const double points[4] = {0, 0, 1, 0.9};
    struct Case
    {
        const char* what;
        std::function<BOOL(CTweakDoc&)> write;
        // The expected call for edit types 0, 1 and 2. Tone is the one family that changes its
        // interface with the type: type 2 goes through the forward tone call.
        const char* engineCall[3]; // by edit type
        bool drops[3];
    };
    const std::vector<Case> cases = {
        {"input curve", [&](CTweakDoc& d) { return d.SetInputCurve(1, 2, points); },
         {"in-set 1", "in-set 1", "in-set 1"}, {true, true, true}},
        {"output curve", [&](CTweakDoc& d) { return d.SetOutputCurve(3, 2, points); },
         {"out-set 3", "out-set 3", "out-set 3"}, {true, false, false}},
        {"tone", [](CTweakDoc& d) { return d.SetTone(1, 2, 3); }, {"tone-set 3", "tone-set 3", "tone-a2b-set"},
         {true, true, false}},
        {"colour balance", [](CTweakDoc& d) { return d.SetColorBalance(1, 2, 0); },
         {"balance-set 0", "balance-set 0", "balance-set 0"}, {true, true, true}},
    };
    const char* curveFamily[3] = {"qi curves-b2a", "qi curves-both", "qi curves-a2b"};
    for (const Case& c : cases) {
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(std::string(c.what) + ", edit type " + std::to_string(type));
            CmsPtr<RecordingEditObject> standIn;
            CTweakDoc& d = StandInDoc(type, standIn);
            d.m_intent = 2;
            ASSERT_TRUE(c.write(d));
            const std::string calls = standIn->Calls();
            // Both clearing calls must appear together and in this order. The caches of the intent
            // then hold 0, known to be empty, while an edit that drops nothing leaves them at -1.
            const bool dropped = calls.find("clear-edits; clear-gray") != std::string::npos;
            EXPECT_EQ(c.drops[type], dropped) << calls;
            EXPECT_NE(std::string::npos, calls.find(c.engineCall[type])) << calls;
            EXPECT_EQ(c.drops[type] ? 0 : -1, d.m_colorEditsPresent[2]);
            EXPECT_EQ(c.drops[type] ? 0 : -1, d.m_grayPointsPresent[2]);
            EXPECT_EQ(-1, d.m_colorEditsPresent[0]);
            EXPECT_TRUE(d.m_profileModified && d.m_imageModified);
            EXPECT_EQ(2, standIn->lastIntent);
            if (std::string(c.what).find("curve") != std::string::npos) {
                // Searches the log itself, since Calls() leaves out the queries. The curve calls
                // read alike for all three families, so the query is what tells them apart.
                EXPECT_NE(std::find(standIn->log.begin(), standIn->log.end(), curveFamily[type]),
                          standIn->log.end());
            }
            // With the caches known to be empty nothing is cleared.
            standIn->log.clear();
            // The same write again, with the caches left by the first one. For the families that
            // drop, the 0 in the caches spares the clearing calls; for the others there were none
            // to begin with.
            ASSERT_TRUE(c.write(d));
            EXPECT_EQ(std::string::npos, standIn->Calls().find("clear")) << standIn->Calls();
        }
    }
}

// Gray steps, clearing and previews do not mark the document modified, unlike the coarse edits.
// The caches follow the request and not the engine's answer: they change here even where the call
// is made to fail.
TEST_F(TweakDocEdits, FineTuneWritesLeaveTheModifiedMarks)
{
    CmsPtr<RecordingEditObject> standIn;
    CTweakDoc& d = StandInDoc(0, standIn);
    standIn->gray.resize(3);
    standIn->grayOriginal.resize(3);
    const ColorValue c = Words(ColorKind::Cmyk16, {1, 2, 3, 4});
    EXPECT_TRUE(d.SetGrayPoint(1, &c));
    EXPECT_EQ(1, d.m_grayPointsPresent[0]);
    standIn->failing.insert("setgray");
    // Set to 0 by hand, so that the 1 expected below can only come from the failing write.
    d.m_grayPointsPresent[0] = 0;
    EXPECT_FALSE(d.SetGrayPoint(1, &c));
    EXPECT_EQ(1, d.m_grayPointsPresent[0]);
    standIn->failing.insert("clear-edits");
    standIn->failing.insert("clear-gray");
    EXPECT_FALSE(d.ClearColorEdits());
    EXPECT_FALSE(d.ClearGrayPoints());
    EXPECT_EQ(0, d.m_colorEditsPresent[0]);
    EXPECT_EQ(0, d.m_grayPointsPresent[0]);
    EXPECT_FALSE(d.PreviewColorEdit(&c, 10, 10));
    EXPECT_FALSE(d.m_profileModified || d.m_imageModified);

    // The result says whether the mode really changed: 0 to 0 gives 0, 0 to 1 gives 1 and raises
    // m_previewModeChanged, and 1 to 1 gives 0 again.
    EXPECT_EQ(0, d.SetColorEditPreview(0));
    EXPECT_EQ(0, d.m_previewModeChanged);
    EXPECT_EQ(1, d.SetColorEditPreview(1));
    EXPECT_EQ(1, d.m_colorEditPreview);
    EXPECT_EQ(1, d.m_previewModeChanged);
    EXPECT_EQ(0, d.SetColorEditPreview(1));
}

TEST_F(TweakDocEdits, ToneValuesAreShiftedAndSwapped)
{
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        CmsPtr<RecordingEditObject> standIn;
        CTweakDoc& d = StandInDoc(type, standIn);
        // The engine's scale has its neutral point at 50 and the last two values change places:
        // -10, 20, 5 arrive as 40, 55, 70. GetTone undoes both, so the caller gets its own order
        // and offsets back.
        ASSERT_TRUE(d.SetTone(-10, 20, 5));
        EXPECT_EQ(40, standIn->tone[0]);
        EXPECT_EQ(55, standIn->tone[1]);
        EXPECT_EQ(70, standIn->tone[2]);
        double v[3] = {9, 9, 9};
        ASSERT_TRUE(d.GetTone(&v[0], &v[1], &v[2]));
        EXPECT_EQ(-10, v[0]);
        EXPECT_EQ(20, v[1]);
        EXPECT_EQ(5, v[2]);
        standIn->failing.insert(type == 2 ? "tone-a2b-get" : "tone-get");
        EXPECT_FALSE(d.GetTone(&v[0], &v[1], &v[2]));
        // The values from the successful read add up to 15, so a sum of 0 shows that the failed
        // read cleared its outputs.
        EXPECT_EQ(0, v[0] + v[1] + v[2]);
    }
}

TEST_F(TweakDocEdits, FailedReadersFreeAndClearTheirOutputs)
{
    CmsPtr<RecordingEditObject> standIn;
    CTweakDoc& d = StandInDoc(1, standIn);
    int count = -1;
    double* points = nullptr;
    ASSERT_TRUE(d.GetOutputCurve(0, &count, &points));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0.0, points[0]);
    EXPECT_EQ(1.0, points[3]);
    // A successful read hands the array to the caller, who returns it through the document. After
    // a failed read there is nothing to free, as the pointer is null.
    d.FreeEngineMemory(points);
    standIn->failing.insert("in-get");
    EXPECT_FALSE(d.GetInputCurve(0, &count, &points)); // the sanitizers see a leak otherwise
    EXPECT_EQ(nullptr, points);
    EXPECT_EQ(0, count);
    int samples = 100;
    double* values = nullptr;
    standIn->failing.insert("sample");
    EXPECT_FALSE(d.GetCurveSamples(points, 2, &samples, &values));
    EXPECT_EQ(nullptr, values);

    // Without the family's interface nothing is called.
    standIn->failing.insert("qi gray");
    ColorValue c = Words(ColorKind::Cmyk16, {1, 1, 1, 1});
    // The color passed in holds ones, so an output that is cleared can be told from one left as it
    // was.
    EXPECT_FALSE(d.GetGrayPoint(0, &c));
    EXPECT_TRUE(Same(ColorValue{}, c));
    EXPECT_FALSE(d.GetGrayPointCount(&count));
    EXPECT_EQ(0, count);
}

TEST_F(TweakDocEdits, TableNames)
{
    // Needs no profile and no edit object: the name depends on the two numbers alone. Direction 0
    // or 1 with intent 0 to 2 has a name; values on either side of that give an empty text.
    CTweakDoc d;
    struct Case
    {
        int direction, intent;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, 0, "Inverse Table (B2A0)"},
                                           {0, 2, "Inverse Table (B2A2)"},
                                           {1, 1, "Forward Table (A2B1)"},
                                           {1, 2, "Forward Table (A2B2)"},
                                           {2, 0, ""},
                                           {0, 3, ""},
                                           {1, -1, ""}})
        EXPECT_EQ(c.text, d.GetTableName(c.direction, c.intent).utf8_string()) << c.direction << c.intent;
}

// ---- curves on the engine -----------------------------------------------------------------

TEST_F(TweakDocEdits, CurvesRoundTripThroughTheEngine)
{
    // Each edit type gets a newly opened document, so no curve is carried over from the type
    // before. Points are x, y pairs: a count of 3 goes with six doubles.
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CTweakDoc& d = EngineDoc(type);
        d.SetRenderingIntent(1);
        const double points[6] = {0, 0, 0.5, 0.4, 1, 1};
        ASSERT_TRUE(d.SetOutputCurve(2, 3, points)) << GetLastEngineError();
        int count = 0;
        double* back = nullptr;
        ASSERT_TRUE(d.GetOutputCurve(2, &count, &back));
        ASSERT_EQ(3, count);
        EXPECT_EQ(std::vector<double>(points, points + 6), std::vector<double>(back, back + 6));
        d.FreeEngineMemory(back);
        // Another intent keeps its own curve.
        d.SetRenderingIntent(0);
        ASSERT_TRUE(d.GetOutputCurve(2, &count, &back));
        EXPECT_EQ(2, count);
        d.FreeEngineMemory(back);
        // Goes in as the number of samples wanted and comes back as the number delivered. With
        // five samples over 0 to 1 the third lies at 0.5, exactly on the middle point, hence 0.4.
        int samples = 5;
        double* values = nullptr;
        ASSERT_TRUE(d.GetCurveSamples(points, 3, &samples, &values));
        ASSERT_EQ(5, samples);
        EXPECT_NEAR(0.4, values[2], 1e-9);
        d.FreeEngineMemory(values);
    }
}

// Fine-tune edits on the engine: the gray ramp, the range preview and the
// clearing, none of which marks the document modified.
TEST_F(TweakDocEdits, FineTuneEditsOnTheEngine)
{
    CTweakDoc& d = EngineDoc(0);
    EXPECT_FALSE(d.HasFineTuneEdits());
    int steps = 0;
    ASSERT_TRUE(d.GetGrayPointCount(&steps));
    ASSERT_EQ(9, steps);
    ColorValue gray{};
    ASSERT_TRUE(d.GetGrayPoint(4, &gray));
    // Raises black by 2048 of 65535, about three percent, so the step clearly differs from its
    // original.
    ColorValueSet16(gray, 3, std::uint16_t(ColorValueGet16(gray, 3) + 0x800));
    ASSERT_TRUE(d.SetGrayPoint(4, &gray)) << GetLastEngineError();
    ColorValue original{};
    ASSERT_TRUE(d.GetGrayPointOriginal(4, &original));
    EXPECT_FALSE(Same(gray, original));

    const ColorValue source = Lab(60, 20, 10);
    BOOL changed = 0;
    d.GetProfileSlot(CTweakDoc::kSlotColorEditPreview, &changed);
    ASSERT_TRUE(d.PreviewColorEdit(&source, 10, 20)) << GetLastEngineError();
    EXPECT_TRUE(d.GetProfileSlot(CTweakDoc::kSlotColorEditPreview, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_FALSE(d.m_profileModified || d.m_imageModified);

    // A fresh attach forgets the caches; the engine still knows the step.
    d.m_grayPointsPresent[0] = -1;
    d.m_colorEditsPresent[0] = -1;
    EXPECT_TRUE(d.HasFineTuneEdits());
    EXPECT_EQ(1, d.m_grayPointsPresent[0]);
    EXPECT_TRUE(d.ClearGrayPoints());
    // Clearing has set the cache to 0, which would answer the next question by itself. Back at -1,
    // the engine has to confirm that the ramp is unedited.
    d.m_grayPointsPresent[0] = -1;
    EXPECT_FALSE(d.HasFineTuneEdits());
    EXPECT_FALSE(d.m_profileModified || d.m_imageModified);
}

// ---- white point ------------------------------------------------------------------------------

namespace {

// The white point tag as 32-bit words in memory order: type signature, a reserved zero, then X, Y
// and Z, five in all. Without a profile the result is empty, which the size checks in the tests
// catch before a word is read.
std::vector<std::uint32_t> WtptWords(ICmsProfileObject* p)
{
    const std::vector<std::uint8_t> b = p ? ReadTagBytes(p, CmsSignature::WtptTag) : std::vector<std::uint8_t>{};
    std::vector<std::uint32_t> w(b.size() / 4);
    if (!w.empty())
        std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// The media white of a saved file as lcms2 reads it, in 1/65536.
std::vector<std::uint32_t> FileWhite(const fs::path& path)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    if (!h)
        return {};
    // The structure belongs to the open profile, so the numbers are copied out before the handle
    // is closed.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
    std::vector<std::uint32_t> w;
    if (xyz)
        w = {std::uint32_t(std::lround(xyz->X * 65536)), std::uint32_t(std::lround(xyz->Y * 65536)),
             std::uint32_t(std::lround(xyz->Z * 65536))};
    cmsCloseProfile(h);
    return w;
}

} // namespace

// Lab 100, 0, 0 is D50 itself. Full scale is 65535 here, not 65536: X is 0.9642 * 65535, about
// 63189. The tolerance of one unit leaves the rounding open.
TEST_F(TweakDocEdits, WhitePointOfPaperWhite)
{
    CTweakDoc& d = EngineDoc(0);
    const double white[3] = {100, 0, 0};
    ASSERT_TRUE(d.SetWhitePoint(white));
    const auto w = WtptWords(d.GetProfile(CTweakDoc::kSlotSave));
    ASSERT_EQ(5u, w.size());
    EXPECT_EQ(CmsSignature::XYZ, w[0]);
    EXPECT_EQ(0u, w[1]);
    EXPECT_NEAR(65535 * 0.9642, w[2], 1.0);
    EXPECT_NEAR(65535, w[3], 1.0);
    EXPECT_NEAR(65535 * 0.8249, w[4], 1.0);
    EXPECT_FALSE(d.m_profileModified || d.m_imageModified);
    // A white with X, Y or Z not above zero would divide every absolute
    // transform by zero: refused, and the white written before stays.
    const auto kept = WtptWords(d.GetProfile(CTweakDoc::kSlotSave));
    // Each fails in another way. By the CIE formulas a value turns zero when its cube-root term
    // falls to 16/116 = 0.138. L 0 is exactly there and L -20 below; b 127 at L 50 pulls the Z
    // term to 0.569 - 0.635, and a -128 at L 20 pulls the X term to 0.310 - 0.256 = 0.054.
    const double unusable[][3] = {{-20, 0, 0}, {0, 0, 0}, {50, 0, 127}, {20, -128, 0}};
    for (const auto& lab : unusable) {
        EXPECT_FALSE(CTweakDoc::IsUsableWhitePoint(lab)) << lab[0] << " " << lab[1] << " " << lab[2];
        EXPECT_FALSE(d.SetWhitePoint(lab)) << lab[0] << " " << lab[1] << " " << lab[2];
        EXPECT_EQ(kept, WtptWords(d.GetProfile(CTweakDoc::kSlotSave)));
    }
    // Very dark but still above zero in X, Y and Z: the test is for usable numbers, not for a
    // plausible paper.
    const double dim[3] = {1, 0, 0};
    EXPECT_TRUE(CTweakDoc::IsUsableWhitePoint(dim));

    // Without a profile both calls do nothing.
    CTweakDoc empty;
    double lab[3] = {7, 7, 7};
    EXPECT_TRUE(empty.GetWhitePoint(lab, 0));
    EXPECT_TRUE(empty.SetWhitePoint(white));
    EXPECT_EQ(7, lab[0]);
}

// A white written for saving stays through later edits, into the saved file,
// for every edit type; opening or reverting brings the profile's own back.
TEST_F(TweakDocEdits, WhitePointSurvivesLaterEditsAndTheSave)
{
    const double wanted[3] = {92.5, 1.5, -4.0};
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CTweakDoc& d = EngineDoc(type);
        double opened[3];
        // The second argument chooses the profile: 1 reads the opened one, 0 the one for saving.
        // The opened white is kept as the reference for the revert and reopen checks below.
        ASSERT_TRUE(d.GetWhitePoint(opened, 1));
        ASSERT_TRUE(d.SetWhitePoint(wanted));
        const auto written = WtptWords(d.GetProfile(CTweakDoc::kSlotSave));
        ASSERT_EQ(5u, written.size());

        const double curve[6] = {0, 0, 0.5, 0.45, 1, 1};
        // An edit followed by a build renews the profile for saving. The white written before must
        // be in the result, so the profile is fetched anew after the build and not kept from
        // above.
        ASSERT_TRUE(d.SetOutputCurve(0, 3, curve));
        ASSERT_TRUE(d.BuildEditedProfile());
        ICmsProfileObject* save = d.GetProfile(CTweakDoc::kSlotSave);
        ASSERT_TRUE(save);
        EXPECT_EQ(written, WtptWords(save));
        double lab[3];
        ASSERT_TRUE(d.GetWhitePoint(lab, 0));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(wanted[k], lab[k], 0.01) << k;
        // The opened profile keeps its own.
        double again[3];
        ASSERT_TRUE(d.GetWhitePoint(again, 1));
        EXPECT_EQ(std::vector<double>(opened, opened + 3), std::vector<double>(again, again + 3));

        const fs::path file = Dir("saved") / ("white-" + std::to_string(type) + ".icc");
        ASSERT_EQ(S_OK, SaveAs(save, file));
        // Skips the signature and the reserved word and compares X, Y and Z exactly. The file
        // stores multiples of 1/65536, which a double holds without loss, so multiplying back
        // gives the same integers.
        EXPECT_EQ(std::vector<std::uint32_t>(written.begin() + 2, written.end()), FileWhite(file));

        // A revert drops the written white with the edits.
        ASSERT_EQ(S_OK, d.RevertProfile());
        ASSERT_TRUE(d.GetWhitePoint(lab, 0));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(opened[k], lab[k], 1e-9) << k;
        // Another edit and build after the revert: a white still remembered in the document would
        // come back at this point, even though the read just before was right.
        ASSERT_TRUE(d.SetOutputCurve(0, 3, curve));
        ASSERT_TRUE(d.BuildEditedProfile());
        EXPECT_NE(written, WtptWords(d.GetProfile(CTweakDoc::kSlotSave)));

        // So does opening a profile again.
        ASSERT_TRUE(d.SetWhitePoint(wanted));
        ASSERT_EQ(S_OK, d.OpenProfileToEdit(CmykProfile().string().c_str()));
        ASSERT_TRUE(d.GetWhitePoint(lab, 0));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(opened[k], lab[k], 1e-9) << k;
    }
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace tweakdocedits
