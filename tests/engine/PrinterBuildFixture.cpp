/*
 * Builds printer profiles from simulated measurements and converts colours through the saved files
 * with lcms2. Build sets up a model, has the synthetic printer measure an optional linearization
 * target and then a colour target, and passes the model to Create, which computes the profile and
 * saves it. Rebuild skips the measuring and runs Create again on the model kept in an earlier
 * result. ToLab and ToDevice are independent of the engine and work on device values from 0 to 1.
 */
#include "tests/engine/PrinterBuildFixture.h"

#include <algorithm>

namespace printertest {

BuiltProfile PrinterBuild::Build(const BuildOptions& o, SyntheticPrinter& printer, const std::string& name)
{
    BuiltProfile r;
    CmsPtr<ICmsUnknown> instance;
    auto file = NewSession(&instance);
    const std::uint32_t space = SpaceOf(o.channels, o.rgb);
    auto model = NewModel(file.Get(), space, o.channels);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    auto ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
    auto build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
    auto params = Query<IProfileParameters>(model.Get(), IID_IProfileParameters);
    if (!pm || !ink || !build || !params) {
        r.error = "model interfaces missing";
        return r;
    }
    if (!o.rgb) {
        EXPECT_EQ(S_OK, ink->SetInkLimit(o.inkLimit));
        // Channels count from 0, so 3 is the black of a CMYK device.
        EXPECT_EQ(S_OK, ink->SetChannelLimit(3, o.blackLimit));
        EXPECT_EQ(S_OK, ink->SetBlackGeneration(o.blackSelection, 0, nullptr));
        EXPECT_EQ(S_OK, ink->SetBlackOptions(FALSE, o.preserveGamut, 24.75, 0.0));
    }
    EXPECT_EQ(S_OK, build->SetTableSize(o.tableSize));
    EXPECT_EQ(S_OK, params->SetProfileVersion(o.version));
    // Runs after the standard settings, so it can override them, and before any target is
    // requested.
    if (o.configure)
        o.configure(model.Get());
    // Comes before the colour target, so the model already holds the linearization readings when
    // that target is requested and measured.
    if (o.linearSteps > 0) {
        CmsPtr<ICmsPatchSet> lin;
        const std::int32_t steps = o.linearSteps;
        EXPECT_EQ(S_OK, pm->GetLinearizationTarget(&steps, lin.Out()));
        if (lin)
            MeasureSet(lin.Get(), printer);
    }
    CmsPtr<ICmsPatchSet> set;
    const PatchSetParams sp = SetParams(o.level, o.inkLimit);
    // Levels 1001 to 1003 select the standard charts; any other level asks for a generated target
    // with the parameters in sp.
    HRESULT hr = o.level >= 1001 && o.level <= 1003
                     ? (o.level == 1001   ? pm->GetIt873Target(0, set.Out())
                        : o.level == 1002 ? pm->GetEci2002Target(0, set.Out())
                                          : pm->GetIt874Target(0, set.Out()))
                     : pm->GetColorTarget(&sp, set.Out());
    if (FAILED(hr)) {
        r.hr = hr;
        r.error = "colour target: " + CmsLastError();
        return r;
    }
    MeasureSet(set.Get(), printer);
    // Stored only once the measuring is done, so a result that failed earlier has no model and
    // Rebuild refuses it.
    r.instance = instance;
    r.file = file;
    r.model = model;
    Create(&r, name);
    return r;
}

BuiltProfile PrinterBuild::Rebuild(const BuiltProfile& from, const std::function<void(ICmsUnknown* model)>& configure,
                                   const std::string& name)
{
    BuiltProfile r;
    r.instance = from.instance;
    r.file = from.file;
    // This is the same model, not a fresh one, so what configure changes stays in effect for later
    // rebuilds.
    r.model = from.model;
    if (!r.file || !r.model) {
        r.error = "nothing was built to build again";
        return r;
    }
    if (configure)
        configure(r.model.Get());
    Create(&r, name);
    return r;
}

void PrinterBuild::Create(BuiltProfile* r, const std::string& name)
{
    // The caller states the size of the structure, so it must be set before the call.
    r->stats.cbSize = kProfileAccuracyStatsCb;
    r->hr = r->file->CreatePrinterProfile(r->model.Get(), &r->stats, r->profile.Out());
    if (FAILED(r->hr)) {
        r->error = CmsLastError();
        return;
    }
    r->path = m_folder / (name + ".icc");
    auto persist = Query<ICmsPersistFile>(r->profile.Get(), IID_ICmsPersistFile);
    const std::u16string u = enginetest::U16(r->path);
    EXPECT_EQ(S_OK, persist->Save(u.c_str(), TRUE));
}

cmsUInt32Number DeviceFormat16(int channels, bool rgb)
{
    if (rgb)
        return TYPE_RGB_16;
    if (channels == 4)
        return TYPE_CMYK_16;
    // lcms2 numbers its multichannel types consecutively: six channels give PT_MCH5 + 1, which is
    // PT_MCH6.
    return COLORSPACE_SH(cmsUInt32Number(PT_MCH5 + channels - 5)) | CHANNELS_SH(cmsUInt32Number(channels)) |
           BYTES_SH(2);
}

void ToLab(const fs::path& profile, int channels, bool rgb, int intent, const std::vector<double>& device,
           std::vector<double>* lab)
{
    LcmsProfile p(profile);
    cmsHPROFILE l = cmsCreateLab4Profile(nullptr);
    LabTransform t;
    // Without optimization lcms2 evaluates the profile's own tables, not a resampled grid that
    // would add its own error.
    t.x = cmsCreateTransform(p.h, DeviceFormat16(channels, rgb), l, TYPE_Lab_DBL, cmsUInt32Number(intent),
                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // A finished transform no longer needs its profiles, so this one can be closed before the
    // check that may return.
    cmsCloseProfile(l);
    ASSERT_NE(nullptr, t.x);
    const std::size_t n = device.size() / std::size_t(channels);
    std::vector<std::uint16_t> d(device.size());
    // Rounds to the nearest code, so 0.5 becomes 32768; values outside 0..1 are clipped first, as
    // they would wrap in 16 bits.
    for (std::size_t i = 0; i < device.size(); ++i)
        d[i] = std::uint16_t(std::lround(std::clamp(device[i], 0.0, 1.0) * 65535.0));
    lab->assign(n * 3, 0.0);
    cmsDoTransform(t.x, d.data(), lab->data(), cmsUInt32Number(n));
}

void ToDevice(const fs::path& profile, int channels, bool rgb, int intent, const std::vector<double>& lab,
              std::vector<double>* device)
{
    LcmsProfile p(profile);
    cmsHPROFILE l = cmsCreateLab4Profile(nullptr);
    LabTransform t;
    t.x = cmsCreateTransform(l, TYPE_Lab_DBL, p.h, DeviceFormat16(channels, rgb), cmsUInt32Number(intent),
                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(l);
    ASSERT_NE(nullptr, t.x);
    const std::size_t n = lab.size() / 3;
    // Must have its full size before the transform, which writes straight into the buffer.
    std::vector<std::uint16_t> d(n * std::size_t(channels));
    cmsDoTransform(t.x, lab.data(), d.data(), cmsUInt32Number(n));
    device->resize(d.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        (*device)[i] = d[i] / 65535.0;
}

} // namespace printertest
