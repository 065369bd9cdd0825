// The two printed targets: the engine's patch set laid out as a chart for
// the selected instrument, with the information printed beside it.
#include "core/ColorValue.h"
#include "instruments/InstrumentIds.h"
#include "core/PatchSetHelpers.h"
#include "engine/CmsError.h"
#include "engine/CmsPrinterTypes.h"
#include "printer/chart/PatchChart.h"
#include "printer/chart/StripPatchChart.h"
#include "printer/model/PrintDocCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>

namespace {

// The IT8.7/3 Extended target on the Rovak fills 38 x 26 slots.
constexpr int kRovakIt873Slots = 988;
// A colour chart at the IT8.7/3 Extended level prints this figure on its Patches line, whatever
// number of values was actually laid out.
constexpr int kIt873Patches = 928;

// Picks the strip chart's target kind only; the grids of these three levels are chosen separately
// in ApplyReferenceGrid, so a new reference level has to be added in both places.
bool IsReferenceTarget(int level)
{
    return level == CmsPatchLevel::It873Extended || level == CmsPatchLevel::Eci2002 || level == CmsPatchLevel::It874;
}

// Channels per patch of the values ReadPatchSetValues gives for a space.
int ValueChannelsOf(std::uint32_t space)
{
    if (space == CmsSignature::CMYK)
        return 4;
    if (space == CmsSignature::Clr5 || space == CmsSignature::Clr6 || space == CmsSignature::Clr7 ||
        space == CmsSignature::Clr8)
        return ColorSpaceChannelCount(space);
    // RGB and any space not named above count as three channels. BuildTarget compares this result
    // with the chart's own channel count before it lays out the values.
    return 3;
}

// The chart's colour codes overlap the printer type numbers but mean something else: PT_8Color is
// 106 and becomes 108, while 106 is the code both six-colour types receive. A printer type
// therefore has to pass through here before it reaches SetColorType. Types outside the list get
// the RGB code.
int ChartColorTypeOf(int printerType)
{
    switch (printerType) {
    case PT_RGBPrinter:
        return 2;
    case PT_CMYKPrinter:
        return 7;
    case PT_Hexachrome:
        return 106;
    case PT_5Color:
        return 105;
    case PT_6Color:
        return 106;
    case PT_7Color:
        return 107;
    case PT_8Color:
        return 108;
    default:
        return 2;
    }
}

// Both numbers are handed to snprintf even when the format uses one, which is allowed because
// surplus arguments are ignored. The long parameters convert int arguments, so the formats must
// use %ld. Text beyond 63 characters is cut.
std::string Format(const char* format, long a, long b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string FormatReal(const char* format, double a, double b = 0)
{
    // A NaN or infinity is printed as zero, so neither "nan" nor "inf" can appear on the target.
    if (!std::isfinite(a))
        a = 0;
    if (!std::isfinite(b))
        b = 0;
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Translates the document's media ids into the chart's paper ids, which are numbered differently.
// The custom media have no paper id and give their size directly, with no margins. Letter has no
// case of its own and shares the default with unknown ids.
void SetPaper(CPatchChart& chart, int media, int device, const double customA[2], const double customB[2])
{
    switch (media) {
    case kMediaLegal:
        chart.SetPaperById(2);
        break;
    case kMediaTabloid:
        chart.SetPaperById(3);
        break;
    case kMediaA4:
        chart.SetPaperById(4);
        break;
    case kMediaA3:
        chart.SetPaperById(5);
        break;
    case kMediaCustomA:
    case kMediaCustomB: {
        const double* size = media == kMediaCustomA ? customA : customB;
        chart.SetPaperSize(size[0], size[1]);
        chart.SetPaperMargins(0, 0, 0, 0);
        break;
    }
    default:
        chart.SetPaperById(1);
        break;
    }
    // Replaces the margins for Letter and A4 only, so it has to follow the switch that chooses the
    // paper. The device test is a range: an instrument id added between the two named ones would
    // get these margins as well.
    if ((media == kMediaLetter || media == kMediaA4) && device >= kInstrumentMarvotab && device <= kInstrumentMarvolin)
        chart.SetPaperMargins(6.35, 6.35, 6.35, 10.0);
}

// Lays down the instrument's general settings. ApplyReferenceGrid and ApplyLinearScannerGrid later
// overwrite some of the same values, so this has to run before them.
void ApplyInstrumentSettings(CPatchChart& chart, const ChartDeviceSettings& s, int device)
{
    chart.SetPatchSize(s.patchWidth, s.patchHeight);
    chart.SetPatchSpacing(s.rowGap, s.columnGap);
    // Shuffling is done on the values before the layout, never by the chart.
    chart.SetScrambled(false);
    // For this range of instruments the mode is fixed and the separatorCheck setting is not passed
    // on.
    if (device >= kInstrumentStrell && device <= kInstrumentPimbar)
        chart.SetSeparatorMode(2);
    else
        chart.SetSeparatorCheck(s.separatorCheck);
    chart.SetColumnStartMarkers(s.columnStartMarkers);
    chart.SetCutMarks(s.horizontalCutMarks, s.verticalCutMarks);
    chart.SetRotateAlternateTiles(s.rotateAlternateTiles);
    chart.SetLabelStyle(s.labelStyle);
    chart.SetRequestedRows(s.requestedRows);
    chart.SetRequestedColumns(s.requestedColumns);
    chart.SetFitPatches(s.fitPatches);
    chart.SetMarginsFromPaperEdge(s.marginsFromPaperEdge);
    chart.SetFixedTileWidth(s.fixedTileWidth);
    chart.SetMultipleTiles(s.multipleTiles);
    chart.SetSideBars(s.sideBars);
    chart.SetInfoPlacement(s.infoPlacement);
    chart.SetMarks(s.marks);
}

// The reference targets' own grids on the Rovak and the instruments 1 to 3.
void ApplyReferenceGrid(CPatchChart& chart, const ChartDeviceSettings& s, int device, int level, int media)
{
    // These stay zero only for levels without a grid, and those return from the switch before the
    // chart is touched.
    int rows = 0, columns = 0;
    double patch = 0;
    switch (level) {
    case CmsPatchLevel::Eci2002:
        rows = 45, columns = 33;
        // The 33 columns take 198 mm at 6, 189.75 mm at 5.75 and 181.5 mm at 5.5. Off the Rovak,
        // A4 with its 210 mm width therefore gets the smallest patch.
        patch = device == kInstrumentRovak ? 6 : (media == kMediaA4 ? 5.5 : 5.75);
        break;
    case CmsPatchLevel::It874:
        rows = 49, columns = 33, patch = 6;
        break;
    case CmsPatchLevel::It873Extended:
        // 38 rows of 26 make the 988 slots that BuildTarget pads the Rovak's values to. The two
        // must change together.
        rows = 38, columns = 26, patch = device == kInstrumentRovak ? 6 : 6.875;
        break;
    default:
        return;
    }
    chart.SetPatchSize(patch, patch);
    if (device == kInstrumentRovak) {
        // Works on a copy so that only the width differs; the other side bar values remain those
        // of the instrument's settings.
        ChartSideBars bars = s.sideBars;
        bars.width = 6;
        chart.SetSideBars(bars);
    } else {
        // The other instruments get their patches edge to edge, in place of the row and column
        // gaps set from the settings.
        chart.SetPatchSpacing(0, 0);
    }
    chart.SetRequestedRows(rows);
    chart.SetRequestedColumns(columns);
    if (device != kInstrumentRovak && level == CmsPatchLevel::Eci2002)
        chart.SetInfoPlacement(0);
}

// The Rovak reads its grid line by line, each of its lines a column of the
// chart, and finds the page by its alignment bars near where the uploaded
// layout puts them. The linearization target gives every ink a line of its
// own, its steps down one column from paper to full ink, so the first
// patches beside the bars are paper (a zigzag of steps over two rows put the
// darkest steps against a bar); and its patches fill the page as the colour
// targets' do, so a printer that centres the picture on its paper moves the
// bars by no more than the reader looks around.
void ApplyLinearScannerGrid(CPatchChart& chart, int count, int channels)
{
    // Zero channels would divide by zero below. Returning early leaves the instrument's own grid
    // in force.
    if (count <= 0 || channels <= 0)
        return;
    // Rounds up, so a count that does not divide evenly still gets a row for its remainder: 85
    // patches in 4 channels give (85 + 3) / 4 = 22 rows, where plain division would give 21 and
    // leave one patch over.
    chart.SetRequestedRows((count + channels - 1) / channels);
    chart.SetRequestedColumns(channels);
    chart.SetFitPatches(true);
}

} // namespace

std::string CProofPrintDocCore::TargetDateText() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Zeroed first, so the result is an empty string when the local time cannot be obtained.
    char text[96] = {};
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%B %d %Y %I:%M %p", &local);
    return text;
}

HRESULT CProofPrintDocCore::BuildColorTarget(CPatchChart** chart) { return BuildTarget(false, chart); }

HRESULT CProofPrintDocCore::BuildLinearizationTarget(CPatchChart** chart) { return BuildTarget(true, chart); }

// Reads the patch set's values, creates the chart, sets it up from general settings to special
// cases, lays out the values and then adds the texts that depend on the finished layout. The
// colour and linearization charts are kept in separate members, so building one leaves the other
// alone.
HRESULT CProofPrintDocCore::BuildTarget(bool linear, CPatchChart** out)
{
    // Cleared before anything can fail, so the caller never sees a stale pointer beside an error
    // code.
    if (out)
        *out = nullptr;
    const int device = GetSpectroDevice();
    ChartDeviceSettings settings;
    if (linear)
        GetLinearChartSettings(settings);
    else
        GetColorChartSettings(settings);

    CmsPtr<ICmsPatchSet> set;
    HRESULT hr = linear ? GetLinearizationTarget(set.Out()) : GetColorTarget(set.Out());
    if (FAILED(hr))
        return hr;
    // A call that succeeds without delivering a set is still treated as a failure, because the set
    // is dereferenced below.
    if (!set)
        return CmsFail(E_FAIL, "no patch set for the target");
    std::int32_t count = 0;
    std::uint32_t firstSpace = 0;
    double* raw = nullptr;
    // Only colour targets may be scrambled; a linearization target passes zero for both arguments
    // and keeps its steps in order.
    hr = ReadPatchSetValues(set.Get(), &count, &firstSpace, &raw, linear ? 0 : m_bScrambleColor,
                            linear ? 0 : CanScrambleTarget());
    // Takes ownership before the result is tested, so the array is released on every return path,
    // including a read that failed after allocating.
    std::unique_ptr<double[]> values(raw);
    if (FAILED(hr))
        return hr;
    std::int32_t setCount = 0;
    hr = set->GetCount(&setCount);
    if (FAILED(hr))
        return hr;
    std::uint32_t space = 0;
    hr = set->GetSourceColorSpace(&space);
    if (FAILED(hr))
        return hr;
    // Uses the smaller of the two counts, so the layout never goes past the values read nor past
    // the patches the set reports.
    count = std::min(count, setCount);

    const int level = m_nPatchSetLevel;
    const bool strip = device == kInstrumentThrum;
    // The previous chart of this kind is destroyed here, which ends the life of any pointer an
    // earlier call handed out. A failure further down does not bring it back.
    if (linear)
        m_pLinearChart.reset();
    else
        m_pColorChart.reset();
    std::unique_ptr<CPatchChart> made;
    CStripPatchChart* stripChart = nullptr;
    if (strip) {
        auto s = std::make_unique<CStripPatchChart>();
        // Keeps a typed pointer for the later strip-only calls, since the object is about to be
        // held through its base class.
        stripChart = s.get();
        s->SetTwoParts(true);
        s->SetTargetKind(linear ? 3 : (IsReferenceTarget(level) ? 4 : 2));
        s->SetSixColourVariant(false);
        made = std::move(s);
    } else {
        made = std::make_unique<CPatchChart>();
    }
    // Moving the unique_ptr below transfers ownership but not the object, so this reference and
    // stripChart stay valid.
    CPatchChart& chart = *made;
    // The document owns the chart from here, whatever the layout gives.
    if (linear)
        m_pLinearChart = std::move(made);
    else
        m_pColorChart = std::move(made);

    const int media = linear ? m_nLinearMedia : m_nColorMedia;
    double customA[2] = {0, 0}, customB[2] = {0, 0};
    GetCustomSizeA(customA);
    GetCustomSizeB(customB);
    SetPaper(chart, media, device, customA, customB);
    chart.SetMaxTileSize(settings.maxTileWidth, settings.maxTileHeight);
    chart.SetMinTileSize(settings.minTileWidth, settings.minTileHeight);
    chart.SetTileMargins(settings.tileMarginLeft, settings.tileMarginRight, settings.tileMarginTop,
                         settings.tileMarginBottom);
    // A strip chart skips this whole block and takes only the paper, tile sizes and tile margins
    // set above.
    if (!strip) {
        ApplyInstrumentSettings(chart, settings, device);
        if (device == kInstrumentKelvaneSmall || device == kInstrumentKelvaneLarge || device == kInstrumentRovak ||
            (device >= kInstrumentStrell && device <= kInstrumentPimbar))
            chart.SetCutFrame(true);
        else if (device == kInstrumentOrmidelSmall || device == kInstrumentOrmidelLarge)
            chart.SetCutFrame(false);
        // Does nothing for levels without a grid of their own, so ordinary colour targets keep the
        // instrument's settings.
        if (!linear && (device == kInstrumentRovak || (device >= kInstrumentMarvotab && device <= kInstrumentMarvolin)))
            ApplyReferenceGrid(chart, settings, device, level, media);
        if (linear && device == kInstrumentRovak)
            ApplyLinearScannerGrid(chart, count, ValueChannelsOf(space));
        if (device == kInstrumentRovak)
            chart.SetBalanceLastPage(true);
    }

    // The printer type whose values the set holds: an update takes the
    // profile's own, a device link CMYK.
    const int type = GetEffectivePrinterType();
    CmsPtr<ICmsTranslator> toLab;
    // A missing transform does not stop the build: the pointer is emptied and the chart gets a
    // null engine. Types outside the range never ask for one.
    if (type >= PT_RGBPrinter && type <= PT_8Color && FAILED(GetDeviceToLabTransform(type, toLab.Out())))
        toLab.Reset();
    chart.SetEngine(toLab.Get());
    chart.SetColorType(ChartColorTypeOf(type));
    // Both six-colour types share one colour code, so this flag is what tells a strip chart that
    // the inks are Hexachrome.
    if (stripChart && type == PT_Hexachrome)
        stripChart->SetSixColourVariant(true);
    // A chart of another channel count would read past the values.
    if (chart.GetChannels() != ValueChannelsOf(space))
        return CmsFail(E_FAIL, "the patch set's values do not match the printer type's channels");

    // Information beside the patches.
    const bool it873 = level == CmsPatchLevel::It873Extended;
    chart.SetInfoText(0, "Generated By", "QuarelPROFILER 4.8.0");
    chart.SetInfoText(1, "Date", TargetDateText());
    chart.SetInfoText(4, "Device", settings.shortName);
    chart.SetInfoText(2, "Color Space", PrinterTypeName(type));
    chart.SetInfoText(6, "Patches", Format("%ld", !linear && it873 ? kIt873Patches : count, 0));
    chart.SetInfoText(8, "Ink Limit", Format("%ld%%", GetInkLimit(), 0));
    // "Yes" needs all three: a colour target, linearization switched on, and a new profile as the
    // action.
    chart.SetInfoText(3, "Linearized", !linear && m_bDoLinearize && m_nProfileAction == kActionNewProfile ? "Yes" : "No");
    chart.SetInfoText(7, "Scrambled", m_bScrambleColor ? "Yes" : "No");
    chart.SetRowLabelStrip(settings.rowLabelStrip);
    if (stripChart) {
        stripChart->SetFirstPartLabel("Target ID Row. To begin, scan this row first.");
        stripChart->SetSecondPartLabel("Target ID Row. To begin part 2, scan this row first.");
    }
    if (!m_thresholdsPath.empty())
        chart.SetLimitsFilePath(m_thresholdsPath);

    bool laidOut = false;
    if (!linear && device == kInstrumentRovak && it873 && chart.GetChannels() == 4 && count < kRovakIt873Slots) {
        // Pads with white to the grid's full slot count.
        std::unique_ptr<double[]> padded(new (std::nothrow) double[kRovakIt873Slots * 4]());
        // If memory for the padded copy cannot be had, the values are laid out unpadded instead of
        // failing the target.
        if (padded) {
            // The array was created zeroed, so the slots after the copied values hold no ink. With
            // 928 patches, 988 - 928 = 60 slots stay blank.
            std::copy(values.get(), values.get() + std::size_t(count) * 4, padded.get());
            laidOut = chart.Layout(padded.get(), kRovakIt873Slots);
        } else {
            laidOut = chart.Layout(values.get(), count);
        }
    } else {
        laidOut = chart.Layout(values.get(), count);
    }
    values.reset();
    if (!laidOut)
        return CmsFail(E_FAIL, "the target could not be laid out on the page");

    double paperW = 0, paperH = 0;
    chart.GetPaperSize(&paperW, &paperH);
    // These two instruments print only the paper's height, with two decimals; the others print
    // width and height rounded to whole millimetres.
    if (device == kInstrumentOrmidelSmall || device == kInstrumentOrmidelLarge)
        chart.SetInfoText(5, "Media Size (mm)", FormatReal("%.2f", paperH));
    else
        chart.SetInfoText(5, "Media Size (mm)", Format("%ld x %ld", std::lround(paperW), std::lround(paperH)));
    // The page count and the sizes are asked for only now because they are results of the layout.
    if (settings.tileInfo == 1) {
        const int pages = chart.GetPageCount();
        double patchW = 0, patchH = 0, tileW = 0, tileH = 0;
        chart.GetPatchSize(&patchW, &patchH);
        chart.GetTileSize(&tileW, &tileH);
        for (int i = 0; i < pages; ++i) {
            // The page index passed to the chart starts at zero and the printed one at one, so two
            // pages read 1/2 and 2/2.
            chart.SetTileInfoText(0, "Info For Side", Format("%ld/%ld", i + 1, pages), i);
            // The tile's columns are the reader's rows.
            chart.SetTileInfoText(1, "Rows", Format("%ld", chart.GetColumnsOnPage(i), 0), i);
            chart.SetTileInfoText(2, "Columns", Format("%ld", chart.GetRowsOnPage(i), 0), i);
            chart.SetTileInfoText(3, "Patches", Format("%ld", chart.GetSlotCountOnPage(i), 0), i);
            chart.SetTileInfoText(4, "Initial X Position (mm)", FormatReal("%5.2f", settings.tileMarginTop), i);
            chart.SetTileInfoText(5, "Patch Size", FormatReal("%.2f mm x %.2f mm", patchW, patchH), i);
            chart.SetTileInfoText(6, "Sheet Length (mm)", FormatReal("%5.2f", tileH), i);
        }
    }
    // The pointer is only lent: the document still owns the chart, and the next build of the same
    // kind deletes it.
    if (out)
        *out = &chart;
    return S_OK;
}
