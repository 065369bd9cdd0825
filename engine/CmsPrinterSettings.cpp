/*
 * Supplies the defaults, derived curves, range checks and stored form of the build settings. Write
 * and Read are mirror images: the stream carries no field tags, so the order of calls is the
 * format, and a change to one needs the same change in the other. Read fills a local object,
 * applies its own checks and then Validate, and hands the result over only when everything has
 * passed. The two curve methods work on demand from the current fields and keep nothing.
 */
#include "engine/CmsPrinterSettings.h"

#include "engine/CmsTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cms {

namespace {

constexpr std::size_t kMaxNameUnits = 256;
constexpr std::uint32_t kMaxSettingsCurvePoints = 100;

// Both bounds are inclusive; NaN and infinities fail.
bool SettingInRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

void WriteCurve(ByteWriter& w, const std::vector<ToneCurve::Point>& c)
{
    w.U32(std::uint32_t(c.size()));
    for (const auto& p : c) {
        w.F64(p.first);
        w.F64(p.second);
    }
}

// On failure the target may already hold some of the points, so the caller must discard it.
bool ReadCurve(ByteReader& r, std::vector<ToneCurve::Point>* c)
{
    std::uint32_t n = 0;
    // The count is tested before the loop, so a damaged value cannot drive a long run of reads and
    // allocations.
    if (!r.U32(&n) || n > kMaxSettingsCurvePoints)
        return false;
    c->clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        double x = 0, y = 0;
        if (!r.F64(&x) || !r.F64(&y))
            return false;
        c->emplace_back(x, y);
    }
    // The curve is built only to learn whether ToneCurve accepts these points; the caller keeps
    // the raw points.
    ToneCurve check;
    return ToneCurve::Make(*c, &check, nullptr);
}

} // namespace

// Returns 0 for an unlisted space. Read tests for that directly, and Validate refuses it through
// its minimum of 3 channels.
int ChannelsOfSpace(std::uint32_t space)
{
    switch (space) {
    case CmsSignature::RGB:
        return 3;
    case CmsSignature::CMYK:
        return 4;
    case CmsSignature::Clr5:
        return 5;
    case CmsSignature::Clr6:
        return 6;
    case CmsSignature::Clr7:
        return 7;
    case CmsSignature::Clr8:
        return 8;
    default:
        return 0;
    }
}

bool IsOfferedTableSize(std::int32_t size)
{
    return size == 3 || size == 5 || size == 9 || size == 17 || size == 21 || size == 33;
}

PrinterSettings PrinterSettings::ForSpace(std::uint32_t space)
{
    PrinterSettings s;
    s.colorSpace = space;
    s.channels = ChannelsOfSpace(space);
    // The space must be set before this, because IsRgb reads it. CMYK gives min(300, 400) = 300,
    // and an unlisted space with 0 channels gives 0.
    s.inkLimit = s.IsRgb() ? 300 : std::min(300.0, 100.0 * s.channels);
    return s;
}

ToneCurve PrinterSettings::BlackCurve() const
{
    const double k = blackLimit / 100.0;
    std::vector<ToneCurve::Point> pts;
    // Custom points are clipped, not scaled: with a black limit of 80, an output of 0.9 becomes
    // 0.8 while 0.5 stays 0.5. A built-in curve is multiplied instead, so its 0.5 becomes 0.4.
    if (blackSelection == CmsBlackGeneration::Custom && !customBlack.empty() && !autoBlack) {
        pts = customBlack;
        for (auto& p : pts)
            p.second = std::min(p.second, k);
    } else {
        // Custom gets here when it has no points or autoBlack is set, and then uses Light. Light
        // also stands in when a selection yields no points.
        pts = DefaultBlackCurve(blackSelection == CmsBlackGeneration::Custom ? CmsBlackGeneration::Light
                                                                             : blackSelection);
        if (pts.empty())
            pts = DefaultBlackCurve(CmsBlackGeneration::Light);
        for (auto& p : pts)
            p.second *= k;
    }
    ToneCurve c;
    ToneCurve::Make(pts, &c, nullptr);
    return c;
}

// The index is the device channel itself, not an offset from the first extra colourant. Outside 0
// to 7 the result is a default-constructed curve.
ToneCurve PrinterSettings::ColorantCurve(int channel) const
{
    ToneCurve c;
    if (channel >= 0 && channel < kMaxChannels)
        ToneCurve::Make(extra[std::size_t(channel)].curve, &c, nullptr);
    return c;
}

// Returns the first failed check as text, or an empty string when all pass. The channel count
// comes first because the ink ceiling depends on it: 4 channels allow up to 400 %. RGB skips both
// ink checks.
std::string PrinterSettings::Validate(bool link) const
{
    if (channels < 3 || channels > kMaxChannels)
        return "unsupported device colour space";
    if (!IsRgb()) {
        if (!SettingInRange(inkLimit, 100, 100.0 * channels))
            return "the ink limit must lie between 100 % and " + std::to_string(100 * channels) + " %";
        if (!SettingInRange(blackLimit, 0, 100))
            return "the black ink limit must lie between 0 and 100 %";
    }
    if (!IsOfferedTableSize(tableSize))
        return "table size " + std::to_string(tableSize) + " is not offered (3, 5, 9, 17, 21, 33)";
    // The two small sizes pass only if tableSizeMode holds the same number; for the other sizes
    // the mode is not looked at.
    if ((tableSize == 3 || tableSize == 5) && tableSizeMode != tableSize)
        return "table size " + std::to_string(tableSize) + " needs the matching table-size mode";
    // This is narrower than the offered list, so the default size of 33 fails for a link.
    if (link && tableSize != 9 && tableSize != 17 && tableSize != 21)
        return "device links are built with 9, 17 or 21 grid points";
    if (version != 0x02000000u && version != 0x04000000u)
        return "the profile version must be 2.0 or 4.0";
    if (!SettingInRange(contrast, 0, 100) || !SettingInRange(saturation, 0, 100) || !SettingInRange(grayAxis, 0, 100))
        return "contrast, saturation and gray-axis values lie between 0 and 100";
    if (intent < 0 || intent > 3)
        return "the rendering intent must be 0 to 3";
    if (precision != 0 && precision != 1)
        return "the precision must be 0 (8-bit) or 1 (16-bit)";
    return {};
}

