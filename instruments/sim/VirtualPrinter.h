#pragma once
// The virtual printer: each page it is given (a CMYK TIFF, or an RGB picture
// before any PostScript) goes to Lab through the simulation's reference
// profile plus seeded noise, and is kept in a job folder as a printed sheet:
// a Lab image at the page's resolution with its place on the paper in mm.
// CPrintedSheetFile reads the folder back as the printed-sheet interface,
// so the simulated instruments measure exactly what was printed.

#include "instruments/sim/PrintedSheet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CReferencePrint;

struct VirtualPrinterOptions
{
    std::string jobFolder;      // created when missing
    std::string cmykProfile;    // empty: the engine's generic CMYK profile
    std::string rgbProfile;     // empty: sRGB
    double noise = 0.3;         // standard deviation per Lab component and patch
    unsigned seed = 1;
};

// Where a page's picture lies on its paper, all in mm.
struct SheetPlacement
{
    double paperWidth = 0, paperHeight = 0;
    double left = 0, top = 0;
};

class CVirtualPrinter
{
public:
    explicit CVirtualPrinter(VirtualPrinterOptions options);
    ~CVirtualPrinter();

    // Starts a job: the folder's earlier sheets are removed.
    bool StartJob(std::string* why);
    // An 8- or 16-bit CMYK TIFF page at its own resolution.
    bool PrintCmykTiff(const std::string& path, const SheetPlacement& placement, std::string* why);
    // An 8-bit RGB picture (rows top down, 3 bytes per pixel) drawn at
    // widthMm x heightMm.
    bool PrintRgb(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t stride,
                  double widthMm, double heightMm, const SheetPlacement& placement, std::string* why);
    int PageCount() const { return m_pages; }
    const std::string& JobFolder() const { return m_options.jobFolder; }

    // The file of the 0-based page.
    static std::string SheetPath(const std::string& folder, int page);

private:
    bool PrintDevice(std::uint32_t colourSpace, std::uint32_t width, std::uint32_t height, double pixelsPerMm,
                     const std::vector<std::array<std::uint16_t, 4>>& device, const SheetPlacement& placement,
                     std::string* why);
    const CReferencePrint* Reference(std::uint32_t colourSpace, std::string* why);

    VirtualPrinterOptions m_options;
    std::unique_ptr<CReferencePrint> m_cmyk, m_rgb;
    int m_pages = 0;
};

class CPrintedSheetFile final : public IPrintedSheet
{
public:
    // Reads every sheet of the job folder. Null with the reason when a sheet
    // is missing or damaged.
    static std::unique_ptr<CPrintedSheetFile> Open(const std::string& jobFolder, std::string* why);

    int GetPageCount() const override { return static_cast<int>(m_pages.size()); }
    // The first page's paper.
    void GetPageSize(double& width, double& height) const override;
    bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const override;

    struct Page
    {
        SheetPlacement placement;
        double pixelsPerMm = 0;
        std::uint32_t width = 0, height = 0;
        std::array<double, 3> paper {100, 0, 0};
        std::vector<float> lab; // 3 per pixel, rows top down
    };
    const Page& GetPage(int page) const { return m_pages[static_cast<std::size_t>(page)]; }
    // Reads one sheet file; false with the reason.
    static bool ReadSheet(const std::string& path, Page* page, std::string* why);

private:
    std::vector<Page> m_pages;
};

// The printed sheets as the layout they were printed from sees them. The
// layout puts each page's picture at (left, top) mm on its page; the printer
// put it where that page's placement says (centred on its own paper, say).
// A point of the layout is measured where it was printed, as a user who
// lays an instrument on the printed patch measures it.
class CLaidOutSheet final : public IPrintedSheet
{
public:
    CLaidOutSheet(std::shared_ptr<const CPrintedSheetFile> printed, double left, double top)
        : m_printed(std::move(printed)), m_left(left), m_top(top)
    {
    }
    int GetPageCount() const override { return m_printed ? m_printed->GetPageCount() : 0; }
    void GetPageSize(double& width, double& height) const override;
    bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const override;

private:
    std::shared_ptr<const CPrintedSheetFile> m_printed;
    double m_left, m_top;
};
