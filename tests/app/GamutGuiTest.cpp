// The 3-D gamut window: scene model, 3DMF files, the progress window with
// its worker, and the viewer, on a real display.

#include "tests/app/ShellTestSupport.h"

#include "app/gamut/Gamut3dmf.h"
#include "app/gamut/GamutCanvas.h"
#include "app/gamut/GamutProgress.h"
#include "app/gamut/GamutScene.h"
#include "app/gamut/GamutThread.h"
#include "app/gamut/GamutViewer.h"
#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/EngineClient.h"
#include "engine/CmsDefaultProfiles.h"
#include "platform/ManualResetEvent.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace quarel::test;

// A CMYK output profile (the engine's generic press profile) carrying the
// private tags the chooser asks for.
fs::path MakePrinterProfile(const fs::path& dir, const char* name, bool withDevs = true)
{
    const fs::path path = dir / name;
    std::vector<std::uint8_t> image;
    EXPECT_TRUE(cms::EngineProfileImage(CmsSignature::CMYK, &image, nullptr));
    cmsHPROFILE h = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
    if (withDevs) {
        const char devs[16] = {'D', 'E', 'V', 'S', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
        // The raw write stores the bytes exactly as given, with no tag type handler involved. With
        // withDevs false the profile is otherwise the same, which gives the filter test its
        // counterexample.
        cmsWriteRawTag(h, cmsTagSignature(0x44455653), devs, sizeof devs);
    }
    cmsSaveProfileToFile(h, path.string().c_str());
    cmsCloseProfile(h);
    return path;
}

std::vector<float> BoundaryOf(const fs::path& path)
{
    CmsPtr<ICmsObject> root;
    CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root);
    CmsPtr<ICmsUnknown> instance;
    // One CMM instance serves both the loader and the file interface used below. The chain runs
    // from the opened profile to its model and from there to the boundary floats.
    root->CreateCmmInstance(1, "test", 0, instance.Out());
    CmsPtr<ICmsProfile> loader;
    instance.As(IID_ICmsProfile, loader);
    CmsPtr<ICmsProfileFile> file;
    instance.As(IID_ICmsProfileFile, file);
    const std::u16string u = AnsiToWide(path.string());
    CmsPtr<ICmsProfileObject> profile;
    EXPECT_EQ(S_OK, loader->OpenProfile(u.c_str(), profile.Out()));
    CmsPtr<ICmsUnknown> object;
    EXPECT_EQ(S_OK, file->GetProfileModel(profile.Get(), 4096, object.Out()));
    CmsPtr<ICmsProfileModel> model;
    object.As(IID_ICmsProfileModel, model);
    float* data = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(S_OK, model->ComputeGamutBoundary(0, nullptr, nullptr, &count, &data, 0));
    // The engine allocates the array and the caller has to free it, so the floats are copied into
    // the vector before CmsTaskFree.
    std::vector<float> block(data, data + count);
    CmsTaskFree(data);
    return block;
}

const std::vector<float>& SrgbBlock()
{
    // Computing the surface is slow, so it happens once per process. The static block also keeps
    // the pointers handed to scenes and viewers valid for the whole run.
    static const std::vector<float> block = BoundaryOf("/usr/share/color/icc/sRGB.icc");
    return block;
}

