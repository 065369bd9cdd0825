// "Color Information" in the editor on a real display: shown from its tool
// bar button, its lists chosen with keys and its values following real
// pointer motion over the views through the X server.

#include "editor/ColorInfoDlg.h"
#include "editor/ProfileChannelInfo.h"
#include "tests/editor/EditorDialogHost.h"
#include "tests/editor/FrameButtons.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/choice.h>
#include <wx/uiaction.h>

#include <array>
#include <string>
#include <vector>

namespace colorinfotest {
namespace {

using namespace quarel::test;
using namespace editortest;

const int kValues[3] = {IDC_INFO_ORIGINAL_VALUE, IDC_INFO_BEFORE_VALUE, IDC_INFO_AFTER_VALUE};
const int kLabels[3] = {IDC_INFO_ORIGINAL_LABEL, IDC_INFO_BEFORE_LABEL, IDC_INFO_AFTER_LABEL};
const int kCombos[3] = {IDC_INFO_ORIGINAL_COMBO, IDC_INFO_BEFORE_COMBO, IDC_INFO_AFTER_COMBO};

wxString Label(wxWindow* w, int id)
{
    wxWindow* c = FindById(w, id);
    return c ? c->GetLabel() : wxString("(none)");
}

// The texts of a column's shown values.
std::vector<std::string> Column(wxWindow* info, int column)
{
    std::vector<std::string> out;
    for (int r = 0; r < 8; ++r) {
        wxWindow* w = FindById(info, kValues[column] + r);
        if (w && w->IsShown())
            out.push_back(w->GetLabel().ToStdString());
    }
    return out;
}

std::vector<std::string> Labels(wxWindow* info, int column)
{
    std::vector<std::string> out;
    for (int r = 0; r < 8; ++r) {
        wxWindow* w = FindById(info, kLabels[column] + r);
        if (w && w->IsShown())
            out.push_back(w->GetLabel().ToStdString());
    }
    return out;
}

std::vector<std::string> Items(wxWindow* info, int column)
{
    std::vector<std::string> out;
    if (auto* combo = dynamic_cast<wxChoice*>(FindById(info, kCombos[column])))
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            out.push_back(combo->GetString(i).ToStdString());
    return out;
}

std::string Chosen(wxWindow* info, int column)
{
    auto* combo = dynamic_cast<wxChoice*>(FindById(info, kCombos[column]));
    return combo ? combo->GetStringSelection().ToStdString() : std::string("(none)");
}

bool Empty(const std::vector<std::string>& v)
{
    for (const auto& s : v)
        if (!s.empty())
            return false;
    return true;
}

// Chooses an item of a column's list with keys, as a user on the keyboard.
bool ChooseKind(wxWindow* info, int column, const wxString& text)
{
    auto* combo = dynamic_cast<wxChoice*>(FindById(info, kCombos[column]));
    if (!combo)
        return false;
    combo->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    wxUIActionSimulator sim;
    sim.Select(text);
    return WaitFor([&] { return combo->GetStringSelection() == text; });
}

// The picture's pixel through lcms2 from sRGB to the CMYK profile, in
// whole percent.
std::array<int, 4> InkPercents(const fs::path& profile, const std::uint8_t rgb[3])
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile((enginetest::IccDir() / "sRGB.icc").string().c_str(), "r");
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(profile.string().c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
    double inks[4] = {};
    cmsDoTransform(t, rgb, inks, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    return {int(inks[0] + 0.5), int(inks[1] + 0.5), int(inks[2] + 0.5), int(inks[3] + 0.5)};
}

int Percent(const std::string& text) { return std::atoi(text.c_str()); }

class ColorInfoDlgTest : public EditorDialogHost
{
protected:
    ColorInfoDlgTest() : EditorDialogHost("ColorInfoDlgTest") {}

    CColorInfoDlg* ShowInfo(CTweakFrame* frame)
    {
        if (!ClickFrameButton(frame, ID_TWEAK_PIXEL_INFO))
            return nullptr;
        auto* info = dynamic_cast<CColorInfoDlg*>(frame->GetToolWindow(kWinColorInfo));
        if (!info || !WaitFor([info] { return info->IsShownOnScreen(); }))
            return nullptr;
        // Out of the views' way.
        info->Move(frame->GetScreenRect().GetRight() - info->GetSize().x, frame->GetScreenPosition().y);
        PumpEvents(std::chrono::milliseconds(50));
        return info;
    }
};

// An RGB picture and the CMYK profile: "RGB" / "CMYK" / "CMYK" with four
// rows; the values follow the pointer over the picture (the stored pixel,
// then its inks as lcms2 gives them through the same profile) and clear,
// with the timer stopped, once it leaves the picture.
TEST_F(ColorInfoDlgTest, ValuesFollowThePointerOverThePicture)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Color Information", info->GetTitle());

    EXPECT_EQ((std::vector<std::string>{"RGB", "Lab ", "LCh"}), Items(info, 0));
    EXPECT_EQ((std::vector<std::string>{"CMYK", "Lab ", "LCh"}), Items(info, 1));
    EXPECT_EQ((std::vector<std::string>{"CMYK", "Lab ", "LCh"}), Items(info, 2));
    EXPECT_EQ("RGB", Chosen(info, 0));
    EXPECT_EQ("CMYK", Chosen(info, 1));
    EXPECT_EQ("CMYK", Chosen(info, 2));
    EXPECT_EQ(4, info->GetRowCount());
    EXPECT_EQ((std::vector<std::string>{"R:", "G:", "B:"}), Labels(info, 0));
    EXPECT_EQ((std::vector<std::string>{"C:", "M:", "Y:", "K:"}), Labels(info, 1));
    EXPECT_EQ((std::vector<std::string>{"C:", "M:", "Y:", "K:"}), Labels(info, 2));
    EXPECT_EQ("Original\nImage\nValues", Label(info, IDC_INFO_ORIGINAL_TITLE));
    EXPECT_EQ("Before\nEditing", Label(info, IDC_INFO_BEFORE_TITLE));
    EXPECT_EQ("After\nEditing", Label(info, IDC_INFO_AFTER_TITLE));

    wxUIActionSimulator sim;
    for (int which : {0, 1}) {
        CTweakView* view = which == 0 ? frame->GetAfterView() : frame->GetBeforeView();
        wxPoint at, pixel;
        ASSERT_TRUE(FreePoint(view, &at, &pixel, which));
        const std::vector<std::string> rgb = {std::to_string(Sample(std::uint32_t(pixel.x), std::uint32_t(pixel.y), 0)),
                                              std::to_string(Sample(std::uint32_t(pixel.x), std::uint32_t(pixel.y), 1)),
                                              std::to_string(Sample(std::uint32_t(pixel.x), std::uint32_t(pixel.y), 2))};
        sim.MouseMove(at);
        ASSERT_TRUE(WaitFor([&] { return Column(info, 0) == rgb; })) << which;
        EXPECT_TRUE(info->IsTimerRunning());
        const std::uint8_t bytes[3] = {std::uint8_t(std::stoi(rgb[0])), std::uint8_t(std::stoi(rgb[1])),
                                       std::uint8_t(std::stoi(rgb[2]))};
        const std::array<int, 4> inks = InkPercents(profile, bytes);
        for (int column : {1, 2}) {
            const std::vector<std::string> shown = Column(info, column);
            ASSERT_EQ(4u, shown.size());
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ('%', shown[std::size_t(i)].back()) << shown[std::size_t(i)];
                EXPECT_NEAR(inks[std::size_t(i)], Percent(shown[std::size_t(i)]), 3) << column << " " << i;
            }
        }
        EXPECT_EQ(Column(info, 1), Column(info, 2));
    }
    EXPECT_FALSE(SaveWindowPng(info, "color_info_cmyk").empty());

