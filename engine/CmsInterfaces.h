#pragma once
// The colour engine's interfaces. Virtual functions are declared in slot
// order (0-2 are ICmsUnknown's), so the slot numbers that callers and
// documentation use map one to one onto these declarations; a slot the engine
// has no use for is kept as a reserved entry that answers E_NOTIMPL.
//
// Texts are UTF-16 (char16_t, NUL-terminated). Returned texts and blocks are
// task memory: free them with CmsTaskFree. Objects are free-threaded: they
// may be created, used and released on different threads; objects that
// change state (editable profiles, builders' targets) are used by one thread
// at a time.

#include "engine/CmsBase.h"
#include "engine/CmsPrinterTypes.h"
#include "engine/CmsTypes.h"

#include <atomic>
#include <memory>
#include <string>

struct ICmsProfileObject;
struct ICmsEditableProfile;
struct ICmsTransform;
struct ICmsTranslator;

// ---- identifiers -----------------------------------------------------------
inline constexpr CLSID CLSID_CmsObject = CmsGuidFromText("7662FC91-D405-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsObject = CmsGuidFromText("7662FC90-D405-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsCmmInstance = CmsGuidFromText("9A6CAE03-D48C-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsProfile = CmsGuidFromText("7662FC92-D405-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsTransformFactory = CmsGuidFromText("7662FC93-D405-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsProfileFile = CmsGuidFromText("7662FC8E-D405-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsColorantNames = CmsGuidFromText("74657BAA-8B94-4444-A57E-345BC657E9E1");
inline constexpr CLSID CLSID_CmsTransform = CmsGuidFromText("FE7B4168-CD73-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsTransform = CmsGuidFromText("9CB5C596-D54E-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsGammaTable = CmsGuidFromText("20941026-CAA0-4E58-BFA1-3996E7CE18B2");
inline constexpr CLSID CLSID_ProfileBuilder = CmsGuidFromText("88696540-6B89-4C5C-9BAA-782B377F5CF6");
inline constexpr IID IID_IProfileBuilder = CmsGuidFromText("91C32A01-57DE-4F34-9E57-B9612E354E84");
inline constexpr IID IID_ICmsProfileModel = CmsGuidFromText("49BEE2A5-D906-4961-BC26-0EB5CFB67395");
inline constexpr IID IID_ICmsDisplayProfile = CmsGuidFromText("9CB5C58C-D54E-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsCalibrationTargets = CmsGuidFromText("9CB5C58A-D54E-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsInkParams = CmsGuidFromText("E0CF3573-0F09-49C2-B21A-1C5B42890655");
inline constexpr IID IID_ICmsBuildParams = CmsGuidFromText("86B16710-D742-49FE-802D-9F5465900BCF");
inline constexpr IID IID_ICmsTableParams = CmsGuidFromText("1EA39345-D2E3-4B4D-BC9E-EEBB0334C272");
inline constexpr IID IID_IProfileParameters = CmsGuidFromText("9768C2B3-ABBB-4C38-A2E1-43C1F2C3E9A3");
inline constexpr IID IID_ICmsPrinterSettings = CmsGuidFromText("9A6CAE01-D48C-11D3-9691-00104B458E6A");
// Interfaces whose ids are the engine's own.
inline constexpr IID IID_ICmsProfileObject = CmsGuidFromText("936AFD4E-E58C-4D59-A4D2-673D66F7405D");
inline constexpr IID IID_ICmsEditableProfile = CmsGuidFromText("381728C5-BFD5-4D94-BF1B-658B79239FE6");
inline constexpr IID IID_ICmsPersistFile = CmsGuidFromText("F36C259E-4914-4373-A013-EDAF1F7FAF29");
inline constexpr IID IID_ICmsProfileSearchResult = CmsGuidFromText("524C4CCD-0D34-4AE2-B218-6E1F341A1130");
inline constexpr IID IID_ICmsProfileEnum = CmsGuidFromText("9C2D0764-856B-4C39-891A-22ED72D9390E");
inline constexpr IID IID_ICmsTranslator = CmsGuidFromText("A0FBF6F8-2F75-4827-99A8-1E856D673596");
inline constexpr IID IID_ICmsPatchSet = CmsGuidFromText("7FFFD098-1474-41E0-AD41-B5D10EA75DB2");
inline constexpr IID IID_ICmsPatch = CmsGuidFromText("1C9C0FA1-EF07-495D-9549-0758A75D88C9");
inline constexpr IID IID_ICmsTranslatorOptions = CmsGuidFromText("8E7E18E8-095D-46F3-9901-624DBF613B05");

// Creates an engine object by class id (the engine root, an empty profile
// sequence, a profile builder). Returns E_NOINTERFACE for an unknown class or
// interface.
HRESULT CmsCreateInstance(const CLSID& clsid, const IID& iid, void** out);
// The typed form: an empty answer counts as a failure.
template <class T>
HRESULT CmsCreateRequired(const CLSID& clsid, const IID& iid, CmsPtr<T>& out)
{
    return CmsCreateRequired(&CmsCreateInstance, clsid, iid, out);
}

// ---- root and CMM instances ------------------------------------------------

// The engine root.
struct ICmsObject : ICmsUnknown
{
    // 3: a new CMM instance. kind 0 = version-4 capable, 1 = earlier profiles;
    // text: the caller's identifying text (<= 31 characters, may be empty).
    virtual HRESULT CreateCmmInstance(std::int32_t kind, const char* text, std::int32_t reserved,
                                      ICmsUnknown** instance) = 0;
    // 4: the engine's identifying text (task memory) and a value callers ignore.
    virtual HRESULT GetIdentity(char** text, std::uint32_t* value) = 0;
};

// A CMM instance. One identity answers ICmsProfile, ICmsProfileFile and
// ICmsTransformFactory; each is reachable from the others by QueryInterface.
struct ICmsCmmInstance : ICmsUnknown
{
    // 3: initialise; callers pass 0.
    virtual HRESULT Initialize(std::int32_t options) = 0;
};

// ---- profile search --------------------------------------------------------
struct ICmsProfileEnum : ICmsUnknown
{
    // 3: the next profiles; S_OK while profiles come, S_FALSE at the end.
    virtual HRESULT Next(std::uint32_t count, ICmsProfileObject** profiles, std::uint32_t* fetched) = 0;
};

struct ICmsProfileSearchResult : ICmsUnknown
{
    // 3: an enumerator over the matching profiles, in file-name order.
    virtual HRESULT GetEnumerator(ICmsProfileEnum** out) = 0;
};

// ---- the profile loader ----------------------------------------------------
struct ICmsProfile : ICmsUnknown
{
    // 3: search a folder (empty or null folder: the system colour folders).
    virtual HRESULT Search(const ProfileSearchCriteria* criteria, const char16_t* folder,
                           ICmsProfileSearchResult** out) = 0;
    // 4: open a profile file.
    virtual HRESULT OpenProfile(const char16_t* path, ICmsProfileObject** out) = 0;
    // 5: check an opened profile and make it this user's default for its
    // data colour space.
    virtual HRESULT CheckProfile(ICmsProfileObject* profile) = 0;
    // 6: the default profile of a colour space (it always has a file path).
    virtual HRESULT GetDefaultProfile(std::uint32_t colorSpace, ICmsProfileObject** out) = 0;
    // 7: open with options (kCmsOpenReadOnly).
    virtual HRESULT OpenProfileEx(const char16_t* path, ICmsProfileObject** out, std::uint32_t options) = 0;
};

// ---- opened and editable profiles ------------------------------------------
struct ICmsProfileObject : ICmsUnknown
{
    // 3: a writable copy; edits to it never change this object.
    virtual HRESULT GetEditableCopy(ICmsEditableProfile** out) = 0;
    // 4: the 'desc' text (task memory).
    virtual HRESULT GetDescription(char16_t** text) = 0;
    // 5: one tag's bytes (task memory). Standard tag types come with their
    // numbers in host byte order and text bytes unchanged; private and
    // unknown tags come raw. Fails when the tag is absent.
    virtual HRESULT ReadTag(std::uint32_t signature, std::uint32_t* size, std::uint8_t** data) = 0;
    // 6: the tag table. In: the most entries wanted (<= 0: all); out: the
    // number given. Entries (CmsTagEntry) are task memory.
    virtual HRESULT GetTagTable(std::int32_t* count, CmsTagEntry** entries) = 0;
    // 7: the header with native numbers.
    virtual HRESULT GetProfileHeader(IccProfileHeader* header) = 0;
};

struct ICmsEditableProfile : ICmsProfileObject
{
    // 8: set 'desc' (null: empty description).
    virtual HRESULT SetProfileDescription(const char16_t* text) = 0;
    // 9: write or replace one tag; the inverse of ReadTag's decoding.
    virtual HRESULT WriteTag(std::uint32_t signature, std::uint32_t size, const void* data) = 0;
    // 10: replace the header's fields.
    virtual HRESULT SetProfileHeader(const IccProfileHeader* header) = 0;
};

// The file behind a profile object (slot order of the usual persist-file
// interface).
struct ICmsPersistFile : ICmsUnknown
{
    virtual HRESULT GetClassID(CLSID* clsid) = 0;                         // 3
    virtual HRESULT IsDirty() = 0;                                        // 4
    virtual HRESULT Load(const char16_t* path, std::uint32_t mode) = 0;   // 5
    // 6: write the ICC file; remember != 0 makes it the object's file.
    virtual HRESULT Save(const char16_t* path, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(const char16_t* path) = 0;              // 7
    // 8: the object's file path (task memory); fails for profiles without one.
    virtual HRESULT GetCurFile(char16_t** path) = 0;
};

struct ICmsColorantNames : ICmsUnknown
{
    // 3: name of channel i (task memory); S_FALSE or a null text: none.
    virtual HRESULT GetColorantName(std::int32_t channel, char16_t** name) = 0;
    // 4: set the name of channel i.
    virtual HRESULT SetColorantName(std::int32_t channel, const char16_t* name) = 0;
    // 5: signature of channel i's colourant text tag.
    virtual HRESULT GetColorantTag(std::int32_t channel, std::uint32_t* signature) = 0;
};

// ---- transforms ------------------------------------------------------------

// A profile sequence (created with CLSID_CmsTransform).
struct ICmsTransform : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: append profiles; out: the number appended.
    virtual HRESULT AppendProfiles(std::int32_t count, ICmsProfileObject* const* profiles,
                                   std::int32_t* appended) = 0;
    // 5: number of profiles.
    virtual HRESULT GetProfileCount(std::int32_t* count) = 0;
    // 6: profile k (AddRef'ed).
    virtual HRESULT GetProfile(std::int32_t index, ICmsProfileObject** out) = 0;
};

struct ICmsTransformFactory : ICmsUnknown
{
    // 3: compile a sequence with one intent per profile (entries past count
    // are ignored).
    virtual HRESULT CreateTransform(ICmsTransform* sequence, std::int32_t count, const std::int32_t* intents,
                                    ICmsTranslator** out) = 0;
};

// A compiled transform; safe for concurrent use.
struct ICmsTranslator : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: translate a bitmap. Byte counts are the buffers' sizes; the last
    // argument is a progress hint and never changes the result.
    virtual HRESULT TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void* sourceBits,
                                    EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                                    std::int32_t hint) = 0;
    // 5: colour spaces of the transform's two ends.
    virtual HRESULT GetColorSpaces(std::uint32_t* inputSpace, std::uint32_t* outputSpace) = 0;
    // 6: translate colour records; output records take the output profile's kind.
    virtual HRESULT TranslateColors(const ColorValue* source, std::int32_t count, ColorValue* target,
                                    std::int32_t hint) = 0;
};
using ICmsColorTransform = ICmsTranslator;

// How a compiled transform evaluates 8-bit Lab pixels; answered by the
// transforms ICmsTransformFactory makes.
struct ICmsTranslatorOptions : ICmsUnknown
{
    // 3: TRUE lets 8-bit Lab pixels into 8-bit pixels come from a table on
    // the Lab lattice: at most one code from the exact chain, many times
    // faster, for pictures on screen. FALSE (the default) keeps the exact
    // chain. A pixel's bytes then depend on this setting and its value only;
    // set it before translating.
    virtual HRESULT SetLabTable(BOOL use) = 0;
};
using ICmsColorConverter = ICmsTranslator;

// ---- gamma tables of display profiles ---------------------------------------
struct ICmsGammaTable : ICmsUnknown
{
    // 3: the 'vcgt' curve of channel 0-2 scaled to 32 bits (task memory).
    virtual HRESULT GetChannel(std::int32_t channel, std::uint32_t* count, std::uint32_t** values) = 0;
    // 4: replace a channel's curve (256 values). The profile behind the
    // object (ICmsCalibrationTargets::GetProfile) then carries the change.
    virtual HRESULT SetChannel(std::int32_t channel, std::uint32_t count, const std::uint32_t* values) = 0;
    // 5: adjust this profile's curves (and the white and black it records)
    // so that its display shows the white luminance of the dimmest display
    // of the sequence, and with matchBlack the black of the brightest black.
    // Needs matrix display profiles made by this engine.
    virtual HRESULT MatchCurves(ICmsTransform* others, BOOL matchBlack) = 0;
};

// ---- progress, status texts and cancellation --------------------------------

// Receives progress of long engine calls. Called on the engine's (worker)
// thread: implementations post, never wait on the UI.
struct ICmsProgressSink
{
    virtual ~ICmsProgressSink() = default;
    virtual void OnProgress(int percent) = 0;
    virtual void OnText(const std::u16string& text) = 0;
};

// Shared cancel flag: set by the UI, polled by the engine.
using CmsCancelToken = std::shared_ptr<std::atomic<bool>>;
inline CmsCancelToken MakeCmsCancelToken() { return std::make_shared<std::atomic<bool>>(false); }

struct IProfileBuilder : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT Reserved6() = 0; // 6
    // 7: until Detach, long calls on target report to sink (may be null:
    // cancel only) and stop with E_ABORT when the token is set.
    virtual HRESULT Attach(ICmsUnknown* target, std::shared_ptr<ICmsProgressSink> sink,
                           CmsCancelToken cancel) = 0;
    // 8: stop reporting for target.
    virtual HRESULT Detach(ICmsUnknown* target) = 0;
};

// ---- the session service ---------------------------------------------------
// Objects of workflows built later (printer models, scanner profilers, edit
// objects, ...) are handed out as ICmsUnknown and reached by QueryInterface.
struct ICmsProfileFile : ICmsUnknown
{
    // 3: new printer model from a 184-byte PrinterModelParams record.
    virtual HRESULT CreatePrinterModel(const void* params, ICmsUnknown** model) = 0;
    // 4: new display profiler.
    virtual HRESULT CreateDisplayProfiler(ICmsUnknown** profiler) = 0;
    // 5: build a printer profile from a model; stats: ProfileAccuracyStats.
    virtual HRESULT CreatePrinterProfile(ICmsUnknown* model, void* stats, ICmsEditableProfile** out) = 0;
    // 6: printer-profile / evaluation object of an opened profile.
    virtual HRESULT GetProfileModel(ICmsProfileObject* profile, std::uint32_t options, ICmsUnknown** out) = 0;
    // 7: new scanner profiler.
    virtual HRESULT CreateScanProfiler(ICmsUnknown** profiler) = 0;
    // 8, 9: build a display profile from a display profiler whose
    // calibration is computed: matrix/TRC with XYZ connection (standard
    // form), or Lab tables from the primary and secondary readings (large
    // set). Options 0. Long calls: report to an attached builder and stop
    // with E_ABORT (and no profile) when its token is set.
    virtual HRESULT BuildDisplayProfile(ICmsUnknown* profiler, std::int32_t options, ICmsEditableProfile** out) = 0;
    virtual HRESULT BuildLargeDisplayProfile(ICmsUnknown* profiler, std::int32_t options,
                                             ICmsEditableProfile** out) = 0;
    // 10: editable copy of a display profile for curve matching; it also
    // answers ICmsGammaTable and ICmsCalibrationTargets (whose GetProfile
    // gives the copy to save).
    virtual HRESULT GetEditableDisplayProfile(ICmsProfileObject* profile, ICmsEditableProfile** out) = 0;
    // 11: build an input profile; stats: BuildStatistics.
    virtual HRESULT BuildScannerProfile(ICmsUnknown* profiler, void* stats, ICmsEditableProfile** out) = 0;
    // 12: build a device link.
    virtual HRESULT BuildDeviceLink(ICmsUnknown* link, ICmsProfileObject* source, ICmsProfileObject* destination,
                                    ICmsUnknown* builder, ICmsEditableProfile** out) = 0;
    // 13: new device-link object.
    virtual HRESULT CreateLinkObject(ICmsUnknown** link) = 0;
    // 14: evaluation object of a device link.
    virtual HRESULT GetLinkModel(ICmsProfileObject* link, std::uint32_t options, ICmsUnknown** out) = 0;
    // 15: the editor's edit object of a profile.
    virtual HRESULT CreateEditObject(ICmsProfileObject* profile, std::uint32_t mode, ICmsUnknown** out) = 0;
    // 16: empty profile data for an N-colour inverse profile ({8, colour space}).
    virtual HRESULT CreateProfileData(const std::int32_t* params, ICmsUnknown** out) = 0;
    // 17: build the inverse (temporary) profile from profile data.
    virtual HRESULT BuildInverseProfile(ICmsUnknown* data, std::int32_t options, ICmsEditableProfile** out) = 0;
    virtual HRESULT Reserved18() = 0; // 18
    virtual HRESULT Reserved19() = 0; // 19
    // 20: display view / gamma source of a profile (answers ICmsGammaTable,
    // ICmsDisplayProfile, ICmsCalibrationTargets).
    virtual HRESULT GetDisplayView(ICmsProfileObject* profile, ICmsUnknown** out) = 0;
};

// ---- patch sets of printer targets (client helpers in core/) ---------------
struct ICmsPatch;

struct ICmsPatchSet : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: patch i (AddRef'ed).
    virtual HRESULT GetPatch(std::int32_t index, ICmsPatch** out) = 0;
    // 5: number of patches.
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT Reserved6() = 0; // 6
    virtual HRESULT Reserved7() = 0; // 7
    virtual HRESULT Reserved8() = 0; // 8
    virtual HRESULT Reserved9() = 0; // 9
    // 10: source colour space of the set (ICC signature).
    virtual HRESULT GetSourceColorSpace(std::uint32_t* space) = 0;
    // 11: of a linearisation set, the cumulative colour difference of
    // patches start .. start + count - 1 (in each channel's row, the sum of
    // CIELAB differences between consecutive read steps; an unread step
    // repeats the value before it). n: values given (task memory).
    virtual HRESULT GetStepValues(std::int32_t start, std::int32_t count, std::int32_t* n, double** values) = 0;
    virtual HRESULT Reserved12() = 0; // 12
    virtual HRESULT Reserved13() = 0; // 13
    // 14: add a measured patch (sets that take patches from their caller):
    // the reference and device colours with their colour spaces, the new
    // patch (AddRef'ed; may be null), and the patch's row and column on its
    // chart. A refused patch answers a failure and adds nothing.
    virtual HRESULT AddPatch(const ColorValue* reference, const ColorValue* device, std::uint32_t referenceSpace,
                             std::uint32_t deviceSpace, ICmsPatch** out, std::int32_t row, std::int32_t column) = 0;
};

struct ICmsPatch : ICmsUnknown
{
    // 3: colour space of the patch (ICC signature).
    virtual HRESULT GetColorSpace(std::uint32_t* space) = 0;
    // 4: the source (device) colour, 32 bytes.
    virtual HRESULT GetSourceColor(ColorValue* color) = 0;
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT Reserved6() = 0; // 6
    virtual HRESULT Reserved7() = 0; // 7
    // 8: set the measured Lab (three doubles).
    virtual HRESULT SetMeasuredLab(const double* lab) = 0;
};

// ---- printer profiling -------------------------------------------------------
// A printer model (ICmsProfileFile slot 3) makes the patch sets of a new
// printer profile and carries every build parameter; slot 5 builds the profile
// from it once the sets hold their measurements. A device-link object (slot
// 13) carries the parameters of a link; slot 12 builds it. The evaluation
// object of a printer profile the engine made (slot 6) gives its settings back
// and updates or re-linearises it. Records: engine/CmsPrinterTypes.h.
inline constexpr IID IID_ICmsPrinterModel = CmsGuidFromText("D5BE1FA9-E65F-4F10-8CAE-79661A360562");
inline constexpr IID IID_ICmsPrinterProfile = CmsGuidFromText("C24C7D31-A99D-4999-B908-0BC5D8324482");
inline constexpr IID IID_ICmsLinearizationCurves = CmsGuidFromText("4D451820-2D57-47E6-A095-35E5DA1B6D3B");
inline constexpr IID IID_ICmsCurveData = CmsGuidFromText("5A7498BB-2F8C-49FF-BCDB-EF6E05543F86");

// The printer model. Patch sets are a fixed function of the printer type,
// level, ink limit, step count and linearisation: the same arguments give the
// same patches, so stored lists can be checked against them. The model keeps
// the sets it made; a build uses the most recent colour set and linearisation
// set that hold readings.
struct ICmsPrinterModel : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    // 5: the linearisation target: one row of tint steps per channel
    // (channel i = patches i*s .. i*s+s-1, step j at tint j/(s-1)). steps:
    // the steps per channel when it points to 5..41, else 6 are made.
    virtual HRESULT GetLinearizationTarget(const std::int32_t* steps, ICmsPatchSet** out) = 0;
    // 6: the standard colour target of a level (CMYK 1-7, RGB 1-3, others
    // 1) at an ink limit (PatchSetParams). Every patch keeps to the limit;
    // with measured linearisation readings the patches carry the corrected
    // device values.
    virtual HRESULT GetColorTarget(const PatchSetParams* params, ICmsPatchSet** out) = 0;
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0; // 10
    virtual HRESULT Reserved11() = 0; // 11
    virtual HRESULT Reserved12() = 0; // 12
    virtual HRESULT Reserved13() = 0; // 13
    virtual HRESULT Reserved14() = 0; // 14
    virtual HRESULT Reserved15() = 0; // 15
    virtual HRESULT Reserved16() = 0; // 16
    virtual HRESULT Reserved17() = 0; // 17
    virtual HRESULT Reserved18() = 0; // 18
    virtual HRESULT Reserved19() = 0; // 19
    virtual HRESULT Reserved20() = 0; // 20
    virtual HRESULT Reserved21() = 0; // 21
    virtual HRESULT Reserved22() = 0; // 22
    virtual HRESULT Reserved23() = 0; // 23
    virtual HRESULT Reserved24() = 0; // 24
    // 25, 26, 27: the reference targets IT8.7/3 extended (928 patches),
    // ECI 2002 (1485) and IT8.7/4 (1617) in their standard order (CMYK only;
    // the first argument is reserved, 0).
    virtual HRESULT GetIt873Target(std::int32_t reserved, ICmsPatchSet** out) = 0;
    virtual HRESULT GetEci2002Target(std::int32_t reserved, ICmsPatchSet** out) = 0;
    virtual HRESULT GetIt874Target(std::int32_t reserved, ICmsPatchSet** out) = 0;
    // 28: the caller's scramble flag, kept with the model; the engine's
    // sets are always in standard order (callers shuffle their own copies).
    virtual HRESULT SetScrambleFlag(std::int32_t flag) = 0;
};

// Ink limits and black generation (also the curve interpolator).
struct ICmsInkParams : ICmsUnknown
{
    // 3 / 4: automatic black, preserve gamut (let black leave its curve where
    // the gamut needs it), K (100.0 with UCR, else (100 - GCR%) * 99 / 100),
    // and a value kept as given.
    virtual HRESULT SetBlackOptions(BOOL autoBlack, BOOL preserveGamut, double k, double second) = 0;
    virtual HRESULT GetBlackOptions(BOOL* autoBlack, BOOL* preserveGamut, double* k, double* second) = 0;
    // 5 / 6: black generation: selection (1 None, 3 Light, 4 Medium, 5
    // Heavy, 7 Custom, 8 UCR) and, for Custom, up to 100 points {x, y}: x
    // from L* 100 (0) to L* 0 (1), y the black amount 0..1. Set with no
    // points keeps the selection's own curve, which get then returns (task
    // memory, count <= 100).
    virtual HRESULT SetBlackGeneration(std::int32_t selection, std::int32_t count, const double* points) = 0;
    virtual HRESULT GetBlackGeneration(std::int32_t* selection, std::int32_t* count, double** points) = 0;
    // 7 / 8: total ink limit in percent (100 .. channels x 100).
    virtual HRESULT SetInkLimit(double percent) = 0;
    virtual HRESULT GetInkLimit(double* percent) = 0;
    // 9 / 10: the limit of one channel in percent; channel 3 is black.
    virtual HRESULT SetChannelLimit(std::int32_t channel, double percent) = 0;
    virtual HRESULT GetChannelLimit(std::int32_t channel, double* percent) = 0;
    // 11 / 12: an extra colourant's (channel >= 4) saturation and hue
    // ranges, 0..100: it prints only within the hue range (degrees either
    // side of its own hue) and for colours within the top saturation range
    // (percent of its own chroma).
    virtual HRESULT SetColorantRanges(std::int32_t channel, double saturationRange, double hueRange) = 0;
    virtual HRESULT GetColorantRanges(std::int32_t channel, double* saturationRange, double* hueRange) = 0;
    // 13 / 14: an extra colourant's tone curve: up to 100 points {x, y}, x
    // on the lightness axis as above, y its largest amount there. kind is
    // kept as given (callers pass 7).
    virtual HRESULT SetColorantCurve(std::int32_t channel, std::int32_t kind, std::int32_t count,
                                     const double* points) = 0;
    virtual HRESULT GetColorantCurve(std::int32_t channel, std::int32_t* kind, std::int32_t* count,
                                     double** points) = 0;
    // 15: a smooth monotone-preserving curve through up to 101 points {x,
    // y} in 0..1 (x rising), sampled at exactly *sampleCount evenly spaced x
    // from 0 to 1 (>= 2); samples {x, y} in task memory.
    virtual HRESULT InterpolateCurve(std::int32_t pointCount, const double* points, std::int32_t* sampleCount,
                                     double** samples) = 0;
};
using ICmsCurveInterpolator = ICmsInkParams;

// Gamut mapping, paper, table and link options (get = odd slot, set = even).
struct ICmsBuildParams : ICmsUnknown
{
    // 3 / 4, 5 / 6: perceptual contrast and saturation, 0..100, 50 = none.
    virtual HRESULT GetContrast(double* value) = 0;
    virtual HRESULT SetContrast(double value) = 0;
    virtual HRESULT GetSaturation(double* value) = 0;
    virtual HRESULT SetSaturation(double value) = 0;
    // 7 / 8, 9 / 10: device links keep black-only colours black-only and
    // paper white unprinted.
    virtual HRESULT GetLinkPreserveBlack(BOOL* value) = 0;
    virtual HRESULT SetLinkPreserveBlack(BOOL value) = 0;
    virtual HRESULT GetLinkPreservePaper(BOOL* value) = 0;
    virtual HRESULT SetLinkPreservePaper(BOOL value) = 0;
    virtual HRESULT Reserved11() = 0; // 11
    virtual HRESULT Reserved12() = 0; // 12
    // 13 / 14: grid points of the tables: 3, 5, 9, 17, 21, 33 (links 9, 17,
    // 21; 3 and 5 only with the matching table-size mode).
    virtual HRESULT GetTableSize(std::int32_t* points) = 0;
    virtual HRESULT SetTableSize(std::int32_t points) = 0;
    virtual HRESULT Reserved15() = 0; // 15
    virtual HRESULT Reserved16() = 0; // 16
    // 17 / 18: 0 = 8-bit tables, 1 = 16-bit.
    virtual HRESULT GetPrecision(std::int32_t* value) = 0;
    virtual HRESULT SetPrecision(std::int32_t value) = 0;
    // 19 / 20: perceptual and saturation tables print the paper's tint away.
    virtual HRESULT GetNeutralizePaper(BOOL* value) = 0;
    virtual HRESULT SetNeutralizePaper(BOOL value) = 0;
    virtual HRESULT Reserved21() = 0; // 21
    virtual HRESULT Reserved22() = 0; // 22
    virtual HRESULT Reserved23() = 0; // 23
    virtual HRESULT Reserved24() = 0; // 24
    // 25 / 26: the profile's default rendering intent 0-3 (header field);
    // all tables are always built.
    virtual HRESULT GetIntent(std::int32_t* intent) = 0;
    virtual HRESULT SetIntent(std::int32_t intent) = 0;
    // 27 / 28: gray-axis neutralisation 0..100: how far perceptual and
    // saturation greys are made neutral in absolute terms rather than
    // relative to the paper.
    virtual HRESULT GetGrayAxis(double* value) = 0;
    virtual HRESULT SetGrayAxis(double value) = 0;
};

// The table-size mode that permits the small grids 3 and 5.
struct ICmsTableParams : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT Reserved6() = 0; // 6
    virtual HRESULT Reserved7() = 0; // 7
    virtual HRESULT Reserved8() = 0; // 8
    // 9 / 10: 3 or 5 allows that table size; 0 none.
    virtual HRESULT GetTableSizeMode(std::int32_t* size) = 0;
    virtual HRESULT SetTableSizeMode(std::int32_t size) = 0;
};

