// Construction, settings with their invalidation rules, patch lists,
// measured values, the custom black curve, types, sizes and patch counts.
#include "printer/model/PrintDocCore.h"

#include "core/ColorValue.h"
#include "core/DefaultProfileFiles.h"
#include "instruments/InstrumentIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps a printer-profiling document consistent while its settings change: setters such as
// SetProfileAction compare the new value with the old and, on a difference, set dirty flags or
// drop the engine objects and readings that no longer fit. Patch lists are raw blocks owned here,
// while readings sit in the measurement set. Changes to linear data flow on to the colour side,
// marking its target dirty, and colour changes do not flow back. Questions about ink limits and
// targets go through the profile action and the colour space, which may open the profile being
// updated, so those getters are not const. CopyBuildStateFrom gives a worker the same state with
// every dirty flag set.
CProofPrintDocCore::CProofPrintDocCore(IPrintDocHost* host) : m_pHost(host)
{
    // The host is borrowed and may be null; the code here tests it before each use. The folder and
    // the file name are joined as they are, so the folder has to end in a separator.
    if (m_pHost)
        m_thresholdsPath = m_pHost->GetPreferenceFolder() + "StrellPatchSpacerThresholds.txt";
}

CProofPrintDocCore::~CProofPrintDocCore()
{
    // A virtual call in a destructor runs this class's version, because the derived part is
    // already gone. A derived class has to release its own objects in its own destructor.
    ReleaseEngineObjects();
    FreeBlocks();
    m_pColorChart.reset();
    m_pLinearChart.reset();
    for (int i = 0; i < 7; ++i) {
        ReleaseInterfacePtr(m_pTypeToLab[i]);
        ReleaseInterfacePtr(m_pTypeToRgb[i]);
    }
}

ColorValue* CProofPrintDocCore::AllocPatches(int count)
{
    // Zero, negative and oversized counts all give null, so a caller cannot tell a refused count
    // from a failed allocation. The upper bound also keeps the byte size below in range.
    if (count <= 0 || count > kMaxDocPatches)
        return nullptr;
    auto* block = static_cast<ColorValue*>(CmsTaskAlloc(sizeof(ColorValue) * static_cast<size_t>(count)));
    if (block)
        std::memset(block, 0, sizeof(ColorValue) * static_cast<size_t>(count));
    return block;
}

double* CProofPrintDocCore::AllocMeasured(int count)
{
    if (count <= 0 || count > kMaxDocPatches)
        return nullptr;
    // Three doubles a patch: 100 patches take 300 doubles, zeroed so that a patch not yet read
    // holds 0, 0, 0.
    auto* block = static_cast<double*>(CmsTaskAlloc(sizeof(double) * 3 * static_cast<size_t>(count)));
    if (block)
        std::memset(block, 0, sizeof(double) * 3 * static_cast<size_t>(count));
    return block;
}

void CProofPrintDocCore::FreeBlocks()
{
    CmsTaskFree(m_pLinearPatches);
    // The counts keep their old values, so the null pointer is what tells GetLinearPatches and
    // GetColorPatches that there is no list.
    m_pLinearPatches = nullptr;
    CmsTaskFree(m_pColorPatches);
    m_pColorPatches = nullptr;
    m_measurements.Clear(CPrintMeasurementSet::Kind::Linear);
    m_measurements.Clear(CPrintMeasurementSet::Kind::Color);
}

// ---- settings ------------------------------------------------------------------

int CProofPrintDocCore::GetSpectroDevice() const { return NormalizeInstrumentId(m_nSpectroDevice); }

