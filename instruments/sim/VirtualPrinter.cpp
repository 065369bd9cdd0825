/*
 * Turns device pixels into Lab sheets on disk, reads them back and measures spots on them.
 * PrintCmykTiff and PrintRgb both widen their input to four 16-bit channels per pixel and hand it
 * to PrintDevice, which converts it, adds noise and saves a text header line followed by raw
 * floats. ReadSheet parses that same layout, so the two must change together. StartJob belongs
 * before a job's first page, since it clears old sheets and restarts the page count that names
 * each file. CPrintedSheetFile::Open loads the folder into memory, and CLaidOutSheet shifts layout
 * points to their printed position before measuring.
 */
#include "instruments/sim/VirtualPrinter.h"

#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "instruments/sim/ReferencePrint.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

namespace {

constexpr std::uint32_t kCmyk = 0x434D594B;
constexpr std::uint32_t kRgb = 0x52474220;
constexpr char kMagic[] = "QUAREL-SHEET 1";
// Sheets are pictures of one page: nothing larger is printed.
constexpr std::uint32_t kMaxSide = 32767;
constexpr double kMaxPaperMm = 5000;

// Packs the four channels into one integer, first channel highest, so two colours share a key only
// when they are equal: {1, 2, 3, 4} gives 0x0001000200030004.
std::uint64_t DeviceKey(const std::array<std::uint16_t, 4>& v)
{
    return (std::uint64_t(v[0]) << 48) | (std::uint64_t(v[1]) << 32) | (std::uint64_t(v[2]) << 16) | v[3];
}

// The noise of a patch depends on the seed, the page and the device value
// only, so the same job prints the same sheets.
std::array<double, 3> Noise(unsigned seed, int page, std::uint64_t key, double sigma)
{
    // Both halves of the key go in as 32-bit words. Without the high half, colours that differ
    // only in their first two channels would get the same noise.
    std::seed_seq seq {seed, static_cast<unsigned>(page), static_cast<unsigned>(key >> 32), static_cast<unsigned>(key)};
    std::mt19937 random(seq);
    // normal_distribution needs a positive sigma; PrintDevice skips this function when the noise
    // setting is zero or less.
    std::normal_distribution<double> normal(0.0, sigma);
    std::array<double, 3> n {};
    // The clamp bounds rare outliers: with sigma 0.3 no Lab component moves by more than 0.9.
    for (double& v : n)
        v = std::clamp(normal(random), -3 * sigma, 3 * sigma);
    return n;
}

bool Finite(double v) { return std::isfinite(v); }

} // namespace

CVirtualPrinter::CVirtualPrinter(VirtualPrinterOptions options) : m_options(std::move(options)) {}
// Defined here because destroying the unique_ptr members needs the complete CReferencePrint type,
// which the header only declares.
CVirtualPrinter::~CVirtualPrinter() = default;

std::string CVirtualPrinter::SheetPath(const std::string& folder, int page)
{
    char name[32];
    // Pages count from 0 but files from 1, so page 0 is sheet-001.lab. Three digits are a minimum
    // width: page 999 becomes sheet-1000.lab.
    std::snprintf(name, sizeof name, "sheet-%03d.lab", page + 1);
    return (std::filesystem::path(folder) / name).string();
}

bool CVirtualPrinter::StartJob(std::string* why)
{
    std::error_code ec;
    std::filesystem::create_directories(m_options.jobFolder, ec);
    if (ec || !std::filesystem::is_directory(m_options.jobFolder)) {
        if (why)
            *why = "the virtual printer's job folder " + m_options.jobFolder + " cannot be made";
        return false;
    }
    // Sheets are numbered without gaps, so the first number with nothing to remove ends the loop.
    // Old sheets left behind a shorter new job would be read by CPrintedSheetFile::Open as part of
    // it.
    for (int page = 0;; ++page) {
        const std::string path = SheetPath(m_options.jobFolder, page);
        if (!std::filesystem::remove(path, ec))
            break;
    }
    m_pages = 0;
    return true;
}

// Creates the profile for a colour space on first use and keeps it for later pages. A failed
// creation leaves the slot empty, so the next page tries again. The printer keeps ownership of the
// returned pointer.
const CReferencePrint* CVirtualPrinter::Reference(std::uint32_t colourSpace, std::string* why)
{
    auto& slot = colourSpace == kCmyk ? m_cmyk : m_rgb;
    if (!slot)
        slot = CReferencePrint::Create(colourSpace, colourSpace == kCmyk ? m_options.cmykProfile : m_options.rgbProfile,
                                       why);
    return slot.get();
}