TEST(GamutScene, ModelHoldsShaderLocusAxesAndHullInOrder)
{
    CQd3dGamutView scene;
    // SetGamutData gets a bare pointer with no length, and it has to come before Attach, which
    // builds the model from it. Attach returns 0 on success.
    scene.SetGamutData(SrgbBlock().data());
    ASSERT_EQ(0, scene.Attach(0, 400, 300));
    const auto& m = scene.Model().members;
    ASSERT_EQ(4u, m.size());
    EXPECT_EQ(GamutNode::Shader, m[0].type);
    EXPECT_EQ(GamutNode::Polygon, m[1].type);
    EXPECT_EQ(GamutNode::Group, m[2].type);
    EXPECT_EQ(GamutNode::TriGrid, m[3].type);

    const GamutNode& hull = m[3];
    ASSERT_EQ(23, hull.rows);
    ASSERT_EQ(41, hull.cols);
    // 23 rows of 41 columns make 943 vertices. Column c of row r is at index r * 41 + c, so the
    // last row starts at 22 * 41 = 902.
    ASSERT_EQ(943u, hull.vertices.size());
    // Poles collapse to one point each; the first and last columns meet.
    for (int c = 1; c < 41; ++c) {
        EXPECT_EQ(hull.vertices[0].position, hull.vertices[std::size_t(c)].position);
        EXPECT_EQ(hull.vertices[22 * 41].position, hull.vertices[std::size_t(22 * 41 + c)].position);
    }
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(hull.vertices[std::size_t(r * 41)].position, hull.vertices[std::size_t(r * 41 + 40)].position);
    // sRGB's black is L* 0: XYZ sum 0 sits at chromaticity (0.5, 0.5).
    EXPECT_NEAR(0.5f, hull.vertices[0].position[0], 1e-3);
    EXPECT_NEAR(0.5f, hull.vertices[0].position[1], 1e-3);
    EXPECT_NEAR(0.0f, hull.vertices[0].position[2], 0.01);
    // The top pole is level 254 of hue 0: near white, near D50's chromaticity.
    EXPECT_NEAR(0.3457f, hull.vertices[22 * 41].position[0], 0.01);
    EXPECT_NEAR(0.99f, hull.vertices[22 * 41].position[2], 0.01);
    for (const GamutVertex& v : hull.vertices) {
        EXPECT_TRUE(v.hasColor && v.hasNormal);
        for (float c : v.color)
            EXPECT_GE(c, 0.0f);
    }

    const GamutNode& locus = m[1];
    ASSERT_EQ(40u, locus.vertices.size());
    for (const GamutVertex& v : locus.vertices) {
        // The whole locus lies flat at half the lightness range, so every point shares the same
        // third coordinate.
        EXPECT_EQ(0.5f, v.position[2]);
        // The brightest channel of a locus point may reach 255/256, about 0.996. The 1e-6 only
        // allows for float rounding.
        EXPECT_LE(std::max({v.color[0], v.color[1], v.color[2]}), 255.0f / 256.0f + 1e-6f);
    }
    const GamutNode& axes = m[2];
    ASSERT_EQ(5u, axes.children.size());
    EXPECT_EQ(GamutNode::PolyLine, axes.children[0].type);
    EXPECT_EQ(3u, axes.children[0].vertices.size());
    EXPECT_EQ(GamutNode::Marker, axes.children[4].type);
    EXPECT_EQ(0xFF, axes.children[4].bits[15]); // "L": the foot on the last row

    // Camera fit: the model fills a unit cube seen from 30 units away.
    EXPECT_GT(scene.m_modelScale, 0.5);
    // The near and far planes lie half a cube on either side of the centre: 30 - 0.5 and 30 + 0.5.
    EXPECT_NEAR(29.5, scene.m_hither, 0.01);
    EXPECT_NEAR(30.5, scene.m_yon, 0.01);
}

TEST(GamutScene, DisplayColorModel)
{
    CDisplayColorModel model;
    double white[3] = {1, 1, 1};
    // The array is converted in place and 0 means success. XYZ of 1, 1, 1 is the model's white, so
    // each channel comes out at 255.
    EXPECT_EQ(0, model.XYZToDisplayRgb(white, 1.8, 1));
    for (double c : white)
        EXPECT_NEAR(255.0, c, 1e-6);
    double black[3] = {-1, 0, 0};
    // A negative X would give a negative channel, which has no real power for the gamma of 1.8; it
    // has to be held at 0.
    model.XYZToDisplayRgb(black, 1.8, 1);
    EXPECT_EQ(0.0, black[0]);
    // All three primaries sit at the same point (0.3, 0.3), so their matrix has no inverse. The
    // call has to report this with code 70.
    const double singular[11] = {0, 0.3127, 0.329, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0, 0};
    EXPECT_EQ(70, model.SetChromaticities(singular));
}

GamutModel SceneModel()
{
    CQd3dGamutView scene;
    scene.SetGamutData(SrgbBlock().data());
    scene.Attach(0, 400, 300);
    // The scene is local, so the model is returned as a copy that outlives it.
    return scene.Model();
}

// Floats compared by their bits: a saved model must read back exactly.
bool SameBits(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    // Unlike ==, a byte comparison tells -0.0 from 0.0 and finds equal NaN patterns equal, which
    // is what an exact round trip needs.
    return std::memcmp(a.data(), b.data(), sizeof(float) * 3) == 0;
}
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameNode(const GamutNode& a, const GamutNode& b)
{
    // The sizes are compared first, because the loops below index b with the counts of a.
    if (a.type != b.type || a.rows != b.rows || a.cols != b.cols || a.vertices.size() != b.vertices.size() ||
        a.bits != b.bits || a.children.size() != b.children.size() || a.width != b.width || a.height != b.height ||
        a.rowBytes != b.rowBytes || a.bitOrder != b.bitOrder || !SameBits(a.xOffset, b.xOffset) ||
        !SameBits(a.yOffset, b.yOffset))
        return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const GamutVertex &p = a.vertices[i], &q = b.vertices[i];
        // Colour and normal values count only where the flag says they are present. The exact test
        // fills normals even on vertices without the flag, and those values need not survive a
        // save.
        if (!SameBits(p.position, q.position) || p.hasColor != q.hasColor || p.hasNormal != q.hasNormal ||
            (p.hasColor && !SameBits(p.color, q.color)) || (p.hasNormal && !SameBits(p.normal, q.normal)))
            return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!SameNode(a.children[i], b.children[i]))
            return false;
    return true;
}

