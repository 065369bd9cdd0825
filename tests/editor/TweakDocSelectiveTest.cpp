// The editor document's selective colour edits, its gamut and its in-gamut
// questions: on a recording stand-in for the engine's edit object, and on
// the engine with a real printer profile.

#include "editor/SelectiveEdit.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/SelectiveStandIn.h"
#include "tests/engine/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

using namespace editortest;
using editortest::AttachStandIn;
using editortest::SelectiveStandIn;

// The two Lab values differ in every component, so the byte comparisons in ReadingRoundsTheRanges
// would notice the desired and the printed colour being swapped.
SelectiveStandIn::Stored Entry(double lightness, double color, const std::u16string& name)
{
    return {MakeLabValue(40, 5, -6), MakeLabValue(42, 3, -4), lightness, color, name};
}

// Turns the literals into strings so that EXPECT_EQ compares the text and the order of the
// recorded calls. It also keeps the commas of a braced list inside parentheses; a bare list would
// be split by the preprocessor into extra macro arguments.
std::vector<std::string> Expect(std::initializer_list<const char*> calls) { return {calls.begin(), calls.end()}; }

// The current editor with a given kind of editing, for one test.
class EditMode
{
public:
    explicit EditMode(int mode)
    {
        // The mode is set before the editor becomes the current one. Only a pointer is registered,
        // so this object has to outlive every document call that consults the current editor.
        m_editor.SetEditMode(mode);
        SetCurrentTweakEditor(&m_editor);
    }
    // The destructor body runs before m_editor is destroyed, so the global pointer is cleared
    // while its target still exists and no later test finds a dangling editor.
    ~EditMode() { SetCurrentTweakEditor(nullptr); }

private:
    CTweakEditor m_editor;
};

// An index of -1 marks an edit that has no place in a list yet; SetSelectiveEdits replaces it with
// the position.
TEST(TweakDocSelective, NewEditHasItsDefaults)
{
    const SelectiveEdit e;
    EXPECT_EQ("", e.name);
    EXPECT_EQ(10, e.colorRange);
    EXPECT_EQ(10, e.lightnessRange);
    EXPECT_EQ(-1, e.index);
    for (const ColorValue* v : {&e.desired, &e.printed}) {
        double lab[3];
        ReadLabValue(*v, lab);
        EXPECT_EQ(7, v->kind);
        EXPECT_EQ(50, lab[0]);
        EXPECT_EQ(0, lab[1]);
        EXPECT_EQ(0, lab[2]);
    }
}

// Ranges come back rounded half away from zero; a value that is no number
// or does not fit an int makes the read fail.
TEST(TweakDocSelective, ReadingRoundsTheRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        double lightness, color;
        bool ok;
        int l, c;
    };
    // The halves tell the rounding rules apart: 2.5 must give 3 and -2.5 must give -3, where
    // rounding to even would give 2 and -2, and adding a half and taking the floor would turn -0.5
    // into 0 instead of -1. In the failing rows, 1e300 and -3e9 are finite but lie outside the
    // range of an int, and each range is spoiled at least once.
    const Row rows[] = {{9.5, -0.5, true, 10, -1}, {2.4, 2.5, true, 2, 3}, {-2.5, 0.49, true, -3, 0},
                        {30, 0, true, 30, 0},       {nan, 1, false, 0, 0},  {1, 1e300, false, 0, 0},
                        {-3e9, 1, false, 0, 0}};
    for (const Row& row : rows) {
        CTweakDoc doc;
        doc.m_intent = 2;
        auto standIn = AttachStandIn(doc);
        // The edit under test sits at position 1 behind a different one, so a read that ignores
        // the index is caught. Its name holds a character that takes a surrogate pair in UTF-16
        // and four bytes in UTF-8.
        standIn->stored = {Entry(1, 1, u"first"), Entry(row.lightness, row.color, u"Blau \u00e4\U0001F600")};
        SelectiveEdit e;
        EXPECT_EQ(row.ok, doc.GetSelectiveEdit(1, &e)) << row.lightness << " " << row.color;
        // The numbers are the intent and the position. Both calls are expected for the rejected
        // rows too, so the ranges are judged only after the name and the values have been fetched.
        EXPECT_EQ(Expect({"name 2 1", "values 2 1"}), standIn->Calls());
        if (!row.ok)
            continue;
        EXPECT_EQ(row.l, e.lightnessRange);
        EXPECT_EQ(row.c, e.colorRange);
        EXPECT_EQ(1, e.index);
        EXPECT_EQ("Blau \xC3\xA4\xF0\x9F\x98\x80", e.name);
        EXPECT_EQ(0, std::memcmp(&e.desired, &standIn->stored[1].desired, sizeof(ColorValue)));
        EXPECT_EQ(0, std::memcmp(&e.printed, &standIn->stored[1].printed, sizeof(ColorValue)));
    }
}

