// The image inspector's canvas at 1920 x 1080 showing a 6000 x 4000 8-bit
// RGB image: one zoom step (in, then out again, alternating) from the button
// to the repainted canvas, and a repaint with nothing changed (an expose),
// next to the toolkit drawing a ready 1920 x 1080 bitmap into a window of the
// same size (the least a repaint costs).
// Run from the build folder under a display:
//   xvfb-run -a -s "-screen 0 2560x1600x24" bench/bench_wx_image_inspector
#include "bench/BenchTiff.h"
#include "bench/wx/WxBenchMain.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/PageInspector.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/ViewerEngine.h"

#include <tiffio.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdlib>
#include <vector>

const ResourceModule& QuarelSolidscopeResources();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
const wxSize kCanvas(1920, 1080);

bool WriteImage(const fs::path& path)
{
    return WriteRgb8Tiff(
        path.string(), kWidth, kHeight,
        [](std::uint32_t x, std::uint32_t y, int c) {
            return c == 0 ? std::uint8_t(x * 7 + y) : c == 1 ? std::uint8_t(y * 3) : std::uint8_t((x ^ y) & 0xFF);
        },
        64);
}

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// The inspector host in a frame of its own with the image page showing the
// image on a 1920 x 1080 canvas.
class InspectorFixture
{
public:
    bool Start()
    {
        SetResourceModule(&QuarelSolidscopeResources(), "en");
        if (FAILED(m_engine.Start()))
            return false;
        SetViewerEngine(&m_engine);
        const fs::path folder = BenchScratchFolder("quarel-image-inspector-bench");
        fs::create_directories(folder);
        const fs::path image = folder / "image.tif";
        if (!WriteImage(image))
            return false;
        m_frame = new wxFrame(nullptr, wxID_ANY, "Image inspector", wxDefaultPosition, wxSize(2300, 1300));
        m_host = new CTessmarView(m_frame, nullptr);
        m_frame->Show();
        m_host->GetSheet()->SetActivePage(CTessmarView::ImagePage);
        m_page = m_host->GetImagePage();
        const std::string srgb = "/usr/share/color/icc/sRGB.icc";
        m_page->GetAnalyzer().SetDisplayProfile(srgb);
        m_item = std::make_unique<CDisplayImage>(image.string());
        m_item->SetChosenProfilePath(srgb);
        for (int round = 0; round < 5 && m_page->GetCanvas()->GetSize() != kCanvas; ++round) {
            const wxSize now = m_page->GetCanvas()->GetSize();
            m_frame->SetSize(m_frame->GetSize() + kCanvas - now);
            for (int i = 0; i < 10; ++i)
                Pump();
        }
        m_host->AddImage(m_item.get());
        for (int i = 0; i < 10; ++i)
            Pump();
        return m_page->GetCanvas()->GetSize() == kCanvas && m_page->GetAnalyzer().HasImage();
    }
    ~InspectorFixture()
    {
        if (m_frame)
            m_frame->Destroy();
        for (int i = 0; i < 5; ++i)
            Pump();
        m_item.reset();
        SetViewerEngine(nullptr);
        m_engine.Stop();
    }
    // A click of the zoom button as the button reports it, and the canvas
    // painted before it returns: in and out by turns over all runs, so the
    // zoom stays between the fitted one and a step in.
    void ZoomStep()
    {
        const bool in = m_nextIn;
        m_nextIn = !m_nextIn;
        wxWindow* button = m_page->FindWindow(in ? "IDC_ZOOM_IN" : "IDC_ZOOM_OUT");
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        m_page->GetCanvas()->Update();
    }
    CPageImageInspector* Page() const { return m_page; }

private:
    CViewerEngine m_engine;
    wxFrame* m_frame = nullptr;
    CTessmarView* m_host = nullptr;
    CPageImageInspector* m_page = nullptr;
    std::unique_ptr<CDisplayImage> m_item;
    bool m_nextIn = true;
};

InspectorFixture* Fixture()
{
    static InspectorFixture* fixture = [] {
        auto* f = new InspectorFixture;
        if (!f->Start()) {
            delete f;
            return static_cast<InspectorFixture*>(nullptr);
        }
        return f;
    }();
    return fixture;
}

void BM_ZoomStepRepaint1920x1080(benchmark::State& state)
{
    InspectorFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display, or the page did not show the image");
        return;
    }
    for (auto _ : state)
        f->ZoomStep();
    state.counters["zoom"] = f->Page()->GetAnalyzer().m_zoom;
}
BENCHMARK(BM_ZoomStepRepaint1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole canvas repainted with the same view (as after a window covered
// it): the kept picture drawn again.
void BM_UnchangedRepaint1920x1080(benchmark::State& state)
{
    InspectorFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display, or the page did not show the image");
        return;
    }
    wxWindow* canvas = f->Page()->GetCanvas();
    canvas->Refresh(false);
    canvas->Update();
    const int builds = f->Page()->GetCanvasPictureBuilds();
    for (auto _ : state) {
        canvas->Refresh(false);
        canvas->Update();
    }
    if (f->Page()->GetCanvasPictureBuilds() != builds)
        state.SkipWithError("the canvas made its picture again");
}
BENCHMARK(BM_UnchangedRepaint1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A window of the canvas's size in a frame of its own whose paint draws a
// ready bitmap: repainted as the canvas is.
void BM_ReadyBitmapRepaint1920x1080(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    wxImage image(kCanvas.x, kCanvas.y);
    unsigned char* p = image.GetData();
    for (int i = 0; i < kCanvas.x * kCanvas.y * 3; ++i)
        p[i] = std::uint8_t(i * 31);
    const wxBitmap bitmap(image);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Ready bitmap");
    auto* window = new wxWindow(frame, wxID_ANY, wxDefaultPosition, kCanvas);
    window->SetBackgroundStyle(wxBG_STYLE_PAINT);
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(window);
        dc.DrawBitmap(bitmap, 0, 0);
    });
    frame->SetClientSize(kCanvas);
    frame->Show();
    for (int i = 0; i < 10; ++i)
        Pump();
    for (auto _ : state) {
        window->Refresh(false);
        window->Update();
    }
    frame->Destroy();
    Pump();
}
BENCHMARK(BM_ReadyBitmapRepaint1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