int CProofPrintDocCore::GetSpectroPort() const
{
    // Stored values 2, 3 and 4 become 1, 2 and 3; any other value, 0 and 1 included, becomes 0.
    switch (m_nSpectroPort) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

void CProofPrintDocCore::GetCamvessaCounts(int& averaging, int& missed) const
{
    averaging = m_nCamvessaAveCount;
    missed = m_nCamvessaMissedCount;
}

void CProofPrintDocCore::SetCamvessaCounts(int averaging, int missed)
{
    m_nCamvessaAveCount = averaging;
    m_nCamvessaMissedCount = missed;
}

void CProofPrintDocCore::SetProfileAction(int action)
{
    // Choosing the current action again must cost nothing, since everything below throws work
    // away.
    if (action == m_nProfileAction)
        return;
    m_nProfileAction = action;
    if (m_pHost)
        m_pHost->ResetSubDocuments();
    ReleaseEngineObjects();
    // A count of 0 with no block empties the readings. If there were linear readings to lose, this
    // call also marks the colour target dirty.
    SetAcquiredLinearData(0, nullptr);
    SetAcquiredColorData(0, nullptr);
    ResetProfileSettings();
}

void CProofPrintDocCore::SetPrinterType(int type)
{
    if (type == m_nPrinterType)
        return;
    m_nPrinterType = type;
    // The model is only marked here, not released; the type has to be stored before anything is
    // made again from it.
    m_bModelDirty = 1;
    ResetProfileSettings();
}

void CProofPrintDocCore::SetEditProfilePath(const std::string& path)
{
    if (path == m_editProfilePath)
        return;
    m_editProfilePath = path;
    m_bExistingDirty = 1;
    if (m_pHost)
        m_pHost->ResetSubDocuments();
    ReleaseEngineObjects();
    ResetProfileSettings();
    // The table under PT_Existing was kept for the previous path. Left in place, it would be taken
    // for the colourants of the new profile.
    m_channelTables.erase(PT_Existing);
}

void CProofPrintDocCore::SetPrintLinkProfile(const std::string& path)
{
    if (path == m_printLinkProfile)
        return;
    m_printLinkProfile = path;
    ResetProfileSettings();
}

void CProofPrintDocCore::SetPatchSetLevel(int level)
{
    if (level != m_nPatchSetLevel)
        m_bColorDirty = 1;
    m_nPatchSetLevel = level;
}

void CProofPrintDocCore::SetPatchMaxInk(int percent)
{
    if (percent != m_nPatchMaxInk)
        m_bColorDirty = 1;
    m_nPatchMaxInk = percent;
    // The build's ink limit is pulled down with the patch limit but never raised by it. With
    // m_nMaxInk at 400, a percent of 300 lowers it to 300, and a later 400 leaves it at 300.
    m_nMaxInk = std::min(m_nMaxInk, percent);
}

void CProofPrintDocCore::SetScrambleColor(int scramble)
{
    if (scramble != m_bScrambleColor)
        m_bColorDirty = 1;
    m_bScrambleColor = scramble;
}

void CProofPrintDocCore::SetLinearSteps(int steps)
{
    if (steps != m_nLinearSteps)
        m_bLinearDirty = 1;
    m_nLinearSteps = steps;
}

int CProofPrintDocCore::GetEffectiveMaxInk()
{
    // The condition covers both target tests, as || binds tighter than ?:. These targets exist
    // only for CMYK, so 400 is four inks at 100 percent each, whatever limit the user set.
    return IsIT87ExtendedTarget() || IsIT874Target() ? 400 : m_nPatchMaxInk;
}

int CProofPrintDocCore::GetDefaultPatchMaxInk()
{
    const int type = GetEffectivePrinterType();
    // Each channel counts 100 percent, so a six-channel type gets 600. Type 0 is what
    // GetEffectivePrinterType gives for an unknown action, and it gets a fixed 300.
    return type == 0 ? 300 : ChannelCountOfPrinterType(type) * 100;
}

// ---- patch lists ------------------------------------------------------------------

void CProofPrintDocCore::GetLinearPatches(int* count, std::uint32_t* space, ColorValue** block) const
{
    // Without a block there is no list, whatever count was left behind.
    if (count)
        *count = m_pLinearPatches ? m_nLinearPatchCount : 0;
    if (space)
        *space = m_linearSpace;
    if (block)
        *block = m_pLinearPatches;
}

void CProofPrintDocCore::GetColorPatches(int* count, std::uint32_t* space, ColorValue** block) const
{
    int n = m_pColorPatches ? m_nColorPatchCount : 0;
    ColorValue* start = m_pColorPatches;
    // The chart is split only when it is a two-part target and a part is selected. Part 0, or a
    // value other than 1 and 2, gives the whole list. IsTwoPartTarget has checked that the chart
    // exists, so part 2 may use it below.
    if (start && IsTwoPartTarget(0) && m_nTargetPart != 0) {
        if (m_nTargetPart == 1) {
            n = std::min(n, 2500);
        } else if (m_nTargetPart == 2) {
            // The rest of the chart, never past the stored list.
            const int chartRest = std::max(0, m_pColorChart->GetPatchCount(false) - 2500);
            const int listRest = std::max(0, n - 2500);
            // With a chart of 3000 patches and a stored list of 2900, chartRest is 500 and
            // listRest is 400, so part 2 has 400 patches starting at index 2500.
            n = std::min(chartRest, listRest);
            // An empty second part gives null rather than a pointer at or past the end of the
            // block.
            start = n > 0 ? m_pColorPatches + 2500 : nullptr;
        }
    }
    if (count)
        *count = n;
    if (space)
        *space = m_colorSpace;
    if (block)
        *block = start;
}

void CProofPrintDocCore::GetAcquiredLinearData(int* count, double** block) const
{
    // Three doubles make one reading, so 300 values count as 100. Empty readings give 0 and null
    // together.
    if (count)
        *count = LinearReadings().empty() ? 0 : static_cast<int>(LinearReadings().size() / 3);
    if (block)
        *block = LinearReadings().empty() ? nullptr : const_cast<double*>(LinearReadings().data());
}

void CProofPrintDocCore::GetAcquiredColorData(int* count, double** block) const
{
    if (count)
        *count = ColorReadings().empty() ? 0 : static_cast<int>(ColorReadings().size() / 3);
    if (block)
        *block = ColorReadings().empty() ? nullptr : const_cast<double*>(ColorReadings().data());
}

namespace {

bool SameList(const ColorValue* oldBlock, int oldCount, std::uint32_t oldSpace, const ColorValue* block, int count,
              std::uint32_t space)
{
    // A missing list on either side counts as different, even if both are missing, so the callers
    // then drop their readings.
    if (!oldBlock || !block || oldCount != count || oldSpace != space)
        return false;
    for (int i = 0; i < count; ++i)
        if (!ColorValuesMatch(&oldBlock[i], &block[i], 0.0))
            return false;
    return true;
}

} // namespace

void CProofPrintDocCore::SetLinearPatches(int count, std::uint32_t space, ColorValue* block)
{
    // Handing back the held block with the same count and space is no change. Without this return
    // the code would go on to compare the list with itself.
    if (block == m_pLinearPatches && count == m_nLinearPatchCount && space == m_linearSpace)
        return;
    // The comparison reads the old block, so it has to come before the block is freed. A new block
    // with equal patches keeps the readings, and only the memory is exchanged.
    if (!SameList(m_pLinearPatches, m_nLinearPatchCount, m_linearSpace, block, count, space)) {
        SetAcquiredLinearData(0, nullptr);
        // Set here as well because the call above marks the colour target only when the stored
        // readings really changed; with none stored, a new linear list would otherwise go
        // unnoticed.
        m_bColorDirty = 1;
        SetAcquiredColorData(0, nullptr);
    }
    // The same pointer can arrive with another count or space. Freeing it then would leave the
    // document holding a dead block.
    if (block != m_pLinearPatches)
        CmsTaskFree(m_pLinearPatches);
    m_nLinearPatchCount = count;
    m_linearSpace = space;
    m_pLinearPatches = block;
}

void CProofPrintDocCore::SetColorPatches(int count, std::uint32_t space, ColorValue* block)
{
    if (block == m_pColorPatches && count == m_nColorPatchCount && space == m_colorSpace)
        return;
    // Only the colour readings depend on this list, so the linear ones stay and nothing is marked
    // dirty.
    if (!SameList(m_pColorPatches, m_nColorPatchCount, m_colorSpace, block, count, space))
        SetAcquiredColorData(0, nullptr);
    if (block != m_pColorPatches)
        CmsTaskFree(m_pColorPatches);
    m_nColorPatchCount = count;
    m_colorSpace = space;
    m_pColorPatches = block;
}

namespace {

// Stores a block given to a setter and frees it, unless it is the set's own
// (handed back from a getter).
bool StoreBlock(CPrintMeasurementSet& set, CPrintMeasurementSet::Kind kind, int count, double* block)
{
    const std::span<const double> held = set.Readings(kind);
    // A pointer from GetAcquiredLinearData or GetAcquiredColorData points into the set's own
    // storage. It must not be freed here, and it may start partway into the readings.
    if (block && !held.empty() && block >= held.data() && block < held.data() + held.size()) {
        // The length is cut to what lies between the pointer and the end of the held values. With
        // 300 doubles held, a pointer 30 doubles in and a count of 100, n is 270, or 90 readings.
        // A negative count becomes 0.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)) * 3,
                                                    static_cast<std::size_t>(held.data() + held.size() - block));
        // Copied out first, because Store would otherwise read from the storage it is replacing.
        const std::vector<double> own(block, block + n);
        return set.Store(kind, own.data(), static_cast<int>(n / 3));
    }
    const bool same = set.Store(kind, block, count);
    // The caller gave the block away, so it is freed whether or not the values were new. The
    // caller must not use it afterwards.
    CmsTaskFree(block);
    return same;
}

} // namespace