TEST(TweakDocSelective, ReadingFailures)
{
    CTweakDoc bare;
    SelectiveEdit e;
    std::int32_t n = -5;
    EXPECT_FALSE(bare.GetSelectiveEdit(0, &e));
    EXPECT_FALSE(bare.GetSelectiveEditCount(&n));

    // A read needs both the name and the values; either call failing on its own fails the whole
    // read, and the caller's edit still has the index -1.
    for (int which = 0; which < 2; ++which) {
        CTweakDoc doc;
        auto standIn = AttachStandIn(doc);
        standIn->stored = {Entry(3, 4, u"x")};
        (which == 0 ? standIn->failName : standIn->failValues) = true;
        EXPECT_FALSE(doc.GetSelectiveEdit(0, &e)) << which;
        EXPECT_EQ(-1, e.index);
    }
    CTweakDoc doc;
    auto standIn = AttachStandIn(doc);
    // Only the count of intent 1 is set, and the answer of 4 shows that the document asks for its
    // current intent.
    standIn->counts[1] = 4;
    doc.m_intent = 1;
    ASSERT_TRUE(doc.GetSelectiveEditCount(&n));
    EXPECT_EQ(4, n);
}

TEST(TweakDocSelective, WritingTheList)
{
    CTweakDoc doc;
    doc.m_intent = 1;
    auto standIn = AttachStandIn(doc);

    // An empty list: one call that removes the intent's edits, and the
    // document is modified all the same.
    std::vector<SelectiveEdit> none;
    EXPECT_TRUE(doc.SetSelectiveEdits(none));
    EXPECT_EQ(Expect({"clear 1"}), standIn->Calls());
    EXPECT_TRUE(doc.m_profileModified);
    EXPECT_TRUE(doc.m_imageModified);

    // Each field gets a value that depends on i, and the two ranges run in opposite directions, so
    // mixed-up entries or swapped ranges show up below. The last name is empty on purpose: an edit
    // without a name is written like the others.
    std::vector<SelectiveEdit> list(3);
    const char* names[] = {"Edit 1", "Rot \xC3\xBC", ""};
    for (int i = 0; i < 3; ++i) {
        list[std::size_t(i)].name = names[i];
        list[std::size_t(i)].lightnessRange = i;
        list[std::size_t(i)].colorRange = 30 - i;
        list[std::size_t(i)].desired = MakeLabValue(10 + i, -i, i);
        list[std::size_t(i)].printed = MakeLabValue(20 + i, i, -i);
    }
    // Clears the marks left by the previous write, so that the check below can only be met by the
    // next one.
    doc.SetModified(0);
    EXPECT_TRUE(doc.SetSelectiveEdits(list));
    EXPECT_EQ(Expect({"clear 1", "replace 1 3 2"}), standIn->Calls());
    EXPECT_TRUE(doc.m_profileModified);
    ASSERT_EQ(3u, standIn->lastEntries.size());
    for (int i = 0; i < 3; ++i) {
        const SelectiveEditEntry& e = standIn->lastEntries[std::size_t(i)];
        // The write also changes the caller's list, giving each edit its position as index.
        EXPECT_EQ(i, list[std::size_t(i)].index);
        EXPECT_EQ(double(i), e.lightnessRange);
        EXPECT_EQ(double(30 - i), e.colorRange);
        EXPECT_EQ(cms::Utf8ToUtf16(names[i]), std::u16string(e.name));
        EXPECT_EQ(0, std::memcmp(&e.desired, &list[std::size_t(i)].desired, sizeof(ColorValue)));
        EXPECT_EQ(0, std::memcmp(&e.printed, &list[std::size_t(i)].printed, sizeof(ColorValue)));
    }

    // A failed write keeps the positions and the modified marks.
    standIn->failWrite = true;
    doc.SetModified(0);
    // Both edits start with index -1, so finding 0 and 1 after the failure proves that the
    // positions were assigned in spite of it.
    std::vector<SelectiveEdit> two(2);
    EXPECT_FALSE(doc.SetSelectiveEdits(two));
    EXPECT_EQ(0, two[0].index);
    EXPECT_EQ(1, two[1].index);
    EXPECT_TRUE(doc.m_profileModified);

    // Without an edit object nothing is written, but the marks are set.
    CTweakDoc bare;
    EXPECT_FALSE(bare.SetSelectiveEdits(list));
    EXPECT_TRUE(bare.m_profileModified);
}

