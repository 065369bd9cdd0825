// The loader: search, default profiles, bad files, instances and threads.
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsEngineProfiles.h"
#include "engine/CmsDisplayView.h"
#include "engine/CmsError.h"
#include "engine/CmsProgress.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TimeBounds.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

using namespace enginetest;

namespace {

// Runs the profile loader over real, engine-made and deliberately broken files and compares the
// outcome with Little CMS or with fixed names, codes and error texts. Tests that search, install
// or register profiles work inside an XdgSandbox, so the generated files and the stored defaults
// stay out of the user's own folders. The other services are queried from the same instance as the
// loader. A failed call leaves its reason in CmsLastError, which has to be read before another
// failure replaces it.
std::vector<std::string> SearchNames(ICmsProfile* loader, const ProfileSearchCriteria* c, const fs::path& folder)
{
    CmsPtr<ICmsProfileSearchResult> result;
    const std::u16string f = U16(folder);
    EXPECT_EQ(S_OK, loader->Search(c, f.c_str(), result.Out()));
    CmsPtr<ICmsProfileEnum> e;
    EXPECT_EQ(S_OK, result->GetEnumerator(e.Out()));
    std::vector<std::string> names;
    // Fetches one profile at a time. The regular end is S_FALSE with nothing fetched; another
    // failure code also ends the loop, so a broken enumerator fails the test instead of hanging
    // it.
    for (;;) {
        ICmsProfileObject* p = nullptr;
        std::uint32_t fetched = 0;
        const HRESULT hr = e->Next(1, &p, &fetched);
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(fetched, 0u);
            break;
        }
        // Names are kept in the order delivered, and callers compare whole vectors, so the order
        // of the search is tested along with its content.
        names.push_back(fs::path(CurFile(p)).filename().string());
        // Next hands over a reference through a raw pointer, so the loop must release it once the
        // name is read.
        p->Release();
    }
    return names;
}

// The bits say which of the other fields count: 0x02 the class, 0x04 the colour space, 0x100 the
// version, so 0x106 asks for all three. A value without its bit has no effect.
ProfileSearchCriteria Criteria(std::uint32_t bits, std::uint32_t cls, std::uint32_t space, std::uint32_t version)
{
    ProfileSearchCriteria c{};
    c.presentFields = bits;
    c.deviceClass = cls;
    c.colorSpace = space;
    c.version = version;
    return c;
}

} // namespace

// Compares the search with a plain filter over headers that Little CMS reads, then with a few
// lists written out by hand, so that an error shared by filter and loader would still show.
TEST(ProfileSearch, CriteriaCombinationsOverAFolder)
{
    XdgSandbox sandbox("search");
    const fs::path dir = sandbox.Root() / "profiles";
    fs::create_directories(dir / "sub");
    auto loader = NewLoader();
    // A version 2.0 printer profile made from the engine's CMYK profile.
    CmsPtr<ICmsProfileObject> cmyk;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, cmyk.Out()));
    fs::copy_file(CurFile(cmyk.Get()), dir / "c_press21.icc");
    {
        auto copy = Copy(cmyk.Get());
        IccProfileHeader h{};
        copy->GetProfileHeader(&h);
        // The first byte is the major version and the next half byte the minor one: 0x02000000 is
        // 2.0 and 0x02100000 is 2.1.
        h.version = 0x02000000;
        ASSERT_EQ(S_OK, copy->SetProfileHeader(&h));
        ASSERT_EQ(S_OK, SaveAs(copy.Get(), dir / "d_press20.ICM"));
    }
    // The leading letters fix the expected order. The files are created as c, d, a, b and so on,
    // yet must be found sorted by name.
    fs::copy_file(IccDir() / "sRGB.icc", dir / "a_srgb.icc");
    // The extensions come in both cases, .icc, .ICC, .icm and .ICM, and all of them have to match.
    fs::copy_file(IccDir() / "compatibleWithAdobeRGB1998.icc", dir / "b_adobe.ICC");
    fs::copy_file(ColordDir() / "sRGB.icc", dir / "e_srgb_v4.icm");
    fs::copy_file(IccDir() / "Gray.icc", dir / "f_gray.icc");
    fs::copy_file(IccDir() / "sRGB.icc", dir / "sub" / "nested.icc"); // not searched
    fs::copy_file(IccDir() / "sRGB.icc", dir / "g_profile.txt");      // wrong extension
    // Long enough to hold a header, so its length alone does not give it away. This file and the
    // empty one below must be passed over without failing the search.
    WriteBytes(dir / "h_junk.icc", std::vector<std::uint8_t>(300, 0x41));
    WriteBytes(dir / "i_empty.icm", {});

    // Expected sets from the headers as Little CMS reads them.
    struct Info
    {
        std::string name;
        std::uint32_t cls, space, version;
    };
    std::vector<Info> infos;
    // Listed in name order, because the expected lists are filtered from this one and compared
    // element by element.
    for (const char* n : {"a_srgb.icc", "b_adobe.ICC", "c_press21.icc", "d_press20.ICM", "e_srgb_v4.icm", "f_gray.icc"}) {
        cmsHPROFILE h = cmsOpenProfileFromFile((dir / n).c_str(), "r");
        ASSERT_TRUE(h) << n;
        infos.push_back({n, std::uint32_t(cmsGetDeviceClass(h)), std::uint32_t(cmsGetColorSpace(h)),
                         cmsGetEncodedICCversion(h)});
        cmsCloseProfile(h);
    }
    using namespace CmsSignature;
    const ProfileSearchCriteria table[] = {
        Criteria(0, 0, 0, 0),
        Criteria(0x02, Monitor, 0, 0),
        Criteria(0x02, Printer, 0, 0),
        Criteria(0x04, RGB, 0, 0) /* class value without its bit is ignored */,
        Criteria(0x04, 0, RGB, 0),
        Criteria(0x04, 0, CMYK, 0),
        Criteria(0x06, Monitor, RGB, 0),
        Criteria(0x106, Monitor, RGB, 0x02100000),
        Criteria(0x106, Printer, CMYK, 0x02100000),
        Criteria(0x106, Printer, CMYK, 0x02000000),
        Criteria(0x100, 0, 0, 0x04000000),
        Criteria(0x104, 0, Gray, 0x02100000),
        Criteria(0x02, Scanner, 0, 0),
    };
    int row = 0;
    // Rows that expect nothing matter as well: there is no scanner profile in the folder, so that
    // search must succeed with an empty result.
    for (const auto& c : table) {
        SCOPED_TRACE(row++);
        std::vector<std::string> expected;
        for (const auto& i : infos) {
            if ((c.presentFields & 0x02) && i.cls != c.deviceClass)
                continue;
            if ((c.presentFields & 0x04) && i.space != c.colorSpace)
                continue;
            // Only major and minor version count: 0x02100000 and 0x02140000 both shift down to
            // 0x021, while 0x02000000 gives 0x020.
            if ((c.presentFields & 0x100) && (i.version >> 20) != (c.version >> 20))
                continue;
            expected.push_back(i.name);
        }
        EXPECT_EQ(SearchNames(loader.Get(), &c, dir), expected);
    }
    // The hand-made expectations behind the table hold too.
    const auto monitors23 = Criteria(0x106, Monitor, RGB, 0x02300000);
    EXPECT_EQ(SearchNames(loader.Get(), &monitors23, dir), (std::vector<std::string>{"a_srgb.icc"}));
    const auto rgb2 = Criteria(0x04, 0, RGB, 0);
    EXPECT_EQ(SearchNames(loader.Get(), &rgb2, dir),
              (std::vector<std::string>{"a_srgb.icc", "b_adobe.ICC", "e_srgb_v4.icm"}));
    const auto press20 = Criteria(0x106, Printer, CMYK, 0x02000000);
    EXPECT_EQ(SearchNames(loader.Get(), &press20, dir), (std::vector<std::string>{"d_press20.ICM"}));
}