bool SameModel(const GamutModel& a, const GamutModel& b)
{
    if (a.members.size() != b.members.size())
        return false;
    // Order matters here: the same nodes in another sequence are a different model.
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (!SameNode(a.members[i], b.members[i]))
            return false;
    return true;
}

TEST(Gamut3dmf, TextAndFileRoundTrip)
{
    const GamutModel model = SceneModel();
    std::string text;
    ASSERT_TRUE(WriteGamut3dmf(model, text));
    // A find result of 0 means that the header stands at the very start, not just somewhere in the
    // text.
    EXPECT_EQ(0u, text.find("3DMetafile ( 1 6 Normal toc> )\n"));
    GamutModel back;
    std::string why;
    ASSERT_TRUE(ReadGamut3dmf(text, back, &why)) << why;
    EXPECT_TRUE(SameModel(model, back));

    const fs::path dir = MakeTempDir("gamut3dmf");
    const fs::path file = dir / "gamut.3dmf";
    ASSERT_TRUE(SaveGamut3dmfFile(model, file));
    // An existing file is never replaced.
    EXPECT_FALSE(SaveGamut3dmfFile(GamutModel{}, file));
    GamutModel loaded;
    // Loading after the refused save proves that the file still holds the first model and not the
    // empty one.
    ASSERT_TRUE(LoadGamut3dmfFile(file, loaded, &why)) << why;
    EXPECT_TRUE(SameModel(model, loaded));
}

TEST(Gamut3dmf, SavedModelReopensTheSameBitForBit)
{
    // Numbers that six or even nine significant digits in the wrong form
    // would move, and labels with fractional offsets and their own colours.
    std::mt19937 rng(31);
    // The generator has a fixed seed, so every run tests the same numbers and a failure can be
    // repeated.
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    // Among these are negative zero, the smallest normal float and the smallest denormal. 16777217
    // is 2 to the 24th plus 1, which a float cannot hold, so it is stored as 16777216.
    const float awkward[] = {0.1f, 1.0f / 3.0f, 3.14159274f, -0.0f, 1e-7f, 1.17549435e-38f, 1.4e-45f,
                             16777217.0f, 123456.789f, 0.30000001f, -7.99999952f, 65504.0f};
    GamutModel model;
    GamutNode grid;
    grid.type = GamutNode::TriGrid;
    grid.rows = 4;
    grid.cols = 5;
    for (int i = 0; i < grid.rows * grid.cols; ++i) {
        GamutVertex v;
        // The 20 vertices step through the 12 awkward values in turn, so each value is used at
        // least once and the first eight twice.
        v.position = {any(rng), awkward[std::size_t(i) % std::size(awkward)], any(rng)};
        v.hasColor = true;
        v.color = {any(rng) * 0.25f + 0.5f, 1.0f / 3.0f, 0.1f};
        // Only even vertices have a normal, so the file has to record for each vertex whether one
        // is present.
        v.hasNormal = i % 2 == 0;
        v.normal = {any(rng), any(rng), any(rng)};
        grid.vertices.push_back(v);
    }
    model.members.push_back(grid);
    GamutNode group;
    group.type = GamutNode::Group;
    for (int i = 0; i < 3; ++i) {
        GamutNode label = NewAxisLabel(i, awkward[i], awkward[i + 3], awkward[i + 6]);
        label.xOffset = awkward[std::size_t(i) + 1] * 3.0f;
        label.yOffset = -awkward[std::size_t(i) + 2] * 7.0f;
        // The middle label stays without a colour, so the reader has to keep a missing attribute
        // apart from its coloured neighbours on both sides.
        if (i != 1) {
            label.vertices[0].hasColor = true;
            label.vertices[0].color = {0.9f, 0.123456789f, 1.0f / 7.0f};
        }
        group.children.push_back(label);
    }
    GamutNode line;
    line.type = GamutNode::PolyLine;
    for (float f : awkward) {
        GamutVertex v;
        v.position = {f, -f, f * 0.5f};
        line.vertices.push_back(v);
    }
    group.children.push_back(line);
    model.members.push_back(group);

    const fs::path dir = MakeTempDir("gamut3dmf-exact");
    const fs::path file = dir / "model.3dmf";
    ASSERT_TRUE(SaveGamut3dmfFile(model, file));
    GamutModel back;
    std::string why;
    ASSERT_TRUE(LoadGamut3dmfFile(file, back, &why)) << why;
    ASSERT_EQ(2u, back.members.size());
    const GamutNode& coloured = back.members[1].children[0];
    // The flags are checked before the full comparison, so a lost or invented colour shows up as
    // such and not only as an unequal model.
    EXPECT_TRUE(coloured.vertices[0].hasColor);
    EXPECT_FALSE(back.members[1].children[1].vertices[0].hasColor);
    EXPECT_TRUE(SameModel(model, back));
    // Saved again, the text is the same: nothing drifts from save to save.
    std::string first, second;
    WriteGamut3dmf(model, first);
    WriteGamut3dmf(back, second);
    EXPECT_EQ(first, second);
}

