// The profile editor's image views on a real display, each next to a
// reference measured in the same run, in turns (alternating which goes
// first) after one untimed round of each; the median and the fastest of
// each side (ms) and their ratios (ours / reference) are reported.
//
// BM_RepaintVsWx/zoom: a repaint of the after view, its canvas 1600 x 1000,
// showing a 6000 x 4000 image at fit (arg 0: the whole image reduced to
// 1500 x 1000) or at 4x (arg 1: a 400 x 250 part enlarged), next to a plain
// window of the same size whose paint does what a wx developer writes for
// the job: wxImage::Scale with the box average of the same part of the same
// image, then DrawBitmap. Both are timed from Refresh to the end of Update.
// Goal: ratio_med <= 1.0.
//
// BM_ZoomClick: the before and after views side by side (800 x 1000 each)
// at fit; a click of the zoom tool sent through the X server, timed until
// the zoom changed and both views are painted. The button goes down and up
// through XTest on the program's own X connection: wxUIActionSimulator
// sleeps inside each click, which would be timed as the editor's. Zoom in
// and zoom out alternate. Goal: click_ms_med <= 50. Beside it, its parts: paint2 (both
// views repainted, Refresh to the end of Update) and setzoom (the zoom
// change called directly, without its paint).
//
// Run under a display of at least 1700 x 1100:
//   xvfb-run -a -s '-screen 0 1920x1200x24' bench/bench_editor_view

#include "bench/BenchTiming.h"
#include "bench/wx/WxBenchMain.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "editor/TweakView.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/splitter.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Min;
using benchtiming::Ms;

constexpr int kRounds = 11;
constexpr int kImageWidth = 6000;
constexpr int kImageHeight = 4000;

unsigned char Channel(int x, int y, int k) { return (unsigned char)((x * (3 + k) + y * (5 - k) + (x ^ y)) & 0xFF); }

// The image as the editor holds it (its after picture filled), and the same
// pixels as a wxImage for the reference.
struct Pictures
{
    CTweakImage* image = nullptr;
    wxImage rgb;
};

Pictures MakePictures()
{
    Pictures p;
    p.image = new CTweakImage;
    if (p.image->Allocate(kTweakRgb8, kImageWidth, kImageHeight) != 1)
        return p;
    std::uint32_t stride = 0;
    std::uint8_t* bits = nullptr;
    DibHandle h = CreateDib24(kImageWidth, kImageHeight, &stride, &bits);
    if (!h)
        return p;
    p.rgb.Create(kImageWidth, kImageHeight, false);
    unsigned char* rgb = p.rgb.GetData();
    for (int y = 0; y < kImageHeight; ++y) {
        std::uint8_t* row = bits + std::size_t(kImageHeight - 1 - y) * stride;
        for (int x = 0; x < kImageWidth; ++x, rgb += 3) {
            rgb[0] = row[3 * x + 2] = Channel(x, y, 0);
            rgb[1] = row[3 * x + 1] = Channel(x, y, 1);
            rgb[2] = row[3 * x] = Channel(x, y, 2);
        }
    }
    p.image->afterBitmap.Attach(h, bits);
    // The before picture: the same pixels (a second section).
    DibHandle b = CreateDib24(kImageWidth, kImageHeight, &stride, &bits);
    if (b) {
        std::memcpy(bits, h->bits, std::size_t(stride) * kImageHeight);
        p.image->beforeBitmap.Attach(b, bits);
    }
    return p;
}

// What the views ask of their frame.
class Host : public wxFrame, public ITweakViewHost
{
public:
    Host() : wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE) {}
    int GetSelectedTool() const override { return tool; }
    int GetCursorMode() const override { return cursor; }
    void SetCursorMode(int mode) override { cursor = mode; }
    bool IsPickAllowed(bool) const override { return true; }
    void OnImagePointPicked(CTweakDoc*, int, int, int) override {}
    int tool = kToolNone;
    int cursor = kToolNone;
};

// The X connection GDK reads, when it has XTest.
Display* XTestDisplay()
{
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk))
        return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk);
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &event, &error, &major, &minor) ? dpy : nullptr;
}

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// A window painted the wx way: the part of the image in view, scaled with
// the box average, drawn as a bitmap.
class ReferenceCanvas : public wxWindow
{
public:
    ReferenceCanvas(wxWindow* parent, const wxImage& image) : wxWindow(parent, wxID_ANY), m_image(image)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            if (region.IsEmpty() || size.x <= 0 || size.y <= 0)
                return;
            const wxImage part = region == wxRect(m_image.GetSize()) ? m_image : m_image.GetSubImage(region);
            const wxImage scaled = part.Scale(size.x, size.y, wxIMAGE_QUALITY_BOX_AVERAGE);
            dc.DrawBitmap(wxBitmap(scaled), 0, 0);
        });
    }
    wxRect region;
    wxSize size;

private:
    const wxImage& m_image;
};

struct Scene
{
    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;
    Pictures pictures;
    Host* frame = nullptr;
};

// Made once and kept to the end of the process (past wx's clean-up, so
// never destroyed).
Scene& GetScene()
{
    static Scene* scene = [] {
        auto* s = new Scene;
        s->editor = std::make_unique<CTweakEditor>();
        SetCurrentTweakEditor(s->editor.get());
        s->doc = std::make_unique<CTweakDoc>();
        s->pictures = MakePictures();
        s->doc->SetImage(s->pictures.image);
        return s;
    }();
    return *scene;
}

