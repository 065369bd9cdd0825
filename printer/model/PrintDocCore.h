#pragma once
// The printer workflow's document without its windows: the kind of profile
// being made, ink set, instrument and target layout choices, the patch lists
// of the linearization and colour targets with their measured values, the
// ink, black-generation and gamut-mapping settings, the colourant tables of
// multi-channel printers, and the engine objects made from all this. It keeps
// its preferences and its session section and hands its settings and
// measurements to the engine. CProofPrintDoc (printer/ProofPrintDoc.h) adds
// the print setup and the dialogs; everything here runs without a display.
//
// Blocks handed to the setters (patch lists, measured values) are owned by
// the document from then on; they are allocated with CmsTaskAlloc (or the
// Alloc helpers below) and freed with CmsTaskFree. The measured values live
// in the document's measurement set (PrintMeasurementSet.h), the one copy
// the pages read and store and the engine is handed.

#include "core/Outcome.h"
#include "engine/CmsInterfaces.h"
#include "instruments/CamvessaOptionsDocument.h"
#include "printer/model/ChartDeviceSettings.h"
#include "printer/model/PrintDocHost.h"
#include "printer/model/PrintDocTypes.h"
#include "printer/model/PrintMeasurementSet.h"
#include "printer/model/ReadingCheck.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CSessionFile;
class CPatchChart;

// A laid-out target chart: what the document asks of it.
class IPrintTargetChart
{
public:
    virtual ~IPrintTargetChart() = default;
    // Patches of the whole chart.
    virtual int GetPatchCount(bool withPadding) const = 0;
};

class CProofPrintDocCore : public ICamvessaOptionsDocument
{
public:
    explicit CProofPrintDocCore(IPrintDocHost* host);
    virtual ~CProofPrintDocCore();
    CProofPrintDocCore(const CProofPrintDocCore&) = delete;
    CProofPrintDocCore& operator=(const CProofPrintDocCore&) = delete;

    IPrintDocHost* GetHost() const { return m_pHost; }

    // Owned blocks.
    static ColorValue* AllocPatches(int count);
    static double* AllocMeasured(int count);
    static void FreeEngineMemory(void* block) { CmsTaskFree(block); }

    // ---- settings and their invalidation ----------------------------------
    int GetSpectroDevice() const;
    int GetSpectroPort() const override;
    // The Camvessa's averaging and missed counts, as its options dialog edits them.
    void GetCamvessaCounts(int& averaging, int& missed) const override;
    void SetCamvessaCounts(int averaging, int missed) override;
    int GetIntentSelection() const { return m_nRenderingIntent >= 0 && m_nRenderingIntent <= 3 ? m_nRenderingIntent : 0; }
    void SetProfileAction(int action);
    int GetProfileAction() const { return m_nProfileAction; }
    void SetPrinterType(int type);
    void SetEditProfilePath(const std::string& path);
    const std::string& GetEditProfilePath() const { return m_editProfilePath; }
    void SetPrintLinkProfile(const std::string& path);
    // The printer model is made again on next use (its linearization changed).
    void MarkModelForRebuild() { m_bModelDirty = 1; }
    std::string GetPrintLinkProfile() const { return m_printLinkProfile; }
    std::string GetMatchLinkProfile() const { return m_matchLinkProfile; }
    void SetPatchSetLevel(int level);
    void SetPatchMaxInk(int percent);
    // A change marks the colour (linearization) target for a rebuild.
    void SetScrambleColor(int scramble);
    void SetLinearSteps(int steps);
    int GetEffectiveMaxInk();
    int GetDefaultPatchMaxInk();
    int GetInkLimit() { return GetEffectiveMaxInk(); }
    void SetTargetPart(int part) { m_nTargetPart = part; }
    int GetTargetPart() const { return m_nTargetPart; }