void CProofPrintDocCore::SetAcquiredLinearData(int count, double* block)
{
    // StoreBlock returns true when the values equal those held. Only a real change makes the
    // colour target out of date.
    if (!StoreBlock(m_measurements, CPrintMeasurementSet::Kind::Linear, count, block))
        m_bColorDirty = 1;
}

void CProofPrintDocCore::SetAcquiredColorData(int count, double* block)
{
    StoreBlock(m_measurements, CPrintMeasurementSet::Kind::Color, count, block);
}

void CProofPrintDocCore::StoreLinearReadings(std::span<const double> lab)
{
    // Division by 3 drops an incomplete triple at the end. As in SetAcquiredLinearData, the colour
    // target is marked only when the values differ.
    if (!m_measurements.Store(CPrintMeasurementSet::Kind::Linear, lab.data(), static_cast<int>(lab.size() / 3)))
        m_bColorDirty = 1;
}

void CProofPrintDocCore::StoreColorReadings(std::span<const double> lab)
{
    m_measurements.Store(CPrintMeasurementSet::Kind::Color, lab.data(), static_cast<int>(lab.size() / 3));
}

void CProofPrintDocCore::CommitLinearReadings(const CReadingBuffer& buffer, int count)
{
    // Committing readings equal to the stored ones leaves the colour target valid, so leaving a
    // page without new measurements forces no rebuild.
    if (!m_measurements.Commit(CPrintMeasurementSet::Kind::Linear, buffer, count))
        m_bColorDirty = 1;
}

