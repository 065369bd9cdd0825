/*
 * Evaluates a CMYK profile as an ink model: Evaluate runs one colour through a Little CMS
 * transform and extends it past the table's edge, and RelativeLab adds derivatives by evaluating
 * once more per ink. The constructor may leave no transform, so Valid must be checked before
 * either is called.
 */
#include "engine/CmsProfileInkModel.h"

#include <algorithm>

namespace cms {

ProfileInkModel::ProfileInkModel(cmsContext context, cmsHPROFILE handle)
{
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
    if (!lab)
        return;
    m_transform = cmsCreateTransformTHR(context, handle, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
}

ProfileInkModel::~ProfileInkModel()
{
    if (m_transform)
        cmsDeleteTransform(m_transform);
}

void ProfileInkModel::Evaluate(const double* ink, double lab[3]) const
{
    // lcms2's floating-point CMYK runs 0..100; the table ends at 0 and 1,
    // beyond which the colour continues linearly from the edge.
    double in[4], edge[4];
    for (int i = 0; i < 4; ++i) {
        edge[i] = std::clamp(ink[i], 0.0, 1.0);
        in[i] = edge[i] * 100.0;
    }
    cmsDoTransform(m_transform, in, lab, 1);
    for (int i = 0; i < 4; ++i) {
        const double out = ink[i] - edge[i];
        if (out == 0)
            continue;
        double inner[4];
        std::copy(in, in + 4, inner);
        inner[i] = (edge[i] > 0.5 ? edge[i] - 0.02 : edge[i] + 0.02) * 100.0;
        double l2[3];
        cmsDoTransform(m_transform, inner, l2, 1);
        // For one ink at 1.1, edge is 1 and inner 0.98, so scale is 0.1 / 0.02 = 5 and five times
        // the last step's change is added; at -0.1 both signs turn and scale is again 5.
        const double scale = out / (edge[i] > 0.5 ? 0.02 : -0.02);
        for (int k = 0; k < 3; ++k)
            lab[k] += (lab[k] - l2[k]) * scale;
    }
}

void ProfileInkModel::RelativeLab(const double* ink, double lab[3], double* dLab) const
{
    Evaluate(ink, lab);
    if (!dLab)
        return;
    for (int i = 0; i < 4; ++i) {
        // Steps towards the middle, so an ink at 0 or 1 is not pushed past the edge; dividing by
        // the signed h keeps the slope's sign.
        const double h = ink[i] < 0.5 ? 1e-3 : -1e-3;
        double shifted[4];
        std::copy(ink, ink + 4, shifted);
        shifted[i] += h;
        double l2[3];
        Evaluate(shifted, l2);
        for (int k = 0; k < 3; ++k)
            dLab[k * 4 + i] = (l2[k] - lab[k]) / h;
    }
}

} // namespace cms