    // ---- patch lists and measured values -----------------------------------
    void GetLinearPatches(int* count, std::uint32_t* space, ColorValue** block) const;
    void GetColorPatches(int* count, std::uint32_t* space, ColorValue** block) const;
    // The block stays the document's and is only read (until the next change).
    void GetAcquiredLinearData(int* count, double** block) const;
    void GetAcquiredColorData(int* count, double** block) const;
    void SetLinearPatches(int count, std::uint32_t space, ColorValue* block);
    void SetColorPatches(int count, std::uint32_t space, ColorValue* block);
    void SetAcquiredLinearData(int count, double* block);
    void SetAcquiredColorData(int count, double* block);
    // The measured values as views of the measurement set (3 doubles a patch).
    std::span<const double> LinearReadings() const
    {
        return m_measurements.Readings(CPrintMeasurementSet::Kind::Linear);
    }
    std::span<const double> ColorReadings() const { return m_measurements.Readings(CPrintMeasurementSet::Kind::Color); }
    // What a page measured, copied into the set (the caller keeps its block).
    void StoreLinearReadings(std::span<const double> lab);
    void StoreColorReadings(std::span<const double> lab);
    // The readings of the target being read: where the reading pages'
    // measuring thread and strip reader store, and what the pages show.
    const std::shared_ptr<CReadingBuffer>& ReadingsInProgress(bool linear) const
    {
        return m_measurements.InProgress(linear ? CPrintMeasurementSet::Kind::Linear
                                                : CPrintMeasurementSet::Kind::Color);
    }
    // The buffer a reading page allocates when it starts (see
    // CPrintMeasurementSet::StartReading).
    const std::shared_ptr<CReadingBuffer>& StartReadings(bool linear)
    {
        return m_measurements.StartReading(linear ? CPrintMeasurementSet::Kind::Linear
                                                  : CPrintMeasurementSet::Kind::Color);
    }
    // A page leaves: the first count triples of the buffer it read into
    // become the document's readings (no copy when it is the in-progress
    // one). Marks what a store marks.
    void CommitLinearReadings(const CReadingBuffer& buffer, int count);
    void CommitColorReadings(const CReadingBuffer& buffer, int count);
    // The linearization target's readings were written past the document
    // (the live curves): the next hand-over writes the document's again.
    void NoteLinearTargetWritten()
    {
        m_measurements.ForgetHandOver(CPrintMeasurementSet::Kind::Linear);
        m_measurements.CountWrite(CPrintMeasurementSet::Kind::Linear);
    }

    // ---- custom black curve -------------------------------------------------
    void SetCustomBlackCurve(int count, const double* points);
    void GetCustomBlackCurve(int* count, const double** points) const;

    // ---- types, names, profiles ---------------------------------------------
    std::uint32_t GetColorSpaceSignature();
    std::uint32_t GetEffectiveColorSpace() { return GetColorSpaceSignature(); }
    bool IsRGB() { return GetColorSpaceSignature() == CmsSignature::RGB; }
    bool IsCMYK() { return GetColorSpaceSignature() == CmsSignature::CMYK; }
    bool IsMultiChannel();
    bool IsMultiColor() { return IsMultiChannel(); }
    int GetSelectedPrinterType() const { return m_nProfileAction == kActionUpdateProfile ? PT_Existing : m_nPrinterType; }
    int GetEffectivePrinterType();
    std::string PrinterTypeName(int type) const;
    std::string GetDeviceName(int id) const;
    int GetSavedPatchSetLevel();
    int GetColorQualityPreference() { return GetSavedPatchSetLevel(); }
    std::string GetDefaultProfilePath(int type) const;
    std::string GetGenericProfilePath(int type) const;
    const std::string& GetThresholdsFilePath() const { return m_thresholdsPath; }

    // ---- sizes and targets -------------------------------------------------
    void GetPageSizeMM(int size[2], int media) const;
    void GetPrintableSizeMM(int size[2], int media) const;
    void GetCustomSizeA(double size[2]) const;
    void GetCustomSizeB(double size[2]) const;
    // Smallest (the smallest tile) and largest custom page of the selected
    // instrument, mm.
    void GetCustomSizeLimits(double smallest[2], double largest[2]) const;
    // Chart settings of an instrument (see ChartDeviceSettings.h); the two
    // targets take the selected instrument's.
    static bool GetChartDeviceSettings(int deviceId, ChartDeviceSettings& out)
    {
        return ::GetChartDeviceSettings(deviceId, out);
    }
    bool GetColorChartSettings(ChartDeviceSettings& out) const { return GetChartDeviceSettings(GetSpectroDevice(), out); }
    bool GetLinearChartSettings(ChartDeviceSettings& out) const { return GetChartDeviceSettings(GetSpectroDevice(), out); }
    bool IsIT87ExtendedAvailable();
    bool IsECIAvailable() { return IsIT87ExtendedAvailable(); }
    bool IsIT874Available() { return IsIT87ExtendedAvailable(); }
    bool IsIT87ExtendedTarget() { return m_nPatchSetLevel == CmsPatchLevel::It873Extended && IsIT87ExtendedAvailable(); }
    bool IsECITarget() { return m_nPatchSetLevel == CmsPatchLevel::Eci2002 && IsIT87ExtendedAvailable(); }
    bool IsIT874Target() { return m_nPatchSetLevel == CmsPatchLevel::It874 && IsIT87ExtendedAvailable(); }
    bool CanScrambleTarget() { return !IsIT874Target() && !IsECITarget(); }
    int GetTableSize();
    int GetPatchCount(int part, bool linear) const;
    int GetLastPatchIndex(int part, bool linear) const;
    bool IsTwoPartTarget(int linear) const;
    IPrintTargetChart* GetColorChart() const { return m_pColorChart.get(); }
    IPrintTargetChart* GetLinearChart() const { return m_pLinearChart.get(); }
    void SetColorChart(std::unique_ptr<IPrintTargetChart> chart) { m_pColorChart = std::move(chart); }
    void SetLinearChart(std::unique_ptr<IPrintTargetChart> chart) { m_pLinearChart = std::move(chart); }

