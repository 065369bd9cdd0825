#pragma once
// A smooth function from [0,1]^k to three values, held as a regular grid and
// evaluated by multilinear interpolation (linear continuation outside the
// cube). Fitted to scattered points by regularised least squares: the data
// term weighs each point's error with its own 3 x 3 metric (so errors count
// as colour differences), and the smoothness term penalises second
// differences along every axis, mixed differences between axis pairs and,
// faintly, the values themselves. Pure second differences vanish for every
// multilinear function, so the fit has no bias towards flatness along an
// axis, only towards smoothness.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cms {

class RegularizedGrid
{
public:
    struct Point
    {
        std::vector<double> u;            // k coordinates, usually in [0,1]
        std::array<double, 3> target{};   // wanted value
        std::array<double, 9> metric{};   // symmetric, row-major; error^T M error
    };

    struct Weights
    {
        double axis = 1e-3;   // pure second differences
        double mixed = 1e-4;  // mixed differences between axis pairs
        double ridge = 1e-8;  // the values themselves
        // The smoothness at a node scales with the data weight around it
        // (relative to the grid's mean) to this power: above 0, the grid is
        // stiffer where points crowd (their noise averages out) and follows
        // the few points where they are sparse.
        double densityPower = 0;
        // The mixed differences between looseAxis and the others, in the
        // cells from looseFrom (0..1) along it on, weigh looseScale times
        // as much: there the other axes' effects may change faster. With
        // looseFace, so do the second differences along looseAxis that reach
        // its far face: the face may then bend away from the inside on its
        // own, as its points say.
        int looseAxis = -1;
        double looseFrom = 1;
        double looseScale = 1;
        bool looseFace = false;
    };

    RegularizedGrid() = default;
    RegularizedGrid(int dimensions, int points);

    int Dimensions() const { return m_k; }
    int PointsPerAxis() const { return m_g; }
    std::size_t NodeCount() const { return m_nodes; }

    // Fits the grid. cancelled() is polled between iterations; returns
    // false when it says so. Deterministic: the same input gives the same
    // grid bit for bit.
    bool Fit(const std::vector<Point>& points, const Weights& weights, const std::function<bool()>& cancelled);

    // Value at u (k coordinates) and, when jacobian is not null, the
    // derivatives d value[c] / d u[a] at jacobian[c * k + a].
    void Evaluate(const double* u, double value[3], double* jacobian = nullptr) const;

    const std::vector<double>& Values() const { return m_values; }

    // Adds another grid's function over the same cube, sampled at this
    // grid's nodes (exact when that function is multilinear per cell of
    // this grid, as a grid of 2 points is).
    void Add(const RegularizedGrid& other);

private:
    static constexpr int kMaxDimensions = 8;
    static constexpr std::uint32_t kMaxCorners = 1u << kMaxDimensions;

    // Everything the fit's inner loops read per point, in flat arrays.
    struct Stencil
    {
        std::size_t count = 0;
        std::vector<std::uint32_t> node; // per point: 2^k nodes
        std::vector<double> weight;      // per point: 2^k weights
        std::vector<double> metric;      // per point: its 3 x 3 metric
    };

    void Locate(const double* u, std::uint32_t* base, double* frac) const;
    void BuildStencil(const std::vector<Point>& points, Stencil* s) const;
    void ApplyNormal(const Stencil& s, const Weights& w, const double* x, double* y) const;
    void ScaleByDensity(const Stencil& s, double power);
    void Diagonal(const Stencil& s, const Weights& w, std::vector<double>& d) const;
    bool Solve(const std::vector<Point>& points, const Weights& w, const std::function<bool()>& cancelled);
    void ProlongFrom(const RegularizedGrid& coarse);

    int m_k = 0;
    int m_g = 0;
    std::size_t m_nodes = 0;
    std::vector<std::size_t> m_stride;
    std::vector<std::size_t> m_cornerOffset; // per cell corner: node offset from the cell's base
    std::vector<double> m_values; // node-major: 3 values per node
    std::vector<std::uint8_t> m_coord; // per node its k coordinates
    std::vector<double> m_stiffness;   // per node the smoothness scale (empty: 1)
};

} // namespace cms