// An empty folder string selects the system folders, and null criteria let every readable profile
// through. The two folders hold one profile each, so both the set and its order can be checked.
TEST(ProfileSearch, EmptyFolderMeansTheSystemColourFolders)
{
    XdgSandbox sandbox("sysfolders");
    const fs::path data = sandbox.Root() / "data";
    const fs::path shared = sandbox.Root() / "shared";
    fs::create_directories(data / "icc");
    fs::create_directories(shared / "color" / "icc");
    fs::copy_file(IccDir() / "sRGB.icc", data / "icc" / "user.icc");
    fs::copy_file(ColordDir() / "sRGB.icc", shared / "color" / "icc" / "system.icc");
    const char* old = std::getenv("XDG_DATA_DIRS");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_DIRS", shared.c_str(), 1);
    auto loader = NewLoader();
    CmsPtr<ICmsProfileSearchResult> result;
    ASSERT_EQ(S_OK, loader->Search(nullptr, u"", result.Out()));
    CmsPtr<ICmsProfileEnum> e;
    ASSERT_EQ(S_OK, result->GetEnumerator(e.Out()));
    ICmsProfileObject* got[4] = {};
    std::uint32_t fetched = 0;
    // Four are asked for and two exist: S_FALSE means fewer than requested, and the fetched count
    // tells how many pointers are valid.
    EXPECT_EQ(S_FALSE, e->Next(4, got, &fetched));
    ASSERT_EQ(fetched, 2u);
    // The user's own folder comes before the shared ones.
    EXPECT_EQ(CurFile(got[0]), (data / "icc" / "user.icc").string());
    EXPECT_EQ(CurFile(got[1]), (shared / "color" / "icc" / "system.icc").string());
    for (std::uint32_t i = 0; i < fetched; ++i)
        got[i]->Release();
    // Tests the pointer and not the saved text, since an unset variable and an empty one both
    // leave saved empty, and an unset one must be unset again.
    if (old)
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
}

// With nothing installed, the first request for a default makes the engine write its own profile.
// Both instance kinds must give the same answer for the three spaces the engine can supply.
TEST(DefaultProfiles, EngineMadeProfilesOnAFreshMachine)
{
    XdgSandbox sandbox("fresh");
    struct Case
    {
        std::uint32_t space, cls, pcs;
    };
    const Case cases[] = {
        {CmsSignature::RGB, CmsSignature::Monitor, CmsSignature::XYZ},
        {CmsSignature::CMYK, CmsSignature::Printer, CmsSignature::Lab},
        {CmsSignature::Lab, CmsSignature::ColorSpace, CmsSignature::Lab},
    };
    for (std::int32_t kind : {0, 1}) {
        auto loader = NewLoader(kind);
        for (const auto& c : cases) {
            SCOPED_TRACE(cms::SignatureText(c.space));
            CmsPtr<ICmsProfileObject> p;
            ASSERT_EQ(S_OK, loader->GetDefaultProfile(c.space, p.Out()));
            IccProfileHeader h{};
            ASSERT_EQ(S_OK, p->GetProfileHeader(&h));
            EXPECT_EQ(h.colorSpace, c.space);
            EXPECT_EQ(h.deviceClass, c.cls);
            EXPECT_EQ(h.connectionSpace, c.pcs);
            EXPECT_EQ(h.version, 0x02100000u);
            const fs::path file = CurFile(p.Get());
            // Shows that the file was installed below the sandbox's data folder and not in the
            // real user's.
            EXPECT_EQ(file.parent_path(), sandbox.Root() / "data" / "Norvel" / "engine");
            EXPECT_FALSE(Description(p.Get()).empty());
            EXPECT_FALSE(ReadTagBytes(p.Get(), CmsSignature::CprtTag).empty());
            // Start-up validation: read-only open, then the check.
            CmsPtr<ICmsProfileObject> ro = Open(loader.Get(), file, kCmsOpenReadOnly);
            EXPECT_EQ(S_OK, loader->CheckProfile(ro.Get()));
        }
        CmsPtr<ICmsProfileObject> none;
        // The engine makes no grey profile, so the request fails and leaves the output empty.
        EXPECT_EQ(E_FAIL, loader->GetDefaultProfile(CmsSignature::Gray, none.Out()));
        EXPECT_FALSE(none);
    }
    // Made deterministically: a second install writes the same bytes.
    const fs::path cmykFile = sandbox.Root() / "data" / "Norvel" / "engine" / "NorvelEngineCMYK.icc";
    // The first bytes must be read before the file is removed. Equal bytes after the second
    // install also mean that nothing such as a creation time may enter the file.
    const auto first = ReadBytes(cmykFile);
    fs::remove(cmykFile);
    fs::path again;
    ASSERT_TRUE(cms::EnsureEngineProfile(CmsSignature::CMYK, &again, nullptr));
    EXPECT_EQ(ReadBytes(again), first);
}