// The worker's path: the holder carries its own reference and gives the
// interface once.
TEST(TweakDocSelective, HolderIsConsumedOnce)
{
    CTweakDoc doc;
    std::unique_ptr<CSelectiveStream> stream;
    EXPECT_EQ(E_FAIL, doc.MarshalSelectiveInterface(&stream));
    EXPECT_FALSE(stream);

    auto standIn = AttachStandIn(doc);
    ASSERT_EQ(S_OK, doc.MarshalSelectiveInterface(&stream));
    ASSERT_TRUE(stream);
    // The document may drop its edit object; the holder keeps the interface.
    doc.m_editObject->Release();
    // The document holds its reference through a plain pointer, so the release by hand must be
    // followed by clearing it; otherwise a released pointer would stay in the document.
    doc.m_editObject = nullptr;
    std::vector<SelectiveEdit> list(1);
    EXPECT_TRUE(doc.ApplySelectiveEdits(list, stream.get()));
    EXPECT_EQ(Expect({"replace 0 1 2"}), standIn->Calls());
    EXPECT_FALSE(doc.ApplySelectiveEdits(list, stream.get()));
    EXPECT_EQ(1u, standIn->Calls().size());

    // Not consumed: released with the holder.
    standIn->AddRef();
    // The assignment hands the reference added just above to the document, which makes up for the
    // one released earlier.
    doc.m_editObject = static_cast<ICmsSelectiveEdits*>(standIn.Get());
    ASSERT_EQ(S_OK, doc.MarshalSelectiveInterface(&stream));
    stream.reset();
    float* data = nullptr;
    std::int32_t count = 0;
    double lo = 0, hi = 0;
    // A holder built around a null interface behaves like a spent one: the gamut worker reports
    // failure and leaves the buffer pointer null.
    auto fresh = std::make_unique<CSelectiveStream>(nullptr);
    EXPECT_FALSE(doc.ComputeGamutWorker(&data, &count, &lo, &hi, fresh.get(), nullptr, wxEVT_NULL, wxEVT_NULL, nullptr));
    EXPECT_EQ(nullptr, data);
}

