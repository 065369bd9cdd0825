#pragma once
// Writes every sheet of a laid-out chart to its own file: TIFF pages, or a
// separation set (DCS) per sheet for printers that are not RGB. The loop
// runs on any thread; everything that needs the user (the replace
// question, error boxes, progress and Cancel) goes through the host, which
// answers on the user's thread. Each file is written beside its name and
// renamed into place, so a failure leaves no partial file.

#include "engine/CmsInterfaces.h"

#include <memory>
#include <string>

class CPatchChart;

class IChartExportHost
{
public:
    enum Answer { kYes, kYesToAll, kNo, kCancel };
    // Message ids of the failures the host is told about.
    enum { kTiffWriteFailed = 2126, kTempWriteFailed = 2151, kDcsFailed = 2153 };

    virtual ~IChartExportHost() = default;
    virtual Answer AskReplace(const std::string& path) = 0;
    // A page failed: true goes on with the next page, false ends the export.
    // reason: what the system said, may be empty.
    virtual bool AskContinueAfterError(int messageId, const std::string& path, const std::string& reason) = 0;
    // Before each page (1-based); false when the user cancelled.
    virtual bool Progress(int page, int count) = 0;
};

// Plates of a separation set: names (cut to 30 bytes, never inside a UTF-8
// character) and Lab colours from the printer's colorants.
struct ChartExportPlates
{
    static constexpr int kMax = 8;
    static constexpr std::size_t kMaxName = 30;
    int count = 0;
    bool known[kMax] = {};
    std::string names[kMax];
    double lab[kMax][3] = {};
    // Lab to CMYK 0..1 from the default profiles; null or false: the
    // display-RGB fallback below.
    bool (*labToCmyk)(const double lab[3], double cmyk[4], void* userData) = nullptr;
    void* userData = nullptr;
    std::shared_ptr<void> owner; // keeps userData alive with the plates
    // The set's preview: device values to display RGB. Null: ink on white.
    CmsPtr<ICmsTranslator> preview;
};

struct ChartExportJob
{
    std::string path;        // the chosen file
    bool dcs = false;        // separation sets instead of TIFF pages
    bool pageInInfo = true;  // "Page i/n" in the chart's information text
    std::string creator;     // for separation sets
    ChartExportPlates plates;
};

enum class ChartExportResult { kDone, kCancelled, kStopped, kNothing };

// " (Page i)" before the extension when there is more than one page.
std::string ChartExportPagePath(const std::string& path, int page, int count);
// Plate names cut to the byte limit at a character boundary.
std::string ChartExportPlateName(const std::string& name);
// CMYK from display RGB of the Lab colour (K = 0).
void ChartExportFallbackCmyk(const double lab[3], double cmyk[4]);
bool IsChartExportDcsPath(const std::string& path);

ChartExportResult ExportChart(CPatchChart& chart, const ChartExportJob& job, IChartExportHost& host);