void CProofPrintDocCore::CommitColorReadings(const CReadingBuffer& buffer, int count)
{
    // The result is not needed: nothing else in the document is marked by a change of colour
    // readings.
    m_measurements.Commit(CPrintMeasurementSet::Kind::Color, buffer, count);
}

// ---- custom black curve ------------------------------------------------------------

void CProofPrintDocCore::SetCustomBlackCurve(int count, const double* points)
{
    // A null pointer is treated as no points, which keeps the reads of points below behind count >
    // 0.
    if (!points)
        count = 0;
    m_nCustomBlackCurveSize = 0;
    m_nCustomBlackCurveFirst = 0;
    // The stored curve has to begin at x = 0. If the first point lies further in, a point at 0
    // with the same y is put before it and First moves to 1: a curve starting at (0.2, 0.1) gets
    // (0, 0.1) in front. With no points the start is (0, 0).
    if (count <= 0 || points[0] > 0.0001) {
        m_customBlackCurve[0][0] = 0.0;
        m_customBlackCurve[0][1] = count > 0 ? points[1] : 0.0;
        m_nCustomBlackCurveFirst = 1;
        m_nCustomBlackCurveSize = 1;
    }
    // Points beyond kMaxBlackCurveUser are ignored, and the end point below then continues from
    // the last one kept.
    const int n = std::clamp(count, 0, kMaxBlackCurveUser);
    for (int i = 0; i < n; ++i) {
        m_customBlackCurve[m_nCustomBlackCurveSize + i][0] = points[2 * i];
        m_customBlackCurve[m_nCustomBlackCurveSize + i][1] = points[2 * i + 1];
    }
    m_nCustomBlackCurveSize += n;
    m_nCustomBlackCurveLast = m_nCustomBlackCurveSize - 1;
    // The curve also has to reach x = 1. A last point at (0.8, 0.9) is followed by (1, 0.9),
    // holding its y. With no points the end is (1, 1), so the stored curve is the straight line
    // from (0, 0).
    if (n <= 0 || points[2 * (n - 1)] < 0.999) {
        m_customBlackCurve[m_nCustomBlackCurveSize][0] = 1.0;
        m_customBlackCurve[m_nCustomBlackCurveSize][1] = n > 0 ? points[2 * (n - 1) + 1] : 1.0;
        ++m_nCustomBlackCurveSize;
        ++m_nCustomBlackCurveLast;
    }
}