void BM_RepaintVsWx(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!s.pictures.rgb.IsOk()) {
        state.SkipWithError("no image");
        return;
    }
    const bool enlarged = state.range(0) == 1;
    auto* frame = new Host;
    s.editor->m_pFrame = frame;
    frame->SetClientSize(1600, 2000);
    auto* view = new CTweakViewMod(frame, s.doc.get(), 0);
    auto* reference = new ReferenceCanvas(frame, s.pictures.rgb);
    view->SetSize(0, 0, 1600, 1000);
    reference->SetSize(0, 1000, 1600, 1000);
    frame->Show();
    Pump();
    wxWindow* canvas = view->GetCanvas();
    const wxSize client = view->GetCanvasClientSize();
    s.doc->ZoomToFit();
    if (enlarged) {
        // 4x about the centre of the image.
        s.doc->m_zoom = 4.0;
        s.doc->UpdateViews(0);
        view->ScrollToPosition(wxPoint(4 * kImageWidth / 2 - client.x / 2, 4 * kImageHeight / 2 - client.y / 2));
    }
    Pump();
    const double zoom = s.doc->m_zoom;
    const wxPoint scroll = view->GetScrollPosition();
    // The part of the image in view, as the view computes it.
    const int left = int(scroll.x / zoom), top = int(scroll.y / zoom);
    const int right = std::min(kImageWidth, int(std::ceil((scroll.x + client.x) / zoom)));
    const int bottom = std::min(kImageHeight, int(std::ceil((scroll.y + client.y) / zoom)));
    reference->region = wxRect(left, top, right - left, bottom - top);
    reference->size = wxSize(int(right * zoom) - int(left * zoom), int(bottom * zoom) - int(top * zoom));

    auto ours = [&] {
        canvas->Refresh(false);
        canvas->Update();
    };
    auto wx = [&] {
        reference->Refresh(false);
        reference->Update();
    };
    std::vector<double> a, b;
    auto time = [](const std::function<void()>& f, std::vector<double>& into) {
        Pump();
        const auto start = BenchClock::now();
        f();
        into.push_back(Ms(BenchClock::now() - start));
    };
    for (auto _ : state) {
        ours();
        wx();
        a.clear();
        b.clear();
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2 == 0) {
                time(ours, a);
                time(wx, b);
            } else {
                time(wx, b);
                time(ours, a);
            }
        }
    }
    state.counters["view_ms_med"] = Median(a);
    state.counters["view_ms_min"] = Min(a);
    state.counters["wx_ms_med"] = Median(b);
    state.counters["wx_ms_min"] = Min(b);
    state.counters["ratio_med"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["ratio_min"] = Min(b) > 0 ? Min(a) / Min(b) : 0;
    state.counters["zoom"] = zoom;
    s.editor->m_pFrame = nullptr;
    view->DetachDocument();
    frame->Destroy();
    Pump();
}
BENCHMARK(BM_RepaintVsWx)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ZoomClick(benchmark::State& state)
{
    Display* dpy = XTestDisplay();
    if (!dpy) {
        state.SkipWithError("no XTest on this display");
        return;
    }
    Scene& s = GetScene();
    auto* frame = new Host;
    s.editor->m_pFrame = frame;
    frame->SetClientSize(1605, 1000);
    auto* splitter = new wxSplitterWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(1605, 1000), wxSP_3D);
    auto* before = new CTweakView(splitter, s.doc.get(), 2);
    auto* after = new CTweakViewMod(splitter, s.doc.get(), 2);
    splitter->SplitVertically(before, after, 800);
    frame->Show();
    Pump();
    s.doc->ZoomToFit();
    Pump();
    wxWindow* canvas = after->GetCanvas();
    const wxPoint target = canvas->ClientToScreen(wxPoint(400, 300));
    XTestFakeMotionEvent(dpy, -1, target.x, target.y, CurrentTime);
    XFlush(dpy);
    for (int i = 0; i < 200 && wxGetMousePosition() != target; ++i)
        Pump();
    std::vector<double> times;
    bool lost = false;
    for (auto _ : state) {
        for (int r = 0; r < kRounds + 1; ++r) {
            frame->tool = r % 2 ? kToolZoomOut : kToolZoomIn;
            Pump();
            const double from = s.doc->m_zoom;
            const auto start = BenchClock::now();
            XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
            XFlush(dpy);
            int spins = 0;
            while (s.doc->m_zoom == from && spins++ < 100000)
                Pump();
            before->GetCanvas()->Update();
            canvas->Update();
            const double ms = Ms(BenchClock::now() - start);
            if (s.doc->m_zoom == from)
                lost = true;
            if (r > 0)
                times.push_back(ms);
        }
    }
    // The click's parts.
    {
        std::vector<double> paints, zooms;
        for (int r = 0; r < 8; ++r) {
            auto t0 = BenchClock::now();
            before->GetCanvas()->Refresh(false);
            canvas->Refresh(false);
            before->GetCanvas()->Update();
            canvas->Update();
            paints.push_back(Ms(BenchClock::now() - t0));
            t0 = BenchClock::now();
            after->SetZoom(s.doc->m_zoom * (r % 2 ? 0.8 : 1.25), 400, 300);
            zooms.push_back(Ms(BenchClock::now() - t0));
            Pump();
        }
        state.counters["paint2_ms_med"] = Median(paints);
        state.counters["setzoom_ms_med"] = Median(zooms);
    }
    state.counters["click_ms_med"] = Median(times);
    state.counters["click_ms_min"] = Min(times);
    state.counters["click_ms_max"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    if (lost)
        state.SkipWithError("a click was not seen");
    s.editor->m_pFrame = nullptr;
    before->DetachDocument();
    after->DetachDocument();
    frame->Destroy();
    Pump();
}
BENCHMARK(BM_ZoomClick)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