// Goes from ink to Lab, back to ink and to Lab again. Starting from ink keeps the targets inside
// the gamut, so the error found is that of the tables and not of gamut mapping.
TEST(DefaultProfiles, PressModelRoundTripsInGamutColours)
{
    cmsHPROFILE cmyk = cms::CreateEngineCmykProfile(nullptr);
    ASSERT_TRUE(cmyk);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM toLab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_TRUE(toCmyk && toLab);
    // Paper white and the darkest black are where a press puts them.
    const double paper[4] = {0, 0, 0, 0}, black[4] = {100, 100, 100, 100};
    cmsCIELab w, k;
    cmsDoTransform(toLab, paper, &w, 1);
    cmsDoTransform(toLab, black, &k, 1);
    EXPECT_GT(w.L, 90);
    EXPECT_LT(k.L, 20);
    // Colours made by the press come back within a small error.
    double worst = 0;
    // 3 x 2 x 2 x 2 = 24 mixes with at most 60 + 40 + 50 + 20 = 170 % of ink, far from the heavy
    // overprints where an ink limit would interfere.
    for (double c : {0.0, 30.0, 60.0})
        for (double m : {0.0, 40.0})
            for (double y : {0.0, 50.0})
                for (double kk : {0.0, 20.0}) {
                    const double in[4] = {c, m, y, kk};
                    cmsCIELab target, back;
                    double dev[4];
                    cmsDoTransform(toLab, in, &target, 1);
                    cmsDoTransform(toCmyk, &target, dev, 1);
                    cmsDoTransform(toLab, dev, &back, 1);
                    // Compares the colours and not the inks, because different CMYK mixes can give
                    // the same Lab value.
                    worst = std::max(worst, cmsDeltaE(&target, &back));
                }
    EXPECT_LT(worst, 3.0);
    cmsDeleteTransform(toCmyk);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

// A successful check on one instance writes the default to a file, and a second instance reads it
// from there. Nothing is passed between the two directly.
TEST(DefaultProfiles, CheckRegistersTheUsersDefault)
{
    XdgSandbox sandbox("register");
    const fs::path mine = sandbox.Root() / "adobe.icc";
    fs::copy_file(IccDir() / "compatibleWithAdobeRGB1998.icc", mine);
    auto a = NewLoader(1);
    auto p = Open(a.Get(), mine, kCmsOpenReadOnly);
    ASSERT_EQ(S_OK, a->CheckProfile(p.Get()));
    EXPECT_TRUE(fs::exists(sandbox.Root() / "config" / "Norvel" / "engine-defaults.conf"));

    // Another instance (a later run) answers with it.
    auto b = NewLoader(0);
    CmsPtr<ICmsProfileObject> d;
    ASSERT_EQ(S_OK, b->GetDefaultProfile(CmsSignature::RGB, d.Out()));
    // Compared by path: the default is the user's own file and not a copy of it.
    EXPECT_EQ(CurFile(d.Get()), mine.string());
    // Other spaces keep the engine's own.
    CmsPtr<ICmsProfileObject> lab;
    ASSERT_EQ(S_OK, b->GetDefaultProfile(CmsSignature::Lab, lab.Out()));
    EXPECT_NE(CurFile(lab.Get()), mine.string());
    // A registered file that disappeared falls back to the engine's profile.
    fs::remove(mine);
    // The same instance gave the registered file a moment ago, so it has to look for the file
    // again on each request and must not rely on its earlier answer.
    ASSERT_EQ(S_OK, b->GetDefaultProfile(CmsSignature::RGB, d.Out()));
    EXPECT_EQ(fs::path(CurFile(d.Get())).filename(), "NorvelEngineRGB.icc");
}

// A refused check must also leave no trace: at the end the file of stored defaults does not exist.
TEST(DefaultProfiles, CheckRefusesProfilesThatCannotConvert)
{
    XdgSandbox sandbox("refuse");
    auto loader = NewLoader();
    auto named = Open(loader.Get(), ColordDir() / "x11-colors.icc");
    ASSERT_TRUE(named);
    IccProfileHeader h{};
    named->GetProfileHeader(&h);
    // Only a profile that really is of the named colour class has to be refused, so the
    // expectation depends on the header found.
    if (h.deviceClass == CmsSignature::NamedColor) {
        EXPECT_EQ(E_FAIL, loader->CheckProfile(named.Get()));
    }
    // A monitor profile without its colourant tags.
    auto src = Open(loader.Get(), IccDir() / "sRGB.icc");
    auto broken = Copy(src.Get());
    const fs::path out = sandbox.Root() / "broken.icc";
    {
        cmsHPROFILE f = cmsOpenProfileFromFile((IccDir() / "sRGB.icc").c_str(), "r");
        // Writing null deletes a tag in Little CMS. With the red colourant gone the matrix is
        // incomplete, and removing the A2B0 table makes sure that no table can stand in for it.
        cmsWriteTag(f, cmsSigRedColorantTag, nullptr);
        cmsWriteTag(f, cmsSigAToB0Tag, nullptr);
        ASSERT_TRUE(cmsSaveProfileToFile(f, out.c_str()));
        cmsCloseProfile(f);
    }
    auto bad = Open(loader.Get(), out);
    EXPECT_EQ(E_FAIL, loader->CheckProfile(bad.Get()));
    EXPECT_NE(std::string::npos, CmsLastError().find("no transform can be built")) << CmsLastError();
    EXPECT_EQ(E_INVALIDARG, loader->CheckProfile(nullptr));
    EXPECT_FALSE(fs::exists(sandbox.Root() / "config" / "Norvel" / "engine-defaults.conf"));
}

// Each case breaks one thing in an otherwise good file, so a refusal points at the check
// concerned. Both ways of opening must refuse it, name the file at the start of the reason, leave
// the output empty and do so quickly.
TEST(BadFiles, FailCleanly)
{
    const fs::path dir = quarel::test::MakeTempDir("badfiles");
    const auto good = ReadBytes(IccDir() / "sRGB.icc");
    // ICC files store numbers with the high byte first, so this overwrites four bytes in that
    // order whatever the machine's own.
    auto be32 = [](std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
        b[off] = std::uint8_t(v >> 24);
        b[off + 1] = std::uint8_t(v >> 16);
        b[off + 2] = std::uint8_t(v >> 8);
        b[off + 3] = std::uint8_t(v);
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Shorter than the 128 bytes of an ICC header.
    cases.push_back({"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)});
    cases.push_back({"half", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))});
    auto magic = good;
    // Bytes 36 to 39 of the header hold the signature 'acsp'; changing its first letter is enough
    // to make the file no ICC profile.
    magic[36] = 'x';
    cases.push_back({"magic", magic});
    auto count = good;
    // The tag count follows the header at byte 128. Multiplied by 12 bytes per entry, this value
    // overflows 32 bits.
    be32(count, 128, 0xFFFFFFFF);
    cases.push_back({"tagcount", count});
    auto offset = good;
    // The tag table starts at 132 with signature, offset and size of four bytes each, so this is
    // the offset of the first tag, moved far beyond the end of the file.
    be32(offset, 132 + 4, 0x7FFFFFF0);
    cases.push_back({"offset", offset});
    auto size = good;
    // A size that wraps in 32 bits: an offset of 0x200 plus 0xFFFFFFF0 gives 0x1F0, which would
    // look as if it lay inside the file.
    be32(size, 132 + 8, 0xFFFFFFF0);
    cases.push_back({"size", size});
    auto declared = good;
    // The first four bytes state the length of the whole profile.
    be32(declared, 0, 0xFFFFFFFF);
    cases.push_back({"declared", declared});
    // Tags claiming far more records, entries or grid points than they hold
    // (Little CMS would clear room for all of them before noticing).
    auto patchTag = [&](std::vector<std::uint8_t> b, const char* sig, const char* type, std::size_t at,
                        std::uint32_t value, int width) {
        // Walks the tag table of a private copy. The low byte of the count is enough for files
        // with fewer than 256 tags; with 9 tags the last entry starts at 132 + 96 = 228 and ends
        // exactly at the limit of 240.
        for (std::size_t e = 132; e + 12 <= 132 + 12 * std::size_t(b[131]); e += 12) {
            if (std::string(b.begin() + std::ptrdiff_t(e), b.begin() + std::ptrdiff_t(e) + 4) != sig)
                continue;
            const std::size_t tag = (std::size_t(b[e + 4]) << 24) | (std::size_t(b[e + 5]) << 16) |
                                    (std::size_t(b[e + 6]) << 8) | b[e + 7];
            // Makes sure that the tag has the expected layout, since the patch position is only
            // right for that type.
            EXPECT_EQ(std::string(b.begin() + std::ptrdiff_t(tag), b.begin() + std::ptrdiff_t(tag) + 4), type);
            if (width == 4)
                be32(b, tag + at, value);
            else
                b[tag + at] = std::uint8_t(value);
        }
        return b;
    };
    // The record count of an 'mluc' tag is at byte 8, after type and reserved bytes. 0x10000000
    // records of 12 bytes would need 3 GiB.
    cases.push_back({"mluc records", patchTag(ReadBytes(ColordDir() / "Gamma5000K.icc"), "desc", "mluc", 8,
                                              0x10000000, 4)});
    // The same position holds the entry count of a 'curv' tag; 0x40000000 entries of two bytes
    // would need 2 GiB.
    cases.push_back({"curv entries", patchTag(good, "rTRC", "curv", 8, 0x40000000, 4)});
    {
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsUInt32Number n = 0;
        // The first call has no buffer and only reports the size; the second one fills the buffer
        // made from it.
        cmsSaveProfileToMem(lab, nullptr, &n);
        std::vector<std::uint8_t> bytes(n);
        cmsSaveProfileToMem(lab, bytes.data(), &n);
        cmsCloseProfile(lab);
        // Byte 10 of an 'mft2' tag is the number of grid points per input. 255 points on three
        // inputs, with three outputs of two bytes, claim 255 x 255 x 255 x 6 bytes, about 99 MB.
        cases.push_back({"lut16 grid", patchTag(bytes, "A2B0", "mft2", 10, 255, 1)});
    }
    std::vector<std::uint8_t> garbage(5000);
    // A fixed seed, so the garbage is the same in each run and a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : garbage)
        b = std::uint8_t(rng());
    cases.push_back({"garbage", garbage});
    auto loader = NewLoader();
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".icc");
        WriteBytes(p, c.bytes);
        const auto t0 = quarel::test::ProcessCpuTime();
        CmsPtr<ICmsProfileObject> obj;
        const std::u16string u = U16(p);
        // Clears the text of the previous case, so the message checked below must come from this
        // open.
        CmsClearLastError();
        // Failure codes are negative. Only the failure is asked for here, as the code may differ
        // with the kind of damage.
        EXPECT_LT(loader->OpenProfile(u.c_str(), obj.Out()), 0) << c.name;
        EXPECT_EQ(0u, CmsLastError().find(p.string() + ": ")) << c.name << ": " << CmsLastError();
        EXPECT_LT(loader->OpenProfileEx(u.c_str(), obj.Out(), kCmsOpenReadOnly), 0) << c.name;
        EXPECT_FALSE(obj);
        // A damaged file is refused at once; the bound (processor time, so a
        // loaded machine does not matter) only catches a cost that explodes.
        EXPECT_LT(std::chrono::duration<double>(quarel::test::ProcessCpuTime() - t0).count(),
                  quarel::test::TimeLimit(0.5)) << c.name;
    }
    CmsPtr<ICmsProfileObject> obj;
    // A missing or empty name is a bad argument, while a missing output pointer has a code of its
    // own, E_POINTER.
    EXPECT_EQ(E_INVALIDARG, loader->OpenProfile(nullptr, obj.Out()));
    EXPECT_EQ(E_INVALIDARG, loader->OpenProfile(u"", obj.Out()));
    EXPECT_LT(loader->OpenProfile(u"/nonexistent/x.icc", obj.Out()), 0);
    EXPECT_LT(loader->OpenProfile(U16(dir).c_str(), obj.Out()), 0); // a folder
    EXPECT_EQ(E_POINTER, loader->OpenProfile(u"/x.icc", nullptr));
    fs::remove_all(dir);
}

