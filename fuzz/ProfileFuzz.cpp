// ICC profiles through the engine: opening (both instance kinds, plain and
// read-only), the header, description, tag table and every tag, colourant
// names, an edited copy saved and opened again, and transforms with the
// profile alone, after sRGB, before sRGB and in the middle of a proof chain,
// each run on colour records and a small bitmap.

#include "core/EngineClient.h"
#include "engine/CmsBase.h"
#include "engine/CmsEditObject.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "fuzz/FuzzSupport.h"

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Holds what the runs share. One static instance is filled in LLVMFuzzerInitialize and kept for
// the life of the process, so each input pays only for opening its own profile.
struct Engine
{
    // Index 0 is created with the flag true and index 1 with false; bit 0 of the input's hash
    // picks one per run.
    CmsPtr<ICmsProfile> loaders[2];
    CmsPtr<ICmsTransformFactory> factory;
    CmsPtr<ICmsProfileObject> srgb;
    CmsPtr<ICmsProfileObject> lab;
};

// Set as the last step of LLVMFuzzerInitialize, once loaders, factory and partners are ready.
// Chain and LLVMFuzzerTestOneInput use it without a null check, so they must not run earlier.
Engine* g_engine = nullptr;

std::u16string Wide(const std::filesystem::path& p) { return AnsiToWide(p.string()); }

// Returns an empty pointer on refusal. Refusing is a normal result for damaged input, but two
// rules are enforced: success comes with an object, and failure leaves a text in CmsLastError.
CmsPtr<ICmsProfileObject> OpenFile(ICmsProfile* loader, const std::filesystem::path& path, bool readOnly)
{
    CmsPtr<ICmsProfileObject> p;
    const std::u16string w = Wide(path);
    // Without this, a reason left by an earlier call would hide a refusal that gives none.
    CmsClearLastError();
    const HRESULT hr = readOnly ? loader->OpenProfileEx(w.c_str(), p.Out(), 32) : loader->OpenProfile(w.c_str(), p.Out());
    if (SUCCEEDED(hr) && !p)
        fuzz::Fail("a profile opened without an object");
    if (FAILED(hr) && CmsLastError().empty())
        fuzz::Fail("a profile refused without a reason");
    return SUCCEEDED(hr) ? p : CmsPtr<ICmsProfileObject>();
}

// A profile lcms2 makes, written to the scratch folder and opened by the
// engine: the partners of the transforms.
CmsPtr<ICmsProfileObject> Partner(ICmsProfile* loader, cmsHPROFILE made, const char* name)
{
    const auto path = fuzz::ScratchDir() / name;
    const bool saved = made && cmsSaveProfileToFile(made, path.c_str());
    // Partner takes over the handle, so it is closed whether or not the save worked. A null handle
    // counts as not saved and ends in the exit below.
    if (made)
        cmsCloseProfile(made);
    CmsPtr<ICmsProfileObject> p = saved ? OpenFile(loader, path, true) : CmsPtr<ICmsProfileObject>();
    if (!p) {
        std::fprintf(stderr, "fuzz: the engine does not open its partner profile %s\n", name);
        std::exit(2);
    }
    return p;
}

// The record kind and the 8-bit bitmap format of a colour space; -1 when
// there is none.
std::int32_t KindOf(std::uint32_t space)
{
    switch (space) {
    case CmsSignature::RGB: return ColorKind::Rgb16;
    case CmsSignature::CMYK: return ColorKind::Cmyk16;
    case CmsSignature::CMY: return ColorKind::Cmy16;
    case CmsSignature::Lab: return ColorKind::Lab16;
    case CmsSignature::XYZ: return ColorKind::Xyz16;
    case CmsSignature::Gray: return ColorKind::Gray16;
    case CmsSignature::Clr5: return ColorKind::Clr5;
    // Clr6 to Clr8 are counted up from Clr5, so the kinds for these spaces must stay consecutive.
    case CmsSignature::Clr6: return ColorKind::Clr5 + 1;
    case CmsSignature::Clr7: return ColorKind::Clr5 + 2;
    case CmsSignature::Clr8: return ColorKind::Clr5 + 3;
    default: return -1;
    }
}