// The ICC version of the profile to build.
struct IProfileParameters : ICmsUnknown
{
    // 3 / 4: 0x02000000 or 0x04000000.
    virtual HRESULT GetProfileVersion(std::uint32_t* version) = 0;
    virtual HRESULT SetProfileVersion(std::uint32_t version) = 0;
};

// The settings of a printer model, link object or engine-made printer
// profile; the object answers ICmsInkParams, ICmsBuildParams,
// ICmsTableParams, ICmsColorantNames and IProfileParameters too.
struct ICmsPrinterSettings : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT Reserved6() = 0; // 6
    // 7: fill a PrinterSettingsRecord (engine/CmsPrinterTypes.h).
    virtual HRESULT GetSettings(PrinterSettingsRecord* record) = 0;
};

// The evaluation object of a printer profile (ICmsProfileFile slot 6). It
// answers ICmsProfileModel for any device profile; the update calls need the
// engine's own 'DEVS' data and fail with E_FAIL (and a reason) without it.
// Long calls (4, 15) report to a builder attached to this object.
struct ICmsPrinterProfile : ICmsUnknown
{
    // 3: the re-linearisation target with steps per channel (5..41).
    virtual HRESULT GetRelinearizationTarget(std::int32_t steps, ICmsPatchSet** out) = 0;
    // 4: rebuild the tables with the newly measured linearisation (the
    // target of slot 3) and the stored colour data; arguments reserved (0).
    virtual HRESULT RelinearizeProfile(std::int32_t reserved, std::int32_t reserved2) = 0;
    virtual HRESULT Reserved5() = 0;  // 5
    virtual HRESULT Reserved6() = 0;  // 6
    virtual HRESULT Reserved7() = 0;  // 7
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0; // 10
    virtual HRESULT Reserved11() = 0; // 11
    virtual HRESULT Reserved12() = 0; // 12
    virtual HRESULT Reserved13() = 0; // 13
    // 14: the profile made by the last call of 4 or 15 (reserved: 0).
    virtual HRESULT CreateUpdatedProfile(std::int32_t reserved, ICmsEditableProfile** out) = 0;
    // 15: rebuild from the stored measurements with the settings as they
    // stand now (set through ICmsPrinterSettings); stats may be null.
    virtual HRESULT UpdateProfile(ProfileAccuracyStats* stats) = 0;
    virtual HRESULT Reserved16() = 0; // 16
    virtual HRESULT Reserved17() = 0; // 17
    virtual HRESULT Reserved18() = 0; // 18
    virtual HRESULT Reserved19() = 0; // 19
    // 20: the linearisation curves stored in the profile; fails when it
    // holds no linearisation.
    virtual HRESULT GetLinearizationCurves(ICmsUnknown** out) = 0;
};