// Header fields the engine keeps as lcms2 enums: a value outside them is
// refused at the door with its reason (it would be undefined behaviour once
// held as one). A connection space that is a known space but neither Lab nor
// XYZ opens, and is refused by everything that needs a transform.
TEST(BadFiles, UnknownClassesAndSpacesAreRefusedWithTheirReason)
{
    const fs::path dir = quarel::test::MakeTempDir("badspaces");
    const auto good = ReadBytes(IccDir() / "sRGB.icc");
    // Returns a changed copy, so the cases do not add up. The high byte goes first: 0x80595A20 is
    // written as 80 59 5A 20.
    auto with = [&](std::size_t offset, std::uint32_t value) {
        auto b = good;
        for (int k = 0; k < 4; ++k)
            b[offset + std::size_t(k)] = std::uint8_t(value >> (24 - 8 * k));
        return b;
    };
    struct Case
    {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        const char* reason;
    };
    // The header holds the device class at byte 12, the data colour space at 16 and the connection
    // space at 20. The high-bit values are known signatures with the first byte replaced by 0x80,
    // such as 'XYZ ', which is 0x58595A20.
    const Case cases[] = {
        {"pcs-high-bit", 20, 0x80595A20u, "unknown connection space"},
        {"pcs-ones", 20, 0xFFFFFFFFu, "unknown connection space"},
        {"space-high-bit", 16, 0x80474220u, "unknown data colour space"},
        {"space-zero", 16, 0, "unknown data colour space"},
        {"class-high-bit", 12, 0x806E7472u, "unknown device class"},
    };
    auto loader = NewLoader();
    for (const Case& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".icc");
        WriteBytes(p, with(c.offset, c.value));
        CmsPtr<ICmsProfileObject> obj;
        EXPECT_LT(loader->OpenProfile(U16(p).c_str(), obj.Out()), 0) << c.name;
        EXPECT_FALSE(obj) << c.name;
        EXPECT_NE(CmsLastError().find(c.reason), std::string::npos) << c.name << ": " << CmsLastError();
    }

    // An editable copy cannot be given such a header either.
    auto srgb = Open(loader.Get(), IccDir() / "sRGB.icc");
    auto copy = Copy(srgb.Get());
    ASSERT_TRUE(copy);
    IccProfileHeader h{};
    // Starts from the valid header, so the connection space changed next is the only reason left
    // for the refusal.
    ASSERT_EQ(S_OK, copy->GetProfileHeader(&h));
    h.connectionSpace = 0x80595A20u;
    EXPECT_EQ(E_INVALIDARG, copy->SetProfileHeader(&h));

    // 'RGB ' where the connection space belongs: known, so the file opens,
    // but no transform, check or gamut can use it.
    const fs::path rgbPcs = dir / "pcs-rgb.icc";
    WriteBytes(rgbPcs, with(20, CmsSignature::RGB));
    auto odd = Open(loader.Get(), rgbPcs);
    ASSERT_TRUE(odd);
    EXPECT_EQ(E_FAIL, loader->CheckProfile(odd.Get()));
    EXPECT_NE(CmsLastError().find("neither Lab nor XYZ"), std::string::npos) << CmsLastError();

    auto factory = Query<ICmsTransformFactory>(loader.Get(), IID_ICmsTransformFactory);
    ASSERT_TRUE(factory);
    CmsPtr<ICmsTransform> seq;
    // Appending only collects the profiles, so the odd one is still accepted at that point; the
    // refusal comes when CreateTransform has to connect the two.
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq));
    ICmsProfileObject* chain[2] = {odd.Get(), srgb.Get()};
    std::int32_t appended = 0;
    ASSERT_EQ(S_OK, seq->AppendProfiles(2, chain, &appended));
    const std::int32_t intents[2] = {0, 0};
    CmsPtr<ICmsTranslator> xf;
    EXPECT_EQ(E_INVALIDARG, factory->CreateTransform(seq.Get(), 2, intents, xf.Out()));
    EXPECT_FALSE(xf);
    EXPECT_NE(CmsLastError().find("neither Lab nor XYZ"), std::string::npos) << CmsLastError();

    auto file = Query<ICmsProfileFile>(loader.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> object;
    // The model object is made without looking at the connection space, and only computing the
    // gamut fails. The data pointer must stay null then, so the caller has nothing to free.
    ASSERT_EQ(S_OK, file->GetProfileModel(odd.Get(), 0, object.Out()));
    auto model = Query<ICmsProfileModel>(object.Get(), IID_ICmsProfileModel);
    float* data = nullptr;
    std::int32_t count = 0;
    EXPECT_LT(model->ComputeGamutBoundary(0, nullptr, nullptr, &count, &data, 0), 0);
    EXPECT_EQ(nullptr, data);
    EXPECT_NE(CmsLastError().find("neither Lab nor XYZ"), std::string::npos) << CmsLastError();
    fs::remove_all(dir);
}

