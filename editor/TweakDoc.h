#pragma once
// The profile editor's document: the profile being edited with the engine's
// edit object, ten profile slots, seventeen cached transforms built from
// them, the image with its before and after display bitmaps, the rendering
// intent and the modified marks.
//
// A wx document without a document manager: views attach themselves
// (wxView::SetDocument) and receive every update as a CTweakUpdateHint.
// Everything runs on the user-interface thread; the editor's workers touch
// the document only through SetModified and m_gamutComputed.
//
// Engine profiles returned by the getters carry no reference of their own;
// GetCmm and the loader getters hand out a new reference. Paths are UTF-8
// and compared exactly (file names are case-sensitive here).

#include "editor/ColorEdit.h"
#include "editor/ProfileChannelInfo.h"
#include "engine/CmsInterfaces.h"
#include "input/imageformats/DibSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/docview.h>

class CTweakImage;
class CProgressStack;
class CSelectiveStream;
struct SelectiveEdit;

// What an update tells the views: bit 0x01 image replaced, 0x02 zoom
// changed, 0x04 redraw the before view, 0x08 redraw the after view, 0x10
// follow the other view's scroll position, 0x20 new titles (with an object);
// 0 means everything.
class CTweakUpdateHint : public wxObject
{
public:
    CTweakUpdateHint(long hint, wxObject* object) : m_hint(hint), m_pObject(object) {}
    long m_hint;
    wxObject* m_pObject;
};

inline constexpr long kHintNewImage = 0x01;
inline constexpr long kHintZoom = 0x02;
inline constexpr long kHintBefore = 0x04;
inline constexpr long kHintAfter = 0x08;
inline constexpr long kHintScroll = 0x10;
inline constexpr long kHintTitles = 0x20;

// What ZoomToFit asks of a view: the size of its client area in pixels.
// Views without it are measured by their frame window's client area.
class ITweakViewArea
{
public:
    virtual ~ITweakViewArea() = default;
    virtual wxSize GetViewClientSize() const = 0;
};

// Colour-space answer of the getters when there is nothing to ask.
inline constexpr std::uint32_t kNoColorSpace = 0xFFFFFFFFu;

// String ids of the document's messages.
inline constexpr unsigned IDS_TWEAK_TRANSFORM_ERROR = 5553;
inline constexpr unsigned IDS_TWEAK_DISPLAY_ERROR = 5554;
inline constexpr unsigned IDS_TWEAK_NEEDS_PRINTER_PROFILE = 5578;
// Saving the image and the profile.
inline constexpr unsigned IDS_TWEAK_SAVE_PROFILE_FAILED = 5552; // shown by the frame
inline constexpr unsigned IDS_TWEAK_CONVERT_IMAGE_FAILED = 5573;
inline constexpr unsigned IDS_TWEAK_SAVE_IMAGE_FAILED = 5574;
inline constexpr unsigned IDS_TWEAK_EMBED_PROFILE_FAILED = 5576;

// Largest buffer one band of a render hands the engine.
inline constexpr std::uint32_t kTweakBandBytes = 0x1FFFFF;

// A profile's colour space from its header; kNoColorSpace without one.
std::uint32_t ProfileColorSpace(ICmsProfileObject* profile);

class CTweakDoc : public wxDocument
{
    wxDECLARE_DYNAMIC_CLASS(CTweakDoc);

public:
    static constexpr int kSlotCount = 10;
    static constexpr int kTransformCount = 17;

    // Profile slots.
    enum : int {
        kSlotOpened = 0,
        kSlotOpenedProof = 1,
        kSlotEdited = 2,
        kSlotEditedProof = 3,
        kSlotSave = 4,
        kSlotImage = 5,
        kSlotMonitor = 6,
        kSlotLab = 7,
        kSlotLinkPreview = 8,
        kSlotColorEditPreview = 9,
    };

    // Sources of NoteProfileVersion.
    enum : int { kSourceMonitor = 1, kSourceLab = 2, kSourceEdit = 3, kSourceImage = 4 };

    CTweakDoc();
    ~CTweakDoc() override;
    CTweakDoc(const CTweakDoc&) = delete;
    CTweakDoc& operator=(const CTweakDoc&) = delete;

    bool OnNewDocument() override;

    // ---- image and view state ----
    int GetImageWidth() const;
    int GetImageHeight() const;
    CDibSection* GetBeforeBitmap() const;
    CDibSection* GetAfterBitmap() const;
    std::uint32_t GetImageColorSpace() const;
    void GetImagePhysicalSize(double* widthMm, double* heightMm) const;
    void SetModified(BOOL value);
    void UpdateViewsWith(wxObject* object);
    // The class library's view update with one of the hints above.
    void UpdateViews(long hint, wxObject* object = nullptr);
    CTweakImage* GetImage() const { return m_image; }
    // Replaces the image (the document owns it); the next preview update
    // renders both views and sends hint 0x01.
    void SetImage(CTweakImage* image);