void CProofPrintDocCore::GetCustomBlackCurve(int* count, const double** points) const
{
    int n = 0;
    if (m_nCustomBlackCurveSize > 0) {
        n = m_nCustomBlackCurveLast - m_nCustomBlackCurveFirst + 1;
        // Size, First and Last are separate public fields, so they are not trusted to agree. With
        // size 5, First 1 and Last 9, the span of 9 is cut to the 4 points that are stored.
        n = std::min(n, m_nCustomBlackCurveSize - m_nCustomBlackCurveFirst);
        n = std::max(n, 0);
    }
    // A First outside the array gives 0 and null. An empty curve gives 0 too, but with a pointer
    // that is not null, so callers should go by the count.
    const bool inside = m_nCustomBlackCurveFirst >= 0 && m_nCustomBlackCurveFirst < kBlackCurveCapacity;
    if (count)
        *count = inside ? n : 0;
    if (points)
        *points = inside ? m_customBlackCurve[m_nCustomBlackCurveFirst] : nullptr;
}

// ---- types, names and profiles -----------------------------------------------------

std::uint32_t CProofPrintDocCore::GetColorSpaceSignature()
{
    switch (m_nProfileAction) {
    case kActionNewProfile:
        return ColorSpaceOfPrinterType(m_nPrinterType);
    case kActionDeviceLink:
        return CmsSignature::CMYK;
    case kActionUpdateProfile: {
        CmsPtr<ICmsUnknown> existing;
        // m_existingColorSpace is read only after this call succeeds, since opening the profile is
        // what brings it up to date. The reference is wanted for nothing else, and CmsPtr releases
        // it.
        if (FAILED(GetExistingProfile(existing.Out())))
            return 0xFFFFFFFFu;
        return m_existingColorSpace;
    }
    default:
        // This value stands for no known colour space and matches none of IsRGB, IsCMYK and
        // IsMultiChannel, so all three answer false when the profile cannot be opened.
        return 0xFFFFFFFFu;
    }
}

bool CProofPrintDocCore::IsMultiChannel()
{
    // Fetched once, because each call may go through GetExistingProfile when a profile is being
    // updated.
    const std::uint32_t s = GetColorSpaceSignature();
    return s == CmsSignature::Clr5 || s == CmsSignature::Clr6 || s == CmsSignature::Clr7 || s == CmsSignature::Clr8;
}

int CProofPrintDocCore::GetEffectivePrinterType()
{
    switch (m_nProfileAction) {
    case kActionNewProfile:
        return m_nPrinterType;
    case kActionUpdateProfile:
        // An update takes its type from the profile's colour space, so m_nPrinterType plays no
        // part, whereas GetSelectedPrinterType answers PT_Existing in this case.
        return PrinterTypeFromColorSpace(GetColorSpaceSignature());
    case kActionDeviceLink:
        return PT_CMYKPrinter;
    default:
        return 0;
    }
}

std::string CProofPrintDocCore::PrinterTypeName(int type) const
{
    if (type < PT_RGBPrinter || type > PT_8Color)
        return {};
    std::string text;
    if (m_pHost)
        text = m_pHost->LoadText(kPrinterTypeNameFirstId + static_cast<unsigned>(type - PT_RGBPrinter));
    return text.empty() ? DefaultPrinterTypeName(type) : text;
}