// The stored linearisation of a printer profile.
struct ICmsLinearizationCurves : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: kind 1: the curve data (ICmsCurveData).
    virtual HRESULT GetCurveData(std::int32_t kind, ICmsUnknown** out) = 0;
};

// The readings of a linearisation: m points per channel, channel-major.
struct ICmsCurveData : ICmsUnknown
{
    // 3: total point count (channels x m).
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    // 4: cumulative colour differences of points start .. start+count-1
    // (task memory), as ICmsPatchSet slot 11.
    virtual HRESULT GetValues(std::int32_t start, std::int32_t count, std::int32_t* n, double** values) = 0;
    // 5: the measured Lab of a point.
    virtual HRESULT GetLab(std::int32_t index, double* lab) = 0;
};

// ---- display profiles: calibration targets and the display view ------------
// The display view of a profile (ICmsProfileFile slot 20) answers these next
// to ICmsGammaTable; there the query slots describe the profile and the
// profiling slots answer E_NOTIMPL. ICmsDisplayProfile is also the display
// profiler's interface (ICmsProfileFile slot 4), where every slot works and
// the queries give the targets set on it.

// Calibration targets of a display profile. Luminances in foot-lamberts,
// negative when unknown.
struct DisplayProfileInfo
{
    std::int32_t hasTargets;  // 0: the profile carries no calibration targets
    double gamma;             // 1.0: custom tone curve or unequal channels
    double blackLuminance;
    double whiteLuminance;
};
static_assert(sizeof(DisplayProfileInfo) == 32 && offsetof(DisplayProfileInfo, gamma) == 8);

