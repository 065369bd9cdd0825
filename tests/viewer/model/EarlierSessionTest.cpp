// Solidscope's session form (".tzpw"): its bytes, byte-for-byte round trips
// with serial numbers, items whose files are gone, and files of the other
// form or damaged ones refused with a reason.

#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerSession.h"

#include <cstring>
#include <fstream>

#include <sys/resource.h>

namespace earlier_session {

using namespace modeltest;
using Bytes = std::vector<std::uint8_t>;
// Checks the session writer and reader against bytes put together by hand. The small byte builders
// feed MakeFixture, which returns a profile, an image and the bytes that the ".tzpw" form must
// give them. The tests compare StoreSession's output with those bytes, or pass them to Load or
// LoadFile, which collect the items the reader hands over so that they can be checked and stored
// again. The damage test finds its patch positions by adding up the same layout, so a field added
// or resized in MakeFixture moves those offsets too.
constexpr ViewerSessionForm kTzpw = ViewerSessionForm::Tzpw;
constexpr ViewerSessionForm kQvd = ViewerSessionForm::Qvd;

// Low byte first, whatever the byte order of the host: U16(15) is 0F 00.
Bytes U16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
Bytes U32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
// Copies the bit pattern, since a numeric cast would drop the fraction: 100.0f has the bits
// 42C80000 and is stored as 00 00 C8 42.
Bytes F32(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return U32(u);
}
// The low half goes first, so the eight bytes are little-endian as a whole: 2.5 is
// 4004000000000000 and gives six zero bytes, then 04 40.
Bytes F64(double d)
{
    std::uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    Bytes b = U32(std::uint32_t(u));
    const Bytes hi = U32(std::uint32_t(u >> 32));
    b.insert(b.end(), hi.begin(), hi.end());
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }
// An archive text shorter than 255 characters.
Bytes Text(const std::string& s) { return Cat({Bytes{std::uint8_t(s.size())}, Raw(s)}); }
// Counts whole rows as they lie in memory, any padding included. The fixture's image gives 12
// bytes x 3 rows = 36. The image must already hold its pixels.
Bytes Pixels(const CDisplayImage& image)
{
    const std::size_t n = std::size_t(image.GetBytesPerRow()) * std::size_t(image.GetHeight());
    return Bytes(image.GetPixels(), image.GetPixels() + n);
}

// A class record is three words and the name without a terminator. The second word is the schema
// that the damage test patches, the third the length of the name, so this record takes 6 + 15 = 21
// bytes and the image's 6 + 13 = 19.
const Bytes kProfileClass = Cat({U16(0xFFFF), U16(1), U16(15), Raw("CDisplayProfile")});
const Bytes kImageClass = Cat({U16(0xFFFF), U16(1), U16(13), Raw("CDisplayImage")});

struct LoadedSession
{
    SessionLoadReport report;
    std::vector<std::unique_ptr<CDisplayItem>> items;
    int asked = 0;
};

LoadedSession Load(const Bytes& bytes, ViewerSessionForm form)
{
    LoadedSession out;
    SessionLoadCallbacks callbacks;
    // Agrees to go on and counts the question, so that a test can tell a load that asked from one
    // that did not.
    callbacks.confirmMissing = [&] {
        ++out.asked;
        return true;
    };
    callbacks.addItem = [&](std::unique_ptr<CDisplayItem> item) { out.items.push_back(std::move(item)); };
    out.report = LoadSession(bytes.data(), bytes.size(), callbacks, form);
    return out;
}

// Sets no confirmMissing and leaves asked at 0. The calls here all read the ".tzpw" form, which
// loads items without files and does not ask.
LoadedSession LoadFile(const fs::path& path, ViewerSessionForm form)
{
    LoadedSession out;
    SessionLoadCallbacks callbacks;
    callbacks.addItem = [&](std::unique_ptr<CDisplayItem> item) { out.items.push_back(std::move(item)); };
    out.report = LoadSessionFile(path, callbacks, form);
    return out;
}

// Borrowed pointers in list order, for StoreSession. The vector of owners must outlive them.
std::vector<CDisplayItem*> Raw(const std::vector<std::unique_ptr<CDisplayItem>>& items)
{
    std::vector<CDisplayItem*> out;
    for (const auto& i : items)
        out.push_back(i.get());
    return out;
}

// One profile with points and one read image, and the bytes the earlier
// form gives them, field by field.
struct Fixture
{
    CDisplayProfile profile{"/profiles/p.icc"};
    std::unique_ptr<CDisplayImage> image;
    Bytes expected;
};

// Uses EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need a
// void function.
std::unique_ptr<Fixture> MakeFixture()
{
    Engine();
    auto f = std::make_unique<Fixture>();
    f->profile.SetSerial(7);
    // The profile has visible 0 and wire frame 1, the image below the reverse. If the two
    // neighbouring fields were swapped in the file, the bytes would differ.
    f->profile.SetVisible(0);
    f->profile.SetColorMode(100.0f);
    f->profile.SetDisplayColor(0x00A0B0C0);
    f->profile.SetTransparency(30);
    float* points = static_cast<float*>(CmsTaskAlloc(6 * sizeof(float)));
    for (int i = 0; i < 6; ++i)
        points[i] = 1.5f * float(i);
    // The 6 counts floats, not points: two points of three coordinates. The range 2.5 to 96 is
    // stored as doubles ahead of the count, and the volume, which is not set here, is expected as
    // 0.
    f->profile.SetGamutPoints(points, 6, 2.5, 96.0);

    // The full path goes into the expected bytes through Text, whose length is a single byte, so
    // the temporary folder's path has to stay short of 255 characters.
    const fs::path tif = quarel::test::MakeTempDir("tzpw-layout") / "rgb.tif";
    EXPECT_TRUE(WriteTiff(tif, TiffSpec{}));
    f->image = std::make_unique<CDisplayImage>(tif.string());
    EXPECT_EQ(S_OK, f->image->Load());
    CDisplayImage& image = *f->image;
    image.SetSerial(3);
    image.SetWireFrame(0);
    image.SetDisplayColor(0x00010203);
    image.SetProfileSource(ChosenProfile);
    image.SetChosenProfilePath("/profiles/chosen.icc");

    // Only the image's path, file size and pixels come from the run. The other values are written
    // out, so a wrong default or a changed order in the writer shows up as a difference. The
    // number before each class record is the item's type, 0 for the profile and 2 for the image.
    f->expected = Cat({
        U32(2),
        // The profile: serial number first, then the item's fields.
        U32(0), kProfileClass, U32(7), Text("/profiles/p.icc"), U32(0), U32(1), F32(100.0f), U32(0x00A0B0C0),
        U32(30), Text(""), Text(""),
        // Header, lightness range, float count, volume, floats.
        Bytes(128, 0), F64(2.5), F64(96.0), U32(6), F32(0.0f), F32(0.0f), F32(1.5f), F32(3.0f), F32(4.5f), F32(6.0f),
        F32(7.5f),
        // The image: its item part, sizes, colour space, source, chosen path,
        // then its pixels.
        U32(2), kImageClass, U32(3), Text(tif.string()), U32(1), U32(0), F32(0.0f), U32(0x00010203), U32(0),
        Text("rgb.tif"), Text(""), U32(std::uint32_t(image.GetFileSize())), U32(4), U32(3), U32(8), U32(12),
        U32(0x52474220), U32(ChosenProfile), Text("/profiles/chosen.icc"), Pixels(image),
    });
    return f;
}

TEST(EarlierSession, FieldsAreStoredInTheEarlierOrder)
{
    const auto f = MakeFixture();
    const Bytes bytes = StoreSession({&f->profile, f->image.get()}, kTzpw);
    EXPECT_EQ(f->expected, bytes);
    // The running edition's form when none is named.
    {
        // The inner block ends this edition before the call below that names no form, which must
        // run under the usual edition to give the ".qvd" bytes.
        CScopedViewerEdition earlier(SolidscopeEdition());
        EXPECT_EQ(f->expected, StoreSession({&f->profile, f->image.get()}));
    }
    // Quarel Solidscope's form: the magic, and no serial numbers.
    const Bytes qvd = StoreSession({&f->profile, f->image.get()});
    const Bytes start = Cat({Raw("SDVQ"), U32(2), U32(0), kProfileClass, Text("/profiles/p.icc")});
    EXPECT_TRUE(std::equal(start.begin(), start.end(), qvd.begin()));
    // Four bytes more for the magic and four fewer for each of the two serial numbers: the ".qvd"
    // is 4 bytes shorter.
    EXPECT_EQ(f->expected.size() + 4 - 2 * 4, qvd.size());
}

TEST(EarlierSession, RoundTripIsByteForByteWithSerialNumbers)
{
    const auto f = MakeFixture();
    // Reads the handmade bytes, not StoreSession's output, so an error made alike by writer and
    // reader can't cancel out.
    LoadedSession back = Load(f->expected, kTzpw);
    ASSERT_EQ(SessionLoadResult::Loaded, back.report.result) << back.report.error;
    ASSERT_EQ(2u, back.items.size());
    EXPECT_EQ(7, back.items[0]->GetSerial());
    EXPECT_EQ(3, back.items[1]->GetSerial());
    const auto& image = static_cast<const CDisplayImage&>(*back.items[1]);
    // The chosen profile does not exist: the stored source is kept all the same.
    EXPECT_EQ(ChosenProfile, image.GetProfileSource());
    EXPECT_EQ("/profiles/chosen.icc", image.GetChosenProfilePath());
    EXPECT_EQ(Pixels(*f->image), Pixels(image));
    EXPECT_EQ(f->expected, StoreSession(Raw(back.items), kTzpw));

    // Through files: saved, read, saved again.
    const fs::path dir = quarel::test::MakeTempDir("tzpw-files");
    ASSERT_EQ(0, SaveSessionFile(dir / "a.tzpw", {&f->profile, f->image.get()}, kTzpw));
    EXPECT_EQ(f->expected, FileBytes(dir / "a.tzpw"));
    LoadedSession fromFile = LoadFile(dir / "a.tzpw", kTzpw);
    ASSERT_EQ(SessionLoadResult::Loaded, fromFile.report.result) << fromFile.report.error;
    ASSERT_EQ(0, SaveSessionFile(dir / "b.tzpw", Raw(fromFile.items), kTzpw));
    EXPECT_EQ(FileBytes(dir / "a.tzpw"), FileBytes(dir / "b.tzpw"));
}

// Real items: a printer profile and an image carrying a profile, whose
// embedded profile is extracted anew when the session is read.
TEST(EarlierSession, ReadImagesExtractTheirProfileAgainAndKeepTheirSource)
{
    Engine();
    const fs::path dir = quarel::test::MakeTempDir("tzpw-real");
    CDisplayProfile printer(Icc("ghostscript/default_cmyk.icc").string());
    ASSERT_EQ(S_OK, printer.Load());
    printer.SetSerial(0);
    TiffSpec spec;
    spec.profile = FileBytes(Icc("sRGB.icc"));
    const fs::path tif = dir / "tagged.tif";
    ASSERT_TRUE(WriteTiff(tif, spec));
    CDisplayImage image(tif.string());
    ASSERT_EQ(S_OK, image.Load());
    ASSERT_EQ(EmbeddedProfile, image.GetProfileSource());
    image.SetSerial(4);

    const Bytes bytes = StoreSession({&printer, &image}, kTzpw);
    LoadedSession back = Load(bytes, kTzpw);
    ASSERT_EQ(2u, back.items.size()) << back.report.error;
    auto& i = static_cast<CDisplayImage&>(*back.items[1]);
    EXPECT_EQ(EmbeddedProfile, i.GetProfileSource());
    ASSERT_FALSE(i.GetEmbeddedPath().empty());
    // The image that was read has extracted the profile to a file of its own. The path was checked
    // for being empty first, as an empty one would also differ.
    EXPECT_NE(image.GetEmbeddedPath(), i.GetEmbeddedPath());
    EXPECT_EQ(image.GetDescription(), i.GetDescription());
    EXPECT_EQ(printer.GetCprtText(), back.items[0]->GetCprtText());
    // The bytes agree although the two extraction paths differ, so that path is no part of the
    // stored form.
    EXPECT_EQ(bytes, StoreSession(Raw(back.items), kTzpw));
}

TEST(EarlierSession, ItemsWhoseFilesAreGoneAreListedWithTheirPixels)
{
    const auto f = MakeFixture();
    const Bytes pixels = Pixels(*f->image);
    fs::remove(f->image->GetPath());
    LoadedSession back = Load(f->expected, kTzpw);
    ASSERT_EQ(SessionLoadResult::Loaded, back.report.result) << back.report.error;
    // The profile's file never existed and the image's has just been removed, yet this form
    // neither asks nor reports them as missing.
    EXPECT_EQ(0, back.asked);
    EXPECT_TRUE(back.report.missing.empty());
    ASSERT_EQ(2u, back.items.size());
    EXPECT_FALSE(back.items[0]->FileExists());
    EXPECT_FALSE(back.items[1]->FileExists());
    const auto& image = static_cast<const CDisplayImage&>(*back.items[1]);
    EXPECT_EQ(f->image->GetPath(), image.GetPath());
    EXPECT_EQ(4, image.GetWidth());
    EXPECT_EQ(pixels, Pixels(image));
}

// Each edition reads only its own form: a ".tzpw" is no session for Quarel
// Solidscope, and a ".qvd" read as a ".tzpw" has its magic as an item count,
// refused before anything is allocated for it.
TEST(EarlierSession, TheOtherFormIsRefused)
{
    const auto f = MakeFixture();
    // The first four bytes here are the item count, 02 00 00 00, where the other form has its
    // magic.
    EXPECT_EQ(SessionLoadResult::NotSession, Load(f->expected, kQvd).report.result);

    const Bytes qvd = StoreSession({&f->profile, f->image.get()}, kQvd);
    // ru_maxrss is a high-water mark that does not fall when memory is freed. Taken before the
    // loads, it lets the check at the end catch even a large buffer that was released again.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    LoadedSession back = Load(qvd, kTzpw);
    EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result);
    // The magic "SDVQ" is 53 44 56 51, which read low byte first is 0x51564453, or 1364608083
    // items. It is positive, so a test for negative counts alone would let it through.
    EXPECT_EQ("a session of " + std::to_string(0x51564453) + " items in " + std::to_string(qvd.size()) + " bytes", back.report.error);
    EXPECT_TRUE(back.items.empty());
    // The same through a file, and a count read the other way round.
    const fs::path dir = quarel::test::MakeTempDir("tzpw-other");
    {
        // The stream has to be closed by the end of this block, or the load below could find a
        // file not yet fully written.
        std::ofstream out(dir / "s.qvd", std::ios::binary);
        out.write(reinterpret_cast<const char*>(qvd.data()), std::streamsize(qvd.size()));
    }
    LoadedSession fromFile = LoadFile(dir / "s.qvd", kTzpw);
    EXPECT_EQ(back.report.error, fromFile.report.error);
    Bytes swapped = qvd;
    // Puts 51 56 44 53 over the magic. That is still a huge positive count, and the rest of the
    // bytes stay as they were.
    std::copy_n(U32(0x53445651).begin(), 4, swapped.begin());
    EXPECT_EQ(SessionLoadResult::ArchiveError, Load(swapped, kTzpw).report.result);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB";
}

