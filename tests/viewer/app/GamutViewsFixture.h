// A window for the OpenGL gamut views on a server with GLX: the viewer's
// engine started with the free sRGB, CMYK and Lab profiles, a frame with a
// page to put views on, and their pixels read back.
#pragma once

#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/model/FreeProfilesEngine.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/GLCtrl.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gamutviewtest {

using Rgb = std::array<int, 3>;

class GamutViewsFixture : public ::testing::Test
{
protected:
    explicit GamutViewsFixture(const char* title) : m_title(title) {}

    void SetUp() override
    {
        using namespace std::chrono_literals;
        SetResourceModule(&QuarelSolidscopeResources(), "en");
        ASSERT_NO_FATAL_FAILURE(modeltest::StartWithFreeProfiles(m_engine, m_before));
        frame = new wxFrame(nullptr, wxID_ANY, m_title, wxPoint(30, 30), wxSize(640, 320));
        frame->Show();
        ASSERT_TRUE(quarel::test::WaitFor([&] { return frame->IsShownOnScreen(); }));
        page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        quarel::test::PumpEvents(30ms);
    }
    void TearDown() override
    {
        using namespace std::chrono_literals;
        if (frame)
            frame->Destroy();
        quarel::test::PumpEvents(20ms);
        SetViewerEngine(m_before);
        m_engine.Stop();
    }

    // The view's back buffer after a paint, row by row from the top.
    std::vector<Rgb> Pixels(CGLCtrl& view, int x, int y, int w, int h)
    {
        std::vector<Rgb> out;
        CGLCtrl::CGLScope gl(view);
        if (!gl)
            return out;
        std::vector<unsigned char> p(std::size_t(w * h * 3));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, view.GetClientSize().y - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        for (int row = h - 1; row >= 0; --row)
            for (int col = 0; col < w; ++col) {
                const unsigned char* q = &p[std::size_t((row * w + col) * 3)];
                out.push_back({q[0], q[1], q[2]});
            }
        return out;
    }
    void Repaint(CGLCtrl& view)
    {
        using namespace std::chrono_literals;
        view.Refresh(false);
        view.Update();
        quarel::test::PumpEvents(20ms);
    }
    // Pixels of a picture size wide and high saved as a PNG in the test
    // output folder.
    void SavePicture(const std::vector<Rgb>& px, wxSize size, const std::string& name)
    {
        wxImage image(size.x, size.y);
        for (int k = 0; k < int(px.size()); ++k)
            image.SetRGB(k % size.x, k / size.x, std::uint8_t(px[k][0]), std::uint8_t(px[k][1]),
                         std::uint8_t(px[k][2]));
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        std::filesystem::create_directories(quarel::test::OutputDir());
        image.SaveFile((quarel::test::OutputDir() / name).string(), wxBITMAP_TYPE_PNG);
    }
    // A real left-button drag through the X server.
    void Drag(CGLCtrl& view, wxPoint from, wxPoint to) { ASSERT_TRUE(quarel::test::PointerDrag(&view, from, to)); }

    CViewerEngine* m_before = nullptr;
    CViewerEngine m_engine;
    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;

private:
    const char* m_title;
};

} // namespace gamutviewtest