TEST(Gamut3dmf, MalformedInputFailsWhole)
{
    const GamutModel model = SceneModel();
    std::string good;
    WriteGamut3dmf(model, good);
    // Opens 101 nested groups and closes none. The reader has to turn this down without running
    // out of stack.
    std::string deep = "3DMetafile ( 1 6 Normal toc> )\nBeginGroup ( DisplayGroup ( ) )\n";
    for (int i = 0; i < 100; ++i)
        deep += "BeginGroup ( DisplayGroup ( ) )\n";
    const std::string head = "3DMetafile ( 1 6 Normal toc> )\nBeginGroup ( DisplayGroup ( ) )\n";
    // Besides cut or unbalanced text, the cases hold counts too large to allocate (100000 * 100000
    // is ten thousand million vertices), a count near the 32-bit limit, a nan coordinate, a marker
    // 8 wide with 0 bytes per row, a bitmap value above 0xFF, an attribute list for 4 vertices on
    // a polygon of 3, and an object after the outer group has closed.
    const std::string cases[] = {
        "",
        "garbage",
        good.substr(0, good.size() / 2),
        head + "TriGrid ( 100000 100000 0 0 0 )\nEndGroup ( )\n",
        head + "Polygon ( 2147483647 1 2 3 )\nEndGroup ( )\n",
        head + "Polygon ( 3 0 0 0 1 1 1 nan 0 0 )\nEndGroup ( )\n",
        head + "Polygon ( 3 0 0 0 1 1 1 2 2 2 )\n",
        head + "Marker ( 0 0 0 0 0 8 16 0 1 0x00 )\nEndGroup ( )\n",
        head + "Marker ( 0 0 0 0 0 8 2 1 1 0x1FF 0x00 )\nEndGroup ( )\n",
        head + "Container ( Polygon ( 3 0 0 0 1 1 1 2 2 2 ) VertexAttributeSetList ( 4 Exclude 0 ) )\nEndGroup ( )\n",
        head + "Unknown ( ( ( )\nEndGroup ( )\n",
        deep,
        good + "Polygon ( 3 0 0 0 1 1 1 2 2 2 )\n",
    };
    for (const std::string& text : cases) {
        // Starts as a full model, not an empty one, so a reader that wrote part of its result
        // before failing would be noticed.
        GamutModel kept = model;
        EXPECT_FALSE(ReadGamut3dmf(text, kept)) << text.substr(0, 200);
        EXPECT_TRUE(SameModel(model, kept));
    }
    // Every copy cut before the closing of the outer group is refused, and the
    // model given is left alone; random damage fails or reads cleanly, never more.
    const std::size_t closed = good.rfind(')') + 1;
    std::mt19937 rng(7);
    int cutRefused = 0;
    for (int i = 0; i < 300; ++i) {
        // The remainder is always below the full size, so at least the last character is cut off,
        // and an empty text is possible.
        std::string damaged = good.substr(0, std::size_t(rng() % good.size()));
        const bool cutOnly = i % 2 == 0;
        // Odd rounds also overwrite up to eight characters with ones that mean something in the
        // format. The literal holds 11 characters, so % 11 never picks its terminating null.
        if (!cutOnly)
            for (int k = 0; k < 8 && !damaged.empty(); ++k)
                damaged[rng() % damaged.size()] = "()0x9.-e #\n"[rng() % 11];
        GamutModel out = model;
        const bool read = ReadGamut3dmf(damaged, out);
        // closed is the length up to and including the last parenthesis. A shorter cut lacks the
        // end of the outer group and must fail; a longer one has lost only what follows it and may
        // still read.
        if (cutOnly && damaged.size() < closed) {
            EXPECT_FALSE(read) << "cut at " << damaged.size();
            EXPECT_TRUE(SameModel(model, out));
            ++cutRefused;
        } else if (read) {
            // Damage may turn text into additional objects, but the margin allows no more than one
            // for each of the eight overwritten characters.
            EXPECT_LE(out.members.size(), model.members.size() + 8);
        }
    }
    // Of the 300 rounds 150 only cut. If few of them had reached the check above, the loop would
    // pass without having tested much.
    EXPECT_GT(cutRefused, 100);
    // Unknown objects are skipped; comments are allowed.
    GamutModel small;
    EXPECT_TRUE(ReadGamut3dmf(head + "# a comment\nViewHints ( 1 ( 2 ) )\nPolyLine ( 2 0 0 0 1 1 1 )\nEndGroup ( )\n", small));
    // One member is left: ViewHints was skipped together with its nested parentheses, and the
    // PolyLine after it was still read.
    ASSERT_EQ(1u, small.members.size());
    EXPECT_EQ(GamutNode::PolyLine, small.members[0].type);
}