// Two kinds of damage are tried on five profiles of different make: cuts, whose outcome is known
// exactly, and random bytes, where Little CMS serves as the reference.
TEST(BadFiles, TruncatedAndCorruptedRealProfilesAreRefusedWithAReason)
{
    const fs::path dir = quarel::test::MakeTempDir("fuzz");
    auto loader = NewLoader();
    // One generator with a fixed seed runs through all files, so a failure can be repeated, but a
    // change to the list of sources or to the loop counts changes the damage that follows.
    std::mt19937 rng(12345);
    int opened = 0, refused = 0;
    // Has to exist before the CMYK default is requested, because that request installs a file.
    XdgSandbox sandbox("fuzzlut");
    CmsPtr<ICmsProfileObject> press;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, press.Out()));
    const fs::path pressFile = CurFile(press.Get());
    const fs::path p = dir / "v.icc";
    for (const fs::path& src : {IccDir() / "sRGB.icc", ColordDir() / "Gamma6500K.icc", ColordDir() / "x11-colors.icc",
                                IccDir() / "ITULab.icc", pressFile}) {
        const auto good = ReadBytes(src);
        // Every cut copy is refused, and the reason names the file and the fault.
        for (int i = 0; i < 40; ++i) {
            // The remainder is always below the full size, so at least one byte is missing, and 0
            // gives an empty file.
            const std::size_t n = rng() % good.size();
            WriteBytes(p, std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
            CmsPtr<ICmsProfileObject> obj;
            CmsClearLastError();
            EXPECT_EQ(E_FAIL, loader->OpenProfile(U16(p).c_str(), obj.Out())) << src << " cut at " << n;
            EXPECT_FALSE(obj);
            // 132 bytes are the header plus the tag count. A copy of 131 bytes is too short, while
            // one of 132 gets as far as the size field, which still states the full length.
            const std::string fault =
                n < 132 ? "file too short for an ICC profile" : "profile size field does not match the file";
            EXPECT_EQ(p.string() + ": " + fault, CmsLastError()) << src << " cut at " << n;
        }
        // Damage mostly in the header and tag table, sometimes anywhere. A
        // copy lcms2 itself cannot open is always refused; every refusal says
        // why; what opens stays usable.
        for (int i = 0; i < 80; ++i) {
            auto v = good;
            const int hits = 1 + int(rng() % 6);
            for (int k = 0; k < hits; ++k) {
                // Two draws in three stay within the first 132 + 12 x 20 = 372 bytes, the header
                // and up to 20 tag entries; the third may hit any byte. The smaller of the two
                // limits keeps the index inside short files.
                const std::size_t limit = (rng() % 3) ? std::min<std::size_t>(v.size(), 132 + 12 * 20) : v.size();
                v[rng() % limit] = std::uint8_t(rng());
            }
            WriteBytes(p, v);
            // Opens the same bytes with Little CMS. The handle is closed at once, and afterwards
            // the pointer only tells whether the open succeeded.
            cmsHPROFILE oracle = cmsOpenProfileFromMem(v.data(), cmsUInt32Number(v.size()));
            if (oracle)
                cmsCloseProfile(oracle);
            CmsPtr<ICmsProfileObject> obj;
            CmsClearLastError();
            // A refusal is not compared with Little CMS: the loader may be stricter than the
            // library, but never more lenient.
            if (FAILED(loader->OpenProfile(U16(p).c_str(), obj.Out()))) {
                ++refused;
                EXPECT_EQ(0u, CmsLastError().find(p.string() + ": ")) << CmsLastError();
                continue;
            }
            EXPECT_TRUE(oracle) << src << " damage " << i << " opened though lcms2 refuses it";
            ++opened;
            char16_t* desc = nullptr;
            // Results are not checked from here on, because damaged content may give nearly
            // anything. The calls have to return, and what they allocate is freed.
            obj->GetDescription(&desc);
            CmsTaskFree(desc);
            IccProfileHeader h{};
            obj->GetProfileHeader(&h);
            std::int32_t n = 0;
            CmsTagEntry* t = nullptr;
            ASSERT_EQ(S_OK, obj->GetTagTable(&n, &t));
            // Reads each listed tag, so damaged offsets, sizes and types are exercised and not
            // just the header.
            for (std::int32_t k = 0; k < n; ++k)
                ReadTagBytes(obj.Get(), t[k].signature);
            CmsTaskFree(t);
            CmsClearLastError();
            // Both outcomes are allowed, but a refusal has to leave a reason.
            if (FAILED(loader->CheckProfile(obj.Get()))) {
                EXPECT_FALSE(CmsLastError().empty());
            }
            CmsPtr<ICmsEditableProfile> copy;
            if (SUCCEEDED(obj->GetEditableCopy(copy.Out())))
                copy->SetProfileDescription(u"x");
        }
    }
    // Both counters must have moved, or one of the two branches above would have gone untested.
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    fs::remove_all(dir);
}

