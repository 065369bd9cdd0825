// Defaults, the per-user preferences and the printer section of session
// files. Counts and indexes read from a session are checked before anything
// is allocated or indexed: a damaged file sets the failure flag and loses
// nothing that was read well. A list is read record after record, forward,
// and ends at the first record that is missing, so reading a section costs
// a few passes over the file whatever its counts say.
#include "printer/model/PrintDocCore.h"

#include "core/SessionFieldReader.h"
#include "core/SessionFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Puts the profile options back to their starting values. Three results are not constants: the
// patch level, the patch ink limit and, through ResetInkSettings, the maximum ink come from calls,
// so they follow the state of the document at that moment. LoadPreferences calls this once the
// profile action and printer type are in place.
void CProofPrintDocCore::ResetProfileSettings()
{
    m_bUpdatePrintOptionsSetup = 0;
    m_nRenderingIntent = 0;
    m_nTableSize = 33;
    m_nTableValueSize = 16;
    m_bNeutralizePaper = 0;
    m_bLinkPreserveBlack = 1;
    m_bLinkPreservePaper = 1;
    m_bProfileBuilt = 0;
    m_nPatchSetLevel = GetSavedPatchSetLevel();
    m_nPatchMaxInk = GetDefaultPatchMaxInk();
    ResetInkSettings();
}

// Sets the values that InkSettingsAreDefault compares against. The two are kept in step by hand: a
// default changed here and not there would make freshly reset settings report as edited.
void CProofPrintDocCore::ResetInkSettings()
{
    m_bDefInkControlSettings = 1;
    m_nContrastBoost = 50;
    m_nSaturationBoost = 50;
    m_nColorBalanceBlend = 0;
    m_inkSettingName.clear();
    m_nBlackGenSelection = 3;
    m_nMaxBlackInk = 100;
    m_bPreserveGamut = 1;
    m_bAutoBlack = 1;
    m_bUseUCR = 0;
    m_nGCRPercent = 75;
    // A size of zero is what marks the custom black curve as absent. The points in
    // m_customBlackCurve are left as they are, so code must look at the size before using them.
    m_nCustomBlackCurveSize = 0;
    m_nCustomBlackCurveFirst = 0;
    m_nCustomBlackCurveLast = 0;
    m_nMaxInk = GetEffectiveMaxInk();
}

// Compares values instead of trusting m_bDefInkControlSettings, so that flag, the setting name and
// the two curve indexes play no part in the answer. The maximum ink is held against a fresh
// GetEffectiveMaxInk, not the figure stored at reset: if that limit has moved since, the result is
// false even when nobody touched a setting.
bool CProofPrintDocCore::InkSettingsAreDefault()
{
    // What ResetInkSettings gives.
    return m_nContrastBoost == 50 && m_nSaturationBoost == 50 && m_nColorBalanceBlend == 0 &&
           m_nBlackGenSelection == 3 && m_nMaxBlackInk == 100 && m_bPreserveGamut == 1 && m_bAutoBlack == 1 &&
           m_bUseUCR == 0 && m_nGCRPercent == 75 && m_nCustomBlackCurveSize == 0 && m_nMaxInk == GetEffectiveMaxInk();
}