std::string CProofPrintDocCore::GetDeviceName(int id) const
{
    // The leading :: picks the free function; without it the name would find this member.
    const char* name = ::GetDeviceName(id);
    if (id == kInstrumentDataFile)
        return "ASCII Data File";
    // A std::string must not be made from a null pointer, so an id without a name gives an empty
    // one.
    return name ? name : "";
}

int CProofPrintDocCore::GetSavedPatchSetLevel()
{
    if (m_nProfileAction != kActionNewProfile || !m_pHost)
        return 0;
    // The type's display name is part of the preference key, so a changed name no longer finds the
    // level saved under the old one.
    return m_pHost->GetPrefInt("PrinterColor" + PrinterTypeName(GetEffectivePrinterType()) + "Quality", 0);
}

std::string CProofPrintDocCore::GetDefaultProfilePath(int type) const
{
    if (!m_pHost)
        return {};
    // RGB and CMYK defaults are the host's choice, while the other types use a fixed file in the
    // preference folder. GetGenericProfilePath takes fixed files for those two as well.
    if (type == PT_RGBPrinter)
        return m_pHost->GetDefaultProfile(CmsSignature::RGB);
    if (type == PT_CMYKPrinter)
        return m_pHost->GetDefaultProfile(CmsSignature::CMYK);
    const char* file = DefaultProfileFileName(type);
    return file ? m_pHost->GetPreferenceFolder() + file : std::string();
}

std::string CProofPrintDocCore::GetGenericProfilePath(int type) const
{
    if (!m_pHost)
        return {};
    const char* file = type == PT_RGBPrinter ? kGenericRgbProfileFile
                       : type == PT_CMYKPrinter ? kGenericCmykProfileFile
                                         : DefaultProfileFileName(type);
    // A type without a file name gives an empty path, not the bare folder.
    return file ? m_pHost->GetPreferenceFolder() + file : std::string();
}

// ---- sizes and targets ---------------------------------------------------------------

void CProofPrintDocCore::GetCustomSizeA(double size[2]) const { CustomSizeToMM(m_customSizeA, m_nCustomUnitA, size); }
void CProofPrintDocCore::GetCustomSizeB(double size[2]) const { CustomSizeToMM(m_customSizeB, m_nCustomUnitB, size); }

namespace {

// Whole millimetres of a custom size; sizes beyond what a page can be are
// held to the largest printable page.
void FloorSize(const double mm[2], int size[2])
{
    for (int k = 0; k < 2; ++k) {
        // NaN and infinity become 0 first, because converting them to int is undefined. Fractions
        // are cut, so 215.9 gives 215 and the page is never taken as larger than it is.
        const double v = std::isfinite(mm[k]) ? std::floor(mm[k]) : 0.0;
        size[k] = static_cast<int>(std::clamp(v, 0.0, 100000.0));
    }
}

} // namespace

void CProofPrintDocCore::GetPageSizeMM(int size[2], int media) const
{
    if (StandardPageSizeMM(media, size))
        return;
    double mm[2];
    // Any media that is neither a standard size nor custom A is measured as custom B.
    media == kMediaCustomA ? GetCustomSizeA(mm) : GetCustomSizeB(mm);
    FloorSize(mm, size);
}

void CProofPrintDocCore::GetPrintableSizeMM(int size[2], int media) const
{
    if (StandardPrintableSizeMM(media, size))
        return;
    double mm[2];
    // No margin is taken off a custom size: its printable area equals what GetPageSizeMM gives.
    media == kMediaCustomA ? GetCustomSizeA(mm) : GetCustomSizeB(mm);
    FloorSize(mm, size);
}

void CProofPrintDocCore::GetCustomSizeLimits(double smallest[2], double largest[2]) const
{
    ChartDeviceSettings settings;
    GetChartDeviceSettings(GetSpectroDevice(), settings);
    smallest[0] = settings.minTileWidth, smallest[1] = settings.minTileHeight;
    largest[0] = settings.maxPageWidth, largest[1] = settings.maxPageHeight;
}