TEST(Instances, ThousandCreatedAndReleased)
{
    CmsPtr<ICmsObject> root;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
    // Alternates between the two instance kinds. The pointers go out of scope in each round, so a
    // thousand instances are created one after another and not held together.
    for (int i = 0; i < 1000; ++i) {
        CmsPtr<ICmsUnknown> instance;
        ASSERT_EQ(S_OK, root->CreateCmmInstance(i % 2, "engine test", 0, instance.Out()));
        auto cmm = Query<ICmsCmmInstance>(instance.Get(), IID_ICmsCmmInstance);
        ASSERT_EQ(S_OK, cmm->Initialize(0));
    }
}

// The services behave as faces of one object: from any of the four the other three can be reached,
// which makes 16 pairs with the queries to itself.
TEST(Instances, OneIdentityAnswersEveryServiceInterface)
{
    CmsPtr<ICmsObject> root;
    ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
    char* text = nullptr;
    std::uint32_t value = 0;
    ASSERT_EQ(S_OK, root->GetIdentity(&text, &value));
    TaskPtr<char> hold(text);
    EXPECT_GT(std::strlen(text), 0u);
    CmsPtr<ICmsUnknown> bad;
    // Kinds 0 and 1 are in use in these tests; 7 is refused and not mapped to one of them.
    EXPECT_EQ(E_INVALIDARG, root->CreateCmmInstance(7, "", 0, bad.Out()));

    auto instance = NewInstance(0);
    const IID services[] = {IID_ICmsCmmInstance, IID_ICmsProfile, IID_ICmsProfileFile, IID_ICmsTransformFactory};
    auto identity = Query<ICmsUnknown>(instance.Get(), IID_ICmsUnknown);
    for (const IID& from : services) {
        auto a = Query<ICmsUnknown>(instance.Get(), from);
        ASSERT_TRUE(a);
        for (const IID& to : services)
            EXPECT_TRUE(Query<ICmsUnknown>(a.Get(), to));
        // The rule of COM identity: asking any interface for the base interface must give the same
        // pointer, as that is how two references are recognised as one object.
        EXPECT_EQ(Query<ICmsUnknown>(a.Get(), IID_ICmsUnknown).Get(), identity.Get());
    }
    // Gamma tables are reached through a display view and not through the instance, and they are
    // no class that can be created either.
    EXPECT_FALSE(Query<ICmsUnknown>(instance.Get(), IID_ICmsGammaTable));
    void* none = nullptr;
    EXPECT_EQ(E_NOINTERFACE, CmsCreateInstance(IID_ICmsGammaTable, IID_ICmsUnknown, &none));
    // Missing objects are refused, never a crash.
    auto pf = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> model;
    EXPECT_EQ(E_POINTER, pf->CreateEditObject(nullptr, 0, model.Out()));
    EXPECT_EQ(E_POINTER, pf->CreatePrinterModel(nullptr, model.Out()));
}