struct ICmsDisplayProfile : ICmsUnknown
{
    // 3: reset the profiler: targets gamma 2.2 and preset 2 (6500 K), no
    // readings, no calibration. Options 0 and 1 give the same sets.
    virtual HRESULT InitOptions(std::int32_t options) = 0;
    // 4: target tone response: a power law per channel (red, green, blue).
    virtual HRESULT SetGamma(const double* rgb) = 0;
    // 5: gamma of the red, green and blue channel (1.0 for a custom curve).
    virtual HRESULT GetGamma(double* rgb) = 0;
    // 6: target tone curve through count (<= 100) points {in, out}, from
    // (0, 0) to (1, 1).
    virtual HRESULT SetGammaCurve(std::int32_t count, const double* points) = 0;
    virtual HRESULT Reserved7() = 0;                                          // 7
    virtual HRESULT Reserved8() = 0;                                          // 8
    virtual HRESULT Reserved9() = 0;                                          // 9
    virtual HRESULT Reserved10() = 0;                                         // 10
    virtual HRESULT Reserved11() = 0;                                         // 11
    // 12: target white: (0, 0, 0) the display's own, else x, y (Y ignored).
    virtual HRESULT SetWhitePointYxy(const double* yxy) = 0;
    // 13: the white point: a mode (0 native, 1 preset, 2 kelvin, 3 x, y) and
    // Y, x, y.
    virtual HRESULT GetWhitePoint(std::uint32_t* mode, double* yxy) = 0;
    // 14: target white preset 0-8 (others act as 2).
    virtual HRESULT SetWhitePointPreset(std::int32_t preset) = 0;
    // 15: the temperature reported for an x, y target (1-20000 K).
    virtual HRESULT SetWhitePointKelvin(std::int32_t kelvin) = 0;
    // 16, 17: the measurement sets (answer IDisplayPatchSet).
    virtual HRESULT GetPrimaryPatchSet(ICmsUnknown** out) = 0;
    virtual HRESULT GetSecondaryPatchSet(ICmsUnknown** out) = 0;
    // 18: from the primary readings, the video-card ramp that brings the
    // display to the target white and tone response.
    virtual HRESULT ComputeCalibration() = 0;
    // 19: that ramp: 768 entries, red, green, blue (count must be 768).
    virtual HRESULT GetCalibrationRamp(std::uint16_t* ramp, std::int32_t count) = 0;
    // 20: 100 - gamut compression strength (0-100) of the large-set build.
    virtual HRESULT SetGamutCompression(double value) = 0;
    virtual HRESULT Reserved21() = 0;                                         // 21
    virtual HRESULT Reserved22() = 0;                                         // 22
    virtual HRESULT Reserved23() = 0;                                         // 23
    virtual HRESULT Reserved24() = 0;                                         // 24
    virtual HRESULT Reserved25() = 0;                                         // 25
    virtual HRESULT Reserved26() = 0;                                         // 26
    // 27: correlated colour temperature of the white point; 0 when none.
    virtual HRESULT GetWhitePointKelvin(std::uint32_t* kelvin) = 0;
    virtual HRESULT Reserved28() = 0;                                         // 28
    virtual HRESULT Reserved29() = 0;                                         // 29
    virtual HRESULT Reserved30() = 0;                                         // 30
    virtual HRESULT Reserved31() = 0;                                         // 31
    virtual HRESULT Reserved32() = 0;                                         // 32
    virtual HRESULT Reserved33() = 0;                                         // 33
    virtual HRESULT Reserved34() = 0;                                         // 34
    virtual HRESULT Reserved35() = 0;                                         // 35
    virtual HRESULT Reserved36() = 0;                                         // 36
    // 37: the white read through the loaded ramp, Y, x, y (Y in
    // foot-lamberts): the profile's white and its adaptation to D50 follow
    // it. A new calibration that changes the ramp drops it.
    virtual HRESULT SetWhiteReading(const double* yxy) = 0;
    // 38: luminances of the white and black read through the loaded ramp.
    virtual HRESULT SetWhiteBlackLuminance(double white, double black) = 0;
    // 39: white and black luminance (fL; negative = unknown).
    virtual HRESULT GetWhiteBlackLuminance(double* white, double* black) = 0;
};

