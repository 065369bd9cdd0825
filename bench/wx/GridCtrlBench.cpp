// Painting and scrolling a 10 000-row grid, stored and virtual; in virtual
// mode the owner's requests per paint are counted. Run under a display.

#include "controls/grid/GridCtrl.h"

#include "bench/wx/WxBenchMain.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <string>

namespace {

// Measures what a grid's paint and scroll paths cost. Each benchmark builds its own Fixture before
// the timed loop, so creating the window and filling 100 000 cells stay out of the times. Most
// loops then draw through PaintOffscreen into one reused bitmap; one repaints the real window, and
// one only moves the thumb. The virtual benchmark also reads the request count that the Fixture's
// event handler raises while the grid draws.
constexpr int kRows = 10000, kCols = 10;

struct Fixture
{
    wxFrame* frame = nullptr;
    CGridCtrl* grid = nullptr;
    long requests = 0;

    explicit Fixture(bool virtualMode)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(820, 620));
        grid = new CGridCtrl(frame, wxID_ANY, wxPoint(0, 0), wxSize(800, 600));
        grid->SetVirtualMode(virtualMode);
        grid->SetRowCount(kRows);
        grid->SetColumnCount(kCols);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        if (virtualMode) {
            // The handler captures this, so a Fixture must stay at its address while the frame
            // lives. It is bound before Show, so the first paints already find it.
            frame->Bind(EVT_GRID_GETDISPINFO, [this](CGridNotifyEvent& e) {
                ++requests;
                GridItem& item = e.GetDispInfo()->item;
                // Same formula as the stored text, so both modes draw equal strings: row 5000,
                // column 3 gives 35003.
                item.text = std::to_string(item.row * 7 + item.col);
            });
        } else {
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    grid->SetItemTextFmt(r, c, "%d", r * 7 + c);
        }
        frame->Show();
        // Lets the pending show, size and paint events run now instead of inside the measurement.
        for (int i = 0; i < 20; ++i)
            wxTheApp->Yield(true);
        grid->ResetScrollBars();
    }
    ~Fixture()
    {
        // The grid is a child of the frame and is destroyed with it, so it gets no delete of its
        // own.
        frame->Destroy();
        wxTheApp->Yield(true);
    }

    // Draws the whole client area into an off-screen bitmap, as a paint does.
    void PaintOffscreen(wxBitmap& target)
    {
        // The bitmap is deselected when dc goes out of scope, which lets the next call select it
        // again.
        wxMemoryDC dc(target);
        grid->OnDraw(dc, wxRect(wxPoint(0, 0), grid->GetClientSize()));
    }
};

void BM_PaintStored(benchmark::State& state)
{
    Fixture f(false);
    wxBitmap target(f.grid->GetClientSize());
    for (auto _ : state)
        f.PaintOffscreen(target);
    state.counters["cells_per_paint"] = f.grid->GetCellsDrawnLastPaint();
}
BENCHMARK(BM_PaintStored)->Unit(benchmark::kMicrosecond);

void BM_PaintOnScreen(benchmark::State& state)
{
    Fixture f(false);
    for (auto _ : state) {
        f.grid->Refresh(false);
        // Refresh only marks the window dirty; Update makes the paint happen inside the timed
        // iteration.
        f.grid->Update();
    }
    state.counters["cells_per_paint"] = f.grid->GetCellsDrawnLastPaint();
}
BENCHMARK(BM_PaintOnScreen)->Unit(benchmark::kMicrosecond);

// One line down and a repaint of the scrolled area, wrapping at the end.
void BM_ScrollLineAndPaint(benchmark::State& state)
{
    Fixture f(false);
    wxBitmap target(f.grid->GetClientSize());
    for (auto _ : state) {
        const int before = f.grid->GetScrollPos32(GSB_VERT);
        f.grid->OnScroll(GSB_VERT, GSB_LINEDOWN);
        // An unchanged position means the end was reached, so that iteration scrolls twice before
        // it paints.
        if (f.grid->GetScrollPos32(GSB_VERT) == before)
            f.grid->OnScroll(GSB_VERT, GSB_TOP);
        f.PaintOffscreen(target);
    }
}
BENCHMARK(BM_ScrollLineAndPaint)->Unit(benchmark::kMicrosecond);

void BM_ScrollPageAndPaint(benchmark::State& state)
{
    Fixture f(false);
    wxBitmap target(f.grid->GetClientSize());
    for (auto _ : state) {
        const int before = f.grid->GetScrollPos32(GSB_VERT);
        f.grid->OnScroll(GSB_VERT, GSB_PAGEDOWN);
        if (f.grid->GetScrollPos32(GSB_VERT) == before)
            f.grid->OnScroll(GSB_VERT, GSB_TOP);
        f.PaintOffscreen(target);
    }
}
BENCHMARK(BM_ScrollPageAndPaint)->Unit(benchmark::kMicrosecond);

// Thumb drags far into the grid: finding the top-left row walks the heights.
void BM_ThumbTrackNoPaint(benchmark::State& state)
{
    Fixture f(false);
    const int max = f.grid->GetScrollMax(GSB_VERT);
    int pos = 0;
    for (auto _ : state) {
        // Steps by 158380 and wraps below max: with a max of 200000, 0 goes to 158380, then
        // 116760. The lower bound of 1 prevents a modulo by zero.
        pos = (pos + 7919 * 20) % std::max(1, max);
        f.grid->OnScroll(GSB_VERT, GSB_THUMBTRACK, pos);
        benchmark::DoNotOptimize(f.grid->GetTopLeftNonFixedCell());
    }
}
BENCHMARK(BM_ThumbTrackNoPaint)->Unit(benchmark::kMicrosecond);

void BM_PaintVirtual(benchmark::State& state)
{
    Fixture f(true);
    wxBitmap target(f.grid->GetClientSize());
    f.grid->OnScroll(GSB_VERT, GSB_THUMBTRACK, 5000 * 20);
    // Drops the requests made during set-up and the jump, leaving those of the loop.
    f.requests = 0;
    long paints = 0;
    for (auto _ : state) {
        f.PaintOffscreen(target);
        ++paints;
    }
    state.counters["requests_per_paint"] = paints ? double(f.requests) / double(paints) : 0.0;
    state.counters["cells_per_paint"] = f.grid->GetCellsDrawnLastPaint();
}
BENCHMARK(BM_PaintVirtual)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