// First many threads open profiles through one loader, then many threads read one opened profile.
// The expected texts are collected beforehand on a single thread.
TEST(Instances, ConcurrentOpensOnOneSharedInstance)
{
    auto loader = NewLoader();
    const auto files = RealProfiles();
    std::vector<std::string> expected;
    for (const auto& f : files)
        expected.push_back(Description(Open(loader.Get(), f).Get()));
    // The threads only count failures, atomically, and the main thread checks the total after
    // joining them, so no assertion has to leave a thread early.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Each thread starts one file further on: thread 3 begins with file 3, so
                // neighbours tend to open different files at the same moment while each file is
                // still shared over time.
                const std::size_t k = std::size_t(t + i) % files.size();
                CmsPtr<ICmsProfileObject> p;
                if (FAILED(loader->OpenProfile(U16(files[k]).c_str(), p.Out()))) {
                    ++failures;
                    continue;
                }
                char16_t* d = nullptr;
                p->GetDescription(&d);
                if (U8(d) != expected[k])
                    ++failures;
                CmsTaskFree(d);
                if (ReadTagBytes(p.Get(), CmsSig("desc")).empty())
                    ++failures;
            }
        });
    // A shared opened profile read from all threads at once.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    auto shared = Open(loader.Get(), ColordDir() / "Gamma5000K.icc");
    const std::string desc = Description(shared.Get());
    // Joined thread objects are finished and cannot be started again, so the vector is emptied
    // before the second group.
    threads.clear();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                char16_t* d = nullptr;
                shared->GetDescription(&d);
                if (U8(d) != desc)
                    ++failures;
                CmsTaskFree(d);
                // Copying is mixed with reading, so taking an editable copy must not disturb the
                // threads that read the original.
                CmsPtr<ICmsEditableProfile> copy;
                if (FAILED(shared->GetEditableCopy(copy.Out())))
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Instances, OpenIsFastAndHeaderOnly)
{
    auto loader = NewLoader();
    const auto t0 = quarel::test::ProcessCpuTime();
    for (int i = 0; i < 20; ++i) {
        auto p = Open(loader.Get(), ColordDir() / "x11-colors.icc", kCmsOpenReadOnly);
        IccProfileHeader h{};
        p->GetProfileHeader(&h);
    }
    // Processor time, so a loaded machine does not matter.
    EXPECT_LT(std::chrono::duration<double>(quarel::test::ProcessCpuTime() - t0).count(),
              quarel::test::TimeLimit(20 * 0.02));
}

// Compares the engine's decoding of the video card curves with Little CMS, entry by entry.
TEST(GammaTable, VcgtCurvesMatchLcms)
{
    auto loader = NewLoader();
    auto pf = Query<ICmsProfileFile>(loader.Get(), IID_ICmsProfileFile);
    for (const char* name : {"Gamma5000K.icc", "Gamma5500K.icc", "Gamma6500K.icc", "Bluish.icc"}) {
        SCOPED_TRACE(name);
        const fs::path path = ColordDir() / name;
        auto p = Open(loader.Get(), path);
        CmsPtr<ICmsUnknown> view;
        ASSERT_EQ(S_OK, pf->GetDisplayView(p.Get(), view.Out()));
        auto gamma = Query<ICmsGammaTable>(view.Get(), IID_ICmsGammaTable);
        ASSERT_TRUE(gamma);
        cmsHPROFILE ref = cmsOpenProfileFromFile(path.c_str(), "r");
        // The curves belong to the open profile, so ref is closed only after the last comparison
        // and the curves are not freed here.
        auto** curves = static_cast<cmsToneCurve**>(cmsReadTag(ref, cmsSigVcgtTag));
        ASSERT_TRUE(curves);
        for (int ch = 0; ch < 3; ++ch) {
            std::uint32_t count = 0;
            std::uint32_t* values = nullptr;
            ASSERT_EQ(S_OK, gamma->GetChannel(ch, &count, &values));
            TaskPtr<std::uint32_t> hold(values);
            ASSERT_EQ(count, 256u);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Entries are 32 bits wide: a 16-bit value times 65537 repeats itself, 0xABCD
                // becoming 0xABCDABCD, and 65535 x 65537 is exactly 0xFFFFFFFF. Entry i of 256
                // stands at i / 255 on the curve.
                const double expect = cmsEvalToneCurveFloat(curves[ch], float(i / 255.0)) * 65535.0 * 65537.0;
                // The tolerance is one 16-bit step with a little to spare, so rounding up or down
                // is accepted.
                ASSERT_NEAR(double(values[i]), expect, 65537.0 * 1.01) << "channel " << ch << " entry " << i;
            }
        }
        std::uint32_t count = 0;
        std::uint32_t* values = nullptr;
        EXPECT_EQ(E_INVALIDARG, gamma->GetChannel(3, &count, &values));
        cmsCloseProfile(ref);
    }
    // No 'vcgt': the view exists but has no curves.
    auto plain = Open(loader.Get(), IccDir() / "sRGB.icc");
    CmsPtr<ICmsUnknown> view;
    ASSERT_EQ(S_OK, pf->GetDisplayView(plain.Get(), view.Out()));
    auto gamma = Query<ICmsGammaTable>(view.Get(), IID_ICmsGammaTable);
    // Starts at 7 to show that the failing call itself resets the count to 0.
    std::uint32_t count = 7;
    std::uint32_t* values = nullptr;
    EXPECT_EQ(E_FAIL, gamma->GetChannel(0, &count, &values));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(values, nullptr);
}

