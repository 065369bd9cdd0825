#include "engine/CmsTableTags.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

void FreeCurves(std::vector<cmsToneCurve*>& curves)
{
    for (cmsToneCurve* c : curves)
        if (c)
            cmsFreeToneCurve(c);
    curves.clear();
}

cmsStage* CurveStage(cmsContext ctx, std::vector<cmsToneCurve*>& curves)
{
    bool complete = !curves.empty();
    for (cmsToneCurve* c : curves)
        complete = complete && c != nullptr;
    cmsStage* stage = complete ? cmsStageAllocToneCurves(ctx, cmsUInt32Number(curves.size()), curves.data()) : nullptr;
    FreeCurves(curves);
    return stage;
}

// 8-bit tables ('mft1') keep their curves as 256 entries each; lcms2
// refuses to write a curve of any other length there, so every curve of
// the pipeline is resampled to 256 entries first.
bool ResampleCurvesTo256(cmsPipeline* lut)
{
    cmsContext ctx = cmsGetPipelineContextID(lut);
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(lut); s; s = cmsStageNext(s)) {
        if (cmsStageType(s) != cmsSigCurveSetElemType)
            continue;
        auto* data = static_cast<_cmsStageToneCurvesData*>(cmsStageData(s));
        for (cmsUInt32Number i = 0; data && i < data->nCurves; ++i) {
            cmsToneCurve*& c = data->TheCurves[i];
            if (!c || cmsGetToneCurveEstimatedTableEntries(c) == 256)
                continue;
            cmsUInt16Number table[256];
            for (int k = 0; k < 256; ++k)
                table[k] = cmsEvalToneCurve16(c, static_cast<cmsUInt16Number>(k * 257));
            cmsToneCurve* resampled = cmsBuildTabulatedToneCurve16(ctx, 256, table);
            if (!resampled)
                return false;
            cmsFreeToneCurve(c);
            c = resampled;
        }
    }
    return true;
}

// A small grid keeps the tag and its build cheap; the table is a yes/no
// answer, not a colour.
constexpr int kGamutGrid = 33;
// Colours this close outside the boundary count as reproducible: the
// interpolation between nodes a cell apart then leaves colours inside at 0,
// and such colours print within a few CIELAB units anyway.
constexpr double kGamutMargin = 3.0;

int SampleGamut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto& excess = *static_cast<const std::function<double(const double lab[3])>*>(cargo);
    const double lab[3] = {in[0] / 65535.0 * 100.0, in[1] / 65535.0 * 255.0 - 128.0, in[2] / 65535.0 * 255.0 - 128.0};
    const double e = excess(lab) - kGamutMargin;
    const int level = e > 0 ? std::min(255, 1 + int(e)) : 0;
    out[0] = cmsUInt16Number(level * 257);
    return TRUE;
}

} // namespace

cmsPipeline* MakeTablePipeline(cmsContext ctx, std::vector<cmsToneCurve*> in, std::vector<cmsToneCurve*> out,
                               int points, cmsSAMPLER16 sampler, void* cargo)
{
    const auto inputs = cmsUInt32Number(in.size()), outputs = cmsUInt32Number(out.size());
    cmsStage* pre = CurveStage(ctx, in);
    cmsStage* post = CurveStage(ctx, out);
    cmsStage* clut = pre && post ? cmsStageAllocCLut16bit(ctx, cmsUInt32Number(points), inputs, outputs, nullptr)
                                 : nullptr;
    cmsPipeline* lut = clut ? cmsPipelineAlloc(ctx, inputs, outputs) : nullptr;
    bool ok = lut && cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
    // Each stage belongs to the pipeline once inserted, and is freed here until then.
    if (ok && cmsPipelineInsertStage(lut, cmsAT_END, pre)) {
        pre = nullptr;
        if (cmsPipelineInsertStage(lut, cmsAT_END, clut)) {
            clut = nullptr;
            if (cmsPipelineInsertStage(lut, cmsAT_END, post))
                post = nullptr;
        }
    }
    ok = ok && !pre && !clut && !post;
    for (cmsStage* s : {pre, clut, post})
        if (s)
            cmsStageFree(s);
    if (!ok && lut) {
        cmsPipelineFree(lut);
        lut = nullptr;
    }
    return lut;
}

bool WriteTablePipeline(cmsHPROFILE h, cmsTagSignature sig, cmsPipeline* lut, bool eightBit)
{
    if (!lut)
        return false;
    bool ok = true;
    if (eightBit) {
        ok = ResampleCurvesTo256(lut);
        cmsPipelineSetSaveAs8bitsFlag(lut, TRUE);
    }
    ok = ok && cmsWriteTag(h, sig, lut) != 0;
    cmsPipelineFree(lut);
    return ok;
}

bool WriteGamutTag(cmsHPROFILE h, const std::function<double(const double lab[3])>& excess)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    std::vector<cmsToneCurve*> in, out;
    for (int i = 0; i < 3; ++i)
        in.push_back(cmsBuildGamma(ctx, 1.0));
    out.push_back(cmsBuildGamma(ctx, 1.0));
    void* cargo = const_cast<std::function<double(const double lab[3])>*>(&excess);
    return WriteTablePipeline(h, cmsSigGamutTag,
                              MakeTablePipeline(ctx, std::move(in), std::move(out), kGamutGrid, SampleGamut, cargo),
                              true);
}

bool WriteTextTag(cmsHPROFILE h, cmsTagSignature sig, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(cmsGetProfileContextID(h), 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(h, sig, mlu);
    if (mlu)
        cmsMLUfree(mlu);
    return ok;
}

} // namespace cms
