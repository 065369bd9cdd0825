// The wx painter of chart text.
#include "printer/ChartTextPainter.h"

#include "printer/chart/ChartCanvas.h"

#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <memory>
#include <mutex>

namespace {

class CWxChartTextPainter : public IChartTextPainter
{
public:
    bool MeasureText(const std::string& text, int* width, int* height) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        std::lock_guard<std::mutex> lock(m_mutex);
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

    // Cairo contexts are used one at a time.
    std::mutex m_mutex;
};

} // namespace

void RegisterChartTextPainter()
{
    static CWxChartTextPainter painter;
    if (!GetChartTextPainter())
        SetChartTextPainter(&painter);
}