struct ICmsCalibrationTargets : ICmsUnknown
{
    // 3: the profile behind the object (callers pass 0).
    virtual HRESULT GetProfile(std::int32_t reserved, ICmsProfileObject** out) = 0;
    // 4: fill the calibration targets; the caller has set the defaults
    // (flag 0, gamma 0, luminances -1). Flag 0 on return: none.
    virtual HRESULT GetCalibrationTargets(DisplayProfileInfo* info) = 0;
};
using IDisplayProfileInfo = ICmsCalibrationTargets;
// The display profiler is the profiling side of ICmsDisplayProfile.
using IDisplayProfiler = ICmsDisplayProfile;

// ---- display patch sets -------------------------------------------------------
// The display profiler's measurement sets. Patches show 16-bit RGB (kind 0 in
// 'RGB '); a reading is stored as Y, x, y (kind 10 in 'Yxy '). The sets are a
// fixed function of the profiler's options, identical in every run.
inline constexpr IID IID_IDisplayPatchSet = CmsGuidFromText("6B0E4C2D-93A1-4F57-8E36-1D2F5A7C9B40");
inline constexpr IID IID_IDisplayPatch = CmsGuidFromText("A83F51D7-2C6E-4B19-9D04-7E5B3C8A2F61");

struct IDisplayPatch : ICmsUnknown
{
    // 3: colour space of the source colour ('RGB ').
    virtual HRESULT GetSourceColorSpace(std::uint32_t* space) = 0;
    // 4: the colour shown on the screen (kind 0).
    virtual HRESULT GetSourceColor(ColorValue* color) = 0;
    // 5: colour space of readings ('Yxy ').
    virtual HRESULT GetMeasureColorSpace(std::uint32_t* space) = 0;
    // 6: the stored reading; fails while the patch has none.
    virtual HRESULT GetMeasuredColor(ColorValue* color) = 0;
    // 7: store a reading (kind 10: Y, x, y). Values that are not finite are
    // refused with E_INVALIDARG.
    virtual HRESULT SetMeasuredColor(const ColorValue* color) = 0;
};