    // ---- preferences and session ------------------------------------------
    virtual bool LoadPreferences(bool firstTime);
    virtual void SavePreferences();
    void ResetProfileSettings();
    void ResetInkSettings();
    // Whether the ink and black-generation settings are those ResetInkSettings gives.
    bool InkSettingsAreDefault();
    virtual bool WritePrintData(CSessionFile& file);
    virtual bool ReadPrintData(CSessionFile& file);

    // ---- engine objects ----------------------------------------------------
    // Every getter here that hands back an interface (the model, the profile
    // being updated, the two targets, the curve data and the display and
    // per-type transforms) gives a reference the caller owns: hold it in a
    // CmsPtr. The document keeps its own.
    HRESULT GetPrinterModel(ICmsUnknown** out);
    HRESULT GetLinearizationTarget(ICmsPatchSet** out);
    HRESULT GetColorTarget(ICmsPatchSet** out);
    HRESULT GetExistingProfile(ICmsUnknown** out);
    HRESULT GetEditProfile(ICmsUnknown** out) { return GetExistingProfile(out); }
    int FillPatchSetParams(PatchSetParams* params);
    int CountColorPatches(int level, int inkPercent);
    HRESULT CreateLinkObject(ICmsUnknown** out);
    HRESULT ApplyBuildParameters(ICmsUnknown* builder);
    HRESULT ApplyUpdateParameters(ICmsUnknown* builder);
    HRESULT SetEngineParameters(ICmsUnknown* object);
    int ReadEngineParameters(ICmsUnknown* settings);
    // The build settings kept in the profile being updated, or in the
    // printer profile of a link; failed with the engine's reason.
    COutcome LoadSettingsFromProfile();
    COutcome LoadSettingsFromLinkProfile();
    // points: new[] pairs the caller frees with delete[].
    int GetDefaultBlackCurve(int selection, int* count, double** points);
    HRESULT GetLinearizationCurveData(ICmsUnknown** out);
    HRESULT GetDeviceDisplayTransform(ICmsTranslator** out);
    HRESULT GetLabDisplayTransform(ICmsTranslator** out);
    int DeviceToDisplayRGB(unsigned char out[3], const ColorValue& device);
    int LabToDisplayRGB(unsigned char out[3], const ColorValue& lab);
    virtual void ReleaseEngineObjects();

    // ---- per-type transforms and curves ------------------------------------
    HRESULT BuildDeviceTransform(int type, ICmsTranslator** out, bool toLab);
    HRESULT BuildAllDeviceTransforms();
    HRESULT BuildPerTypeObjects() { return BuildAllDeviceTransforms(); }
    HRESULT RebuildDeviceTransforms(int type);
    HRESULT RebuildPerTypeObjects(int type) { return RebuildDeviceTransforms(type); }
    HRESULT GetDeviceToRGBTransform(ICmsTranslator** out);
    HRESULT GetTypeDisplayTransform(ICmsTranslator** out) { return GetDeviceToRGBTransform(out); }
    HRESULT GetDeviceToLabTransform(int type, ICmsTranslator** out);
    // Samples a smooth curve through count (x, y) points at sampleCount
    // places; the pairs are engine memory (FreeEngineMemory).
    bool InterpolateCurve(int count, const double* points, int sampleCount, int* resultCount, double** result);

