#pragma once
// A printer profile's own device-to-Lab table (relative colorimetric) as an
// ink model, for printer profiles the engine did not make: values through
// lcms2, derivatives by differences.

#include "engine/CmsPrinterForwardModel.h"

#include <lcms2.h>

namespace cms {

class ProfileInkModel final : public InkModel
{
public:
    // handle: a CMYK output profile (kept open by the caller while this
    // lives); it is read under the caller's lock while the transform is made.
    ProfileInkModel(cmsContext context, cmsHPROFILE handle);
    ~ProfileInkModel() override;
    ProfileInkModel(const ProfileInkModel&) = delete;
    ProfileInkModel& operator=(const ProfileInkModel&) = delete;

    bool Valid() const { return m_transform != nullptr; }
    int Inks() const override { return 4; }
    void RelativeLab(const double* ink, double lab[3], double* dLab = nullptr) const override;

private:
    void Evaluate(const double* ink, double lab[3]) const;

    cmsHTRANSFORM m_transform = nullptr;
};

} // namespace cms
