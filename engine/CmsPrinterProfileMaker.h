#pragma once
// Builds a printer profile from measurements: fits the printer model,
// derives the linearisation curves, finds the gamut, fills A2B0/1/2 (one
// colorimetric table shared by the three) and B2A0/1/2 (perceptual,
// colorimetric, saturation) and 'gamt' (from the gamut), writes 'DEVS' and,
// for five to eight colours, the colourant tags, and measures the result.
//
// Grids: the table size is the B2A grid and, up to four channels, the A2B
// grid. Five to eight channels use A2B grids of 13, 9, 6 and 5 points (never
// more than the table size), which keep the file under 10 MB.

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsDevsTag.h"
#include "engine/CmsLinearization.h"
#include "engine/CmsPrinterForwardModel.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace cms {

// A fitted printer: the model, the curves it prints through, and the two
// together in device terms.
struct PreparedPrinter
{
    PrinterForwardModel model;
    LinearizationCurves curves;
    std::unique_ptr<LinearizedInkModel> device;
    int validPatches = 0;
};

// The last printer model fitted for an object's builds. The fit depends on
// the valid readings alone (and is the same on any number of threads), so a
// rebuild with other settings but the same readings (ink limits, black,
// tables, perceptual options, a new linearisation) takes it from here rather
// than fitting the same printer again, and writes the same tables.
// Thread-safe.
class PrinterFitCache
{
public:
    // A copy of the model fitted to exactly these samples, or false.
    bool Find(int inks, const std::vector<PrinterForwardModel::Sample>& samples, PrinterForwardModel* out) const;
    void Store(int inks, const std::vector<PrinterForwardModel::Sample>& samples, const PrinterForwardModel& model);

private:
    mutable std::mutex m_mutex;
    int m_inks = 0;
    std::vector<PrinterForwardModel::Sample> m_samples;
    std::shared_ptr<const PrinterForwardModel> m_model;
};

// Checks the data and fits (or takes the fit from cache when it holds one
// of the same readings). Failures record their reason (CmsFail): E_FAIL for
// unusable readings, E_INVALIDARG for settings, E_ABORT when cancelled.
HRESULT PreparePrinter(const PrinterBuildData& data, BuildMonitor& monitor, int progressTo, PreparedPrinter* out,
                       PrinterFitCache* cache = nullptr);

// The A2B grid for a channel count and table size.
int A2BGridPoints(int channels, int tableSize);

struct PrinterProfileResult
{
    std::vector<std::uint8_t> image;
    std::array<double, 12> stats{}; // ProfileAccuracyStats order
};

// The whole build; progress runs to 99 (the caller reports 100 when the
// profile object exists).
HRESULT MakePrinterProfile(const PrinterBuildData& data, BuildMonitor& monitor, PrinterProfileResult* out,
                           PrinterFitCache* cache = nullptr);

// Lab of a 16-bit table node or value in the version's encoding.
void DecodeLab16(const std::uint16_t in[3], bool v4, double lab[3]);
void EncodeLab16(const double lab[3], bool v4, std::uint16_t out[3]);

} // namespace cms