TEST(GamutThread, ProfileFilterNeedsPrivateTags)
{
    const fs::path dir = MakeTempDir("gamutfilter");
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(S_OK, CreateProfileLoader(loader.Out(), FALSE));
    // The second row differs from the first only in the missing tag, so it shows that the tag
    // decides and not the profile's class.
    struct Row
    {
        fs::path path;
        int expected;
    } rows[] = {{MakePrinterProfile(dir, "press.icc", true), 1},
                {MakePrinterProfile(dir, "nodevs.icc", false), 0},
                {"/usr/share/color/icc/sRGB.icc", 0}};
    for (const Row& r : rows) {
        CmsPtr<ICmsProfileObject> p;
        const std::u16string u = AnsiToWide(r.path.string());
        ASSERT_EQ(S_OK, loader->OpenProfile(u.c_str(), p.Out()));
        IccProfileHeader h{};
        p->GetProfileHeader(&h);
        EXPECT_EQ(r.expected, GamutProfileFilter(r.path.c_str(), p.Get(), &h, 0)) << r.path;
    }
}

using shelltest::ChooseInDialog;

// Processor time the gamut of the test profiles takes at most, with room.
constexpr std::chrono::milliseconds kGamutWork{std::int64_t(TimeLimit(5.0) * 1000)};

// Holds the gamut worker before its computation until the test releases it
// or the worker is cancelled, however long the test takes to get there.
class HeldWorker
{
public:
    HeldWorker()
    {
        CGamutProgressIndicator::SetWorkerHook([state = m_state](const CmsCancelToken& token) {
            // Runs on the worker's side. Each wait lasts at most 5 ms, so a cancel is noticed soon
            // even if the test never releases the worker.
            while (!state->release.Wait(std::chrono::milliseconds(5)) && !token->load()) {
            }
            // True only if the token was set when the loop ended, so a plain release leaves
            // SawCancel false.
            state->sawCancel = token->load();
        });
    }
    // A test that ends early lets the worker go.
    ~HeldWorker() { Release(); }
    // May be called twice, by the test and again by the destructor. A manual-reset event stays
    // set, so later waits pass at once.
    void Release() { m_state->release.Set(); }
    bool SawCancel() const { return m_state->sawCancel; }

private:
    struct State
    {
        CManualResetEvent release;
        // Atomic because the worker writes it while the test may be reading it from another
        // thread.
        std::atomic<bool> sawCancel{false};
    };
    // Shared with the hook: a worker can outlive the test body.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class GamutWindow : public ::testing::Test
{
protected:
    // Runs after the test's locals are gone, so a held worker has been released by then. The hooks
    // are static and must not reach the next test. The viewers are closed by force, and the wait
    // keeps the fixture's members alive until the window and worker counts are back to zero.
    void TearDown() override
    {
        CFilterFileDlg::SetWindowHook(nullptr);
        CGamutProgressIndicator::SetWorkerHook(nullptr);
        CFileDialog::SetRunHook(nullptr);
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetName() == "viewGamut")
                w->Close(true);
        WaitFor([] { return CGamutThread::LiveWindows() == 0 && CGamutProgressIndicator::LiveWorkers() == 0; });
    }
    static wxWindow* TopLevel(const wxString& name)
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetName() == name && w->IsShown() && !w->IsBeingDeleted())
                return w;
        return nullptr;
    }
    // Its boxes list records the message boxes shown, which is how the tests read error texts.
    shelltest::ShellEnv env{"gamutwin"};
    fs::path dir = MakeTempDir("gamutwin-profiles");
};