// Expects width * height device values, row by row. Each distinct value is converted once and
// given one noise offset, then spread back over its pixels, so a flat patch stays flat.
bool CVirtualPrinter::PrintDevice(std::uint32_t colourSpace, std::uint32_t width, std::uint32_t height,
                                  double pixelsPerMm, const std::vector<std::array<std::uint16_t, 4>>& device,
                                  const SheetPlacement& placement, std::string* why)
{
    const CReferencePrint* reference = Reference(colourSpace, why);
    if (!reference)
        return false;
    // One transform per distinct device value: a target has a few thousand.
    std::unordered_map<std::uint64_t, std::size_t> index;
    std::vector<std::array<double, 4>> values;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> slot(device.size());
    for (std::size_t i = 0; i < device.size(); ++i) {
        const std::uint64_t key = DeviceKey(device[i]);
        // emplace leaves an existing entry alone, so it->second is the position of this colour's
        // first appearance. Pixels A, B, A give slots 0, 1, 0 and two entries in values.
        auto [it, added] = index.emplace(key, values.size());
        if (added) {
            // The engine is given ink in percent and RGB in 0 to 255: 65535 becomes 100 for CMYK
            // and 255 for RGB.
            const double scale = colourSpace == kCmyk ? 100.0 / 65535.0 : 255.0 / 65535.0;
            values.push_back({device[i][0] * scale, device[i][1] * scale, device[i][2] * scale, device[i][3] * scale});
            keys.push_back(key);
        }
        slot[i] = static_cast<std::uint32_t>(it->second);
    }
    std::vector<std::array<double, 3>> lab;
    if (!reference->ToLab(values, lab)) {
        if (why)
            *why = "the colour engine could not print the page";
        return false;
    }
    // Bare paper is no ink at all in CMYK but full white in RGB, where the unused fourth channel
    // is 0.
    const std::uint64_t paperKey = colourSpace == kCmyk ? 0 : DeviceKey({65535, 65535, 65535, 0});
    for (std::size_t i = 0; i < lab.size(); ++i) {
        if (keys[i] == paperKey || m_options.noise <= 0)
            continue; // bare paper has no ink to vary
        // m_pages is still the number of the page being printed, so the same colour gets a
        // different offset on another page.
        const auto n = Noise(m_options.seed, m_pages, keys[i], m_options.noise);
        for (int k = 0; k < 3; ++k)
            lab[i][static_cast<std::size_t>(k)] += n[static_cast<std::size_t>(k)];
    }

    std::ostringstream header;
    // 17 significant digits let a double survive the trip through text unchanged.
    header.precision(17);
    const auto paper = reference->PaperLab();
    header << kMagic << ' ' << placement.paperWidth << ' ' << placement.paperHeight << ' ' << placement.left << ' '
           << placement.top << ' ' << pixelsPerMm << ' ' << width << ' ' << height << ' ' << paper[0] << ' '
           << paper[1] << ' ' << paper[2] << '\n';
    std::string data = header.str();
    const std::size_t start = data.size();
    data.resize(start + device.size() * 3 * sizeof(float));
    for (std::size_t i = 0; i < device.size(); ++i) {
        const float v[3] = {float(lab[slot[i]][0]), float(lab[slot[i]][1]), float(lab[slot[i]][2])};
        // The floats start right after a header of varying length, so their address may not be
        // aligned; memcpy copes with that.
        std::memcpy(&data[start + i * sizeof v], v, sizeof v);
    }
    const int error = SaveFileAtomically(SheetPath(m_options.jobFolder, m_pages), data.data(), data.size());
    if (error) {
        if (why)
            *why = "the printed sheet could not be saved: " + SaveErrorText(error);
        return false;
    }
    // Counted only after a successful save. A failed page leaves its number free for the next one,
    // and the files stay without gaps, as Open and StartJob need.
    ++m_pages;
    return true;
}

