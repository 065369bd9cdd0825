#pragma once
// Finds ink amounts that print a wanted media-relative Lab colour through a
// fitted printer model, within per-ink bounds and a total-ink limit, and
// among the many ink mixes that print the same colour prefers the one whose
// inks lie nearest their goals (black from the black-generation curve, extra
// colourants from their allowance). Colours the inks cannot reach come out
// as the reachable colour nearest in CIELAB.
//
// Each solve is independent of every other (a fixed set of start points, a
// damped Gauss-Newton walk with an exact small quadratic programme per step),
// so tables built from it are the same for any number of threads.

#include "engine/CmsPrinterForwardModel.h"

#include <array>
#include <vector>

namespace cms {

class InkSolver
{
public:
    static constexpr int kMaxInks = PrinterForwardModel::kMaxInks;

    struct Problem
    {
        std::array<double, 3> target{};      // media-relative Lab
        std::array<double, kMaxInks> lower{}; // per-ink bounds
        std::array<double, kMaxInks> upper{};
        double totalInk = 1e9;               // limit on the sum of the positive amounts
        std::array<double, kMaxInks> goal{};   // preferred amounts
        std::array<double, kMaxInks> weight{}; // how strongly (0: no preference)
        // Bounds may reach beyond 0..1; amounts out there cost this much
        // per unit squared, so they are used only for colours the inks
        // cannot reach (0: free).
        double outsideWeight = 0;
        // Within this much of the total-ink limit, more ink costs (per unit
        // squared) this much, so mixes turn towards black before they meet
        // the limit rather than at it (0: no margin).
        double inkMargin = 0;
        double inkMarginWeight = 0;
        // The same for each ink near full coverage (0 .. this for an ink:
        // none), so black takes over before an ink saturates.
        std::array<double, kMaxInks> fullMargin{};
        double fullMarginWeight = 0;
    };

    explicit InkSolver(const InkModel& model);

    // Ink amounts for the problem into ink (model order); returns the
    // remaining CIELAB difference. start (optional): a nearby answer, e.g.
    // of the previous grid node, to walk from first; unless the colour is
    // matched from there, walks from the built-in start points follow
    // (seeds false: never).
    double Solve(const Problem& problem, double* ink, const double* start = nullptr, bool seeds = true) const;

private:
    double Cost(const Problem& p, const double* ink, double lab[3]) const;
    double CostOf(const Problem& p, const double* ink, const double lab[3]) const;
    double Walk(const Problem& p, std::array<double, kMaxInks>& d) const;
    void Project(const Problem& p, double* ink) const;

    const InkModel& m_model;
    int m_inks;
    std::vector<std::array<double, kMaxInks>> m_seedInk;
    std::vector<std::array<double, 3>> m_seedLab;
};

} // namespace cms