bool CProofPrintDocCore::IsIT87ExtendedAvailable()
{
    // The IT8 and ECI target tests all rest on this. Turning linearization on therefore ends such
    // a target without touching m_nPatchSetLevel, and GetEffectiveMaxInk goes back to the user's
    // limit.
    return m_nProfileAction == kActionNewProfile && !m_bDoLinearize && IsCMYK();
}

int CProofPrintDocCore::GetTableSize()
{
    if (m_nProfileAction == kActionDeviceLink) {
        // A device link ends up with 9, 17 or 21: 33 is held to 21, 12 becomes 17, and 9 stays.
        int size = std::clamp(m_nTableSize, 9, 21);
        if (size >= 10 && size <= 20)
            size = 17;
        // The result is written back, so the adjusted size remains after switching to another
        // action.
        m_nTableSize = size;
    }
    return m_nTableSize;
}

int CProofPrintDocCore::GetPatchCount(int part, bool linear) const
{
    if (linear)
        return m_nLinearPatchCount;
    // Part 1 is 2500 without a look at the chart, so ask for parts only when IsTwoPartTarget
    // holds.
    if (part == 1)
        return 2500;
    // Without a chart (none is built yet) there is nothing to count.
    const int whole = m_pColorChart ? m_pColorChart->GetPatchCount(false) : 0;
    // A chart of 3200 patches leaves 700 for part 2. The count comes from the chart, whereas
    // GetColorPatches also limits it to the stored list.
    if (part == 2)
        return std::max(0, whole - 2500);
    return whole;
}

int CProofPrintDocCore::GetLastPatchIndex(int part, bool linear) const
{
    const int n = GetPatchCount(part, linear);
    // Index 0 is the answer for one patch and also for none, so check the count before using it.
    return n > 0 ? n - 1 : 0;
}

bool CProofPrintDocCore::IsTwoPartTarget(int linear) const
{
    // The split begins at 2500 patches; with exactly 2500 the second part is empty. The chart
    // pointer is tested first because the later terms use it.
    return m_pColorChart && linear != 1 && m_pColorChart->GetPatchCount(false) > 2499 &&
           GetSpectroDevice() == kInstrumentThrum;
}

// ---- copies for workers ---------------------------------------------------------

namespace {

// Copies raw bytes, so T must be a type that memcpy may copy. The limits are those of the Alloc
// helpers, and null means either nothing to copy or no memory.
template <class T>
T* CopyBlock(const T* block, int count, int perItem)
{
    if (!block || count <= 0 || count > kMaxDocPatches)
        return nullptr;
    const size_t bytes = sizeof(T) * static_cast<size_t>(perItem) * static_cast<size_t>(count);
    auto* copy = static_cast<T*>(CmsTaskAlloc(bytes));
    if (copy)
        std::memcpy(copy, block, bytes);
    return copy;
}

} // namespace