TEST(TweakDocSelective, ComputingTheGamutOnTheCallingThread)
{
    CTweakDoc doc;
    doc.m_intent = 2;
    auto standIn = AttachStandIn(doc);
    // The steps are opened before the call because the computation runs on this thread, which has
    // no chance to open them once it is inside ComputeGamut.
    standIn->Open(standIn->steps);
    // Starts from a pointer that is not null and not a buffer, so the checks show that
    // ComputeGamut really overwrites it: with a new buffer on success, and with null on failure.
    float* data = reinterpret_cast<float*>(&doc);
    std::int32_t count = 0;
    double lo = 0, hi = 0;
    ASSERT_TRUE(doc.ComputeGamut(&data, &count, &lo, &hi));
    EXPECT_EQ(Expect({"compute 2 1"}), standIn->Calls());
    EXPECT_EQ(6, count);
    EXPECT_EQ(3, lo);
    EXPECT_EQ(97, hi);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(5.0f, data[5]);
    // The buffer belongs to the caller after a success and has to be given back through
    // FreeTaskMem; the last line of the test shows that null is accepted there as well.
    CTweakDoc::FreeTaskMem(data);
    EXPECT_TRUE(doc.m_gamutComputed);

    // A failure leaves the flag clear and the buffer null.
    CTweakDoc failing;
    auto other = AttachStandIn(failing);
    other->failGamut = true;
    other->Open(other->steps);
    data = reinterpret_cast<float*>(&failing);
    EXPECT_FALSE(failing.ComputeGamut(&data, &count, &lo, &hi));
    EXPECT_EQ(nullptr, data);
    EXPECT_FALSE(failing.m_gamutComputed);
    CTweakDoc::FreeTaskMem(nullptr);
}

// Which counts are asked before the gamut is known to be needed (the
// dialog's own run is a window test).
TEST(TweakDocSelective, EnsureGamutWithoutSelectiveEdits)
{
    {
        CTweakDoc doc;
        // Without an edit object the answer is 0. The other cases here return 1, meaning that the
        // caller may go on, whether or not a gamut was computed.
        EXPECT_EQ(0, doc.EnsureGamut(nullptr));
    }
    {
        CTweakDoc doc;
        auto standIn = AttachStandIn(doc);
        EXPECT_EQ(1, doc.EnsureGamut(nullptr));
        // Edits of any intent could call for the gamut, so all four counts are asked, not just the
        // current intent's. All are zero, so nothing is computed and the flag stays clear.
        EXPECT_EQ(Expect({"count 0", "count 1", "count 2", "count 3"}), standIn->Calls());
        EXPECT_FALSE(doc.m_gamutComputed);
    }
    for (int mode : {1, 2}) {
        // Declared before the document, so the editor is withdrawn only after the document is
        // gone. In these two modes the three edits of intent 0 don't matter and no count is asked.
        EditMode editing(mode);
        CTweakDoc doc;
        auto standIn = AttachStandIn(doc);
        standIn->counts[0] = 3;
        EXPECT_EQ(1, doc.EnsureGamut(nullptr)) << mode;
        EXPECT_TRUE(standIn->Calls().empty()) << mode;
    }
    {
        CTweakDoc doc;
        auto standIn = AttachStandIn(doc);
        standIn->counts[0] = 3;
        // A gamut already marked as computed ends the question before any count is asked, although
        // intent 0 has edits.
        doc.m_gamutComputed = 1;
        EXPECT_EQ(1, doc.EnsureGamut(nullptr));
        EXPECT_TRUE(standIn->Calls().empty());
    }
}

TEST(TweakDocSelective, InGamutQuestions)
{
    CTweakDoc doc;
    doc.m_intent = 1;
    auto standIn = AttachStandIn(doc);
    standIn->mapped = MakeLabValue(61, 2, 3);
    const ColorValue lab = MakeLabValue(60, 20, 30);

    for (std::int32_t inside : {0, 1}) {
        standIn->inside = inside;
        EXPECT_EQ(inside, doc.IsPrintedColorInGamut(lab));
        EXPECT_EQ(inside, doc.IsDesiredColorInGamut(lab));
        ColorValue printed{};
        // Neither 0 nor 1, so the comparison below fails if the flag is never written.
        BOOL flag = -1;
        ASSERT_TRUE(doc.GetPrintedColor(lab, &printed, &flag));
        EXPECT_EQ(inside, flag);
        EXPECT_EQ(0, std::memcmp(&printed, &standIn->mapped, sizeof printed));
    }
    // The flag may be left out.
    ColorValue printed{};
    EXPECT_TRUE(doc.GetPrintedColor(lab, &printed, nullptr));
    // Each pass of the loop makes three calls: one "printed" for the first question, and one
    // "desired" each for the second and for GetPrintedColor, which gets colour and flag from the
    // same call. Two passes give six; the seventh comes from the call without a flag. The numbers
    // are the intent and the lightness of the colour asked about.
    EXPECT_EQ(Expect({"printed 1 60", "desired 1 60", "desired 1 60", "printed 1 60", "desired 1 60",
                      "desired 1 60", "desired 1 60"}),
              standIn->Calls());

    standIn->failGamut = true;
    standIn->inside = 1;
    EXPECT_EQ(0, doc.IsPrintedColorInGamut(lab));
    EXPECT_EQ(0, doc.IsDesiredColorInGamut(lab));
    EXPECT_FALSE(doc.GetPrintedColor(lab, &printed, nullptr));
    CTweakDoc bare;
    EXPECT_EQ(0, bare.IsPrintedColorInGamut(lab));
    EXPECT_EQ(0, bare.IsDesiredColorInGamut(lab));
    EXPECT_FALSE(bare.GetPrintedColor(lab, &printed, nullptr));
}