// Builds the tags byte by byte to reach forms that the sample profiles need not contain. The same
// three vectors are used for all of them, so DecodeVcgt must replace their content and not append
// to it.
TEST(GammaTable, TableSizesAndFormulaTags)
{
    auto be16 = [](std::vector<std::uint8_t>& b, std::uint16_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    };
    // 1024 entries are returned as they are (callers refuse them).
    std::vector<std::uint8_t> big = {'v', 'c', 'g', 't', 0, 0, 0, 0, 0, 0, 0, 0};
    // Three channels, 1024 entries and two bytes per entry, each stored as a 16-bit number.
    be16(big, 3);
    be16(big, 1024);
    be16(big, 2);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1024; ++i)
            be16(big, std::uint16_t(i * 64));
    std::vector<std::uint32_t> ch[3];
    ASSERT_TRUE(cms::DecodeVcgt(big.data(), big.size(), ch));
    EXPECT_EQ(ch[2].size(), 1024u);
    // Entry 1 was written as 1 x 64, and widening to 32 bits multiplies it by 65537.
    EXPECT_EQ(ch[1][1], 64u * 65537u);
    // 8-bit entries scale by 0x01010101.
    std::vector<std::uint8_t> small = {'v', 'c', 'g', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1};
    for (int i = 0; i < 256; ++i)
        small.push_back(std::uint8_t(i));
    ASSERT_TRUE(cms::DecodeVcgt(small.data(), small.size(), ch));
    EXPECT_EQ(ch[0][255], 0xFFFFFFFFu);
    // The table has a single channel, yet the third vector is filled as well: one curve serves all
    // three colours. 128 becomes 0x80808080.
    EXPECT_EQ(ch[2][128], 128u * 0x01010101u);
    // Formula: gamma 1, 0..1 gives the identity ramp.
    std::vector<std::uint8_t> formula = {'v', 'c', 'g', 't', 0, 0, 0, 0, 0, 0, 0, 1};
    // For each colour gamma, minimum and maximum follow as fixed-point numbers with 16 fraction
    // bits, so 0x00010000 is 1.0. The inner loop writes them high byte first.
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t v : {0x00010000u, 0u, 0x00010000u})
            for (int s = 24; s >= 0; s -= 8)
                formula.push_back(std::uint8_t(v >> s));
    ASSERT_TRUE(cms::DecodeVcgt(formula.data(), formula.size(), ch));
    ASSERT_EQ(ch[0].size(), 256u);
    EXPECT_EQ(ch[0][255], 0xFFFFFFFFu);
    // 51 / 255 is 0.2, and 0.2 x 65535 = 13107, widened to 32 bits.
    EXPECT_EQ(ch[1][51], 13107u * 65537u);
    // Truncated tables fail.
    EXPECT_FALSE(cms::DecodeVcgt(big.data(), big.size() - 1, ch));
    // 20 bytes end after the first gamma and minimum, before the maximum.
    EXPECT_FALSE(cms::DecodeVcgt(formula.data(), 20, ch));
}

namespace {
// Stores what it is told. The test below needs it only as an object whose address can be
// recognised, so no build is run with it.
struct LoaderSink : ICmsProgressSink
{
    void OnProgress(int p) override { progress.push_back(p); }
    void OnText(const std::u16string& t) override { texts.push_back(t); }
    std::vector<int> progress;
    std::vector<std::u16string> texts;
};
} // namespace

// An attachment belongs to the object and not to the interface used: it is set through one and
// found through another. It ends with Detach or with the builder, which is why the builder lives
// in an inner block.
TEST(ProfileBuilder, AttachmentIsFoundThroughAnyInterfaceUntilDetached)
{
    auto instance = NewInstance();
    auto pf = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    auto loader = Query<ICmsProfile>(instance.Get(), IID_ICmsProfile);
    auto sink = std::make_shared<LoaderSink>();
    auto token = MakeCmsCancelToken();
    {
        CmsPtr<IProfileBuilder> builder;
        ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder));
        EXPECT_FALSE(CmsFindAttachment(pf.Get()));
        ASSERT_EQ(S_OK, builder->Attach(pf.Get(), sink, token));
        auto found = CmsFindAttachment(loader.Get()); // same object, other interface
        ASSERT_TRUE(found);
        EXPECT_EQ(found->sink.get(), sink.get());
        // The token is shared and not copied: setting it outside is seen through the attachment
        // that was fetched earlier.
        token->store(true);
        EXPECT_TRUE(found->cancel->load());
        ASSERT_EQ(S_OK, builder->Detach(pf.Get()));
        EXPECT_FALSE(CmsFindAttachment(pf.Get()));
        // Cancel only (no sink), then the builder goes away while attached.
        ASSERT_EQ(S_OK, builder->Attach(pf.Get(), nullptr, MakeCmsCancelToken()));
        found = CmsFindAttachment(pf.Get());
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->sink);
        EXPECT_EQ(E_INVALIDARG, builder->Attach(nullptr, sink, token));
    }
    EXPECT_FALSE(CmsFindAttachment(pf.Get()));
}

// Opens two kinds of profile that are not ordinary device profiles and checks that their headers
// and tags come through.
TEST(ProfileKinds, DeviceLinkAndNamedColourProfilesOpen)
{
    XdgSandbox sandbox("kinds");
    auto loader = NewLoader();
    // A device link made by Little CMS from sRGB to the engine's press profile.
    CmsPtr<ICmsProfileObject> press;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, press.Out()));
    const fs::path linkFile = sandbox.Root() / "link.icc";
    {
        cmsHPROFILE srgb = cmsOpenProfileFromFile((IccDir() / "sRGB.icc").c_str(), "r");
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(CurFile(press.Get()).c_str(), "r");
        cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        ASSERT_TRUE(x);
        // The link is made from the live transform, so it is saved before transform and profiles
        // are released. The version 4.3 given here returns as 0x04300000 in the header.
        cmsHPROFILE link = cmsTransform2DeviceLink(x, 4.3, 0);
        ASSERT_TRUE(link);
        ASSERT_TRUE(cmsSaveProfileToFile(link, linkFile.c_str()));
        cmsCloseProfile(link);
        cmsDeleteTransform(x);
        cmsCloseProfile(cmyk);
        cmsCloseProfile(srgb);
    }
    for (std::uint32_t options : {0u, kCmsOpenReadOnly}) {
        auto link = Open(loader.Get(), linkFile, options);
        ASSERT_TRUE(link);
        IccProfileHeader h{};
        ASSERT_EQ(S_OK, link->GetProfileHeader(&h));
        EXPECT_EQ(h.deviceClass, CmsSignature::Link);
        EXPECT_EQ(h.colorSpace, CmsSignature::RGB);
        // A device link has no connection space; the header field holds its output space instead,
        // here CMYK.
        EXPECT_EQ(h.connectionSpace, CmsSignature::CMYK);
        EXPECT_EQ(h.version, 0x04300000u);
        EXPECT_EQ(S_OK, loader->CheckProfile(link.Get()));
    }
    // A link is usable but never becomes the default of its data space.
    CmsPtr<ICmsProfileObject> rgb;
    // The link's data space is RGB and it has just passed CheckProfile, so this shows that passing
    // is not enough to become the default.
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::RGB, rgb.Out()));
    EXPECT_NE(CurFile(rgb.Get()), linkFile.string());
    auto named = Open(loader.Get(), ColordDir() / "x11-colors.icc", kCmsOpenReadOnly);
    IccProfileHeader h{};
    ASSERT_EQ(S_OK, named->GetProfileHeader(&h));
    EXPECT_EQ(h.deviceClass, CmsSignature::NamedColor);
    EXPECT_FALSE(Description(named.Get()).empty());
    EXPECT_FALSE(ReadTagBytes(named.Get(), CmsSignature::Ncl2Tag).empty());
}