bool CVirtualPrinter::PrintCmykTiff(const std::string& path, const SheetPlacement& placement, std::string* why)
{
    TiffMessageGuard quiet;
    CTiffImage image;
    image.SetAllowLzw(true);
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (image.Open(path.c_str()) != 0)
        return fail("the page " + path + " is not a TIFF the printer can read");
    if (image.colourSpace != kColourSpaceCmyk || image.samplesPerPixel != 4)
        return fail("only CMYK pages can be printed as TIFF; 5 to 8 inks are not simulated");
    if (image.isTiled || image.width == 0 || image.height == 0)
        return fail("the page " + path + " has a layout the printer cannot read");
    // Without a usable resolution 72 is assumed. Unit 3 is pixels per centimetre, otherwise inches
    // are taken: 300 per inch gives about 11.8 pixels per mm, 120 per centimetre gives 12.
    double perMm = image.xResolution > 0 ? image.xResolution : 72.0;
    perMm /= image.resolutionUnit == 3 ? 10.0 : 25.4;
    std::vector<std::array<std::uint16_t, 4>> device(std::size_t(image.width) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.GetRow(y);
        if (!row)
            return fail("row " + std::to_string(y) + " of " + path + " cannot be read");
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int k = 0; k < 4; ++k) {
                std::uint16_t v;
                // 16-bit samples are copied bytewise because the row is only a byte pointer.
                // Multiplying 8-bit samples by 257 fills the 16-bit range exactly: 255 becomes
                // 65535 and 128 becomes 32896.
                if (image.bytesPerSample == 2)
                    std::memcpy(&v, row + (std::size_t(x) * 4 + k) * 2, 2);
                else
                    v = static_cast<std::uint16_t>(row[std::size_t(x) * 4 + k] * 257);
                device[std::size_t(y) * image.width + x][static_cast<std::size_t>(k)] = v;
            }
    }
    return PrintDevice(kCmyk, image.width, image.height, perMm, device, placement, why);
}

bool CVirtualPrinter::PrintRgb(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                               std::size_t stride, double widthMm, double heightMm, const SheetPlacement& placement,
                               std::string* why)
{
    // The side limits are tested before the stride, so width * 3u cannot overflow there. Writing
    // !(widthMm > 0) also refuses NaN.
    if (!pixels || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || stride < width * 3u ||
        !(widthMm > 0)) {
        if (why)
            *why = "the picture to print is empty or too large";
        return false;
    }
    (void)heightMm; // pixels are square: the width sets the scale
    std::vector<std::array<std::uint16_t, 4>> device(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = pixels + y * stride + std::size_t(x) * 3;
            device[std::size_t(y) * width + x] = {std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257),
                                                  std::uint16_t(p[2] * 257), 0};
        }
    // A picture 600 pixels wide drawn 200 mm wide prints at 3 pixels per mm.
    return PrintDevice(kRgb, width, height, width / widthMm, device, placement, why);
}

// Fills *page only when the whole sheet has passed its checks; on failure the caller's page is
// left as it was.
bool CPrintedSheetFile::ReadSheet(const std::string& path, Page* page, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = path + ": " + text;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot be opened");
    std::string line;
    if (!std::getline(in, line) || line.size() > 512 || line.rfind(kMagic, 0) != 0)
        return fail("not a printed sheet");
    // sizeof counts the terminating zero, so one less skips just the magic text and leaves the
    // numbers.
    std::istringstream fields(line.substr(sizeof kMagic - 1));
    Page p;
    fields >> p.placement.paperWidth >> p.placement.paperHeight >> p.placement.left >> p.placement.top >>
        p.pixelsPerMm >> p.width >> p.height >> p.paper[0] >> p.paper[1] >> p.paper[2];
    // The comparisons are written so that NaN fails them. The limits on the sides also keep the
    // pixel count below within a 64-bit size.
    if (!fields || !Finite(p.placement.paperWidth) || !Finite(p.placement.paperHeight) || !Finite(p.placement.left) ||
        !Finite(p.placement.top) || !(p.placement.paperWidth > 0) || !(p.placement.paperHeight > 0) ||
        p.placement.paperWidth > kMaxPaperMm || p.placement.paperHeight > kMaxPaperMm || !(p.pixelsPerMm > 0) ||
        !Finite(p.pixelsPerMm) || p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide ||
        !Finite(p.paper[0]) || !Finite(p.paper[1]) || !Finite(p.paper[2]))
        return fail("its header is damaged");
    const std::size_t count = std::size_t(p.width) * p.height * 3;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Checked before the buffer is allocated, so a damaged header cannot ask for memory the file
    // does not back. The 1 is the newline getline removed; a 100 x 50 picture needs 60000 bytes
    // after it.
    if (ec || size != line.size() + 1 + count * sizeof(float))
        return fail("its size does not match its header");
    p.lab.resize(count);
    if (!in.read(reinterpret_cast<char*>(p.lab.data()), static_cast<std::streamsize>(count * sizeof(float))))
        return fail("it is cut short");
    for (float v : p.lab)
        if (!std::isfinite(v))
            return fail("it holds values that are not numbers");
    *page = std::move(p);
    return true;
}

