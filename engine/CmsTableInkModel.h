#pragma once
// A device-to-Lab table as a colour transform will interpolate it, seen as
// an ink model: inside 0..1 the table's own values (so a device table
// solved against it agrees with the written A2B), outside the smooth model's
// continuation. Derivatives come from the smooth model, which the table
// follows closely.

#include "engine/CmsPrinterForwardModel.h"

#include <cstdint>
#include <vector>

typedef struct _cmsPipeline_struct cmsPipeline;

namespace cms {

class TableInkModel final : public InkModel
{
public:
    // nodes: points^inputs values of 3 encoded Lab words in lcms2's node
    // order; rgb: the model's inks are 1 - the table's inputs.
    TableInkModel(const InkModel& smooth, int inputs, int points, const std::vector<std::uint16_t>& nodes, bool v4,
                  bool rgb);
    ~TableInkModel() override;
    TableInkModel(const TableInkModel&) = delete;
    TableInkModel& operator=(const TableInkModel&) = delete;

    bool Valid() const { return m_lut != nullptr; }
    int Inks() const override { return m_smooth.Inks(); }
    void RelativeLab(const double* ink, double lab[3], double* dLab = nullptr) const override;

private:
    const InkModel& m_smooth;
    int m_inputs;
    bool m_v4;
    bool m_rgb;
    cmsPipeline* m_lut = nullptr;
};

} // namespace cms