TEST_F(GamutWindow, ViewGamutShowsProgressThenTheSolid)
{
    const fs::path press = MakePrinterProfile(dir, "Press Proof.icc");
    // The file chooser runs inside Launch, so the answer has to be prepared before the call.
    ChooseInDialog(press);
    // The worker holds until the test has seen the progress window.
    HeldWorker held;
    // The hook has to be in place before Launch, or a fast worker could finish before the test
    // finds the progress window.
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    ASSERT_TRUE(WaitFor([] { return TopLevel("gamutProgress") != nullptr; }));
    auto* progress = dynamic_cast<CGamutProgressIndicator*>(TopLevel("gamutProgress"));
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ("Preparing Gamut", progress->GetTitle());
    EXPECT_EQ("Finding Gamut Surface .....", FindByName(progress, "gamutText")->GetLabel());
    // The icon turns while the worker runs.
    const int frame = progress->GetAnimationFrame();
    // Waits for any other frame number and not for a certain one, because the icon may have moved
    // on since the first reading.
    EXPECT_TRUE(WaitFor([&] { return progress->GetAnimationFrame() != frame; }));
    // The count is certain here because the worker is still held.
    EXPECT_EQ(1, CGamutProgressIndicator::LiveWorkers());
    SaveWindowPng(progress, "gamut_progress");
    held.Release();

    ASSERT_TRUE(WaitForWork([] { return TopLevel("viewGamut") != nullptr; }, kGamutWork));
    auto* viewer = dynamic_cast<CViewGamut*>(TopLevel("viewGamut"));
    ASSERT_NE(nullptr, viewer);
    // The title is the file name without its directory.
    EXPECT_EQ("Press Proof.icc", viewer->GetTitle());
    EXPECT_EQ(0, CGamutProgressIndicator::LiveWorkers());
    CGamutCanvas* canvas = viewer->GetCanvas();
    // The picture is saved only after the first drawing, or it could show an empty canvas.
    ASSERT_TRUE(WaitFor([&] { return canvas->HasDrawn(); }));
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(viewer, "gamut_viewer_top");
    // Turned so the solid stands on its L* axis.
    canvas->Rotate(-30, -60);
    canvas->Refresh();
    PumpEvents(std::chrono::milliseconds(150));
    SaveWindowPng(viewer, "gamut_viewer_turned");
    // These are the four members of the scene model: shader, locus, axes and hull. Turning the
    // view adds nothing to them.
    EXPECT_EQ(4u, canvas->GetModel().members.size());

    viewer->Close();
    EXPECT_TRUE(WaitFor([] { return CGamutThread::LiveWindows() == 0; }));
}

TEST_F(GamutWindow, CancelClosesWithoutViewerOrThread)
{
    ChooseInDialog(MakePrinterProfile(dir, "press.icc"));
    // Held until cancelled.
    HeldWorker held;
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    ASSERT_TRUE(WaitFor([] { return TopLevel("gamutProgress") != nullptr; }));
    wxWindow* progress = TopLevel("gamutProgress");
    // Enter does nothing.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    progress->GetEventHandler()->ProcessEvent(ok);
    PumpEvents();
    EXPECT_NE(nullptr, TopLevel("gamutProgress"));

    // An end message with another cookie does not close the window.
    auto* indicator = dynamic_cast<CGamutProgressIndicator*>(progress);
    ASSERT_NE(nullptr, indicator);
    wxThreadEvent stranger(EVT_GAMUT_DONE);
    // The cookie ties an end message to its own window. One more than the real value is sure not
    // to match, as with a late message from another worker.
    stranger.SetExtraLong(long(indicator->GetCookie() + 1));
    indicator->GetEventHandler()->ProcessEvent(stranger);
    PumpEvents();
    EXPECT_NE(nullptr, TopLevel("gamutProgress"));
    EXPECT_TRUE(indicator->WorkerRunning());

    // The engine stops at the cancel: far less work than the whole surface
    // (about half a second).
    const auto start = ProcessCpuTime();
    Click(FindById(progress, wxID_CANCEL));
    // The window is gone as soon as the click has been handled, while the worker may still be on
    // its way out; hence the wait that follows.
    EXPECT_EQ(nullptr, TopLevel("gamutProgress"));
    ASSERT_TRUE(WaitForWork([] { return CGamutProgressIndicator::LiveWorkers() == 0 && CGamutThread::LiveWindows() == 0; },
                            kGamutWork));
    // Measures processor time, not elapsed time, so pauses while waiting do not count.
    // TimeLimit(0.2) is in seconds and is turned into milliseconds here.
    EXPECT_LT(ProcessCpuTime() - start, std::chrono::milliseconds(std::int64_t(TimeLimit(0.2) * 1000)));
    EXPECT_TRUE(held.SawCancel());
    // Allows time for a viewer that was wrongly opened after the cancel to appear before the
    // check.
    PumpEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(nullptr, TopLevel("viewGamut"));
}

TEST_F(GamutWindow, TwoCommandsOpenTwoWindows)
{
    ChooseInDialog(MakePrinterProfile(dir, "press.icc"));
    // No worker is held, and the second Launch does not wait for the first window, so two
    // computations can be under way together.
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    auto viewers = [] {
        int n = 0;
        for (wxWindow* w : wxTopLevelWindows)
            n += w->GetName() == "viewGamut" && w->IsShown() && !w->IsBeingDeleted();
        return n;
    };
    // The limit is doubled because both surfaces have to be computed before two viewers can show.
    ASSERT_TRUE(WaitForWork([&] { return viewers() == 2; }, 2 * kGamutWork));
    EXPECT_EQ(2, CGamutThread::LiveWindows());
    TopLevel("viewGamut")->Close();
    // Closing one viewer must leave the other open, both on the screen and in the count of live
    // windows.
    EXPECT_TRUE(WaitFor([&] { return viewers() == 1 && CGamutThread::LiveWindows() == 1; }));
}