TEST(EarlierSession, EmptyFilesAndEmptySessions)
{
    // No bytes at all count as a session without items, not as a damaged one. The data pointer
    // passed along with size 0 may be null. Storing an empty list still writes its four-byte
    // count.
    LoadedSession empty = Load(Bytes{}, kTzpw);
    EXPECT_EQ(SessionLoadResult::Loaded, empty.report.result);
    EXPECT_TRUE(empty.items.empty());
    LoadedSession none = Load(U32(0), kTzpw);
    EXPECT_EQ(SessionLoadResult::Loaded, none.report.result);
    EXPECT_EQ(U32(0), StoreSession({}, kTzpw));
}

TEST(EarlierSession, DamagedFilesAreRefusedWithAReason)
{
    const auto f = MakeFixture();
    const Bytes& good = f->expected;
    // A file cut anywhere: an archive error with its reason, never a crash.
    for (std::size_t cut = 1; cut < good.size(); cut += 7) {
        // Cuts begin at 1 because a length of 0 is the valid empty session.
        LoadedSession back = Load(Bytes(good.begin(), good.begin() + long(cut)), kTzpw);
        EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result) << cut;
        EXPECT_FALSE(back.report.error.empty()) << cut;
        // Items are handed over as read: only the whole profile can be.
        EXPECT_LE(back.items.size(), 1u) << cut;
    }
    // Overwrites bytes in a copy and keeps its length, so a refusal is due to the new value and
    // not to a file cut short. The value must fit behind the offset.
    auto patched = [&](std::size_t at, const Bytes& value) {
        Bytes b = good;
        std::copy(value.begin(), value.end(), b.begin() + long(at));
        return b;
    };
    const std::size_t type = 4;
    const std::size_t schema = 8 + 2;
    const std::size_t path = 8 + kProfileClass.size() + 4;
    // From the path at 33: its length byte and 15 characters, five four-byte fields, two empty
    // texts, the 128-byte header and two doubles, which makes 215. The count and volume (8) and
    // six floats (24) then lead to the image's type at 247.
    const std::size_t pointCount = path + 1 + 15 + 20 + 2 + 128 + 16;
    const std::size_t imageType = pointCount + 8 + 24;
    // Past the type, class record, serial number and path come five four-byte fields, "rgb.tif"
    // with its length byte, an empty text and the file size. The width, height, bits and bytes per
    // row follow from here.
    const std::size_t sizes = imageType + 4 + kImageClass.size() + 4 + 1 + f->image->GetPath().size() + 20 + 8 + 1 + 4;
    auto holds = [&](std::size_t at, const Bytes& value) {
        return at + value.size() <= good.size() && std::equal(value.begin(), value.end(), good.begin() + long(at));
    };
    // These three checks prove the sums before anything is patched. Without them, a layout change
    // could make a case damage some other field and still be refused.
    ASSERT_TRUE(holds(pointCount, U32(6)));
    ASSERT_TRUE(holds(imageType, Cat({U32(2), kImageClass, U32(3)})));
    ASSERT_TRUE(holds(sizes, Cat({U32(4), U32(3), U32(8), U32(12)})));
    // Values are picked to reach one check each where they can. The negative point count is -3, a
    // multiple of three, so it can't be refused as incomplete triples. The 1000 x 1000 image has a
    // fitting 3000 bytes per row, which leaves the 3,000,000 missing pixel bytes as the reason.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"count", patched(0, U32(0x7FFFFFFF))},
        {"negative count", patched(0, U32(0xFFFFFFFF))},
        {"more items than stored", patched(0, U32(3))},
        {"type 1", patched(type, U32(1))},
        {"type 7", patched(type, U32(7))},
        {"image type on a profile", patched(type, U32(2))},
        {"schema", patched(schema, U16(9))},
        {"text length", patched(path, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"point count", patched(pointCount, U32(0x7FFFFFFF))},
        {"point count not of triples", patched(pointCount, U32(4))},
        {"negative point count", patched(pointCount, U32(0xFFFFFFFD))},
        {"width", patched(sizes, U32(0x7FFFFFFF))},
        {"height", patched(sizes + 4, U32(0x7FFFFFFF))},
        {"bits", patched(sizes + 8, U32(12))},
        {"bytes per row", patched(sizes + 12, U32(0x7FFFFFFF))},
        {"colour space", patched(sizes + 16, U32(0x12345678))},
        {"pixels not in the file", patched(sizes, Cat({U32(1000), U32(1000), U32(8), U32(3000)}))},
    };
    for (const auto& c : cases) {
        LoadedSession back = Load(c.bytes, kTzpw);
        EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result) << c.name;
        EXPECT_FALSE(back.report.error.empty()) << c.name;
    }
}

