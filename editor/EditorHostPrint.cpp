#include "editor/EditorHostPrint.h"

#include "editor/EditorPrintJob.h"
#include "input/imageformats/DibSection.h"
#include "printer/print/PrintImage.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace hostprint {
namespace {

// The print layer keeps its message hook and sheet size to its jobs; the
// host's function reports and fits through the job it runs.
template <class Base>
class CHostPrintJob final : public Base
{
public:
    using Base::PaperSize;
    using Base::ShowMessage;
};

using CHostCmykJob = CHostPrintJob<CPrintCMYKImage>;
using CHostRgbJob = CHostPrintJob<CPrintRGBImage>;

// The pixel resolution the section's header carries; the printed size
// comes from the millimetres, never from these.
constexpr std::int32_t kSectionPelsX = 1000;
constexpr std::int32_t kSectionPelsY = 100;

bool UsablePixels(const EditorPrintJob& job)
{
    return job.pixels && job.width > 0 && job.height > 0;
}

template <class Job>
int RunHostPrintJob(Job& printer, const EditorPrintJob& job, CDibSection* section)
{
    printer.SetName(job.title);
    printer.SetPageCount(1);
    // The editor's set-up receives the choice; without one a set-up of this
    // job's own does.
    PrintSetup ownSetup;
    PrintSetup* setup = job.setup ? job.setup : &ownSetup;
    const int chosen = printer.ShowPrintDialog(setup);
    if (chosen < 0)
        return 0;
    if (chosen == 0) {
        printer.ShowMessage(kIdsHostPrintFailed);
        return 0;
    }

    std::int32_t widthMm = job.widthMm, heightMm = job.heightMm;
    double paperWidth = 0, paperHeight = 0;
    printer.PaperSize(&paperWidth, &paperHeight);
    // Whole millimetres, as the sheet is measured for fitting.
    auto wholeMm = [](double mm) { return mm > 0 && mm < 1.0e6 ? static_cast<std::int32_t>(mm) : 0; };
    FitHostPrintSize(job.width, job.height, wholeMm(paperWidth), wholeMm(paperHeight), &widthMm, &heightMm);

    if (!printer.StartDocument()) {
        printer.ShowMessage(kIdsHostPrintFailed);
        printer.EndDocument(false);
        return 0;
    }
    bool ok;
    if constexpr (std::is_same_v<Job, CHostCmykJob>)
        ok = printer.SetImageData(job.pixels, static_cast<std::uint32_t>(job.width),
                                  static_cast<std::uint32_t>(job.height), widthMm, heightMm);
    else
        ok = printer.SetImage(section, widthMm, heightMm);
    ok = ok && printer.PrintPage();
    // A page that failed makes the end abort the document.
    printer.EndDocument(false);
    // A queue that refuses the finished job has not printed it either.
    if (!ok || printer.HasError()) {
        printer.ShowMessage(kIdsHostPrintFailed);
        return 0;
    }
    return 1;
}

} // namespace
} // namespace hostprint

void FitHostPrintSize(std::int32_t pixelWidth, std::int32_t pixelHeight, std::int32_t paperWidthMm,
                      std::int32_t paperHeightMm, std::int32_t* widthMm, std::int32_t* heightMm)
{
    if (!widthMm || !heightMm || paperWidthMm <= 0 || paperHeightMm <= 0 || pixelWidth <= 0 || pixelHeight <= 0)
        return;
    if (*widthMm > 0 && *widthMm <= paperWidthMm && *heightMm > 0 && *heightMm <= paperHeightMm)
        return;
    const double paperAspect = double(paperWidthMm) / double(paperHeightMm);
    const double imageAspect = double(pixelWidth) / double(pixelHeight);
    if (!(paperAspect < imageAspect)) {
        *heightMm = paperHeightMm;
        *widthMm = static_cast<std::int32_t>(std::int64_t(paperHeightMm) * pixelWidth / pixelHeight);
    } else {
        *widthMm = paperWidthMm;
        *heightMm = static_cast<std::int32_t>(std::int64_t(paperWidthMm) * pixelHeight / pixelWidth);
    }
}

bool MakeHostPrintSection(const EditorPrintJob& job, CDibSection* section)
{
    if (!section || !hostprint::UsablePixels(job))
        return false;
    const std::uint32_t stride = DibStride(job.width, 24);
    if (stride == 0)
        return false;
    DibInfoHeader header;
    header.biSize = 40;
    header.biWidth = job.width;
    header.biHeight = job.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = kDibRgb;
    header.biSizeImage = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(stride) * std::uint64_t(job.height), 0xFFFFFFFFu));
    header.biXPelsPerMeter = hostprint::kSectionPelsX;
    header.biYPelsPerMeter = hostprint::kSectionPelsY;
    // The section refuses sizes beyond what it may hold.
    if (!section->CreateFromInfo(nullptr, header) || !section->GetBits())
        return false;
    auto* bits = static_cast<std::uint8_t*>(section->GetBits());
    const std::size_t rowBytes = std::size_t(job.width) * 3;
    for (std::int32_t y = 0; y < job.height; ++y)
        std::memcpy(bits + std::size_t(job.height - 1 - y) * stride, job.pixels + std::size_t(y) * rowBytes, rowBytes);
    return true;
}

int HostPrintCallback(const EditorPrintJob* job)
{
    if (!job)
        return 0;
    if (job->cmyk) {
        hostprint::CHostCmykJob printer;
        if (!hostprint::UsablePixels(*job)) {
            printer.ShowMessage(kIdsHostPrintFailed);
            return 0;
        }
        return hostprint::RunHostPrintJob(printer, *job, nullptr);
    }
    hostprint::CHostRgbJob printer;
    CDibSection section;
    if (!MakeHostPrintSection(*job, &section)) {
        printer.ShowMessage(hostprint::UsablePixels(*job) ? kIdsHostPrintNoMemory : kIdsHostPrintFailed);
        return 0;
    }
    return hostprint::RunHostPrintJob(printer, *job, &section);
}