struct IDisplayPatchSet : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: patch i (AddRef'ed); E_INVALIDARG outside 0 .. count - 1.
    virtual HRESULT GetPatch(std::int32_t index, IDisplayPatch** out) = 0;
    // 5: number of patches.
    virtual HRESULT GetCount(std::int32_t* count) = 0;
};

// ---- profile data of N-colour inverse profiles ------------------------------
// Made by ICmsProfileFile slot 16; also answers ICmsColorantNames. Slot 17
// builds a printer profile from the names and solid colourant colours.
inline constexpr IID IID_ICmsProfileData = CmsGuidFromText("C4A1D6E2-5B37-4F08-9E6C-2D81B7F3A549");

struct ICmsProfileData : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT Reserved6() = 0; // 6
    virtual HRESULT Reserved7() = 0; // 7
    virtual HRESULT Reserved8() = 0; // 8
    virtual HRESULT Reserved9() = 0; // 9
    // 10: the solid colour of channel i as Lab doubles (kind 7).
    virtual HRESULT SetColorantColor(std::int32_t channel, const ColorValue* color) = 0;
};

// ---- gamut boundary source ----------------------------------------------------
// The evaluation object of a device profile (ICmsProfileFile slot 6) or of a
// device link (slot 14). Its boundary is the 360 x 256 block: hue-major,
// point (h, l) at float 3 * (h * 256 + l) holding L*, a*, b*, with hue h in
// whole degrees and L* = minL + l * (maxL - minL) / 255.
inline constexpr std::int32_t kCmsGamutHues = 360;
inline constexpr std::int32_t kCmsGamutLevels = 256;
inline constexpr std::int32_t kCmsGamutFloats = kCmsGamutHues * kCmsGamutLevels * 3; // 276 480