// Knows fewer spaces than KindOf: CMY, XYZ and Gray have a record kind but get -1 here, so a
// transform with one of them at either end has no bitmap run. bytesPerPixel is set on every path,
// to 0 when there is no format.
std::int32_t BitmapFormatOf(std::uint32_t space, int& bytesPerPixel)
{
    switch (space) {
    case CmsSignature::RGB: bytesPerPixel = 3; return CmsPixelFormat::Rgb8;
    case CmsSignature::CMYK: bytesPerPixel = 4; return CmsPixelFormat::Cmyk8;
    case CmsSignature::Lab: bytesPerPixel = 3; return CmsPixelFormat::Lab8;
    case CmsSignature::Clr5: bytesPerPixel = 5; return CmsPixelFormat::Clr5_8;
    case CmsSignature::Clr6: bytesPerPixel = 6; return CmsPixelFormat::Clr6_8;
    case CmsSignature::Clr7: bytesPerPixel = 7; return CmsPixelFormat::Clr7_8;
    case CmsSignature::Clr8: bytesPerPixel = 8; return CmsPixelFormat::Clr8_8;
    default: bytesPerPixel = 0; return -1;
    }
}

void Translate(ICmsTranslator* xf, const std::uint8_t* data, std::size_t size)
{
    std::uint32_t in = 0, out = 0;
    if (FAILED(xf->GetColorSpaces(&in, &out)))
        return;
    // Colour records made from the input's own bytes.
    const std::int32_t kind = KindOf(in);
    if (kind >= 0) {
        ColorValue src[6] = {}, dst[6] = {};
        for (int i = 0; i < 6; ++i) {
            src[i].kind = kind;
            // The six records take 6 * 24 = 144 bytes, and a shorter input wraps: with size 10,
            // record 1 starts at data[24 % 10], which is data[4]. An empty input would mean a
            // modulo by zero, so record i is filled with i * 40 instead, at most 200.
            for (int k = 0; k < 24; ++k)
                src[i].channels[k] = size ? data[(i * 24 + k) % size] : std::uint8_t(i * 40);
        }
        xf->TranslateColors(src, 6, dst, 0);
    }
    int inBpp = 0, outBpp = 0;
    const std::int32_t inFormat = BitmapFormatOf(in, inBpp);
    const std::int32_t outFormat = BitmapFormatOf(out, outBpp);
    if (inFormat < 0 || outFormat < 0)
        return;
    constexpr int w = 5, h = 3;
    // Both strides carry padding, 3 bytes for the source and 1 for the target, so rows are not
    // packed. RGB to CMYK gives 5 * 3 + 3 = 18 and 5 * 4 + 1 = 21 bytes a row, hence buffers of 54
    // and 63 bytes.
    const EngineBitmapDesc s{inFormat, w, h, w * inBpp + 3};
    const EngineBitmapDesc d{outFormat, w, h, w * outBpp + 1};
    std::vector<std::uint8_t> sb(std::size_t(s.stride) * h), db(std::size_t(d.stride) * h);
    for (std::size_t i = 0; i < sb.size(); ++i)
        sb[i] = size ? data[(i * 7) % size] : std::uint8_t(i);
    xf->TranslateBitmap(s, std::uint32_t(sb.size()), sb.data(), d, std::uint32_t(db.size()), db.data(), 1);
}

