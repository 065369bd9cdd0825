// The wx painter of chart text, and the go-between that runs it on the
// main thread whichever thread renders the chart.
#include "printer/ChartTextPainter.h"

#include "printer/chart/ChartCanvas.h"

#include <wx/app.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_usedOffMainThread {false};

// Fonts, pango and cairo through wx: main thread only.
class CWxChartTextPainter : public IChartTextPainter
{
public:
    bool MeasureText(const std::string& text, int* width, int* height) override
    {
        NoteThread();
        wxImage image(8, 8);
        std::unique_ptr<wxGraphicsContext> gc(Context(image));
        if (!gc)
            return false;
        double w = 0, h = 0;
        gc->GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        *width = static_cast<int>(w + 0.5);
        *height = static_cast<int>(h + 0.5);
        return true;
    }

    int AverageCharWidth() override
    {
        // Over the alphabet, as fonts report their average width.
        static const std::string sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        int w = 0, h = 0;
        if (!MeasureText(sample, &w, &h))
            return 0;
        return (w + static_cast<int>(sample.size()) / 2) / static_cast<int>(sample.size());
    }

    bool DrawTexts(ChartCanvas& canvas, const std::vector<ChartTextItem>& items) override
    {
        if (canvas.IsEmpty())
            return false;
        NoteThread();
        const int width = canvas.Width(), height = canvas.Height();
        wxImage image(width, height, false);
        if (!image.IsOk())
            return false;
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = canvas.Row(y);
            for (int x = 0; x < width; ++x, rgb += 3, src += 4) {
                rgb[0] = src[2];
                rgb[1] = src[1];
                rgb[2] = src[0];
            }
        }
        {
            std::unique_ptr<wxGraphicsContext> gc(Context(image));
            if (!gc)
                return false;
            // Whole pixels, as the chart is printed pixel for pixel.
            gc->SetInterpolationQuality(wxINTERPOLATION_NONE);
            for (const ChartTextItem& item : items) {
                const wxString text = wxString::FromUTF8(item.text.c_str());
                gc->SetFont(ChartFont(), wxColour(item.grey, item.grey, item.grey));
                double x = item.x, y = item.y;
                if (item.boxWidth > 0 && item.boxHeight > 0) {
                    double w = 0, h = 0;
                    gc->GetTextExtent(text, &w, &h);
                    x += (item.boxWidth - w) / 2;
                    y += (item.boxHeight - h) / 2;
                }
                gc->DrawText(text, static_cast<int>(x), static_cast<int>(y));
            }
        }
        rgb = image.GetData();
        for (int y = 0; y < height; ++y) {
            std::uint8_t* dst = canvas.Row(y);
            for (int x = 0; x < width; ++x, rgb += 3, dst += 4) {
                dst[0] = rgb[2];
                dst[1] = rgb[1];
                dst[2] = rgb[0];
            }
        }
        return true;
    }

private:
    static void NoteThread()
    {
        if (!wxThread::IsMain())
            g_usedOffMainThread = true;
    }

    static wxFont ChartFont()
    {
        // 16 pixels high whatever the screen's resolution.
        wxFont font(wxFontInfo(wxSize(0, 16)).Family(wxFONTFAMILY_SWISS).FaceName("Helvetica"));
        if (!font.IsOk())
            font = wxFont(wxFontInfo(wxSize(0, 16)).Family(wxFONTFAMILY_SWISS));
        return font;
    }

    wxGraphicsContext* Context(wxImage& image)
    {
        wxGraphicsContext* gc = wxGraphicsContext::Create(image);
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            gc->SetFont(ChartFont(), *wxBLACK);
        }
        return gc;
    }
};

// Charts render on the page workers of printing and export; their text is
// drawn by the main thread, which runs its event loop while they work. The
// worker waits for the answer; the call keeps its own copies of what it
// draws, so a worker that gives up leaves nothing behind that the main
// thread could still write to.
class CMainThreadTextPainter : public IChartTextPainter
{
public:
    // Longest a worker waits for the main thread.
    static constexpr std::chrono::seconds kMaxWait {60};

    bool MeasureText(const std::string& text, int* width, int* height) override
    {
        if (wxThread::IsMain())
            return m_painter.MeasureText(text, width, height);
        auto call = std::make_shared<Call>();
        call->text = text;
        if (!Run(call, [this](Call& c) { return m_painter.MeasureText(c.text, &c.width, &c.height); }))
            return false;
        *width = call->width;
        *height = call->height;
        return true;
    }

    int AverageCharWidth() override
    {
        if (wxThread::IsMain())
            return m_painter.AverageCharWidth();
        auto call = std::make_shared<Call>();
        if (!Run(call, [this](Call& c) {
                c.width = m_painter.AverageCharWidth();
                return true;
            }))
            return 0;
        return call->width;
    }

    bool DrawTexts(ChartCanvas& canvas, const std::vector<ChartTextItem>& items) override
    {
        if (wxThread::IsMain())
            return m_painter.DrawTexts(canvas, items);
        auto call = std::make_shared<Call>();
        call->canvas = canvas;
        call->items = items;
        if (!Run(call, [this](Call& c) { return m_painter.DrawTexts(c.canvas, c.items); }))
            return false;
        canvas = std::move(call->canvas);
        return true;
    }

private:
    struct Call
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        std::string text;
        int width = 0, height = 0;
        ChartCanvas canvas;
        std::vector<ChartTextItem> items;
    };

    template <class Work>
    static bool Run(const std::shared_ptr<Call>& call, Work work)
    {
        // Without an application there is no main loop to ask.
        if (!wxTheApp)
            return false;
        wxTheApp->CallAfter([call, work] {
            const bool ok = work(*call);
            std::lock_guard<std::mutex> hold(call->lock);
            call->ok = ok;
            call->finished = true;
            call->done.notify_all();
        });
        std::unique_lock<std::mutex> hold(call->lock);
        return call->done.wait_for(hold, kMaxWait, [&] { return call->finished; }) && call->ok;
    }

    CWxChartTextPainter m_painter;
};

} // namespace

void RegisterChartTextPainter()
{
    static CMainThreadTextPainter painter;
    if (!GetChartTextPainter())
        SetChartTextPainter(&painter);
}

bool ChartTextUsedOffMainThread() { return g_usedOffMainThread; }
