// The session file: its bytes, round trips of every field, files gone since
// the session was saved, and damaged files refused with a reason.

#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerSession.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

namespace {

using namespace modeltest;
using Bytes = std::vector<std::uint8_t>;

// The low byte comes first whatever the machine's own order, so the expected bytes do not depend
// on the host.
Bytes U16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
Bytes U32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
bool HasAt(const Bytes& hay, std::size_t at, const Bytes& needle)
{
    // The length is compared first, so a needle that would run past the end gives false instead of
    // reading out of range.
    return at + needle.size() <= hay.size() && std::equal(needle.begin(), needle.end(), hay.begin() + long(at));
}
std::size_t Find(const Bytes& hay, const Bytes& needle, std::size_t from = 0)
{
    const auto it = std::search(hay.begin() + long(from), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

// Bytes of the item part every record starts with (path, settings, texts).
std::size_t ItemPartSize(const CDisplayItem& item)
{
    // The 20 bytes are five 32-bit settings: visible, wire frame, colour mode, display colour and
    // transparency. Each text counts one byte for its length, which holds only up to 254 bytes, so
    // paths used with this function must stay that short.
    return 1 + item.GetPath().size() + 20 + 1 + item.GetDescriptionText().size() + 1 + item.GetCprtTagText().size();
}

const Bytes kMagic = {'S', 'D', 'V', 'Q'};
// A class met for the first time is written as the tag 0xFFFF, its schema, the length of its name
// and the name, 21 bytes here. Later objects of the class carry a two-byte index instead.
const Bytes kProfileClass = Cat({U16(0xFFFF), U16(1), U16(15), Text("CDisplayProfile")});
const Bytes kImageClass = Cat({U16(0xFFFF), U16(1), U16(13), Text("CDisplayImage")});

TEST(ViewerSession, EmbeddedItemsAreNeverStored)
{
    CDisplayEmbedded embedded("/e.icc");
    CDisplayImage image("/i.tif");
    // Two items go in, but the stored count is 1: the embedded one has to be left out of the count
    // as well as of the records. The 2 after the count is the image's item type.
    const Bytes bytes = StoreSession({&embedded, &image});
    EXPECT_TRUE(HasAt(bytes, 0, Cat({kMagic, U32(1), U32(2), kImageClass})));
    EXPECT_EQ(std::string::npos, Find(bytes, Text("CDisplayProfile")));
    EXPECT_EQ(std::string::npos, Find(bytes, Text("/e.icc")));
}

TEST(ViewerSession, ClassesAreNamedOnceThenByIndex)
{
    CDisplayProfile a("/a.icc"), b("/b.icc");
    CDisplayImage image("/i.tif");
    const Bytes bytes = StoreSession({&a, &b, &image});
    ASSERT_TRUE(HasAt(bytes, 0, Cat({kMagic, U32(3), U32(0), kProfileClass, Bytes{6}, Text("/a.icc")})));
    // The 12 bytes in front are magic, count and the first item's type. After the item part come a
    // 128-byte header, two doubles, the point count and the volume, each of the last two in 4
    // bytes. The profiles were never loaded or given points, so no floats follow.
    const std::size_t second = 12 + kProfileClass.size() + ItemPartSize(a) + 128 + 8 + 8 + 4 + 4;
    // Type 0 is a profile. 0x8001 is the high bit, which marks a known class, plus index 1, the
    // number CDisplayProfile got when it was first written.
    EXPECT_TRUE(HasAt(bytes, second, Cat({U32(0), U16(0x8001), Bytes{6}, Text("/b.icc")})));
    // The second record begins with 6 bytes, type and tag, where the first had a type and the full
    // class name. The 24 bytes are the doubles, count and volume again.
    const std::size_t third = second + 6 + ItemPartSize(b) + 128 + 24;
    EXPECT_TRUE(HasAt(bytes, third, Cat({U32(2), kImageClass, Bytes{6}, Text("/i.tif")})));
    // A profile is a header, two lightness values, a count and the volume.
    EXPECT_EQ(third + 4 + kImageClass.size() + ItemPartSize(image) + 7 * 4 + 1, bytes.size());
}

TEST(ViewerSession, TextLengthPrefixes)
{
    // One byte holds lengths up to 254; from 255 on 0xFF is followed by 16 bits, and from 0xFFFE
    // on by 0xFFFF and 32 bits. 0xFFFE cannot be a 16-bit length because FF FE FF is the mark of a
    // unicode text, which the reader refuses. 300 is 0x012C, so its prefix is FF 2C 01.
    const struct
    {
        std::size_t length;
        Bytes prefix;
    } cases[] = {{0, {0}},
                 {254, {254}},
                 {255, {0xFF, 0xFF, 0x00}},
                 {300, {0xFF, 0x2C, 0x01}},
                 {0xFFFD, {0xFF, 0xFD, 0xFF}},
                 {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                 {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}};
    for (const auto& c : cases) {
        CViewerArchive out;
        out.WriteText(std::string(c.length, 'x'));
        EXPECT_TRUE(HasAt(out.Bytes(), 0, c.prefix)) << c.length;
        EXPECT_EQ(c.prefix.size() + c.length, out.Bytes().size()) << c.length;
        CViewerArchive in(out.Bytes().data(), out.Bytes().size());
        std::string back;
        ASSERT_TRUE(in.ReadText(back)) << c.length;
        EXPECT_EQ(c.length, back.size());
        // Nothing may remain: a prefix read with the wrong width would leave bytes over or take
        // some of the text.
        EXPECT_EQ(0u, in.Remaining());
    }
}

// From 0x7FFF on, a known class is written as 0x7FFF and a 32-bit index.
TEST(ViewerSession, LargeIndexesUseTheEscape)
{
    CViewerArchive out;
    // Classes and objects draw numbers from one counter. The class takes 1 and the 0x7FFF objects
    // take 2 to 0x8000, so the next class gets a number that no longer fits the short form.
    for (int i = 0; i < 0x7FFF; ++i)
        out.WriteObjectClass("CDisplayProfile", 1);
    out.WriteObjectClass("CDisplayImage", 1);
    out.WriteObjectClass("CDisplayImage", 1);
    out.WriteObjectClass("CDisplayProfile", 1);
    const Bytes& bytes = out.Bytes();
    // Class 1, objects 2..0x8000, the image class at 0x8001.
    const std::size_t tail = bytes.size() - (6 + 2);
    EXPECT_TRUE(HasAt(bytes, tail, Cat({U16(0x7FFF), U32(0x80008001u), U16(0x8001)})));
    CViewerArchive in(bytes.data(), bytes.size());
    // The reader has to count classes and objects just as the writer did; if it were off by one,
    // the escaped index would name the wrong class.
    for (int i = 0; i < 0x7FFF; ++i)
        ASSERT_TRUE(in.ReadObjectClass("CDisplayProfile", 1)) << i << in.Error();
    EXPECT_TRUE(in.ReadObjectClass("CDisplayImage", 1)) << in.Error();
    EXPECT_TRUE(in.ReadObjectClass("CDisplayImage", 1)) << in.Error();
    EXPECT_TRUE(in.ReadObjectClass("CDisplayProfile", 1)) << in.Error();
    EXPECT_EQ(0u, in.Remaining());
}

// Archives over a sink and a source: the same bytes as in memory, large
// blocks passed straight between the file and the caller's memory, and a
// sink or source that fails fails the archive with a reason.
TEST(ViewerSession, SinkAndSourceMoveLargeBlocksUncopied)
{
    // The block is meant to be larger than the archive's own buffer, so that it is passed on
    // directly; the small fields around it go through the buffer.
    Bytes block(200000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 13);
    auto store = [&](CViewerArchive& ar) {
        ar.WriteText("abc");
        ar.WriteUInt32(7);
        ar.WriteBytes(block.data(), block.size());
        ar.WriteInt32(-5);
    };
    CViewerArchive memory;
    store(memory);

    Bytes written;
    std::vector<std::pair<const void*, std::size_t>> calls;
    CViewerArchive out([&](const void* data, std::size_t size) {
        calls.emplace_back(data, size);
        written.insert(written.end(), static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + size);
        return true;
    });
    store(out);
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(memory.Bytes(), written);
    // Exactly one call must carry the caller's own pointer and the full size. A copy would show
    // another address, and a split block another size.
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::make_pair<const void*>(block.data(), block.size())));

    int sinkCalls = 0;
    // The sink accepts the first call and refuses the second. store ignores the failure and writes
    // on, so the archive itself has to remember it until Flush.
    CViewerArchive refusing([&](const void*, std::size_t) { return ++sinkCalls < 2; });
    store(refusing);
    EXPECT_FALSE(refusing.Flush());
    EXPECT_TRUE(refusing.Failed());
    EXPECT_NE(std::string::npos, refusing.Error().find("written")) << refusing.Error();
    EXPECT_EQ(2, sinkCalls); // nothing handed over after the failure

    // Loading from a source that gives bytes at most `limit` of them.
    auto load = [&](std::size_t limit, std::vector<std::pair<void*, std::size_t>>* asked, Bytes& back) {
        std::size_t at = 0;
        CViewerArchive in(
            [&, limit, asked](void* data, std::size_t size) {
                if (asked)
                    asked->emplace_back(data, size);
                // The archive is told the full size below, while the source stops at limit. This
                // imitates a file that became shorter after its size was taken.
                if (at + size > limit)
                    return false;
                std::memcpy(data, written.data() + at, size);
                at += size;
                return true;
            },
            written.size());
        std::string text;
        std::uint32_t seven = 0;
        std::int32_t five = 0;
        back.assign(block.size(), 0);
        // The reads follow the order of the writes in store; the && stops at the first that fails,
        // so later values keep their initial 0.
        const bool ok = in.ReadText(text) && in.ReadUInt32(seven) && in.ReadBytes(back.data(), back.size()) &&
                        in.ReadInt32(five);
        EXPECT_EQ(ok, !in.Failed());
        if (ok) {
            EXPECT_EQ("abc", text);
            EXPECT_EQ(7u, seven);
            EXPECT_EQ(-5, five);
            EXPECT_EQ(0u, in.Remaining());
            std::uint8_t extra = 0;
            // All bytes have been used, so even a single one more must be refused.
            EXPECT_FALSE(in.ReadBytes(&extra, 1));
        } else {
            EXPECT_NE(std::string::npos, in.Error().find("cannot be read")) << in.Error();
        }
        return ok;
    };
    // Recording the requests shows where the source was told to put its bytes. The later loads
    // stop before the first byte, early on, inside the block and one byte before the end, so a
    // failure is met both in buffered and in direct reads.
    std::vector<std::pair<void*, std::size_t>> asked;
    Bytes back;
    ASSERT_TRUE(load(written.size(), &asked, back));
    EXPECT_EQ(block, back);
    // The block's bytes beyond the read-ahead come straight into its memory.
    bool direct = false;
    // The start of the block may already sit in the read-ahead buffer, so the direct request
    // begins after back.data(). It must still end exactly where the block ends.
    for (const auto& [data, size] : asked)
        direct = direct || (data > static_cast<void*>(back.data()) && size > 100000 &&
                            static_cast<std::uint8_t*>(data) + size == back.data() + back.size());
    EXPECT_TRUE(direct);
    // A file that shrinks under the reader.
    for (std::size_t limit : {std::size_t(0), std::size_t(100), std::size_t(150000), written.size() - 1})
        EXPECT_FALSE(load(limit, nullptr, back)) << limit;
}

// A 16-bit RGB TIFF of width x height written to path and loaded.
std::unique_ptr<CDisplayImage> SixteenBitImage(const fs::path& path, std::uint32_t width, std::uint32_t height)
{
    TiffSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bits = 16;
    // EXPECT is used because ASSERT cannot leave a function that returns a value; a failure is
    // reported and the image is returned all the same.
    EXPECT_TRUE(WriteTiff(path, spec));
    auto image = std::make_unique<CDisplayImage>(path.string());
    EXPECT_EQ(S_OK, image->Load());
    return image;
}

// Holds what a load gave: its report, the items passed to addItem in their order, and how often
// confirmMissing was called.
struct LoadedSession
{
    SessionLoadReport report;
    std::vector<std::unique_ptr<CDisplayItem>> items;
    int asked = 0;
};

// answer is what confirmMissing returns: true goes on without the missing files, false cancels the
// load.
LoadedSession Load(const Bytes& bytes, bool answer = true)
{
    LoadedSession out;
    SessionLoadCallbacks callbacks;
    callbacks.confirmMissing = [&] {
        ++out.asked;
        return answer;
    };
    callbacks.addItem = [&](std::unique_ptr<CDisplayItem> item) { out.items.push_back(std::move(item)); };
    out.report = LoadSession(bytes.data(), bytes.size(), callbacks);
    return out;
}

TEST(ViewerSession, RoundTripKeepsEveryField)
{
    // The default RGB profile is set before anything else because the fallback checked further
    // down must resolve to it. The engine is shared, so the defaults are emptied again at the end.
    Engine().SetDefaultProfiles(Icc("sRGB.icc").string(), "", "");
    const fs::path dir = quarel::test::MakeTempDir("roundtrip");
    CDisplayProfile profile(Icc("ghostscript/default_cmyk.icc").string());
    ASSERT_EQ(S_OK, profile.Load());
    // Nine floats are three points, from -1 to 3 in steps of 0.5, all exact in a float. The array
    // is not freed here after it is handed over, and the same memory is compared with the loaded
    // points below.
    float* points = static_cast<float*>(CmsTaskAlloc(9 * sizeof(float)));
    for (int i = 0; i < 9; ++i)
        points[i] = 0.5f * float(i) - 1.0f;
    profile.SetGamutPoints(points, 9, 3.25, 97.5);
    // Each setting gets a value that differs from the others, so fields swapped between writer and
    // reader would show.
    profile.SetVisible(0);
    profile.SetWireFrame(0);
    profile.SetColorMode(37.5f);
    profile.SetDisplayColor(0x123456);
    profile.SetTransparency(42);

    const fs::path tif = dir / "image.tif";
    const auto made = SixteenBitImage(tif, 5, 4);
    CDisplayImage& image = *made;
    // Five pixels of three 16-bit samples are 5 * 3 * 2 = 30 bytes, without padding.
    ASSERT_EQ(30, image.GetBytesPerRow());
    // The chosen profile is a copy in the temporary folder because it is deleted later to force
    // the fallback.
    const fs::path chosen = dir / "chosen.icc";
    fs::copy_file(Icc("compatibleWithAdobeRGB1998.icc"), chosen);
    image.SetProfileSource(ChosenProfile);
    image.SetChosenProfilePath(chosen.string());
    image.SetColorMode(100.0f);

    const Bytes bytes = StoreSession({&profile, &image});
    LoadedSession back = Load(bytes);
    ASSERT_EQ(SessionLoadResult::Loaded, back.report.result) << back.report.error;
    ASSERT_EQ(2u, back.items.size());
    EXPECT_EQ(0, back.asked);
    auto& p = static_cast<CDisplayProfile&>(*back.items[0]);
    EXPECT_EQ(ProfileItem, p.GetItemType());
    EXPECT_EQ(profile.GetPath(), p.GetPath());
    EXPECT_EQ(0, p.GetVisible());
    EXPECT_EQ(0, p.GetWireFrame());
    EXPECT_EQ(37.5f, p.GetColorMode());
    EXPECT_EQ(0x123456u, p.GetDisplayColor());
    EXPECT_EQ(42, p.GetTransparency());
    EXPECT_EQ(profile.GetDescription(), p.GetDescription());
    EXPECT_EQ(profile.GetCprtText(), p.GetCprtText());
    std::uint8_t h1[128], h2[128];
    profile.GetHeader(h1);
    p.GetHeader(h2);
    // The header is compared as raw bytes, so every one of its fields is covered without a getter.
    EXPECT_EQ(0, std::memcmp(h1, h2, 128));
    const float* got = nullptr;
    std::int32_t count = 0;
    double minL = 0, maxL = 0;
    // Stored points are given out as they are (three channels or four
    // recompute only the volume, which would need the engine's work here).
    got = p.GetGamutPoints();
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(0, std::memcmp(points, got, 9 * sizeof(float)));
    (void)count;
    (void)minL;
    (void)maxL;
    EXPECT_EQ(profile.GetGamutVolume(), p.GetGamutVolume());
    EXPECT_EQ("Printer", p.GetClassName());

    auto& i = static_cast<CDisplayImage&>(*back.items[1]);
    EXPECT_EQ(ImageItem, i.GetItemType());
    EXPECT_EQ(image.GetPath(), i.GetPath());
    EXPECT_EQ(100.0f, i.GetColorMode());
    EXPECT_EQ(image.GetDisplayColor(), i.GetDisplayColor());
    EXPECT_EQ(image.GetFileSize(), i.GetFileSize());
    EXPECT_EQ(5, i.GetWidth());
    EXPECT_EQ(4, i.GetHeight());
    EXPECT_EQ(16, i.GetBitsPerSample());
    EXPECT_EQ(30, i.GetBytesPerRow());
    EXPECT_EQ(image.GetColorSpace(), i.GetColorSpace());
    EXPECT_EQ(ChosenProfile, i.GetProfileSource());
    EXPECT_EQ(chosen.string(), i.GetChosenProfilePath());
    EXPECT_EQ("image.tif", i.GetDescriptionText());
    ASSERT_NE(nullptr, i.GetPixels());
    EXPECT_EQ(0, std::memcmp(image.GetPixels(), i.GetPixels(), 30 * 4));
    // Stored again, the same bytes.
    EXPECT_EQ(bytes, StoreSession({back.items[0].get(), back.items[1].get()}));

    // The chosen profile gone: the image falls back to its default profile.
    fs::remove(chosen);
    // The same bytes are loaded again with only the file system changed. The item is kept, but its
    // profile source becomes the default and its chosen path the engine's default RGB profile.
    LoadedSession fallback = Load(bytes);
    ASSERT_EQ(2u, fallback.items.size());
    auto& f = static_cast<CDisplayImage&>(*fallback.items[1]);
    EXPECT_EQ(DefaultProfile, f.GetProfileSource());
    EXPECT_EQ(Icc("sRGB.icc").string(), f.GetChosenProfilePath());

    // Through a file.
    const fs::path file = dir / "session.qvd";
    ASSERT_EQ(0, SaveSessionFile(file, {&profile, &image}));
    LoadedSession fromFile;
    // confirmMissing stays unset here, since the files of both items exist.
    SessionLoadCallbacks callbacks;
    callbacks.addItem = [&](std::unique_ptr<CDisplayItem> item) { fromFile.items.push_back(std::move(item)); };
    EXPECT_EQ(SessionLoadResult::Loaded, LoadSessionFile(file, callbacks).result);
    EXPECT_EQ(2u, fromFile.items.size());
    Engine().SetDefaultProfiles("", "", "");
}

TEST(ViewerSession, EmbeddedProfileIsExtractedAgainOnLoad)
{
    // The call is made for its effect: it starts the shared engine before the image with its
    // embedded profile is loaded.
    Engine();
    TiffSpec spec;
    spec.profile = FileBytes(Icc("sRGB.icc"));
    const fs::path tif = quarel::test::MakeTempDir("reextract") / "tagged.tif";
    ASSERT_TRUE(WriteTiff(tif, spec));
    CDisplayImage image(tif.string());
    ASSERT_EQ(S_OK, image.Load());
    LoadedSession back = Load(StoreSession({&image}));
    ASSERT_EQ(1u, back.items.size());
    auto& i = static_cast<CDisplayImage&>(*back.items[0]);
    ASSERT_FALSE(i.GetEmbeddedPath().empty());
    // The paths must differ: the loaded image gets its own extracted file and does not share the
    // one that belongs to the first image. The equal descriptions show that both hold the same
    // profile.
    EXPECT_NE(image.GetEmbeddedPath(), i.GetEmbeddedPath());
    EXPECT_EQ(image.GetDescription(), i.GetDescription());
}

TEST(ViewerSession, MissingFilesAreAskedAbout)
{
    const fs::path dir = quarel::test::MakeTempDir("missing");
    CDisplayProfile present(Icc("sRGB.icc").string()), gone((dir / "gone.icc").string());
    CDisplayImage goneImage((dir / "gone.tif").string());
    // The existing profile stands between the two missing files, so leaving items out must not
    // disturb the one that stays.
    const Bytes bytes = StoreSession({&gone, &present, &goneImage});

    LoadedSession ok = Load(bytes, true);
    EXPECT_EQ(SessionLoadResult::Loaded, ok.report.result);
    // There is one question for the whole session, not one for each missing file. The report then
    // lists the missing paths in stored order.
    EXPECT_EQ(1, ok.asked);
    ASSERT_EQ(1u, ok.items.size());
    EXPECT_EQ(present.GetPath(), ok.items[0]->GetPath());
    EXPECT_EQ((std::vector<std::string>{gone.GetPath(), goneImage.GetPath()}), ok.report.missing);

    // After a refusal nothing is handed over, not even the profile whose file exists.
    LoadedSession cancelled = Load(bytes, false);
    EXPECT_EQ(SessionLoadResult::Cancelled, cancelled.report.result);
    EXPECT_TRUE(cancelled.items.empty());

    // With no file missing the question is not put at all, so the answer false has no effect.
    LoadedSession none = Load(StoreSession({&present}), false);
    EXPECT_EQ(0, none.asked);
    EXPECT_EQ(1u, none.items.size());
}

TEST(ViewerSession, DisplaySettingsAreClampedOnLoad)
{
    CDisplayProfile p(Icc("sRGB.icc").string());
    Bytes bytes = StoreSession({&p});
    // The settings follow the path directly: 12 bytes of magic, count and type, the class, one
    // length byte and the path itself.
    const std::size_t settings = 12 + kProfileClass.size() + 1 + p.GetPath().size();
    float nan = std::nanf("");
    // The bits of a NaN are copied rather than converted, as the session stores the float's own
    // four bytes.
    std::uint32_t nanBits = 0;
    std::memcpy(&nanBits, &nan, 4);
    // Any visible or wire value other than 0 becomes 1, mode and transparency are held to 0..100,
    // and 0xFFFFFFF6 is -10 as a signed number. A NaN mode must end as 0; a clamp built from plain
    // comparisons would let it through, as each of them is false.
    const struct
    {
        std::uint32_t visible, wire, mode, transparency;
        std::int32_t visibleOut, wireOut;
        float modeOut;
        std::int32_t transparencyOut;
    } cases[] = {{7, 0, 0x43480000u /* 200 */, 250, 1, 0, 100.0f, 100},
                 {0, 0xFFFFFFFFu, 0xC2C80000u /* -100 */, 0xFFFFFFF6u, 0, 1, 0.0f, 0},
                 {1, 1, nanBits, 50, 1, 1, 0.0f, 50}};
    for (const auto& c : cases) {
        Bytes b = bytes;
        // The five values replace exactly 20 bytes, so the rest of the session keeps its place.
        // The colour has no range and must come back unchanged.
        const Bytes fields = Cat({U32(c.visible), U32(c.wire), U32(c.mode), U32(0x00ABCDEF), U32(c.transparency)});
        std::copy(fields.begin(), fields.end(), b.begin() + long(settings));
        LoadedSession back = Load(b);
        ASSERT_EQ(1u, back.items.size()) << back.report.error;
        const CDisplayItem& i = *back.items[0];
        EXPECT_EQ(c.visibleOut, i.GetVisible());
        EXPECT_EQ(c.wireOut, i.GetWireFrame());
        EXPECT_EQ(c.modeOut, i.GetColorMode());
        EXPECT_EQ(0x00ABCDEFu, i.GetDisplayColor());
        EXPECT_EQ(c.transparencyOut, i.GetTransparency());
    }
}

TEST(ViewerSession, NotASessionAndEmptyFiles)
{
    // The right letters in another order and a file shorter than the magic are both told apart
    // from a damaged session: NotSession, not ArchiveError.
    EXPECT_EQ(SessionLoadResult::NotSession, Load(Text("QVDS....")).report.result);
    EXPECT_EQ(SessionLoadResult::NotSession, Load(Bytes{'S', 'D', 'V'}).report.result);
    // The earlier viewer's files start with their item count.
    EXPECT_EQ(SessionLoadResult::NotSession, Load(Cat({U32(1), U32(0), kProfileClass})).report.result);
    // A file of no bytes counts as a session without items, as does one with only the magic and a
    // count of 0.
    LoadedSession empty = Load(Bytes{});
    EXPECT_EQ(SessionLoadResult::Loaded, empty.report.result);
    EXPECT_TRUE(empty.items.empty());
    LoadedSession none = Load(Cat({kMagic, U32(0)}));
    EXPECT_EQ(SessionLoadResult::Loaded, none.report.result);
}

// A session of two profiles (one with points) and an image, and offsets of
// its fields, for the damaged-file tables.
struct Sample
{
    Bytes bytes;
    std::size_t count = 8;
    std::size_t firstType = 12;
    std::size_t pointCount = 0;
    std::size_t secondTag = 0;
    std::size_t imageSizes = 0;
    std::size_t imageStart = 0;
};

Sample MakeSample()
{
    Sample s;
    CDisplayProfile a(Icc("sRGB.icc").string()), b(Icc("sRGB.icc").string());
    float* points = static_cast<float*>(CmsTaskAlloc(6 * sizeof(float)));
    for (int i = 0; i < 6; ++i)
        points[i] = float(i);
    a.SetGamutPoints(points, 6, 0, 100);
    const fs::path tif = quarel::test::MakeTempDir("sample") / "sample.tif";
    EXPECT_TRUE(WriteTiff(tif, TiffSpec{}));
    CDisplayImage image(tif.string());
    EXPECT_EQ(S_OK, image.Load());
    s.bytes = StoreSession({&a, &b, &image});
    // The 16 bytes are the two lightness doubles, which come just before the count.
    s.pointCount = 12 + kProfileClass.size() + ItemPartSize(a) + 128 + 16;
    // From the count on there are 4 bytes each for count and volume, six floats of 4 bytes, and
    // the type of the second item; then comes its class tag.
    s.secondTag = s.pointCount + 8 + 24 + 4;
    // The second profile has no points, so 128 + 24 bytes follow its item part. Then come the
    // image's type and its class written in full, as this is the first image.
    s.imageStart = s.secondTag + 2 + ItemPartSize(b) + 128 + 24 + 4 + kImageClass.size();
    s.imageSizes = s.imageStart + ItemPartSize(image);
    return s;
}

// The damage cases below patch fixed places. If the layout changes, this test fails first, instead
// of those cases overwriting some other field and being refused for a different reason.
TEST(ViewerSession, SampleOffsetsAreRight)
{
    const Sample s = MakeSample();
    EXPECT_TRUE(HasAt(s.bytes, s.pointCount, U32(6)));
    EXPECT_TRUE(HasAt(s.bytes, s.secondTag, U16(0x8001)));
    EXPECT_TRUE(HasAt(s.bytes, s.imageStart - kImageClass.size() - 4, Cat({U32(2), kImageClass})));
    // The default TIFF is 4 x 3 pixels of 8 bits, so a row has 12 bytes. These fields start 4
    // bytes into the size block.
    EXPECT_TRUE(HasAt(s.bytes, s.imageSizes + 4, Cat({U32(4), U32(3), U32(8), U32(12)})));
    EXPECT_EQ(3u, Load(s.bytes).items.size());
}

TEST(ViewerSession, DamagedFilesAreRefusedWithAReason)
{
    const Sample s = MakeSample();
    // Cut anywhere after the magic: an archive error, never an item.
    for (std::size_t cut = 4; cut < s.bytes.size(); cut += 97) {
        LoadedSession back = Load(Bytes(s.bytes.begin(), s.bytes.begin() + long(cut)));
        EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result) << cut;
        EXPECT_FALSE(back.report.error.empty()) << cut;
        EXPECT_TRUE(back.items.empty()) << cut;
    }
    // The value overwrites bytes and inserts none, so all other offsets stay valid and each case
    // starts from the intact sample.
    auto patched = [&](std::size_t at, const Bytes& value) {
        Bytes b = s.bytes;
        std::copy(value.begin(), value.end(), b.begin() + long(at));
        return b;
    };
    // The first path's length byte lies at 33, behind the 21 bytes of the class.
    const std::size_t pathLength = 12 + kProfileClass.size();
    // Past the tag, the schema and the name's length, two bytes each, this is the first letter of
    // the class name; the X below spoils the name and leaves its length alone.
    const std::size_t classLength = 12 + 6;
    const std::size_t schema = 12 + 2;
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"count", patched(s.count, U32(0x7FFFFFFF))},
        {"negative count", patched(s.count, U32(0xFFFFFFFF))},
        {"more items than stored", patched(s.count, U32(4))},
        {"type 1", patched(s.firstType, U32(1))},
        {"type 5", patched(s.firstType, U32(5))},
        {"image type on a profile", patched(s.firstType, U32(2))},
        {"schema 2", patched(schema, U16(2))},
        {"class name", patched(classLength, Text("X"))},
        {"text length", patched(pathLength, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"unicode text", patched(pathLength, {0xFF, 0xFE, 0xFF})},
        {"point count", patched(s.pointCount, U32(0x7FFFFFFF))},
        {"point count not of triples", patched(s.pointCount, U32(5))},
        {"point count above a boundary", patched(s.pointCount, U32(276483))},
        {"unknown class index", patched(s.secondTag, U16(0x8005))},
        {"object reference", patched(s.secondTag, U16(0x0002))},
        {"null object", patched(s.secondTag, U16(0x0000))},
        {"width", patched(s.imageSizes + 4, U32(0x7FFFFFFF))},
        {"height", patched(s.imageSizes + 8, U32(0x7FFFFFFF))},
        {"bits", patched(s.imageSizes + 12, U32(12))},
        {"bytes per row", patched(s.imageSizes + 16, U32(0x7FFFFFFF))},
        {"colour space", patched(s.imageSizes + 20, U32(0x12345678))},
    };
    for (const auto& c : cases) {
        LoadedSession back = Load(c.bytes);
        EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result) << c.name;
        EXPECT_FALSE(back.report.error.empty()) << c.name;
        EXPECT_TRUE(back.items.empty()) << c.name;
    }
    // A consistent image whose pixels the file does not hold.
    Bytes big = patched(s.imageSizes + 4, Cat({U32(1000), U32(1000), U32(8), U32(3000), U32(0x52474220)}));
    // Here the fields agree with each other, 1000 pixels of 3 bytes making 3000 a row, so only the
    // missing three million bytes of pixels can stop the load. The error has to say so.
    LoadedSession back = Load(big);
    EXPECT_EQ(SessionLoadResult::ArchiveError, back.report.result);
    EXPECT_NE(std::string::npos, back.report.error.find("pixels")) << back.report.error;
}