void CProofPrintDocCore::CopyBuildStateFrom(const CProofPrintDocCore& from)
{
    // Copying from itself would free the very lists that are about to be read.
    if (&from == this)
        return;
    ReleaseEngineObjects();
    // Fields are copied one by one, so a new setting has to be added here too or a worker builds
    // with its own old value. The charts are not copied: without one, IsTwoPartTarget is false and
    // GetColorPatches gives the whole list despite the copied part.
    m_nTargetPart = from.m_nTargetPart;
    m_nLinearMedia = from.m_nLinearMedia;
    m_nLinearSteps = from.m_nLinearSteps;
    m_nColorMedia = from.m_nColorMedia;
    m_nPatchSetLevel = from.m_nPatchSetLevel;
    m_nPatchMaxInk = from.m_nPatchMaxInk;
    m_bScrambleColor = from.m_bScrambleColor;
    m_nSpectroDevice = from.m_nSpectroDevice;
    m_nSpectroPort = from.m_nSpectroPort;
    m_nProfileAction = from.m_nProfileAction;
    m_nPrinterType = from.m_nPrinterType;
    m_bDoLinearize = from.m_bDoLinearize;
    m_bDoReLinearize = from.m_bDoReLinearize;
    m_editProfilePath = from.m_editProfilePath;
    m_bLinearAutoScroll = from.m_bLinearAutoScroll;
    m_bLinearSplitPatches = from.m_bLinearSplitPatches;
    m_nLinearViewSelection = from.m_nLinearViewSelection;
    m_bColorAutoScroll = from.m_bColorAutoScroll;
    m_bColorSplitPatches = from.m_bColorSplitPatches;
    m_bUpdatePrintOptionsSetup = from.m_bUpdatePrintOptionsSetup;
    m_nRenderingIntent = from.m_nRenderingIntent;
    m_nBlackGenSelection = from.m_nBlackGenSelection;
    m_nMaxInk = from.m_nMaxInk;
    m_nMaxBlackInk = from.m_nMaxBlackInk;
    m_nContrastBoost = from.m_nContrastBoost;
    m_nSaturationBoost = from.m_nSaturationBoost;
    m_nTableSize = from.m_nTableSize;
    m_nTableValueSize = from.m_nTableValueSize;
    m_nColorBalanceBlend = from.m_nColorBalanceBlend;
    m_bNeutralizePaper = from.m_bNeutralizePaper;
    m_bPreserveGamut = from.m_bPreserveGamut;
    m_bAutoBlack = from.m_bAutoBlack;
    m_bUseUCR = from.m_bUseUCR;
    m_nGCRPercent = from.m_nGCRPercent;
    m_nCustomBlackCurveSize = from.m_nCustomBlackCurveSize;
    m_nCustomBlackCurveFirst = from.m_nCustomBlackCurveFirst;
    m_nCustomBlackCurveLast = from.m_nCustomBlackCurveLast;
    m_bProfileBuilt = from.m_bProfileBuilt;
    m_nCustomUnitA = from.m_nCustomUnitA;
    m_nCustomUnitB = from.m_nCustomUnitB;
    m_matchLinkProfile = from.m_matchLinkProfile;
    m_printLinkProfile = from.m_printLinkProfile;
    m_bLinkPreserveBlack = from.m_bLinkPreserveBlack;
    m_bLinkPreservePaper = from.m_bLinkPreservePaper;
    m_bDefInkControlSettings = from.m_bDefInkControlSettings;
    m_inkSettingName = from.m_inkSettingName;
    m_nCamvessaMissedCount = from.m_nCamvessaMissedCount;
    m_nCamvessaAveCount = from.m_nCamvessaAveCount;
    m_thresholdsPath = from.m_thresholdsPath;
    m_channelTables = from.m_channelTables;
    std::memcpy(m_customBlackCurve, from.m_customBlackCurve, sizeof(m_customBlackCurve));
    std::memcpy(m_customSizeA, from.m_customSizeA, sizeof(m_customSizeA));
    std::memcpy(m_customSizeB, from.m_customSizeB, sizeof(m_customSizeB));
    // An atomic cannot be assigned from another atomic, so the value is loaded and stored.
    m_nReadingsPerPatch.store(from.m_nReadingsPerPatch.load());
    // The old lists have to go before their pointers are overwritten below, or they would leak.
    FreeBlocks();
    m_pLinearPatches = CopyBlock(from.m_pLinearPatches, from.m_nLinearPatchCount, 1);
    // The count follows the copy, not the source, so a failed allocation leaves an empty list
    // instead of a count without a block.
    m_nLinearPatchCount = m_pLinearPatches ? from.m_nLinearPatchCount : 0;
    m_linearSpace = from.m_linearSpace;
    m_pColorPatches = CopyBlock(from.m_pColorPatches, from.m_nColorPatchCount, 1);
    m_nColorPatchCount = m_pColorPatches ? from.m_nColorPatchCount : 0;
    m_colorSpace = from.m_colorSpace;
    // The readings, without the other document's hand-over: this one's
    // engine objects are its own.
    StoreLinearReadings(from.LinearReadings());
    StoreColorReadings(from.ColorReadings());
    m_measurements.ForgetHandOver(CPrintMeasurementSet::Kind::Linear);
    m_measurements.ForgetHandOver(CPrintMeasurementSet::Kind::Color);
    // Nothing made by the engine came across, so each cached object is marked to be made from the
    // copied settings.
    m_bModelDirty = m_bLinearDirty = m_bColorDirty = m_bExistingDirty = 1;
    m_bDeviceTransformDirty = 1;
}