void PrinterSettings::Write(ByteWriter& w) const
{
    w.U32(colorSpace);
    w.I32(channels);
    w.F64(inkLimit);
    w.F64(blackLimit);
    w.I32(blackSelection);
    WriteCurve(w, customBlack);
    w.I32(autoBlack);
    w.I32(preserveGamut);
    w.F64(blackK);
    w.F64(blackSecond);
    // All eight slots are written whatever the channel count, so the sequence of fields is the
    // same for every colour space.
    for (int i = 0; i < kMaxChannels; ++i) {
        const ExtraColorant& e = extra[std::size_t(i)];
        w.F64(e.saturationRange);
        w.F64(e.hueRange);
        w.I32(e.curveKind);
        WriteCurve(w, e.curve);
        w.U8(hasName[std::size_t(i)] ? 1 : 0);
        w.Text16(names[std::size_t(i)]);
    }
    w.F64(contrast);
    w.F64(saturation);
    w.I32(linkPreserveBlack);
    w.I32(linkPreservePaper);
    w.I32(tableSize);
    w.I32(tableSizeMode);
    w.I32(precision);
    w.I32(neutralizePaper);
    w.I32(intent);
    w.F64(grayAxis);
    w.U32(version);
    w.F64(targetInkLimit);
    w.I32(patchLevel);
    w.I32(scrambleFlag);
}

bool PrinterSettings::Read(ByteReader& r, PrinterSettings* out, std::string* why)
{
    PrinterSettings s;
    const auto fail = [&](const char* what) {
        if (why)
            *why = std::string("the stored build settings are damaged (") + what + ")";
        return false;
    };
    if (!r.U32(&s.colorSpace) || !r.I32(&s.channels))
        return fail("colour space");
    // The count is stored but must agree with the space, so code that trusts either one sees the
    // same number of channels.
    if (ChannelsOfSpace(s.colorSpace) == 0 || s.channels != ChannelsOfSpace(s.colorSpace))
        return fail("colour space");
    if (!r.F64(&s.inkLimit) || !r.F64(&s.blackLimit) || !r.I32(&s.blackSelection) || !ReadCurve(r, &s.customBlack) ||
        !r.I32(&s.autoBlack) || !r.I32(&s.preserveGamut) || !r.F64(&s.blackK) || !r.F64(&s.blackSecond))
        return fail("ink settings");
    for (int i = 0; i < kMaxChannels; ++i) {
        ExtraColorant& e = s.extra[std::size_t(i)];
        std::uint8_t has = 0;
        if (!r.F64(&e.saturationRange) || !r.F64(&e.hueRange) || !r.I32(&e.curveKind) || !ReadCurve(r, &e.curve) ||
            !r.U8(&has) || !r.Text16(&s.names[std::size_t(i)], kMaxNameUnits))
            return fail("colourants");
        // Checked here because Validate does not look at the colourant ranges.
        if (!SettingInRange(e.saturationRange, 0, 100) || !SettingInRange(e.hueRange, 0, 100))
            return fail("colourant ranges");
        s.hasName[std::size_t(i)] = has != 0;
    }
    if (!r.F64(&s.contrast) || !r.F64(&s.saturation) || !r.I32(&s.linkPreserveBlack) || !r.I32(&s.linkPreservePaper) ||
        !r.I32(&s.tableSize) || !r.I32(&s.tableSizeMode) || !r.I32(&s.precision) || !r.I32(&s.neutralizePaper) ||
        !r.I32(&s.intent) || !r.F64(&s.grayAxis) || !r.U32(&s.version) || !r.F64(&s.targetInkLimit) ||
        !r.I32(&s.patchLevel) || !r.I32(&s.scrambleFlag))
        return fail("build settings");
    // The link-only table sizes are not applied on reading, so a stored size of 33 is accepted.
    const bool link = false;
    const std::string bad = s.Validate(link);
    if (!bad.empty()) {
        if (why)
            *why = "the stored build settings are out of range: " + bad;
        return false;
    }
    *out = std::move(s);
    return true;
}

void PrinterSettings::FillRecord(PrinterSettingsRecord* r) const
{
    // Clearing first leaves any record field not assigned below at zero.
    std::memset(r, 0, sizeof *r);
    r->size = sizeof *r;
    r->colorSpace = colorSpace;
    r->channels = channels;
    r->patchLevel = patchLevel;
    r->inkLimit = inkLimit;
    r->blackLimit = blackLimit;
    r->blackSelection = blackSelection;
    r->tableSize = tableSize;
    r->precision = precision;
    r->intent = intent;
    r->profileVersion = version;
    r->contrast = contrast;
    r->saturation = saturation;
    r->grayAxis = grayAxis;
    r->neutralizePaper = neutralizePaper;
    r->linkPreserveBlack = linkPreserveBlack;
    r->linkPreservePaper = linkPreservePaper;
    r->autoBlack = autoBlack;
    r->preserveGamut = preserveGamut;
    r->blackK = blackK;
    // The record takes a fraction here, while inkLimit is a percentage: with no known target
    // limit, 300 becomes 3.0.
    r->targetInkLimit = targetInkLimit > 0 ? targetInkLimit : inkLimit / 100.0;
}

} // namespace cms