struct ICmsProfileModel : ICmsUnknown
{
    // 3: the gamut boundary. intent 0-2: media-relative Lab through that
    // intent's tables, 3: ICC-absolute Lab; flag is reserved and never
    // changes the result. Out: the lightness range, the float count and the
    // block (task memory). Long call: reports to an attached builder and
    // stops with E_ABORT (and no block) when its token is set.
    virtual HRESULT ComputeGamutBoundary(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                         float** data, std::int32_t flag) = 0;
    // 4: whether a Lab colour (kind 7) lies inside the boundary of an
    // intent (flag 1) or outside (0).
    virtual HRESULT IsPrintedInGamut(std::int32_t intent, const ColorValue* lab, std::int32_t* inside) = 0;
    // 5: the colour that prints for a desired Lab colour (through the
    // intent's inverse table and the relative colorimetric forward table),
    // and whether the desired colour lies inside the boundary.
    virtual HRESULT MapDesired(std::int32_t intent, const ColorValue* desired, ColorValue* printed,
                               std::int32_t* inside) = 0;
    virtual HRESULT Reserved6() = 0; // 6
    // 7: the same call as slot 3 (the viewer's numbering).
    virtual HRESULT ComputeGamutBoundaryAlias(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                              float** data, std::int32_t flag) = 0;
};
using ICmsGamutSource = ICmsProfileModel;

// ---- the profile editor's edit object -------------------------------------------
// Made by ICmsProfileFile slot 15 for a printer profile ('prtr' with tables)
// or a device link carrying 'SRCS'. Option kCmsEditInverse (mode 0: inverse
// tables; the only one for links), kCmsEditBoth (mode 1: an edit says how the
// printer now prints) or kCmsEditForward (mode 2: forward tables). Every
// family keeps one set of edits per rendering intent (0-2; 3 uses 1's).
// Used by one thread at a time; the gamut interface may be used on a worker.
inline constexpr std::uint32_t kCmsEditInverse = 0x1003;
inline constexpr std::uint32_t kCmsEditBoth = 0x2004;
inline constexpr std::uint32_t kCmsEditForward = 0;

inline constexpr IID IID_ICmsEditObject = CmsGuidFromText("5E0B7C31-6A2D-4C8F-9B41-2F7D3E8A6C15");
inline constexpr IID IID_ICmsLinkPreview = CmsGuidFromText("9CB5C588-D54E-11D3-9691-00104B458E6A");
inline constexpr IID IID_ICmsCurveEditInverse = CmsGuidFromText("C341EA23-078D-4659-A919-EC1A2CFE4668");
inline constexpr IID IID_ICmsCurveEditBoth = CmsGuidFromText("149C4173-A97F-4D0A-9E29-9930DAFCAB98");
inline constexpr IID IID_ICmsCurveEditForward = CmsGuidFromText("CF30F4CA-AB96-490F-B288-7B1DB5AA796A");
inline constexpr IID IID_ICmsToneEdit = CmsGuidFromText("F3F81826-717E-4DA6-B38F-5148B03DD03B");
inline constexpr IID IID_ICmsToneEditForward = CmsGuidFromText("5D398808-D800-446F-A85E-77CB8D3739FC");
inline constexpr IID IID_ICmsColorBalance = CmsGuidFromText("3F393E27-D1F2-4BE4-9200-20A1FC1ACD2C");
inline constexpr IID IID_ICmsGrayRamp = CmsGuidFromText("A034142A-D78F-4E96-BD4D-A304367FA9FF");
inline constexpr IID IID_ICmsColorEdits = CmsGuidFromText("5A491221-10F8-4D83-9C9A-218140665292");
inline constexpr IID IID_ICmsSelectiveEdits = CmsGuidFromText("0865E6A9-9713-4C98-A858-0DBE2ABB31D7");

struct ICmsEditObject : ICmsUnknown
{
    // 3: the edited profile: form 0 for the preview, form 1 for saving and
    // printing. Each call gives a new editable snapshot later edits never
    // change.
    virtual HRESULT GetEditedProfile(std::int32_t form, ICmsProfileObject** out) = 0;
    // 4: the edited profile (form 0).
    virtual HRESULT GetProfile(ICmsProfileObject** out) = 0;
};

struct ICmsLinkPreview : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: the unedited link as a profile usable inside a chain (reserved: null).
    virtual HRESULT GetUneditedLink(void* reserved, ICmsProfileObject** out) = 0;
};

// Curves: points are {x, y} pairs of doubles in 0..1, x strictly
// increasing, 2..255 points; arrays given out are task memory. Input curves:
// lightness (0) and saturation (1), or one per input channel of a link;
// output curves: one per device channel.
struct ICmsCurveEdit : ICmsUnknown
{
    virtual HRESULT GetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count, double** points) = 0;
    virtual HRESULT SetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t count,
                                  const double* points) = 0;
    virtual HRESULT GetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count,
                                   double** points) = 0;
    virtual HRESULT SetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t count,
                                   const double* points) = 0;
    // 7: the curve through the points at samples evenly spaced x (in: how
    // many, 2..65536; out: given), task memory.
    virtual HRESULT SampleCurve(const double* points, std::int32_t count, std::int32_t* samples, double** values) = 0;
};

// Tone: contrast, lightness, saturation, each 0..100 (50: no change).
struct ICmsToneEdit : ICmsUnknown
{
    // 3: reserved is 3 and changes nothing.
    virtual HRESULT SetTone(std::int32_t reserved, std::int32_t intent, const double* values) = 0;
    virtual HRESULT GetTone(std::int32_t intent, double* values) = 0;
};

struct ICmsToneEditForward : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT SetForwardTone(std::int32_t intent, const double* values) = 0;
    virtual HRESULT GetForwardTone(std::int32_t intent, double* values) = 0;
};

// Colour balance: a*, b* offsets of a zone (0 midtone, 1 shadow, 2
// highlight, 3 overall).
struct ICmsColorBalance : ICmsUnknown
{
    virtual HRESULT SetBalance(std::int32_t zone, std::int32_t intent, const double* ab) = 0;
    virtual HRESULT GetBalance(std::int32_t zone, std::int32_t intent, double* ab) = 0;
};

// The neutral gray ramp: one point per grid step of the inverse table, point
// i at L* = 100 i / (n - 1); colours of the profile's device kind.
struct ICmsGrayRamp : ICmsUnknown
{
    virtual HRESULT GetGrayCount(std::int32_t intent, std::int32_t* count) = 0;
    virtual HRESULT QueryGrayRamp(std::int32_t intent, ColorValue* first, ColorValue* last) = 0;
    virtual HRESULT GetGrayPoint(std::int32_t intent, std::int32_t index, ColorValue* color) = 0;
    virtual HRESULT SetGrayPoint(std::int32_t intent, std::int32_t index, const ColorValue* color) = 0;
    virtual HRESULT GetGrayOriginal(std::int32_t intent, std::int32_t index, ColorValue* color) = 0;
    virtual HRESULT ClearGrayPoints(std::int32_t intent) = 0;
};