// Appends the profiles in order, then asks the shared factory for a transform and passes it to
// Translate. Callers give one intent per profile. Creating the sequence and appending an opened
// profile must succeed; only the transform itself may be refused, and then with a reason.
void Chain(std::initializer_list<ICmsProfileObject*> profiles, std::initializer_list<std::int32_t> intents,
           const std::uint8_t* data, std::size_t size)
{
    CmsPtr<ICmsTransform> seq;
    if (FAILED(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq)))
        fuzz::Fail("no profile sequence");
    for (ICmsProfileObject* p : profiles) {
        std::int32_t appended = 0;
        if (FAILED(seq->AppendProfiles(1, &p, &appended)))
            fuzz::Fail("appending an opened profile failed");
    }
    const std::vector<std::int32_t> list(intents);
    CmsPtr<ICmsTranslator> xf;
    CmsClearLastError();
    const HRESULT hr = g_engine->factory->CreateTransform(seq.Get(), std::int32_t(list.size()), list.data(), xf.Out());
    if (FAILED(hr) && CmsLastError().empty())
        fuzz::Fail("a transform refused without a reason");
    if (SUCCEEDED(hr) && xf)
        Translate(xf.Get(), data, size);
}

// Failures are accepted throughout, as a profile may open and still lack parts. What a successful
// call hands out is released with CmsTaskFree, or memory would pile up over many runs.
void ReadEverything(ICmsProfileObject* p)
{
    IccProfileHeader header{};
    p->GetProfileHeader(&header);
    char16_t* text = nullptr;
    if (SUCCEEDED(p->GetDescription(&text)))
        CmsTaskFree(text);
    std::int32_t count = 0;
    CmsTagEntry* entries = nullptr;
    if (SUCCEEDED(p->GetTagTable(&count, &entries))) {
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t tagSize = 0;
            std::uint8_t* tag = nullptr;
            if (SUCCEEDED(p->ReadTag(entries[i].signature, &tagSize, &tag)))
                CmsTaskFree(tag);
        }
        CmsTaskFree(entries);
    }
    CmsPtr<ICmsColorantNames> names;
    // Starts at -1 so that an index below the first is tried too. The tag is asked for even when
    // the index has no name.
    if (SUCCEEDED(CmsQueryRequired(p, IID_ICmsColorantNames, names)))
        for (std::int32_t i = -1; i <= 16; ++i) {
            char16_t* name = nullptr;
            if (names->GetColorantName(i, &name) == S_OK)
                CmsTaskFree(name);
            std::uint32_t sig = 0;
            names->GetColorantTag(i, &sig);
        }
}

} // namespace

// The editor's edit object on printer profiles and device links: made (in
// the mode the hash picks), one tone edit, the edited profile and, for a
// link, its preview.
void Edit(ICmsProfileObject* p, std::uint32_t hash)
{
    IccProfileHeader header{};
    if (FAILED(p->GetProfileHeader(&header)))
        return;
    const std::uint8_t* h = reinterpret_cast<const std::uint8_t*>(&header);
    // Bytes 12 to 15 of an ICC header hold the device class, most significant byte first. Shifting
    // them together gives the same number on any machine: the bytes of "prtr" become 0x70727472.
    const std::uint32_t cls = std::uint32_t(h[12]) << 24 | std::uint32_t(h[13]) << 16 | std::uint32_t(h[14]) << 8 | h[15];
    if (cls != CmsSig("prtr") && cls != CmsSig("link"))
        return;
    static const std::uint32_t options[3] = {kCmsEditInverse, kCmsEditBoth, kCmsEditForward};
    CmsPtr<ICmsUnknown> edit;
    CmsClearLastError();
    // The bits from 8 up pick the mode: hash 0x500 gives 5 % 3 = 2, so kCmsEditForward.
    const HRESULT hr = cms::CreateEditObject(cms::LcmsContext::Create(), p, options[(hash >> 8) % 3], edit.Out());
    if (FAILED(hr)) {
        if (CmsLastError().empty())
            fuzz::Fail("an edit object refused without a reason");
        return;
    }
    CmsPtr<ICmsToneEdit> tone;
    const double lighter[3] = {50, 70, 50};
    if (SUCCEEDED(CmsQueryRequired(edit.Get(), IID_ICmsToneEdit, tone)))
        tone->SetTone(3, std::int32_t((hash >> 12) & 3), lighter);
    CmsPtr<ICmsEditObject> object;
    // Asked for after the tone edit, so that the edit is already made when the profiles are
    // requested. Either form may be refused; only success without an object is a fault.
    if (SUCCEEDED(CmsQueryRequired(edit.Get(), IID_ICmsEditObject, object)))
        for (std::int32_t form : {0, 1}) {
            CmsPtr<ICmsProfileObject> edited;
            if (SUCCEEDED(object->GetEditedProfile(form, edited.Out())) && !edited)
                fuzz::Fail("an edited profile without an object");
        }
    CmsPtr<ICmsLinkPreview> preview;
    CmsPtr<ICmsProfileObject> unedited;
    if (cls == CmsSig("link") && SUCCEEDED(CmsQueryRequired(edit.Get(), IID_ICmsLinkPreview, preview)))
        preview->GetUneditedLink(nullptr, unedited.Out());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The engine keeps its settings and data under the XDG folders: keep
    // them in the scratch folder.
    const auto& dir = fuzz::ScratchDir();
    // Has to come before the loaders are created, or the engine could already have looked up the
    // user's own folders.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Static, so that g_engine stays valid after this function returns.
    static Engine engine;
    for (int kind = 0; kind < 2; ++kind)
        if (FAILED(CreateProfileLoader(engine.loaders[kind].Out(), kind == 0)) || !engine.loaders[kind]) {
            std::fprintf(stderr, "fuzz: no engine\n");
            std::exit(2);
        }
    // The factory comes from loader 0, yet Chain uses it for profiles opened by either loader.
    if (FAILED(CmsQueryRequired(engine.loaders[0].Get(), IID_ICmsTransformFactory, engine.factory))) {
        std::fprintf(stderr, "fuzz: no transform factory\n");
        std::exit(2);
    }
    engine.srgb = Partner(engine.loaders[0].Get(), cmsCreate_sRGBProfile(), "partner-srgb.icc");
    engine.lab = Partner(engine.loaders[0].Get(), cmsCreateLab4Profile(nullptr), "partner-lab.icc");
    g_engine = &engine;
    return 0;
}