    // Over the window itself where it lies on the picture: nothing under
    // the pointer is a view.
    wxPoint covered, coveredPixel;
    ASSERT_TRUE(FreePoint(frame->GetAfterView(), &covered, &coveredPixel));
    info->Move(covered - wxPoint(10, 10));
    PumpEvents(std::chrono::milliseconds(50));
    sim.MouseMove(covered + wxPoint(2, 2));
    ASSERT_TRUE(WaitFor([&] { return Empty(Column(info, 0)); }));
    EXPECT_FALSE(info->IsTimerRunning());
    info->Move(frame->GetScreenRect().GetRight() - info->GetSize().x, frame->GetScreenPosition().y);
    PumpEvents(std::chrono::milliseconds(50));
    sim.MouseMove(covered);
    ASSERT_TRUE(WaitFor([&] { return !Empty(Column(info, 0)); }));

    // Off the picture: onto the frame's tool bar.
    sim.MouseMove(frame->FindToolBarButton(ID_TWEAK_BACK)->GetScreenPosition() + wxPoint(2, 2));
    ASSERT_TRUE(WaitFor([&] { return Empty(Column(info, 0)) && Empty(Column(info, 1)) && Empty(Column(info, 2)); }));
    EXPECT_FALSE(info->IsTimerRunning());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// An edit applied while the pointer rests on the picture reaches the after
// column through the timer; the before column stays.
TEST_F(ColorInfoDlgTest, AfterColumnFollowsAnEditUnderARestingPointer)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    wxPoint at, pixel;
    ASSERT_TRUE(FreePoint(frame->GetAfterView(), &at, &pixel));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(WaitFor([&] { return !Empty(Column(info, 2)); }));
    const std::vector<std::string> before = Column(info, 1);
    EXPECT_EQ(before, Column(info, 2));

