/*
 * Loads a finished grid of encoded Lab nodes into a one-stage lcms2 pipeline and evaluates it as
 * an ink model. The constructor copies the nodes through a sampler callback; RelativeLab
 * interpolates them, decodes the result and turns to the smooth model for derivatives and for inks
 * outside 0..1. The smooth model is held by reference and must outlive this object. RelativeLab
 * needs the pipeline, so check Valid() first.
 */
#include "engine/CmsTableInkModel.h"

#include <lcms2.h>

#include <algorithm>

namespace cms {

namespace {

struct Cargo
{
    int inputs, points;
    const std::vector<std::uint16_t>* nodes;
};

// Turns the 16-bit grid position back into node numbers by rounding, the first input varying
// slowest. With 33 points an input of 2048 gives int(1.50001) = 1, the second node.
int Copy(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const Cargo*>(cargo);
    std::size_t index = 0;
    for (int i = 0; i < c->inputs; ++i) {
        const int q = int((double(in[i]) * (c->points - 1) + 32767.5) / 65535.0);
        index = index * std::size_t(c->points) + std::size_t(q);
    }
    for (int k = 0; k < 3; ++k)
        out[k] = (*c->nodes)[index * 3 + std::size_t(k)];
    return TRUE;
}

} // namespace

TableInkModel::TableInkModel(const InkModel& smooth, int inputs, int points, const std::vector<std::uint16_t>& nodes,
                             bool v4, bool rgb)
    : m_smooth(smooth), m_inputs(inputs), m_v4(v4), m_rgb(rgb)
{
    // A context of its own: evaluation is read-only and thread-safe.
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(inputs), 3);
    cmsStage* clut =
        lut ? cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(points), cmsUInt32Number(inputs), 3, nullptr) : nullptr;
    Cargo cargo{inputs, points, &nodes};
    // Once inserted, the stage belongs to the pipeline, so the destructor frees the pipeline
    // alone.
    if (clut && cmsStageSampleCLut16bit(clut, Copy, &cargo, 0) && cmsPipelineInsertStage(lut, cmsAT_END, clut)) {
        m_lut = lut;
        return;
    }
    if (clut)
        cmsStageFree(clut);
    if (lut)
        cmsPipelineFree(lut);
}

TableInkModel::~TableInkModel()
{
    if (m_lut)
        cmsPipelineFree(m_lut);
}

void TableInkModel::RelativeLab(const double* ink, double lab[3], double* dLab) const
{
    const int n = m_smooth.Inks();
    // The buffers hold eight inks, so n must not exceed that.
    double inside[8];
    bool outside = false;
    for (int i = 0; i < n; ++i) {
        inside[i] = std::clamp(ink[i], 0.0, 1.0);
        outside = outside || inside[i] != ink[i];
    }
    cmsFloat32Number in[8] = {}, out[3] = {};
    for (int i = 0; i < n; ++i)
        in[i] = cmsFloat32Number(m_rgb ? 1.0 - inside[i] : inside[i]);
    cmsPipelineEvalFloat(in, out, m_lut);
    // In the v4 encoding word 65535 is L* 100 and 0x8080 is a* 0; in the older one these are
    // 0xFF00 (65280) and 0x8000.
    if (m_v4) {
        lab[0] = out[0] * 100.0;
        lab[1] = out[1] * 255.0 - 128.0;
        lab[2] = out[2] * 255.0 - 128.0;
    } else {
        lab[0] = out[0] * 65535.0 / 65280.0 * 100.0;
        lab[1] = out[1] * 65535.0 / 256.0 - 128.0;
        lab[2] = out[2] * 65535.0 / 256.0 - 128.0;
    }
    if (outside || dLab) {
        double full[3], edge[3];
        m_smooth.RelativeLab(ink, full, dLab);
        // Adding the smooth model's change from the clamped ink to the real one keeps the result
        // continuous at the edge: ink 1.1 gets table(1.0) + smooth(1.1) - smooth(1.0).
        if (outside) {
            m_smooth.RelativeLab(inside, edge);
            for (int k = 0; k < 3; ++k)
                lab[k] += full[k] - edge[k];
        }
    }
}

} // namespace cms