// Named colour edits: a Lab source prints as a device target, fading out at
// the lightness and colour ranges (0..100). Names are UTF-16, kept as given.
struct ICmsColorEdits : ICmsUnknown
{
    virtual HRESULT GetColorEditCount(std::int32_t intent, std::int32_t* count) = 0;
    virtual HRESULT AddColorEdit(std::int32_t intent, const ColorValue* source, const ColorValue* target,
                                 double lightnessRange, double colorRange, const char16_t* name) = 0;
    virtual HRESULT RemoveColorEdit(std::int32_t intent, std::int32_t position) = 0;
    virtual HRESULT GetColorEditName(std::int32_t intent, std::int32_t index, char16_t** name) = 0;
    virtual HRESULT SetColorEditName(std::int32_t intent, std::int32_t position, const char16_t* name) = 0;
    virtual HRESULT GetColorEditValues(std::int32_t intent, std::int32_t index, ColorValue* source,
                                       ColorValue* target, double* lightnessRange, double* colorRange) = 0;
    virtual HRESULT SetColorEditValues(std::int32_t intent, std::int32_t position, const ColorValue* source,
                                       const ColorValue* target, double lightnessRange, double colorRange) = 0;
    virtual HRESULT ClearColorEdits(std::int32_t intent) = 0;
    // 11: a profile with only this edit's reach shown: reached colours keep
    // their values, the rest turn towards the grey of their lightness.
    virtual HRESULT PreviewColorEdit(std::int32_t intent, const ColorValue* source, double lightnessRange,
                                     double colorRange, ICmsProfileObject** out) = 0;
};

// One selective edit as callers pass it (88 bytes).
struct SelectiveEditEntry
{
    ColorValue desired; // Lab (kind 7)
    ColorValue printed; // Lab (kind 7)
    double lightnessRange;
    double colorRange;
    const char16_t* name;
    std::uint8_t reserved[88 - 2 * sizeof(ColorValue) - 2 * sizeof(double) - sizeof(const char16_t*)];
};
static_assert(sizeof(SelectiveEditEntry) == 88);

// Selective edits: a desired Lab colour prints as the printed one. Also
// answers ICmsProfileModel (the edited profile's gamut).
struct ICmsSelectiveEdits : ICmsUnknown
{
    virtual HRESULT GetSelectiveCount(std::int32_t intent, std::int32_t* count) = 0;
    virtual HRESULT Reserved4() = 0; // 4
    virtual HRESULT Reserved5() = 0; // 5
    virtual HRESULT GetSelectiveName(std::int32_t intent, std::int32_t index, char16_t** name) = 0;
    virtual HRESULT Reserved7() = 0; // 7
    virtual HRESULT GetSelectiveValues(std::int32_t intent, std::int32_t index, ColorValue* desired,
                                       ColorValue* printed, double* lightnessRange, double* colorRange) = 0;
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0; // 10
    virtual HRESULT ClearSelective(std::int32_t intent) = 0;
    // 12: replace the intent's list (count 0 clears); reserved is 2.
    virtual HRESULT ReplaceAllSelective(std::int32_t intent, std::int32_t count, const SelectiveEditEntry* entries,
                                        std::int32_t reserved) = 0;
};

// ---- scanner profiling ----------------------------------------------------------
inline constexpr IID IID_IScanProfiler = CmsGuidFromText("6D16F13D-2357-44D1-BAF3-29F94EAEDF6B");

// What the engine tells about a scanned target before a profile is built.
struct ScanQualityRecord
{
    double highlightClipPercent; // patches with a device channel at the top
    double shadowClipPercent;    // patches with a device channel at zero
    double neutralRampBumps;     // reversals along the neutral ramp
    double initialDeltaE;        // average error of a quick fit
    double maxInitialDeltaE;     // its largest error
    double averageGamma;         // mean tone exponent of the ramp
};
static_assert(sizeof(ScanQualityRecord) == 48);

// Accuracy of a built input profile; size is set to 224 by the caller.
// Triples are delta E*ab, delta E CMC(1:1) and delta E 94.
struct BuildStatistics
{
    std::uint32_t size;
    std::uint32_t reserved;
    double average[3];
    double maximum[3];
    double averageInGamut[3];
    double maximumInGamut[3];
    double averageOutOfGamut[3];
    double maximumOutOfGamut[3];
    double median[3];
    double averageBest10[3];
    double averageWorst10[3];
    std::uint32_t inGamutCount;
    std::uint32_t outOfGamutCount;
};
static_assert(sizeof(BuildStatistics) == 232 && offsetof(BuildStatistics, average) == 8 &&
              offsetof(BuildStatistics, median) == 152 && offsetof(BuildStatistics, inGamutCount) == 224);
inline constexpr std::uint32_t kBuildStatisticsSize = 224;

// Scanner target kinds (SetTargetKind).
namespace CmsScanTarget {
constexpr std::int32_t HueboardDC = 0;
constexpr std::int32_t Corvatch = 1;
constexpr std::int32_t IT8 = 2;
constexpr std::int32_t HueboardSmall = 3;
constexpr std::int32_t HueboardSG = 4;
} // namespace CmsScanTarget

// The scanner profiler (ICmsProfileFile slot 7): collects reference and
// scanned colours of a target's patches, judges the scan and is built into
// an input profile by ICmsProfileFile slot 11. Also answers
// IProfileParameters. Used by one thread at a time.
struct IScanProfiler : ICmsUnknown
{
    virtual HRESULT Reserved3() = 0; // 3
    // 4: the target is a transparency (film base instead of paper white).
    virtual HRESULT SetTransparentTarget(BOOL transparent) = 0;
    virtual HRESULT Reserved5() = 0; // 5
    // 6: start over (callers pass 0): no patches, default settings.
    virtual HRESULT Initialize(std::int32_t options) = 0;
    // 7: the measurement set (AddRef'ed); patches are added with its slot 14.
    virtual HRESULT GetPatchSet(ICmsPatchSet** out) = 0;
    virtual HRESULT Reserved8() = 0;  // 8
    virtual HRESULT Reserved9() = 0;  // 9
    virtual HRESULT Reserved10() = 0; // 10
    virtual HRESULT Reserved11() = 0; // 11
    // 12: the quality figures of the scan.
    virtual HRESULT EvaluateScan(ScanQualityRecord* record) = 0;
    virtual HRESULT Reserved13() = 0; // 13
    // 14: the kind of target (CmsScanTarget).
    virtual HRESULT SetTargetKind(std::int32_t kind) = 0;
    // 15: exposure: a factor on the profile's lightness (1.0 = as measured).
    virtual HRESULT SetExposure(double exposure) = 0;
};