// Brings the document to its starting state from the per-user settings. It reports true on every
// path, so the result says nothing about whether any key was found. Ink and table settings have no
// key read here; they come from ResetProfileSettings.
bool CProofPrintDocCore::LoadPreferences(bool firstTime)
{
    if (firstTime)
        BuildPerTypeObjects();
    ReleaseEngineObjects();
    IPrintDocHost* h = m_pHost;
    // Both helpers fall back to the given default when there is no host, so a document without an
    // owner still gets a complete set of values.
    auto integer = [h](const char* key, int def) { return h ? h->GetPrefInt(key, def) : def; };
    auto real = [h](const char* key, double def) { return h ? h->GetPrefDouble(key, def) : def; };
    m_nSpectroDevice = integer("SpectroDeviceSelection", 24);
    m_nSpectroPort = integer("SpectroPortSelection", 0);
    m_nProfileAction = integer("ProfileType", kActionNewProfile);
    m_nPrinterType = integer("PrinterType", PT_CMYKPrinter);
    m_bDoLinearize = integer("PrinterLinearization", 0);
    m_bDoReLinearize = integer("PrinterReLinearization", 1);
    m_bScrambleColor = integer("PrinterScramble", 0);
    m_nColorMedia = integer("PrinterColorMediaSelection", kMediaLetter);
    m_bColorAutoScroll = integer("PrinterColorAutoScroll", 1);
    m_bColorSplitPatches = integer("PrinterColorSplitPatches", 1);
    m_nLinearMedia = integer("PrinterLinearMediaSelection", kMediaLetter);
    m_nLinearSteps = integer("PrinterLinearSteps", 6);
    m_bLinearAutoScroll = integer("PrinterLinearAutoScroll", 1);
    m_bLinearSplitPatches = integer("PrinterLinearSplitPatches", 1);

    // From here to FreeBlocks the state belongs to one session and has no preference key. It is
    // cleared so that nothing of the previous session shows up in the new one.
    m_editProfilePath.clear();
    m_matchLinkProfile.clear();
    m_printLinkProfile.clear();
    m_nLinearViewSelection = 0;
    FreeBlocks();

    // The default sizes are in inches and go with the default unit kUnitInches. A width, its
    // height and its unit have to be read and changed together, because the numbers mean nothing
    // without the unit.
    m_customSizeA[0] = real("PrinterCustomSizeA_cx", 7.51968503937008);
    m_customSizeA[1] = real("PrinterCustomSizeA_cy", 9.68503937007874);
    m_nCustomUnitA = integer("PrinterCustomSizeA_unit", kUnitInches);
    m_customSizeB[0] = real("PrinterCustomSizeB_cx", 7.51968503937008);
    m_customSizeB[1] = real("PrinterCustomSizeB_cy", 9.68503937007874);
    m_nCustomUnitB = integer("PrinterCustomSizeB_unit", kUnitInches);
    m_nCamvessaMissedCount = integer("CamvessaMissedCount", 12);
    m_nCamvessaAveCount = integer("CamvessaAveCount", 7);

    // SavePreferences files the patch level under the name of the effective printer type, so this
    // reset, which fetches the saved level, belongs after the profile action and printer type have
    // been read above.
    ResetProfileSettings();
    m_pColorChart.reset();
    m_pLinearChart.reset();
    return true;
}

// Counterpart of LoadPreferences: the key names must match on both sides, or a value is written
// and then never found. Rendering intent, ink, table and link settings are not stored here;
// WritePrintData carries them in the session file. Without a host nothing is saved.
void CProofPrintDocCore::SavePreferences()
{
    IPrintDocHost* h = m_pHost;
    if (!h)
        return;
    h->WritePrefInt("ProfileType", m_nProfileAction);
    h->WritePrefInt("PrinterType", m_nPrinterType);
    // The linearize choice is not carried into the next session.
    h->WritePrefInt("PrinterLinearization", 0);
    h->WritePrefInt("PrinterReLinearization", m_bDoReLinearize);
    h->WritePrefInt("SpectroDeviceSelection", m_nSpectroDevice);
    h->WritePrefInt("SpectroPortSelection", m_nSpectroPort);
    h->WritePrefInt("PrinterScramble", m_bScrambleColor);
    h->WritePrefInt("PrinterColorMediaSelection", m_nColorMedia);
    // The patch level has one key per printer type, with the type's name in the middle: a type
    // named "CMYK" would use "PrinterColorCMYKQuality". Any action other than a new profile leaves
    // the stored level alone.
    if (m_nProfileAction == kActionNewProfile)
        h->WritePrefInt("PrinterColor" + PrinterTypeName(GetEffectivePrinterType()) + "Quality", m_nPatchSetLevel);
    h->WritePrefInt("PrinterColorAutoScroll", m_bColorAutoScroll);
    h->WritePrefInt("PrinterColorSplitPatches", m_bColorSplitPatches);
    h->WritePrefInt("PrinterLinearMediaSelection", m_nLinearMedia);
    h->WritePrefInt("PrinterLinearSteps", m_nLinearSteps);
    h->WritePrefInt("PrinterLinearAutoScroll", m_bLinearAutoScroll);
    h->WritePrefInt("PrinterLinearSplitPatches", m_bLinearSplitPatches);
    h->WritePrefDouble("PrinterCustomSizeA_cx", m_customSizeA[0]);
    h->WritePrefDouble("PrinterCustomSizeA_cy", m_customSizeA[1]);
    h->WritePrefInt("PrinterCustomSizeA_unit", m_nCustomUnitA);
    h->WritePrefDouble("PrinterCustomSizeB_cx", m_customSizeB[0]);
    h->WritePrefDouble("PrinterCustomSizeB_cy", m_customSizeB[1]);
    h->WritePrefInt("PrinterCustomSizeB_unit", m_nCustomUnitB);
    h->WritePrefInt("CamvessaMissedCount", m_nCamvessaMissedCount);
    h->WritePrefInt("CamvessaAveCount", m_nCamvessaAveCount);
}