TEST_F(GamutWindow, DisplayProfileIsRefusedWithMessage)
{
    ChooseInDialog("/usr/share/color/icc/sRGB.icc");
    // The choice is made, but Launch refuses the profile before any progress window or worker
    // starts.
    EXPECT_FALSE(CGamutThread::Launch(nullptr));
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("The profile file: sRGB.icc is not a Link or Output profile", env.boxes[0].text);
    EXPECT_EQ(nullptr, TopLevel("gamutProgress"));
}

TEST_F(GamutWindow, CancelledChooserEndsQuietly)
{
    CFilterFileDlg::SetWindowHook([](wxDialog&) { return int(IDCANCEL); });
    EXPECT_FALSE(CGamutThread::Launch(nullptr));
    // A cancelled choice is no error, so Launch returns false without a message.
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(0, CGamutThread::LiveWindows());
}

TEST_F(GamutWindow, ViewerSavesOpensAndTogglesControls)
{
    // Built directly from the cached floats, with no chooser, progress window or worker. It is
    // never deleted here, since a wxWidgets top-level window deletes itself after Close.
    auto* viewer = new CViewGamut(kCmsGamutFloats, SrgbBlock().data(), nullptr);
    viewer->m_strTitle = "sRGB.icc";
    viewer->Open();
    CGamutCanvas* canvas = viewer->GetCanvas();
    ASSERT_TRUE(WaitFor([&] { return canvas->HasDrawn(); }));
    // This has to be a copy, because the canvas's own model is cleared and replaced below.
    const GamutModel shown = canvas->GetModel();

    const fs::path file = dir / "saved.3dmf";
    std::string answer = file.string();
    // The hook answers the save and the open dialogs alike. It holds answer by reference, so
    // assigning a new name below changes the next reply.
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {answer};
        return int(IDOK);
    });
    viewer->SaveMetafile();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(env.boxes.empty());
    const auto size = fs::file_size(file);
    viewer->SaveMetafile(); // the name exists now
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("CreateFile failed during save.", env.boxes[0].text);
    // The same size after the failed save shows that the existing file was not cut short.
    EXPECT_EQ(size, fs::file_size(file));

    // Clear, then undo and open the saved file.
    wxCommandEvent clear(wxEVT_MENU, CViewGamut::ID_CLEAR);
    viewer->GetEventHandler()->ProcessEvent(clear);
    EXPECT_TRUE(canvas->GetModel().Empty());
    EXPECT_EQ("Undo Clear", canvas->GetUndoString());
    ASSERT_TRUE(canvas->Undo());
    EXPECT_TRUE(SameModel(shown, canvas->GetModel()));
    // Cleared again so that the model compared below can only have come from the file and not from
    // the undo.
    viewer->GetEventHandler()->ProcessEvent(clear);
    viewer->OpenMetafile();
    EXPECT_TRUE(SameModel(shown, canvas->GetModel()));
    EXPECT_EQ("saved.3dmf", viewer->GetTitle());
    answer = (dir / "missing.3dmf").string();
    viewer->OpenMetafile();
    // The message of the failed save is already in the list, so the newest box is the last one.
    EXPECT_EQ("CreateFile failed.\nYikes!", env.boxes.back().text);
    // A failed open also empties the title, so the window no longer names the file opened before.
    EXPECT_EQ("", viewer->GetTitle());

    // Controller flags: the strip toggles twice back to where it was.
    const unsigned flags = viewer->GetViewerFlags();
    viewer->ToggleViewerFlag(kGamutViewerControlStrip);
    // The flag, the menu's check mark and the strip's visibility have to change together.
    EXPECT_FALSE(viewer->GetMenuBar()->IsChecked(CViewGamut::ID_CONTROL_STRIP));
    EXPECT_FALSE(FindByName(viewer, "controlStrip")->IsShown());
    viewer->ToggleViewerFlag(kGamutViewerControlStrip);
    EXPECT_EQ(flags, viewer->GetViewerFlags());
    EXPECT_TRUE(viewer->GetMenuBar()->IsChecked(CViewGamut::ID_CONTROL_STRIP));
    viewer->ToggleViewerFlag(kGamutViewerPan);
    EXPECT_FALSE(FindByName(viewer, "pan")->IsShown());

    // Controller functions change the view, reset restores it.
    const auto before = canvas->GetViewState();
    canvas->Rotate(20, 10);
    canvas->Pan(0.1f, 0);
    canvas->Zoom(2);
    EXPECT_FALSE(before == canvas->GetViewState());
    canvas->ResetView();
    // Reset has to bring back the starting view exactly; the three changes above are not undone
    // one by one.
    EXPECT_TRUE(before == canvas->GetViewState());
    viewer->Close();
    // Lets the deferred deletion of the closed viewer run before the fixture is torn down.
    PumpEvents();
}