// The hash steers the run, so the same bytes take the same path: bit 0 picks the loader, bit 1
// read-only, bits 4 and 5 the intent, higher bits the edit. Hash 0x36 means loaders[0], read-only,
// intent 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t hash = fuzz::HashOf(data, size);
    const auto path = fuzz::ScratchFile("profile.icc", data, size);
    ICmsProfile* loader = g_engine->loaders[hash & 1].Get();
    CmsPtr<ICmsProfileObject> p = OpenFile(loader, path, hash & 2);
    if (!p)
        return 0;
    ReadEverything(p.Get());

    // An edited copy saves, and what the engine saves it opens again.
    CmsPtr<ICmsEditableProfile> copy;
    if (SUCCEEDED(p->GetEditableCopy(copy.Out())) && copy) {
        copy->SetProfileDescription(u"fuzz copy");
        CmsPtr<ICmsPersistFile> file;
        const auto saved = fuzz::ScratchDir() / "saved.icc";
        // The name is reused for each input, so a file left by an earlier run must not be there to
        // pass for this one's result.
        std::filesystem::remove(saved);
        if (SUCCEEDED(CmsQueryRequired(copy.Get(), IID_ICmsPersistFile, file))) {
            const std::u16string w = Wide(saved);
            if (SUCCEEDED(file->Save(w.c_str(), FALSE))) {
                CmsPtr<ICmsProfileObject> again = OpenFile(loader, saved, true);
                if (!again)
                    fuzz::Fail("a profile the engine saved does not open again");
                ReadEverything(again.Get());
            }
        }
    }

    Edit(p.Get(), hash);

    const std::int32_t intent = std::int32_t((hash >> 4) & 3);
    // Borrowed pointers: p and g_engine keep the profiles alive through the four chains.
    ICmsProfileObject* self = p.Get();
    ICmsProfileObject* srgb = g_engine->srgb.Get();
    ICmsProfileObject* lab = g_engine->lab.Get();
    Chain({self}, {intent}, data, size);
    Chain({srgb, self}, {0, intent}, data, size);
    Chain({self, srgb}, {intent, 0}, data, size);
    Chain({lab, self, lab}, {3, intent, 3}, data, size);
    return 0;
}