    // ---- profiles ----
    HRESULT OpenProfileToEdit(const char* path);
    HRESULT RevertProfile();
    HRESULT AttachProfileToEdit(ICmsProfileObject* profile);
    HRESULT SetMonitorProfile(const char* path);
    HRESULT SetLabProfile(const char* path);
    // 0: the requested profile was taken, 1: another (or none) was chosen
    // instead, negative: failure. Null asks the document to choose; an empty
    // text means the device space of the profile being edited.
    HRESULT SetImageProfile(const char* path);
    bool OpenProfile(int slot, const char* path);
    bool SetProfile(int slot, ICmsProfileObject* profile);
    // Slot 4 is built when empty.
    ICmsProfileObject* GetProfile(int slot);
    ICmsProfileObject* GetProfileSlot(int slot, BOOL* changed = nullptr) const;
    bool HasEditProfile() const;
    bool CheckPrinterProfile() const;
    std::uint32_t GetEditColorSpace() const;
    // The space of the pixels the device gets, as the image-to-device
    // transform makes them: a link's output space, else the profile's own.
    std::uint32_t GetDeviceColorSpace() const;
    bool BuildEditedProfile();
    bool BuildSaveProfile();
    void NoteProfileVersion(const char* path, int source);
    HRESULT GetCmm(ICmsUnknown** out, BOOL version4);
    HRESULT GetV4Cmm(ICmsUnknown** out);
    HRESULT GetProfileLoader(ICmsProfile** out, BOOL version4);
    HRESULT GetV4ProfileLoader(ICmsProfile** out);
    void SetRenderingIntent(int intent);
    int GetRenderingIntent() const { return m_intent; }
    ICmsUnknown* GetEditObject() const { return m_editObject; }
    BOOL IsLink() const { return m_isLink; }
    // The editor's kind of editing (0 inverse tables and links, 1 both, 2
    // forward tables) and the option value for a new edit object, from the
    // current editor.
    int GetEditType() const;
    std::uint32_t GetEditOption() const;
    const CProfileChannelInfo& GetChannelInfo() const { return m_channelInfo; }
    // Frees a block the engine handed out.
    void FreeEngineMemory(void* block);

    // Colour balance of a zone under the current intent (used when the
    // intent changes for edit type 1).
    BOOL GetColorBalance(double* a, double* b, int zone);
    BOOL SetColorBalance(double a, double b, int zone);
    BOOL ClearColorEdits();
    BOOL ClearGrayPoints();
    void ClearFineTuneEdits();

    // ---- edit families (TweakDocEdits.cpp) ----
    // Every call works on the current intent and returns 0 without an edit
    // object or the family's interface; readers leave zeroed or null
    // outputs then. Curve and tone interfaces follow the edit type.
    // The getters hand out a new reference (null and a failure without one).
    HRESULT GetCurveInterfaceB2A(ICmsCurveEdit** out) const;
    HRESULT GetCurveInterfaceBoth(ICmsCurveEdit** out) const;
    HRESULT GetCurveInterfaceA2B(ICmsCurveEdit** out) const;
    HRESULT GetToneInterface(ICmsToneEdit** out) const;
    HRESULT GetToneInterfaceA2B(ICmsToneEditForward** out) const;
    HRESULT GetBalanceInterface(ICmsColorBalance** out) const;
    HRESULT GetGrayRampInterface(ICmsGrayRamp** out) const;
    HRESULT GetColorEditInterface(ICmsColorEdits** out) const;

    // Point arrays are {x, y} pairs; arrays handed out are freed with
    // FreeEngineMemory.
    BOOL GetInputCurve(int channel, int* count, double** points);
    BOOL SetInputCurve(int channel, int count, const double* points);
    BOOL GetOutputCurve(int channel, int* count, double** points);
    BOOL SetOutputCurve(int channel, int count, const double* points);
    BOOL GetCurveSamples(const double* points, int count, int* samples, double** values);
    // Title of a table: direction 0 inverse, 1 forward; intents 0-2.
    wxString GetTableName(int direction, int intent) const;

    // Contrast, saturation, lightness; -50..50, 0 is no change.
    BOOL GetTone(double* first, double* second, double* third);
    BOOL SetTone(double first, double second, double third);