    CTweakDoc* doc = frame->GetActiveDocument();
    ASSERT_TRUE(doc->SetTone(0, 0, 40));
    ASSERT_TRUE(doc->BuildEditedProfile());
    doc->UpdatePreview();
    ColorValue after{};
    ASSERT_TRUE(doc->GetImageColor(pixel.x, pixel.y, &after, 5));
    std::vector<std::string> want;
    for (int i = 0; i < 4; ++i)
        want.push_back(std::to_string(int(GetChannelPercent(i, &after) + 0.5)) + "%");
    ASSERT_NE(before, want);
    EXPECT_TRUE(WaitFor([&] { return Column(info, 2) == want; }));
    EXPECT_EQ(before, Column(info, 1));
}

// Lists chosen with keys: LCh shows "L:", "C:", "h:"; the kinds stay when
// the window is closed and opened again, and a kind no longer offered falls
// back to the column's default.
TEST_F(ColorInfoDlgTest, KindsChosenStayAcrossCloseAndReopen)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    ASSERT_TRUE(ChooseKind(info, 2, "LCh"));
    EXPECT_EQ(kKindLChOfLab16, info->m_nAfterKind);
    EXPECT_EQ((std::vector<std::string>{"L:", "C:", "h:"}), Labels(info, 2));
    ASSERT_TRUE(ChooseKind(info, 0, "Lab "));
    EXPECT_EQ((std::vector<std::string>{"L:", "a:", "b:"}), Labels(info, 0));
    EXPECT_EQ(4, info->GetRowCount());

    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PIXEL_INFO));
    ASSERT_TRUE(WaitFor([&] { return !info->IsShown(); }));
    EXPECT_FALSE(info->IsTimerRunning());
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PIXEL_INFO));
    ASSERT_TRUE(WaitFor([&] { return info->IsShownOnScreen(); }));
    EXPECT_EQ("LCh", Chosen(info, 2));
    EXPECT_EQ("Lab ", Chosen(info, 0));
    EXPECT_EQ("CMYK", Chosen(info, 1));

    // Eight colours are not offered for this profile: the default again.
    info->m_nBeforeKind = 16;
    info->Reload(true);
    EXPECT_EQ("CMYK", Chosen(info, 1));
    EXPECT_EQ(ColorKind::Cmyk16, info->m_nBeforeKind);
    EXPECT_FALSE(SaveWindowPng(info, "color_info_kinds").empty());
}