// ---- on the engine --------------------------------------------------------------------------

void ExpectSameEdits(const std::vector<SelectiveEdit>& want, CTweakDoc& doc)
{
    // Reads under the document's current intent, so the caller has to set m_intent first. The
    // count is compared before the loop, which keeps want[i] in range. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    std::int32_t n = -1;
    ASSERT_TRUE(doc.GetSelectiveEditCount(&n));
    ASSERT_EQ(std::int32_t(want.size()), n);
    for (std::int32_t i = 0; i < n; ++i) {
        SelectiveEdit got;
        ASSERT_TRUE(doc.GetSelectiveEdit(i, &got));
        const SelectiveEdit& w = want[std::size_t(i)];
        EXPECT_EQ(w.name, got.name);
        EXPECT_EQ(w.colorRange, got.colorRange);
        EXPECT_EQ(w.lightnessRange, got.lightnessRange);
        EXPECT_EQ(i, got.index);
        double a[3], b[3];
        for (auto [x, y] : {std::pair{&w.desired, &got.desired}, std::pair{&w.printed, &got.printed}}) {
            ReadLabValue(*x, a);
            ReadLabValue(*y, b);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], 1e-9);
        }
    }
}

TEST(TweakDocSelectiveEngine, EditsRoundTripAndPersistPerIntent)
{
    const fs::path dir = TestDir("persist");
    std::vector<SelectiveEdit> list = TwoEdits();
    {
        CTweakDoc doc;
        ASSERT_EQ(S_OK, doc.OpenProfileToEdit(PrinterProfile().string().c_str()));
        EXPECT_FALSE(doc.m_profileModified);
        doc.m_intent = 2;
        ASSERT_TRUE(doc.SetSelectiveEdits(list));
        EXPECT_TRUE(doc.m_profileModified);
        ExpectSameEdits(list, doc);
        // The edits were stored for intent 2 alone, so another intent must still count none.
        doc.m_intent = 0;
        std::int32_t n = -1;
        ASSERT_TRUE(doc.GetSelectiveEditCount(&n));
        EXPECT_EQ(0, n);
        // The saved form carries the edits.
        CmsPtr<ICmsEditObject> edit;
        ASSERT_EQ(S_OK, CmsQueryRequired(doc.GetEditObject(), IID_ICmsEditObject, edit));
        CmsPtr<ICmsProfileObject> saved;
        ASSERT_EQ(S_OK, edit->GetEditedProfile(1, saved.Out()));
        ASSERT_EQ(S_OK, enginetest::SaveAs(saved.Get(), dir / "with-edits.icc"));
    }
    // A fresh document reads the saved file, after the first one has been destroyed, so the edits
    // can only have come from the file.
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.OpenProfileToEdit((dir / "with-edits.icc").string().c_str()));
    doc.m_intent = 2;
    ExpectSameEdits(list, doc);
    // An empty list removes them.
    std::vector<SelectiveEdit> none;
    ASSERT_TRUE(doc.SetSelectiveEdits(none));
    std::int32_t n = -1;
    ASSERT_TRUE(doc.GetSelectiveEditCount(&n));
    EXPECT_EQ(0, n);
}