    BOOL GetGrayPointCount(int* count);
    BOOL GetGrayPoint(int step, ColorValue* color);
    BOOL GetGrayPointOriginal(int step, ColorValue* color);
    BOOL SetGrayPoint(int step, const ColorValue* color);
    BOOL QueryGrayRamp(ColorValue* first, ColorValue* last);

    BOOL GetColorEditCount(int* count);
    BOOL GetColorEdit(int index, ColorEdit* edit);
    // Makes the engine's list equal to the page's (display order, new edits
    // last); each record's index becomes its engine position.
    BOOL SetColorEdits(std::vector<ColorEdit>* edits);
    BOOL PreviewColorEdit(const ColorValue* source, double lightnessRange, double colorRange);
    // 1 when the mode changed.
    int SetColorEditPreview(BOOL on);
    std::string EncodeColorEditName(const ColorEdit& edit) const;
    // 1 when the text carried every value; 0 when some were computed.
    BOOL DecodeColorEditName(const std::string& text, ColorEdit* edit);

    BOOL HasFineTuneEdits();

    // Lab of the media white: fromOpened reads the opened profile, else the
    // profile for saving.
    BOOL GetWhitePoint(double* lab, BOOL fromOpened);
    // Writes the white of the profile for saving; it is written again into
    // every later profile for saving until another profile is attached.
    // A white that is not usable is refused: nothing written, FALSE.
    BOOL SetWhitePoint(const double* lab);
    // Whether X, Y and Z of the white are all above zero (L* above 0 and
    // a*, b* that clip no component).
    static bool IsUsableWhitePoint(const double* lab);
    // Called whenever slot 4 receives a profile.
    void ReapplyWhitePoint();

    // ---- pointer tool ----
    // The current editor frame's tool with the modifier keys: Ctrl grabs,
    // Shift or Alt swap zoom in and out; 0 without a frame. A change tells
    // the frame (ITweakViewHost::SetCursorMode). The per-view forms give 0
    // for colour picking where the frame does not allow it.
    int GetToolMode();
    int GetBeforeViewToolMode();
    int GetAfterViewToolMode();

    // ---- transforms and preview ----
    void ZoomToFit();
    void UpdatePreview();
    ICmsTranslator* GetTransform(int id, BOOL quiet);
    ICmsTranslator* GetTransformQuiet(int id) { return GetTransform(id, TRUE); }
    ICmsTranslator* BuildTransform(int id, BOOL quiet);
    HRESULT CreateTransform(ICmsTranslator** out, ICmsProfileObject* first, ICmsProfileObject* second,
                            ICmsProfileObject* third);
    bool ConvertColor(ColorValue* out, const ColorValue* in, int id);
    bool GetImageColor(int x, int y, ColorValue* out, int id);
    // The whole image through transform id, top row first, rows packed;
    // the caller frees it with std::free. Null on failure.
    std::uint8_t* ConvertImage(int id, std::int32_t pixelFormat);
    HRESULT RenderImage(ICmsTranslator* transform, BOOL before);
    // Packed 8-bit display RGB (red in the low byte) of a Lab colour; 0 on
    // failure.
    COLORREF LabToDisplayRgb(const double* lab);

    // ---- image in, image and profile out (TweakDocFiles.cpp) ----
    // The loading half of the document's serialisation: reads path as the
    // image and makes it the document's path; a failed load says why and
    // keeps the old image and path.
    void Serialize(const char* path);
    // True when the file became the document's new image.
    bool OpenImage(const char* path);
    // The image in the device space of the edited profile, top row first,
    // rows packed (free with std::free); null for a colour space that cannot
    // be saved or when the conversion fails.
    std::uint8_t* ConvertImageForSave(std::int32_t* engineFormat, int* writerKind, int* channels, int* bits);
    bool SaveImageTiff(const char* path, BOOL embed);
    bool SaveImageSeparations(const char* path);
    // Moves the editor's progress to value; never asks the writer to stop.
    // The first form is the TIFF writer's (row, rows), the second the
    // separation writer's (percent).
    static bool SaveProgressCallback(std::int32_t row, std::int32_t rows, std::intptr_t document);
    static bool SaveProgressCallback(std::int32_t value, std::intptr_t document);
    // The bytes of the profile as the engine saves it; null when they cannot
    // be had.
    std::unique_ptr<std::uint8_t[]> GetProfileData(ICmsProfileObject* profile, std::uint32_t* length);
    // The profile for saving, described by the file's title, saved to path.
    bool SaveProfile(const char* path);

    // What the document did, for tests: the slots of the chain each
    // transform was last built from (empty: none), how often each was
    // built, and how often each image was rendered.
    const std::vector<int>& GetTransformChain(int id) const;
    int GetTransformBuildCount(int id) const;
    int GetRenderCount(BOOL before) const { return m_renderCount[before ? 1 : 0]; }