std::unique_ptr<CPrintedSheetFile> CPrintedSheetFile::Open(const std::string& jobFolder, std::string* why)
{
    std::unique_ptr<CPrintedSheetFile> sheets(new CPrintedSheetFile);
    // Reads upwards from the first sheet and stops at the first number without a file. One
    // unreadable sheet fails the whole folder.
    for (int page = 0;; ++page) {
        const std::string path = CVirtualPrinter::SheetPath(jobFolder, page);
        if (!std::filesystem::exists(path))
            break;
        Page p;
        if (!ReadSheet(path, &p, why))
            return nullptr;
        sheets->m_pages.push_back(std::move(p));
    }
    if (sheets->m_pages.empty()) {
        if (why)
            *why = "nothing has been printed to " + jobFolder;
        return nullptr;
    }
    return sheets;
}

void CPrintedSheetFile::GetPageSize(double& width, double& height) const
{
    width = m_pages.empty() ? 0 : m_pages[0].placement.paperWidth;
    height = m_pages.empty() ? 0 : m_pages[0].placement.paperHeight;
}

bool CPrintedSheetFile::MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const
{
    if (page < 0 || page >= GetPageCount() || !lab)
        return false;
    const Page& p = m_pages[static_cast<std::size_t>(page)];
    if (!(x >= 0 && x <= p.placement.paperWidth && y >= 0 && y <= p.placement.paperHeight))
        return false;
    const double radius = std::max(0.0, std::isfinite(apertureMm) ? apertureMm / 2 : 0.0);
    // Light from every pixel (or paper) under the aperture, averaged as XYZ.
    const double step = std::min(1.0 / p.pixelsPerMm, radius > 0 ? radius / 4 : 1.0);
    // The grid step is the smaller of one pixel and a quarter of the radius. A 4 mm aperture at 2
    // pixels per mm gives step 0.5 and n = 4, a 9 x 9 grid trimmed to a circle. With no aperture n
    // is 0 and only the centre is sampled.
    const int n = radius > 0 ? static_cast<int>(std::ceil(radius / step)) : 0;
    double sum[3] = {0, 0, 0};
    int samples = 0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j) {
            const double dx = i * step, dy = j * step;
            // The small slack keeps points lying exactly on the rim from being lost to rounding.
            if (dx * dx + dy * dy > radius * radius + 1e-12)
                continue;
            const double px = (x + dx - p.placement.left) * p.pixelsPerMm;
            const double py = (y + dy - p.placement.top) * p.pixelsPerMm;
            double value[3] = {p.paper[0], p.paper[1], p.paper[2]};
            // Tested before the conversion to size_t, which must not see a negative number. Points
            // outside the picture keep the paper colour, so a spot across its edge mixes both.
            if (px >= 0 && py >= 0 && px < p.width && py < p.height) {
                const std::size_t at = (std::size_t(py) * p.width + std::size_t(px)) * 3;
                value[0] = p.lab[at];
                value[1] = p.lab[at + 1];
                value[2] = p.lab[at + 2];
            }
            double xyz[3];
            SheetLabToXyz(value, xyz);
            for (int k = 0; k < 3; ++k)
                sum[k] += xyz[k];
            ++samples;
        }
    for (double& s : sum)
        s /= std::max(samples, 1);
    // Light adds up linearly in XYZ but not in Lab, so the mean is converted only here, at the
    // end.
    SheetXyzToLab(sum, lab);
    return true;
}

void CLaidOutSheet::GetPageSize(double& width, double& height) const
{
    width = height = 0;
    if (m_printed)
        m_printed->GetPageSize(width, height);
}

bool CLaidOutSheet::MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const
{
    // GetPage indexes without a check, so the page number has to be tested first.
    if (!m_printed || page < 0 || page >= m_printed->GetPageCount())
        return false;
    // The offset inside the picture stays the same while its origin changes: with the layout's
    // left at 10 and the printed left at 25, x = 12 is measured at 27.
    const SheetPlacement& at = m_printed->GetPage(page).placement;
    return m_printed->MeasureLab(page, x + at.left - m_left, y + at.top - m_top, apertureMm, lab);
}
