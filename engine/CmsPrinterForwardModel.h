#pragma once
// The printer's colour as a function of its ink amounts, fitted to measured
// patches.
//
// In a space where XYZ is raised to 1/n (Yule-Nielsen), halftoned inks
// combine nearly multiplicatively, and each ink's effect is close to linear
// in its effective coverage. The model therefore has three parts:
//   - per ink, a smooth monotone shaper from the nominal amount to the
//     effective coverage, read off the single-ink ramps;
//   - a product model from paper and solid colours in XYZ^(1/n), with n
//     chosen among a few values by how well it fits (or a neighbouring
//     value, when patches held out of the fit say that the corrections
//     below follow the chart's sparse corners better in it);
//   - a multilinear correction over the coverages (one value per corner
//     of the ink cube, as in Neugebauer's model) fitted to every patch: it
//     carries the overprints' departure from the product, so that even an
//     unmeasured overprint follows from the patches around it (kept only
//     when patches held out of the fit say it helps: on a chart that samples
//     the many-ink corners sparsely it can carry a trend of the dense region
//     into them);
//   - a smooth regularised grid over the coverages that carries what is
//     left (ink interactions, trapping, the measurements' own character),
//     fitted with errors weighed as CIELAB differences.
// The grid's smoothness term vanishes on multilinear functions, which is the
// shape of ideal halftone mixing, so it smooths noise without flattening the
// printer. How smooth is chosen by cross-validation; the grid is stiffer
// where patches crowd than where they are sparse (the dark, many-ink corner
// of a chart), and deep in the darkest ink, which hides the others, its ties
// to them may loosen (chosen held out as well). Everything is deterministic.

#include "engine/CmsRegularizedGrid.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace cms {

// Media-relative colour of ink amounts, with derivatives: what the ink
// solver inverts.
class InkModel
{
public:
    virtual ~InkModel() = default;
    virtual int Inks() const = 0;
    // dLab (3 x Inks(), row-major) when not null.
    virtual void RelativeLab(const double* ink, double lab[3], double* dLab = nullptr) const = 0;
};

class PrinterForwardModel final : public InkModel
{
public:
    static constexpr int kMaxInks = 8;

    struct Sample
    {
        std::array<double, kMaxInks> ink{}; // nominal amounts 0..1, paper = all 0
        std::array<double, 3> lab{};        // measured, absolute D50
    };

    // Runs body(i) for i < count, possibly on several threads; false when
    // cancelled.
    using ParallelRunner = std::function<bool(std::size_t count, const std::function<void(std::size_t)>& body)>;

    // Fits the model to the samples. why gets the reason of a failure;
    // cancelled() is polled while the fit runs, from any thread (a false
    // return when it said so leaves why empty). parallel may be empty.
    bool Fit(int inks, const std::vector<Sample>& samples, const std::function<bool()>& cancelled,
             const ParallelRunner& parallel, std::string* why);

    int Inks() const override { return m_inks; }

    // Absolute XYZ (D50 white Y = 1) of an ink combination; amounts outside
    // 0..1 continue the model smoothly. dXyz (3 x inks) when not null.
    void Xyz(const double* ink, double xyz[3], double* dXyz = nullptr) const;
    // Absolute Lab (D50).
    void Lab(const double* ink, double lab[3]) const;
    // Media-relative Lab: the paper is L* 100, a* = b* = 0. dLab (3 x inks)
    // when not null.
    void RelativeLab(const double* ink, double lab[3], double* dLab = nullptr) const override;
    // Absolute XYZ of the paper (the model at no ink).
    const std::array<double, 3>& PaperXyz() const { return m_paperXyz; }
    double YuleNielsen() const { return m_n; }

private:
    struct Shaper
    {
        double a = 0, b = 0, c = 0;
        double Value(double t, double* slope) const;
    };
    struct Base
    {
        std::array<double, 3> paper{};                        // XYZ^(1/n)
        std::array<double, 3> floor{};                        // XYZ^(1/n) the deepest ink reaches towards
        std::array<std::array<double, 3>, kMaxInks> ratio{};  // solid / paper, per channel
        std::array<Shaper, kMaxInks> shaper{};
    };

    bool FitBase(double n, double floorFraction, const std::vector<Sample>& samples, const std::vector<std::array<double, 3>>& xyz,
                 Base* base) const;
    void BaseValue(const Base& base, const double* u, double y[3], double* dy) const;
    double BaseError(double n, const Base& base, const std::vector<Sample>& samples) const;
    void Transfer(const double* ink, double y[3], double* dy) const; // XYZ^(1/n) and d/d ink
    // The residual of one product model (Yule-Nielsen factor n) at the
    // patches, its multilinear correction, and the residual less that.
    struct Space
    {
        double n = 2.0;
        Base base;
        RegularizedGrid corners;
        std::vector<RegularizedGrid::Point> plain, points;
    };
    bool BuildSpace(double n, const Base& base, const std::vector<Sample>& samples,
                    const std::vector<std::array<double, 3>>& xyz, const std::function<bool()>& cancelled,
                    Space* space) const;
    void LabWith(const Space& space, const RegularizedGrid& grid, bool corners, const double* ink, double lab[3]) const;
    // XYZ^(1/n) of ink amounts from the product model, the multilinear
    // correction (when not null) and grid (when not null); dy per ink.
    void Corrected(const Base& base, const double* ink, const RegularizedGrid* grid, const RegularizedGrid* corners,
                   double y[3], double* dy) const;

    int m_inks = 0;
    double m_n = 2.0;
    Base m_base;
    RegularizedGrid m_residual;
    bool m_hasResidual = false;
    std::array<double, 3> m_paperXyz{0.9642, 1.0, 0.8249};
};

// Points per axis of the residual grid for an ink count, and of the coarser
// grid that chooses its smoothness.
int ForwardGridPoints(int inks);
int CrossValidationGridPoints(int inks);

} // namespace cms