// ---- writer ---------------------------------------------------------------------------

namespace {

// Builds a numbered tag: "HueRange%d" with 2 gives "HueRange2". The pattern must hold exactly one
// int conversion, since snprintf cannot check it. The result is a temporary, so its c_str() may be
// passed straight into a call but must not be kept beyond that statement.
std::string Indexed(const char* pattern, int i)
{
    char tag[64];
    // snprintf cuts the text at 63 characters and still ends it with a zero, so a long pattern
    // would give a shortened tag rather than overrun the buffer.
    std::snprintf(tag, sizeof tag, pattern, i);
    return tag;
}

// The same for tags with two numbers: "ColorCurve%dPt%d" with 1 and 4 gives "ColorCurve1Pt4", that
// is channel 1, point 4.
std::string Indexed2(const char* pattern, int i, int j)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, pattern, i, j);
    return tag;
}

} // namespace

// Writes the count, then for each channel its name, color, ranges, curve size and curve points.
// ReadChannelSection takes them in this order and searches forward for the points, so the order is
// part of the format. The first failure ends the section and leaves what was already written in
// the file.
bool CProofPrintDocCore::WriteChannelSection(CSessionFile& f)
{
    const int type = GetSelectedPrinterType();
    const int n = GetChannelCount(type);
    if (!f.WriteInt("CustomColorCount", n))
        return false;
    for (int i = 0; i < n; ++i) {
        std::string name;
        ColorValue color{};
        if (!GetColorantInfo(type, i, &name, &color))
            return false;
        int hue = 0, saturation = 0, size = 0;
        // Points to the curve held by the document and is not freed here. The values lie flat as
        // pairs, so point p starts at points + 2 * p: point 3 is the doubles at 6 and 7.
        const double* points = nullptr;
        if (!GetColorantCurve(type, i, &hue, &saturation, &size, &points))
            return false;
        if (!f.WriteQuotedText(Indexed("ColorantName%d", i).c_str(), name) ||
            !f.WriteColor(Indexed("CustomColor%d", i).c_str(), color) ||
            !f.WriteInt(Indexed("HueRange%d", i).c_str(), hue) ||
            !f.WriteInt(Indexed("SaturationRange%d", i).c_str(), saturation) ||
            !f.WriteInt(Indexed("ColorCurveSize%d", i).c_str(), size))
            return false;
        for (int p = 0; p < size; ++p)
            if (!f.WriteDoubles(Indexed2("ColorCurve%dPt%d", i, p).c_str(), 2, points + 2 * p))
                return false;
    }
    return true;
}