// Sessions saved to and loaded from files: the file holds the bytes
// StoreSession gives, loads with every pixel, and a file cut anywhere, even
// inside the pixels read straight from the file, is refused with the reason
// the same bytes get in memory.
TEST(ViewerSession, FilesHoldTheSameBytesAndAreCheckedTheSameWay)
{
    Engine();
    const fs::path dir = quarel::test::MakeTempDir("files");
    // 300 pixels of 6 bytes make rows of 1800 bytes and 360000 bytes in all, more than the block
    // of the sink test, so the pixels are large enough to be read straight from the file.
    const auto made = SixteenBitImage(dir / "large.tif", 300, 200);
    CDisplayImage& image = *made;
    CDisplayProfile profile(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, profile.Load());
    // The same profile is listed twice and is stored twice: three records go out and three
    // separate items come back.
    const Bytes bytes = StoreSession({&profile, &image, &profile});

    const fs::path file = dir / "session.qvd";
    ASSERT_EQ(0, SaveSessionFile(file, {&profile, &image, &profile}));
    EXPECT_EQ(bytes, FileBytes(file));
    auto loadFile = [](const fs::path& path) {
        LoadedSession out;
        SessionLoadCallbacks callbacks;
        callbacks.addItem = [&](std::unique_ptr<CDisplayItem> item) { out.items.push_back(std::move(item)); };
        out.report = LoadSessionFile(path, callbacks);
        return out;
    };
    LoadedSession back = loadFile(file);
    ASSERT_EQ(SessionLoadResult::Loaded, back.report.result) << back.report.error;
    ASSERT_EQ(3u, back.items.size());
    const auto& i = static_cast<const CDisplayImage&>(*back.items[1]);
    ASSERT_EQ(1800, i.GetBytesPerRow());
    EXPECT_EQ(0, std::memcmp(image.GetPixels(), i.GetPixels(), 1800 * 200));
    EXPECT_EQ(bytes, StoreSession({back.items[0].get(), back.items[1].get(), back.items[2].get()}));

    const fs::path cut = dir / "cut.qvd";
    // Nearly all of these cuts fall inside the 360000 bytes of pixels. The step keeps the number
    // of loads to a few dozen.
    for (std::size_t at = 4; at < bytes.size(); at += 9973) {
        {
            // The inner block ends the stream's life, so the bytes are in the file before it is
            // loaded.
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(at));
        }
        const LoadedSession fromFile = loadFile(cut);
        // The same cut in memory supplies the expected error, so both ways of loading must notice
        // the end at the same check and word it alike.
        const LoadedSession inMemory = Load(Bytes(bytes.begin(), bytes.begin() + long(at)));
        EXPECT_EQ(SessionLoadResult::ArchiveError, fromFile.report.result) << at;
        EXPECT_EQ(inMemory.report.error, fromFile.report.error) << at;
        EXPECT_FALSE(fromFile.report.error.empty()) << at;
        EXPECT_TRUE(fromFile.items.empty()) << at;
    }

    // A save that cannot be made leaves the old file as it was.
    EXPECT_EQ(ENOENT, SaveSessionFile(dir / "none" / "x.qvd", {&image}));
    // With write permission taken away the save has to fail with EACCES, and the bytes read
    // beforehand show that the old content is not touched. The permissions are restored
    // afterwards.
    fs::permissions(cut, fs::perms::owner_read);
    const Bytes before = FileBytes(cut);
    EXPECT_EQ(EACCES, SaveSessionFile(cut, {&profile, &image}));
    EXPECT_EQ(before, FileBytes(cut));
    fs::permissions(cut, fs::perms::owner_all);

    // Names that are no session file: refused at once (a pipe is not waited on).
    const fs::path pipe = dir / "pipe.qvd";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here; a loader
    // that waited would hang the test.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    // A name that does not exist fails on opening. The folder and the pipe do exist, and each is
    // reported as a file that cannot be read.
    const struct
    {
        fs::path path;
        const char* reason;
    } cases[] = {{dir / "none.qvd", "the file cannot be opened"},
                 {dir, "the file cannot be read"},
                 {pipe, "the file cannot be read"}};
    for (const auto& c : cases) {
        const LoadedSession none = loadFile(c.path);
        EXPECT_EQ(SessionLoadResult::ArchiveError, none.report.result) << c.path;
        EXPECT_EQ(c.reason, none.report.error) << c.path;
    }
}

} // namespace