    // ---- colourant tables ----------------------------------------------------
    int GetChannelCount(int type);
    ppd_mcInfo* GetChannelTable(int type);
    ppd_mcInfo* GetChannelInfo(int type);
    int GetColorantInfo(int type, int channel, std::string* name, ColorValue* color = nullptr, int* custom = nullptr);
    int GetColorantCurve(int type, int channel, int* hueRange, int* saturationRange, int* curveSize,
                         const double** points);
    int SetColorantInfo(int type, int channel, const std::string& name, const double* lab = nullptr);
    int SetColorantCurve(int type, int channel, const int* hueRange, const int* saturationRange,
                         const int* curveSize, const double* points);
    static int GetDefaultColorantInfo(int type, int channel, std::string* name, ColorValue* color = nullptr,
                                      int* custom = nullptr);
    // Builds the generic profile of a multi-channel type again when its
    // colourants changed; done when nothing needed building.
    COutcome UpdateDefaultProfile(int type);
    // Runs on a worker: reads only the given table.
    static HRESULT BuildDefaultProfile(int type, const ppd_mcInfo& table, const std::string& path,
                                       std::string* error = nullptr);

    // ---- target charts ---------------------------------------------------------
    // Build the chart from the engine's patch set for the selected instrument
    // and keep it in the document (the old one is deleted); chart borrows it.
    HRESULT BuildColorTarget(CPatchChart** chart);
    HRESULT BuildLinearizationTarget(CPatchChart** chart);

    // ---- hand-over to the engine -------------------------------------------
    // Each writes the readings into the engine's target unless that target
    // already holds them as they are.
    HRESULT PushColorDataToEngine();
    HRESULT PushLinearDataToEngine();
    // The linearization page's values (3 doubles a patch), unread patches
    // included so that no earlier reading stays behind in the engine's set,
    // written once; whose first triples are the document's readings, which
    // the target then holds. Then as PushLinearDataToEngine.
    HRESULT PushLinearPageToEngine(std::span<const double> page);
    HRESULT PushMeasurementsToEngine();
    HRESULT PushMeasuredData() { return PushMeasurementsToEngine(); }
    // Builds the colour target's patch list again from the engine's set;
    // failed with the engine's reason.
    COutcome ReloadColorPatches();

    // The readings the next build takes (those PushMeasurementsToEngine
    // hands over), looked at before it starts; see ReadingCheck.h.
    struct BuildReadingFindings
    {
        std::vector<ReadingFinding> linear, color;
        bool empty() const { return linear.empty() && color.empty(); }
    };
    BuildReadingFindings CheckBuildReadings();

    // Takes the settings, channel tables, patch lists and measured values of
    // another document (a profile build's worker works on such a copy with
    // engine objects of its own). Engine objects are not copied.
    void CopyBuildStateFrom(const CProofPrintDocCore& from);