bool CProofPrintDocCore::WritePrintData(CSessionFile& f)
{
    // The tags must stay spelled exactly as ReadPrintData asks for them, unusual spellings
    // included, or saved sessions lose the value. The chain stops at the first write that fails.
    bool ok = f.WriteInt("linearizaionMediaSelection", m_nLinearMedia) &&
              f.WriteDouble("CustomSizeAcx", m_customSizeA[0]) && f.WriteDouble("CustomSizeAcy", m_customSizeA[1]) &&
              f.WriteInt("CustomUnitA", m_nCustomUnitA) && f.WriteDouble("CustomSizeBcx", m_customSizeB[0]) &&
              f.WriteDouble("CustomSizeBcy", m_customSizeB[1]) && f.WriteInt("CustomUnitB", m_nCustomUnitB) &&
              f.WriteInt("linearizationSteps", m_nLinearSteps) && f.WriteInt("patchMediaSelection", m_nColorMedia) &&
              f.WriteInt("patchMaxInk", m_nPatchMaxInk) && f.WriteInt("patchPrintQuality", m_nPatchSetLevel) &&
              f.WriteBool("bScrambleColor", m_bScrambleColor) && f.WriteInt("spectroSelection", m_nSpectroDevice) &&
              f.WriteInt("spectroPortSelection", m_nSpectroPort) && f.WriteInt("nProfileAction", m_nProfileAction) &&
              f.WriteBool("bDoLinearize", m_bDoLinearize) && f.WriteBool("bDoReLinearize", m_bDoReLinearize) &&
              f.WriteQuotedText("editProfilePath", m_editProfilePath) &&
              f.WriteQuotedText("PrintLinkProfile", m_printLinkProfile) &&
              f.WriteQuotedText("MatchLinkProfile", m_matchLinkProfile) &&
              f.WriteBool("bLinkPreserveBlack", m_bLinkPreserveBlack) &&
              f.WriteBool("bLinkPreservePaper", m_bLinkPreservePaper) &&
              f.WriteBool("bLinearAutoScroll", m_bLinearAutoScroll) &&
              f.WriteBool("bLinearSplitPatches", m_bLinearSplitPatches) &&
              f.WriteInt("LinearPatchesViewSelection", m_nLinearViewSelection) &&
              f.WriteBool("bColorAutoScroll", m_bColorAutoScroll) &&
              f.WriteBool("bColorSplitPatches", m_bColorSplitPatches) &&
              f.WriteInt("bUpdatePrintOptionsSetup", m_bUpdatePrintOptionsSetup) &&
              f.WriteInt("IntentSelection", m_nRenderingIntent) && f.WriteBool("PreserveGamut", m_bPreserveGamut) &&
              f.WriteBool("AutoBlack", m_bAutoBlack) && f.WriteBool("UseUCR", m_bUseUCR) &&
              f.WriteInt("GCRPercent", m_nGCRPercent) && f.WriteInt("BlackGenSelection", m_nBlackGenSelection);
    if (!ok)
        return false;
    // The curve tags are left out when there is no curve. The reader takes a missing size as zero
    // points and does not count it as damage.
    if (m_nCustomBlackCurveSize > 0) {
        // Keeps the loop below inside m_customBlackCurve whatever the size member says.
        const int size = std::min(m_nCustomBlackCurveSize, kBlackCurveCapacity);
        if (!f.WriteInt("CustomBlackCurveSize", size) ||
            !f.WriteInt("CustomBlackCurveFirst", m_nCustomBlackCurveFirst) ||
            !f.WriteInt("CustomBlackCurveLast", m_nCustomBlackCurveLast))
            return false;
        for (int d = 0; d < size; ++d)
            if (!f.WriteDoubles(Indexed("CustomBlackPt%d", d).c_str(), 2, m_customBlackCurve[d]))
                return false;
    }
    ok = f.WriteInt("MaxInk", m_nMaxInk) && f.WriteInt("MaxBlackInk", m_nMaxBlackInk) &&
         f.WriteInt("ContrastBoost", m_nContrastBoost) && f.WriteInt("SaturationBoost", m_nSaturationBoost) &&
         f.WriteInt("ColorBalanceBlendLevel", m_nColorBalanceBlend) &&
         f.WriteBool("bDefInkControlSettings", m_bDefInkControlSettings) && f.WriteInt("TableSize", m_nTableSize) &&
         f.WriteInt("ColorBits", m_nTableValueSize) && f.WriteBool("bNeutralizePaper", m_bNeutralizePaper) &&
         f.WriteInt("m_printerTypeSel", m_nPrinterType);
    if (!ok)
        return false;
    // The reader evaluates the same condition from the restored profile action and printer type,
    // so both values have to be written before this section.
    if (m_nProfileAction == kActionNewProfile && IsMultiChannel() && !WriteChannelSection(f))
        return false;

    // Without a block the list counts as empty whatever the count member holds, so the loop below
    // never reads through a null pointer. The color list further down follows the same rule.
    const int linearCount = m_pLinearPatches ? m_nLinearPatchCount : 0;
    if (!f.WriteInt("numLinearPatches", linearCount))
        return false;
    // The color space is written only for a list with records; on a count of zero the reader
    // returns before asking for it.
    if (linearCount > 0) {
        if (!f.WriteColorSpace("LinearPatchesColorspace", m_linearSpace))
            return false;
        for (int i = 0; i < linearCount; ++i)
            if (!f.WriteColor(Indexed("LinearPatches%i", i).c_str(), m_pLinearPatches[i]))
                return false;
    }
    const int colorCount = m_pColorPatches ? m_nColorPatchCount : 0;
    if (!f.WriteInt("numPatches", colorCount))
        return false;
    if (colorCount > 0) {
        if (!f.WriteColorSpace("PatchesColorspace", m_colorSpace))
            return false;
        for (int i = 0; i < colorCount; ++i)
            if (!f.WriteColor(Indexed("Patches%i", i).c_str(), m_pColorPatches[i]))
                return false;
    }
    // Measured values carry no tag of their own. The reader takes the lines directly after the
    // count, so nothing may be written between the count and its last triple.
    for (const auto& [tag, kind] : {std::pair{"numAcquiredLinearPatches", CPrintMeasurementSet::Kind::Linear},
                                    std::pair{"numAcquiredPatches", CPrintMeasurementSet::Kind::Color}}) {
        const std::span<const double> readings = m_measurements.Readings(kind);
        // A session saved from a reading page: its thread may still store.
        const std::unique_lock<std::mutex> lock = m_measurements.LockReadings(kind);
        // Three doubles make one reading, so 30 doubles are written as a count of 10.
        const int n = static_cast<int>(readings.size() / 3);
        if (!f.WriteInt(tag, n))
            return false;
        for (int i = 0; i < n; ++i)
            if (!f.WriteVector3Value(readings.data() + 3 * i))
                return false;
    }
    return true;
}