// The gamut and the in-gamut answers equal what the engine's own gamut
// interface of the same edit object gives; a new edit object clears the flag.
TEST(TweakDocSelectiveEngine, GamutAndInGamutAnswersFollowTheEngine)
{
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.OpenProfileToEdit(PrinterProfile().string().c_str()));
    doc.m_intent = 1;
    std::vector<SelectiveEdit> list = TwoEdits();
    ASSERT_TRUE(doc.SetSelectiveEdits(list));
    float* data = nullptr;
    std::int32_t count = 0;
    double lo = 0, hi = 0;
    ASSERT_TRUE(doc.ComputeGamut(&data, &count, &lo, &hi));
    EXPECT_TRUE(doc.m_gamutComputed);
    EXPECT_EQ(kCmsGamutFloats, count);
    EXPECT_LT(lo, hi);

    CmsPtr<ICmsProfileModel> gamut;
    // Asked of the document's own edit object, so the reference answers rest on the same profile
    // and the same edits as the document's.
    ASSERT_EQ(S_OK, CmsQueryRequired(doc.GetEditObject(), IID_ICmsProfileModel, gamut));
    double lo2 = 0, hi2 = 0;
    std::int32_t count2 = 0;
    float* data2 = nullptr;
    ASSERT_EQ(S_OK, gamut->ComputeGamutBoundary(1, &lo2, &hi2, &count2, &data2, 1));
    ASSERT_EQ(count, count2);
    // Both results come from the same computation on the same state, so they are compared byte for
    // byte, without a tolerance.
    EXPECT_EQ(0, std::memcmp(data, data2, std::size_t(count) * sizeof(float)));
    EXPECT_EQ(lo, lo2);
    EXPECT_EQ(hi, hi2);
    CTweakDoc::FreeTaskMem(data);
    CTweakDoc::FreeTaskMem(data2);

    int insideSeen = 0, outsideSeen = 0;
    for (double chroma : {5.0, 30.0, 60.0, 120.0})
        for (double hue = 0; hue < 360; hue += 45) {
            // Polar to Cartesian: chroma 60 at hue 90 gives a near 0 and b = 60. Four chromas and
            // eight hues make 32 colours at lightness 55, from nearly neutral to strongly
            // saturated.
            const ColorValue lab =
                MakeLabValue(55, chroma * std::cos(hue * M_PI / 180), chroma * std::sin(hue * M_PI / 180));
            std::int32_t printedIn = -1, desiredIn = -1;
            ColorValue mapped{};
            ASSERT_EQ(S_OK, gamut->IsPrintedInGamut(1, &lab, &printedIn));
            ASSERT_EQ(S_OK, gamut->MapDesired(1, &lab, &mapped, &desiredIn));
            EXPECT_EQ(printedIn, doc.IsPrintedColorInGamut(lab)) << chroma << " " << hue;
            EXPECT_EQ(desiredIn, doc.IsDesiredColorInGamut(lab)) << chroma << " " << hue;
            ColorValue printed{};
            BOOL flag = -1;
            ASSERT_TRUE(doc.GetPrintedColor(lab, &printed, &flag));
            EXPECT_EQ(desiredIn, flag);
            EXPECT_EQ(0, std::memcmp(&printed, &mapped, sizeof printed));
            (printedIn ? insideSeen : outsideSeen)++;
        }
    // Both kinds must occur; otherwise a document that gives the same answer for every colour
    // could pass the loop.
    EXPECT_GT(insideSeen, 0);
    EXPECT_GT(outsideSeen, 0);

    // Reverting puts a new edit object in place, and a gamut computed from the old one no longer
    // counts for it.
    ASSERT_EQ(S_OK, doc.RevertProfile());
    EXPECT_FALSE(doc.m_gamutComputed);
}

} // namespace