    // ---- selective colour edits and the gamut ----
    // The edits of the current intent live in the edit object; the list is
    // written whole. The gamut is computed here or on a worker of the
    // "Preparing Gamut" dialog, which then reaches the engine only through
    // a CSelectiveStream and touches the document only through SetModified
    // and m_gamutComputed.
    HRESULT GetSelectiveInterface(ICmsSelectiveEdits** out);
    HRESULT GetGamutInterface(ICmsProfileModel** out);
    bool GetSelectiveEditCount(std::int32_t* count);
    bool GetSelectiveEdit(std::int32_t index, SelectiveEdit* out);
    bool SetSelectiveEdits(std::vector<SelectiveEdit>& edits);
    bool ApplySelectiveEdits(std::vector<SelectiveEdit>& edits, CSelectiveStream* stream);
    HRESULT MarshalSelectiveInterface(std::unique_ptr<CSelectiveStream>* out);
    // The slice is task memory the caller frees (FreeTaskMem).
    bool ComputeGamut(float** buffer, std::int32_t* count, double* lowest, double* highest);
    // With a progress window, the engine's progress and texts reach it as
    // queued wxThreadEvents of the two types (the int carries the percent).
    bool ComputeGamutWorker(float** buffer, std::int32_t* count, double* lowest, double* highest,
                            CSelectiveStream* stream, wxEvtHandler* progressWindow, wxEventType progressMessage,
                            wxEventType textMessage, const CmsCancelToken& cancel);
    // 1 ready, 0 not available, -1 cancelled by the user.
    int EnsureGamut(wxWindow* parent);
    BOOL IsPrintedColorInGamut(const ColorValue& lab);
    BOOL IsDesiredColorInGamut(const ColorValue& lab);
    bool GetPrintedColor(const ColorValue& desired, ColorValue* printed, BOOL* inGamut);
    static void FreeTaskMem(void* block);

    // ---- members ----
    double m_zoom = 1.0;
    CTweakImage* m_image = nullptr;
    std::int32_t m_intent = 0;
    BOOL m_newImage = 0;
    BOOL m_profileModified = 0;
    BOOL m_imageModified = 0;
    BOOL m_showBefore = 1;
    BOOL m_showAfter = 1;
    BOOL m_isLink = 0;
    CProfileChannelInfo m_channelInfo;
    std::int32_t m_colorEditsPresent[4] = {-1, -1, -1, -1};
    std::int32_t m_grayPointsPresent[4] = {-1, -1, -1, -1};
    BOOL m_colorEditPreview = 0;
    BOOL m_previewModeChanged = 0;
    std::atomic<BOOL> m_gamutComputed{0};
    ICmsUnknown* m_cmm = nullptr;
    ICmsProfile* m_loader = nullptr;
    // The engine's task allocator stands in for the COM one: taken with the
    // first CMM instance, it frees what the edit object hands out.
    BOOL m_malloc = 0;
    ICmsUnknown* m_cmmV4 = nullptr;
    ICmsProfile* m_loaderV4 = nullptr;
    BOOL m_useV4Cmm = 0;
    BOOL m_monitorIsV4 = 0;
    BOOL m_labIsV4 = 0;
    BOOL m_editIsV4 = 0;
    BOOL m_imageIsV4 = 0;
    struct ProfileSlot
    {
        ICmsProfileObject* profile = nullptr;
        BOOL changed = 0;
    };
    ProfileSlot m_profiles[kSlotCount];
    ICmsTranslator* m_transforms[kTransformCount] = {};
    ICmsUnknown* m_editObject = nullptr;

private:
    // Slots of transform id's chain under the present conditions; empty
    // for none.
    std::vector<int> ChainOf(int id);
    bool IsLabImage() const;
    bool MakeProofCopy(ICmsProfileObject* source, ICmsProfileObject** out);
    HRESULT OpenThroughLoader(const char* path, ICmsProfileObject** out);
    HRESULT SetDefaultProfile(int slot, std::uint32_t colorSpace);
    void ReleaseTransform(int id);
    CProgressStack* Progress() const;

    std::vector<int> m_chains[kTransformCount + 1];
    int m_buildCount[kTransformCount + 1] = {};
    int m_renderCount[2] = {};

    // ---- edit families: the white point kept for the profile for saving.
    // The edit object it was written under is held, so that a new attach
    // (another object) is told apart from the same one.
    CmsPtr<ICmsUnknown> m_whitePointOwner;
    std::uint8_t m_whitePointTag[20] = {};
};