// ---- reader ---------------------------------------------------------------------------

namespace {

// The shared field reader, with the counts of the patch lists.
struct Reader : SessionFieldReader
{
    // A count of patches: negative or beyond the largest list is damage.
    bool Count(const char* tag, int& v)
    {
        // Reads into a local first: when the tag is missing, v keeps the caller's value, while an
        // out-of-range count sets it to 0. Both clear ok and return false. A count of exactly
        // kMaxDocPatches is still accepted.
        int n = 0;
        if (!f.ReadInt(tag, n)) {
            ok = false;
            return false;
        }
        if (n < 0 || n > kMaxDocPatches) {
            ok = false;
            v = 0;
            return false;
        }
        v = n;
        return true;
    }
};

bool FinitePair(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The kind is tested first because the channel bytes are three doubles only for that kind; reading
// them as doubles for another kind would give meaningless numbers. The bytes are copied out with
// memcpy, which needs no alignment of the channels.
bool FiniteLab(const ColorValue& c)
{
    if (c.kind != ColorKind::LabDouble)
        return false;
    double lab[3];
    std::memcpy(lab, c.channels, sizeof lab);
    return std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
}

// The value line of a list record: finite values of a kind with a written
// form.
bool ReadPatchValue(CSessionFile& f, ColorValue& out)
{
    ColorValue c{};
    if (!f.ReadColorValue(c))
        return false;
    // Only the two kinds that hold doubles can carry a NaN or an infinity and are tested for it;
    // other kinds pass as read. The caller's value is assigned after the test, so a refused record
    // leaves it unchanged.
    if (c.kind == ColorKind::LabDouble || c.kind == ColorKind::RgbDouble) {
        double v[3];
        std::memcpy(v, c.channels, sizeof v);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return false;
    }
    out = c;
    return true;
}

bool ReadTriple(CSessionFile& f, double* out)
{
    double v[3];
    if (!f.ReadVector3Value(v) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return false;
    std::memcpy(out, v, sizeof v);
    return true;
}

} // namespace

// Restores the colorants of the selected printer type, channel by channel. A damaged channel
// clears the result but does not stop the others, so false can come back with most channels
// loaded.
bool CProofPrintDocCore::ReadChannelSection(CSessionFile& f)
{
    bool ok = true;
    const int type = GetSelectedPrinterType();
    // The loop runs over the count of the printer type, never over the one in the file. With 6
    // channels expected and 5 in the file, the section is marked damaged and six are still looked
    // for.
    const int expected = GetChannelCount(type);
    int count = 0;
    if (!f.ReadInt("CustomColorCount", count) || count != expected)
        ok = false;
    // Asks for channel 0 without wanting its values: if the type has no colorant to fill, there is
    // nothing to restore into.
    if (!GetColorantInfo(type, 0, nullptr))
        return false;
    for (int i = 0; i < expected; ++i) {
        std::string name;
        ColorValue color{};
        if (!f.ReadQuotedText(Indexed("ColorantName%d", i).c_str(), name) ||
            !f.ReadColor(Indexed("CustomColor%d", i).c_str(), color) || !FiniteLab(color)) {
            ok = false;
            continue;
        }
        double lab[3];
        std::memcpy(lab, color.channels, sizeof lab);
        // Name and color are applied before the curve is read, so a channel whose ranges or curve
        // size are missing keeps its new name and color with its earlier curve.
        SetColorantInfo(type, i, name, lab);
        int hue = 0, saturation = 0, size = 0;
        if (!f.ReadInt(Indexed("HueRange%d", i).c_str(), hue) ||
            !f.ReadInt(Indexed("SaturationRange%d", i).c_str(), saturation) ||
            !f.ReadInt(Indexed("ColorCurveSize%d", i).c_str(), size)) {
            ok = false;
            continue;
        }
        // Bounds the loop and the local array. A negative size becomes 0 and too large a one is
        // cut to kMaxColorantCurve; neither marks the section as damaged by itself.
        size = std::clamp(size, 0, kMaxColorantCurve);
        double points[kMaxColorantCurve][2] = {};
        for (int p = 0; p < size; ++p) {
            // A point that is missing ends the search; the rest stay zero.
            if (!f.FindTagAhead(Indexed2("ColorCurve%dPt%d", i, p).c_str())) {
                ok = false;
                break;
            }
            double pair[2];
            // FindTagAhead has already moved to the record, so only its value is read here. An
            // unreadable or non-finite pair stays zero and the search goes on, which keeps later
            // points at their own index.
            if (f.ReadDoublesValue(2, pair) && FinitePair(pair)) {
                points[p][0] = pair[0];
                points[p][1] = pair[1];
            } else {
                ok = false;
            }
        }
        SetColorantCurve(type, i, &hue, &saturation, &size, points[0]);
    }
    return ok;
}

// Restores what WritePrintData stored. Damage is gathered in r.ok and reading goes on, with each
// good value going directly into the document. A false result therefore means partly loaded, not
// unchanged.
bool CProofPrintDocCore::ReadPrintData(CSessionFile& f)
{
    Reader r{{f}};
    r.Int("linearizaionMediaSelection", m_nLinearMedia);
    r.Double("CustomSizeAcx", m_customSizeA[0]);
    r.Double("CustomSizeAcy", m_customSizeA[1]);
    r.Int("CustomUnitA", m_nCustomUnitA);
    r.Double("CustomSizeBcx", m_customSizeB[0]);
    r.Double("CustomSizeBcy", m_customSizeB[1]);
    r.Int("CustomUnitB", m_nCustomUnitB);
    r.Int("linearizationSteps", m_nLinearSteps);
    r.Int("patchMediaSelection", m_nColorMedia);
    r.Int("patchPrintQuality", m_nPatchSetLevel);
    r.Int("patchMaxInk", m_nPatchMaxInk);
    r.Bool("bScrambleColor", m_bScrambleColor);
    r.Int("spectroSelection", m_nSpectroDevice);
    r.Int("spectroPortSelection", m_nSpectroPort);
    r.Int("nProfileAction", m_nProfileAction);
    r.Bool("bDoLinearize", m_bDoLinearize);
    r.Bool("bDoReLinearize", m_bDoReLinearize);
    r.Text("editProfilePath", m_editProfilePath);
    r.Text("PrintLinkProfile", m_printLinkProfile);
    r.Text("MatchLinkProfile", m_matchLinkProfile);
    r.Bool("bLinkPreserveBlack", m_bLinkPreserveBlack);
    r.Bool("bLinkPreservePaper", m_bLinkPreservePaper);
    r.Bool("bLinearAutoScroll", m_bLinearAutoScroll);
    r.Bool("bLinearSplitPatches", m_bLinearSplitPatches);
    r.Int("LinearPatchesViewSelection", m_nLinearViewSelection);
    r.Bool("bColorAutoScroll", m_bColorAutoScroll);
    r.Bool("bColorSplitPatches", m_bColorSplitPatches);
    r.Int("bUpdatePrintOptionsSetup", m_bUpdatePrintOptionsSetup);
    r.Int("IntentSelection", m_nRenderingIntent);
    r.Bool("PreserveGamut", m_bPreserveGamut);
    r.Bool("AutoBlack", m_bAutoBlack);
    r.Bool("UseUCR", m_bUseUCR);
    r.Int("GCRPercent", m_nGCRPercent);
    r.Int("BlackGenSelection", m_nBlackGenSelection);

    // The custom black curve.
    int size = 0;
    if (!f.ReadInt("CustomBlackCurveSize", size))
        size = 0;
    // The writer stores up to 100 points and the two added ends; a size
    // beyond that is damage and keeps the first 100.
    size = size > kBlackCurveCapacity - 1 ? kMaxBlackCurveUser : std::max(size, 0);
    m_nCustomBlackCurveSize = size;
    m_nCustomBlackCurveFirst = 0;
    m_nCustomBlackCurveLast = 0;
    if (size > 0) {
        int first = 0, last = 0;
        // The indexes must satisfy 0 <= first <= last <= size - 1. For 5 points, 1 and 3 are
        // accepted, while 1 and 5 drop the curve before any point is read.
        const bool indexes = f.ReadInt("CustomBlackCurveFirst", first) && f.ReadInt("CustomBlackCurveLast", last);
        // As written they index the curve: outside it they drop the curve.
        if (!indexes || first < 0 || last > size - 1 || first > last) {
            r.ok = false;
            m_nCustomBlackCurveSize = 0;
        } else {
            m_nCustomBlackCurveFirst = first;
            m_nCustomBlackCurveLast = last;
            for (int d = 0; d < size; ++d) {
                double pair[2];
                // One bad point drops the whole curve. Points copied before it stay in the array,
                // but the size of 0 marks them as unused.
                if (!f.ReadDoubles(Indexed("CustomBlackPt%d", d).c_str(), 2, pair) || !FinitePair(pair)) {
                    r.ok = false;
                    m_nCustomBlackCurveSize = 0;
                    m_nCustomBlackCurveFirst = 0;
                    m_nCustomBlackCurveLast = 0;
                    break;
                }
                m_customBlackCurve[d][0] = pair[0];
                m_customBlackCurve[d][1] = pair[1];
            }
        }
    }

    r.Int("MaxInk", m_nMaxInk);
    r.Int("MaxBlackInk", m_nMaxBlackInk);
    r.Int("ContrastBoost", m_nContrastBoost);
    r.Int("SaturationBoost", m_nSaturationBoost);
    r.Int("ColorBalanceBlendLevel", m_nColorBalanceBlend);
    r.Bool("bDefInkControlSettings", m_bDefInkControlSettings);
    r.Int("TableSize", m_nTableSize);
    r.Int("ColorBits", m_nTableValueSize);
    r.Bool("bNeutralizePaper", m_bNeutralizePaper);
    r.Int("m_printerTypeSel", m_nPrinterType);

    // Has to come after both the profile action and the printer type are restored, since it
    // decides whether the file holds a channel section. The answer is kept for the profile update
    // at the end.
    const bool channels = m_nProfileAction == kActionNewProfile && IsMultiChannel();
    if (channels && !ReadChannelSection(f))
        r.ok = false;

    // Patch lists: the records are read before the block is made, so a
    // count larger than the records present allocates nothing. A missing
    // record drops the list: a part of it would not be the printed target.
    auto readList = [&](const char* countTag, const char* spaceTag, const char* pattern, int& count,
                        std::uint32_t& space, ColorValue*& block) {
        // The old block is released and its pointer and count cleared before the first return, so
        // no exit leaves a pointer to freed memory.
        CmsTaskFree(block);
        block = nullptr;
        count = 0;
        if (!r.Count(countTag, count) || count == 0)
            return;
        if (!f.ReadColorSpace(spaceTag, space)) {
            r.ok = false;
            return;
        }
        // Grows with the records really found: a count of 5000 followed by three records stops at
        // the search for the fourth, and no block is allocated.
        std::vector<ColorValue> records;
        for (int i = 0; i < count; ++i) {
            if (!f.FindTagAhead(Indexed(pattern, i).c_str())) {
                r.ok = false;
                count = 0;
                return;
            }
            ColorValue c{};
            // A record whose value cannot be read stays zeroed.
            if (!ReadPatchValue(f, c))
                r.ok = false;
            // An unreadable record is still added, as zeros, so that record i remains patch i and
            // the list keeps its full length.
            records.push_back(c);
        }
        block = AllocPatches(count);
        if (!block) {
            r.ok = false;
            return;
        }
        std::copy(records.begin(), records.end(), block);
    };
    readList("numLinearPatches", "LinearPatchesColorspace", "LinearPatches%i", m_nLinearPatchCount, m_linearSpace,
             m_pLinearPatches);
    readList("numPatches", "PatchesColorspace", "Patches%i", m_nColorPatchCount, m_colorSpace, m_pColorPatches);

    // Measured values: the same, from the bare lines after the count; a
    // damaged list leaves no readings.
    auto readMeasured = [&](const char* tag, CPrintMeasurementSet::Kind kind) {
        m_measurements.Clear(kind);
        int n = 0;
        if (!r.Count(tag, n) || n == 0)
            return;
        std::vector<double> values;
        for (int i = 0; i < n; ++i) {
            double triple[3];
            if (!ReadTriple(f, triple)) {
                r.ok = false;
                return;
            }
            values.insert(values.end(), triple, triple + 3);
        }
        // Store is given the number of readings, not of doubles: 10 readings are 30 values. It is
        // reached only when every triple was read.
        m_measurements.Store(kind, values.data(), n);
    };
    readMeasured("numAcquiredLinearPatches", CPrintMeasurementSet::Kind::Linear);
    readMeasured("numAcquiredPatches", CPrintMeasurementSet::Kind::Color);
    m_bColorDirty = 1;

    // Runs after both kinds of readings are in place. If the engine refuses them, the load is
    // reported as failed, but the values read stay in the document.
    if (FAILED(PushMeasurementsToEngine()))
        r.ok = false;
    // Comes after ReadChannelSection, so the default profile is updated with the restored
    // colorants in place.
    if (channels && !UpdateDefaultProfile(GetSelectedPrinterType()))
        r.ok = false;
    return r.ok;
}