TEST_F(GamutWindow, SaveAsAddsTheMetafileExtensionToABareName)
{
    auto* viewer = new CViewGamut(kCmsGamutFloats, SrgbBlock().data(), nullptr);
    viewer->m_strTitle = "sRGB.icc";
    viewer->Open();
    ASSERT_TRUE(WaitFor([&] { return viewer->GetCanvas()->HasDrawn(); }));
    std::string answer;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {answer};
        return int(IDOK);
    });
    // Pairs the name typed in the dialog with the file expected on disk. In two.words the part
    // after the dot counts as an extension, so nothing is added.
    struct Row
    {
        const char* typed;
        const char* saved;
    };
    // A name with an extension of its own keeps it.
    const Row rows[] = {{"bare", "bare.3dmf"}, {"two.words", "two.words"}, {"kept.3dmf", "kept.3dmf"}};
    for (const Row& row : rows) {
        answer = (dir / row.typed).string();
        viewer->SaveMetafile();
        EXPECT_TRUE(fs::is_regular_file(dir / row.saved)) << row.typed;
        GamutModel back;
        EXPECT_TRUE(LoadGamut3dmfFile(dir / row.saved, back)) << row.typed;
        // Reading each file back shows that the extension affects only the name and not the
        // content.
        EXPECT_TRUE(SameModel(viewer->GetCanvas()->GetModel(), back)) << row.typed;
    }
    // The extension has to replace the bare name as the target, not lead to a second file beside
    // it.
    EXPECT_FALSE(fs::exists(dir / "bare"));
    EXPECT_TRUE(env.boxes.empty());
    viewer->Close();
    PumpEvents();
}

// The gamut windows' buttons pressed with the real pointer; the test command
// runs these in the AddressSanitizer build too.
class GamutPointerClicks : public GamutWindow
{
};

TEST_F(GamutPointerClicks, CancelInTheProgressWindowEndsIt)
{
    ChooseInDialog(MakePrinterProfile(dir, "press.icc"));
    HeldWorker held;
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    ASSERT_TRUE(WaitFor([] { return TopLevel("gamutProgress") != nullptr; }));
    wxWindow* progress = TopLevel("gamutProgress");
    // Gives the window time to be placed and drawn before the pointer is aimed at its button.
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(progress, "click_gamut_progress");
    ASSERT_TRUE(PointerClick(FindById(progress, wxID_CANCEL)));
    ASSERT_TRUE(WaitForWork([] { return CGamutProgressIndicator::LiveWorkers() == 0 && CGamutThread::LiveWindows() == 0; },
                            kGamutWork));
    // Shows that the worker ended through the cancel token and not by the release in the
    // destructor of held.
    EXPECT_TRUE(held.SawCancel());
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(nullptr, TopLevel("gamutProgress"));
    EXPECT_EQ(nullptr, TopLevel("viewGamut"));
}

TEST_F(GamutPointerClicks, ViewerStripButtonsAndClose)
{
    ChooseInDialog(MakePrinterProfile(dir, "Press Proof.icc"));
    ASSERT_TRUE(CGamutThread::Launch(nullptr));
    ASSERT_TRUE(WaitForWork([] { return TopLevel("viewGamut") != nullptr; }, kGamutWork));
    auto* viewer = dynamic_cast<CViewGamut*>(TopLevel("viewGamut"));
    ASSERT_NE(nullptr, viewer);
    CGamutCanvas* canvas = viewer->GetCanvas();
    ASSERT_TRUE(WaitFor([&] { return canvas->HasDrawn(); }));
    PumpEvents(std::chrono::milliseconds(100));
    const auto start = canvas->GetViewState();

    // Rotate comes last so that its check follows another mode and cannot pass without the click
    // having worked.
    const std::pair<const char*, CGamutCanvas::Mode> modes[] = {
        {"zoom", CGamutCanvas::ModeZoom}, {"pan", CGamutCanvas::ModePan}, {"rotate", CGamutCanvas::ModeRotate}};
    for (const auto& [name, mode] : modes) {
        ASSERT_TRUE(PointerClick(FindByName(viewer, name))) << name;
        EXPECT_TRUE(WaitFor([&] { return canvas->GetMode() == mode; })) << name;
    }
    ASSERT_TRUE(PointerClick(FindByName(viewer, "viewingAngle")));
    ASSERT_TRUE(WaitFor([&] { return !(canvas->GetViewState() == start); }));
    // A change of camera goes into the undo history under its own name, as Clear does.
    EXPECT_EQ("Undo Camera", canvas->GetUndoString());
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(viewer, "click_gamut_camera");
    ASSERT_TRUE(PointerClick(FindByName(viewer, "reset")));
    ASSERT_TRUE(WaitFor([&] { return canvas->GetViewState() == start; }));

    // Close destroys the window the button is on.
    ASSERT_TRUE(PointerClick(FindById(viewer, wxID_OK)));
    // The viewer and canvas pointers are no longer valid once the window is gone, so the wait uses
    // only the static count and a search by name.
    ASSERT_TRUE(WaitFor([] { return CGamutThread::LiveWindows() == 0 && TopLevel("viewGamut") == nullptr; }));
}

} // namespace