    // ---- fields --------------------------------------------------------------
    int m_nTargetPart = 0;
    int m_nLinearMedia = kMediaLetter;
    int m_nLinearSteps = 6;
    int m_nColorMedia = kMediaLetter;
    int m_nPatchSetLevel = 0;
    int m_nPatchMaxInk = 400;
    int m_bScrambleColor = 0;
    int m_nSpectroDevice = 24;
    int m_nSpectroPort = 0;
    int m_nProfileAction = kActionNewProfile;
    int m_nPrinterType = PT_CMYKPrinter;
    int m_bDoLinearize = 0;
    int m_bDoReLinearize = 1;
    std::string m_editProfilePath;
    int m_bLinearAutoScroll = 1;
    int m_bLinearSplitPatches = 1;
    int m_nLinearViewSelection = 0;
    int m_bColorAutoScroll = 1;
    int m_bColorSplitPatches = 1;
    int m_bUpdatePrintOptionsSetup = 0;
    int m_nRenderingIntent = 0;
    int m_nBlackGenSelection = 3;
    int m_nMaxInk = 400;
    int m_nMaxBlackInk = 100;
    int m_nContrastBoost = 50;
    int m_nSaturationBoost = 50;
    int m_nTableSize = 33;
    int m_nTableValueSize = 16;
    int m_nColorBalanceBlend = 0;
    int m_bNeutralizePaper = 0;
    int m_bPreserveGamut = 1;
    int m_bAutoBlack = 1;
    int m_bUseUCR = 0;
    int m_nGCRPercent = 75;
    int m_nCustomBlackCurveSize = 0;
    int m_nCustomBlackCurveFirst = 0;
    int m_nCustomBlackCurveLast = 0;
    double m_customBlackCurve[kBlackCurveCapacity][2] = {};
    int m_bProfileBuilt = 0;
    double m_customSizeA[2] = {7.51968503937008, 9.68503937007874};
    int m_nCustomUnitA = kUnitInches;
    double m_customSizeB[2] = {7.51968503937008, 9.68503937007874};
    int m_nCustomUnitB = kUnitInches;
    std::string m_matchLinkProfile;
    std::string m_printLinkProfile;
    int m_bLinkPreserveBlack = 1;
    int m_bLinkPreservePaper = 1;
    int m_bDefInkControlSettings = 1;
    std::string m_inkSettingName;
    // Read by the measuring thread while it runs.
    std::atomic<int> m_nReadingsPerPatch{1};
    int m_nCamvessaMissedCount = 12;
    int m_nCamvessaAveCount = 7;

protected:
    // Runs the default-profile build of a type from a copy of its table;
    // the window side shows the wait dialog around it. True on success.
    virtual bool RunDefaultProfileBuild(int type, const ppd_mcInfo& table, const std::string& path);
    // Local time on the target information; tests give a fixed one.
    virtual std::string TargetDateText() const;
    HRESULT BuildTarget(bool linear, CPatchChart** chart);
    // Reads the session's channel section (part of ReadPrintData).
    bool ReadChannelSection(CSessionFile& file);
    bool WriteChannelSection(CSessionFile& file);
    // Frees the patch lists (counts stay as they are) and empties the readings.
    void FreeBlocks();
    HRESULT OpenProfile(const std::string& path, ICmsProfileObject** out);
    struct DeviceTransformEnds;
    HRESULT OpenTransformEnds(DeviceTransformEnds& ends);
    // Both transforms of a type (either may be null).
    HRESULT BuildTypeTransforms(DeviceTransformEnds& ends, int type, ICmsTranslator** toLab, ICmsTranslator** toRgb);

    IPrintDocHost* m_pHost;

    int m_nLinearPatchCount = 0;
    std::uint32_t m_linearSpace = 0;
    ColorValue* m_pLinearPatches = nullptr;
    int m_nColorPatchCount = 0;
    std::uint32_t m_colorSpace = 0;
    ColorValue* m_pColorPatches = nullptr;
    CPrintMeasurementSet m_measurements;
    // Which engine target the readings were handed to (0: none held).
    std::uint64_t m_linearTargetGeneration = 0;
    std::uint64_t m_colorTargetGeneration = 0;

    std::map<int, ppd_mcInfo> m_channelTables;

    ICmsUnknown* m_pPrinterModel = nullptr;
    ICmsPatchSet* m_pLinearTarget = nullptr;
    ICmsPatchSet* m_pColorTarget = nullptr;
    ICmsUnknown* m_pExistingProfile = nullptr;
    std::uint32_t m_existingColorSpace = 0xFFFFFFFFu;
    int m_bModelDirty = 1, m_bLinearDirty = 1, m_bColorDirty = 1, m_bExistingDirty = 1;
    ICmsTranslator* m_pDeviceTransform = nullptr;
    int m_bDeviceTransformDirty = 1;
    int m_nDeviceTransformType = 0;
    ICmsTranslator* m_pLabTransform = nullptr;
    std::unique_ptr<IPrintTargetChart> m_pColorChart;
    ICmsTranslator* m_pTypeToLab[7] = {};
    ICmsTranslator* m_pTypeToRgb[7] = {};
    std::unique_ptr<IPrintTargetChart> m_pLinearChart;
    std::string m_thresholdsPath;

public:
    // Test access to the dirty flags of the cached objects.
    bool IsColorTargetDirty() const { return m_bColorDirty != 0; }
    bool IsModelDirty() const { return m_bModelDirty != 0; }
    bool IsDeviceTransformDirty() const { return m_bDeviceTransformDirty != 0; }
    bool HasExistingProfile() const { return m_pExistingProfile != nullptr; }
    std::uint32_t GetExistingColorSpace() const { return m_existingColorSpace; }
    int HasChannelTable(int type) const { return m_channelTables.count(type) ? 1 : 0; }
    // How often readings were written into an engine target.
    int ReadingsWrites(bool linear) const
    {
        return m_measurements.WriteCount(linear ? CPrintMeasurementSet::Kind::Linear
                                                : CPrintMeasurementSet::Kind::Color);
    }
};