// A Lab picture: its column offers only "Lab " and "LCh" and shows Lab; LCh
// of a neutral pixel reads C 0 and h 0.
TEST_F(ColorInfoDlgTest, LabPictureOffersLabAndLChOnly)
{
    const fs::path labImage = TestDir("color-info") / "neutral-lab.tif";
    TiffLayout layout;
    layout.photometric = PHOTOMETRIC_CIELAB;
    layout.width = 64;
    layout.height = 48;
    layout.rowsPerStrip = 8;
    ASSERT_TRUE(WriteTiff(labImage, layout, [](std::uint32_t, std::vector<std::uint8_t>& row) {
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = 140; // L about 55
            row[i + 1] = 0;
            row[i + 2] = 0;
        }
    }));
    CTweakFrame* frame = Open({}, labImage);
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ((std::vector<std::string>{"Lab ", "LCh"}), Items(info, 0));
    EXPECT_EQ("Lab ", Chosen(info, 0));
    ASSERT_TRUE(ChooseKind(info, 0, "LCh"));
    wxPoint at, pixel;
    ASSERT_TRUE(FreePoint(frame->GetBeforeView(), &at, &pixel));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(WaitFor([&] { return !Empty(Column(info, 0)); }));
    const std::vector<std::string> lch = Column(info, 0);
    ASSERT_EQ(3u, lch.size());
    EXPECT_NEAR(55, std::stoi(lch[0]), 1);
    EXPECT_EQ("0", lch[1]);
    EXPECT_EQ("0", lch[2]);
    EXPECT_FALSE(SaveWindowPng(info, "color_info_lab").empty());
}

// A 7-ink profile: the window fits seven rows; the profile's columns are
// labelled with its own letters and read in percent.
TEST_F(ColorInfoDlgTest, SevenInkProfileShowsSevenRowsInPercent)
{
    const fs::path seven = MultiInkProfile(7);
    ASSERT_FALSE(seven.empty());
    CTweakFrame* frame = Open(seven);
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(7, info->GetRowCount());
    EXPECT_EQ("7 Color", Chosen(info, 1));
    // The profile's own letters, as the editor's channel information gives them.
    const CProfileChannelInfo& channels = frame->GetActiveDocument()->GetChannelInfo();
    std::vector<std::string> letters;
    for (int i = 0; i < 7; ++i)
        letters.push_back(channels.GetLetterForKind(i, 15) + ":");
    EXPECT_EQ((std::vector<std::string>{"C:", "M:", "Y:", "K:"}), std::vector<std::string>(letters.begin(), letters.begin() + 4));
    EXPECT_EQ(letters, Labels(info, 1));
    EXPECT_EQ(letters, Labels(info, 2));
    wxPoint at, pixel;
    ASSERT_TRUE(FreePoint(frame->GetAfterView(), &at, &pixel));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(WaitFor([&] { return !Empty(Column(info, 2)); }));
    const std::vector<std::string> inks = Column(info, 2);
    ASSERT_EQ(7u, inks.size());
    for (const std::string& v : inks)
        EXPECT_EQ('%', v.back()) << v;
    EXPECT_FALSE(SaveWindowPng(info, "color_info_seven_inks").empty());
}

// A device link: the two columns are the link's source and destination
// spaces.
TEST_F(ColorInfoDlgTest, LinkTitlesSourceAndDestination)
{
    CTweakFrame* frame = Open(EngineLink());
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    ASSERT_TRUE(frame->GetActiveDocument()->IsLink());
    CColorInfoDlg* info = ShowInfo(frame);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Source\nSpace", Label(info, IDC_INFO_BEFORE_TITLE));
    EXPECT_EQ("Destination\nSpace", Label(info, IDC_INFO_AFTER_TITLE));
    EXPECT_EQ("RGB", Chosen(info, 1));
    EXPECT_EQ("CMYK", Chosen(info, 2));
    wxPoint at, pixel;
    ASSERT_TRUE(FreePoint(frame->GetAfterView(), &at, &pixel));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(WaitFor([&] { return !Empty(Column(info, 2)); }));
    EXPECT_EQ(4u, Column(info, 2).size());
    EXPECT_EQ(Column(info, 0), Column(info, 1));
    EXPECT_FALSE(SaveWindowPng(info, "color_info_link").empty());
}

} // namespace
} // namespace colorinfotest