// Items read from a ".tzpw" keep their serial numbers in the list unless
// one is already listed or out of reach; Quarel Solidscope numbers anew.
TEST(EarlierSession, ListedItemsKeepTheirStoredSerialNumbers)
{
    // A kept number moves next past itself only if needed: 5 gives 6, while 1 leaves next at 2.
    // 0x7FFFFFFF has no successor in 32 bits, so such an item gets the next free number, as one
    // with -1 does.
    const struct
    {
        bool earlier;
        std::int32_t stored;
        bool taken;
        std::int32_t next;
        std::int32_t serial, nextAfter;
    } cases[] = {
        {false, 5, false, 2, 2, 3},
        {true, 5, false, 2, 5, 6},
        {true, 1, false, 2, 1, 2},
        {true, 5, true, 2, 2, 3},
        {true, -1, false, 2, 2, 3},
        {true, 0x7FFFFFFF, false, 2, 2, 3},
    };
    for (const auto& c : cases) {
        CScopedViewerEdition edition(c.earlier ? SolidscopeEdition() : QuarelSolidscopeEdition());
        CDisplayProfile item("/p.icc");
        item.SetSerial(c.stored);
        std::int32_t next = c.next;
        // The answer is the same for whatever number is asked about. In the taken case the item
        // still gets 2, so the fallback must not wait for a free answer.
        const std::int32_t serial = TakeItemSerial(item, next, [&](std::int32_t) { return c.taken; });
        EXPECT_EQ(c.serial, serial) << c.earlier << " " << c.stored;
        EXPECT_EQ(c.nextAfter, next) << c.earlier << " " << c.stored;
    }
}

} // namespace earlier_session
