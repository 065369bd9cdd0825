#include "engine/CmsRegularizedGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace cms {

namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// Relative residual at which the conjugate gradients stop: well below what
// changes a colour visibly.
constexpr double kTolerance = 1e-5;

// The first cell coordinate along the loose axis whose mixed differences
// weigh less.
int LooseFromCell(const RegularizedGrid::Weights& w, int points)
{
    return int(std::lround(w.looseFrom * double(points - 1)));
}

// The weight of the second difference along axis a centred at coordinate i.
double BendWeight(const RegularizedGrid::Weights& w, int a, int i, int points, double axisW)
{
    return w.looseFace && a == w.looseAxis && i == points - 2 ? axisW * w.looseScale : axisW;
}

} // namespace

RegularizedGrid::RegularizedGrid(int dimensions, int points) : m_k(dimensions), m_g(points)
{
    m_stride.resize(std::size_t(m_k));
    std::size_t s = 1;
    for (int a = 0; a < m_k; ++a) {
        m_stride[std::size_t(a)] = s;
        s *= std::size_t(m_g);
    }
    m_nodes = s;
    m_values.assign(m_nodes * 3, 0.0);
    m_coord.resize(m_nodes * std::size_t(m_k));
    for (std::size_t node = 0; node < m_nodes; ++node) {
        std::size_t rest = node;
        for (int a = 0; a < m_k; ++a) {
            m_coord[node * std::size_t(m_k) + std::size_t(a)] = std::uint8_t(rest % std::size_t(m_g));
            rest /= std::size_t(m_g);
        }
    }
    // A cell's corners, axis 0 in the lowest index bit.
    const std::size_t corners = std::size_t(1) << m_k;
    m_cornerOffset.assign(corners, 0);
    for (std::size_t c = 1; c < corners; ++c)
        m_cornerOffset[c] = m_cornerOffset[c & (c - 1)] + m_stride[std::size_t(std::countr_zero(c))];
}

void RegularizedGrid::Locate(const double* u, std::uint32_t* base, double* frac) const
{
    const double scale = double(m_g - 1);
    const std::size_t* stride = m_stride.data();
    std::size_t b = 0;
    for (int a = 0; a < m_k; ++a) {
        const double p = u[a] * scale;
        // The boundary cells continue linearly outside the cube.
        const int c = std::clamp(int(std::floor(p)), 0, m_g - 2);
        frac[a] = p - c;
        b += std::size_t(c) * stride[a];
    }
    *base = std::uint32_t(b);
}

void RegularizedGrid::Evaluate(const double* u, double value[3], double* jacobian) const
{
    std::uint32_t base = 0;
    double f[kMaxDimensions];
    Locate(u, &base, f);
    const int k = m_k;
    const std::uint32_t corners = 1u << k;
    const std::size_t* offset = m_cornerOffset.data();
    const double* cell = m_values.data() + std::size_t(base) * 3;
    if (!jacobian) {
        if (k == 0) {
            value[0] = cell[0];
            value[1] = cell[1];
            value[2] = cell[2];
            return;
        }
        // Interpolation one axis at a time: the first straight from the
        // grid, the others in place.
        double buffer[(kMaxCorners / 2) * 3];
        double* corner = buffer;
        std::uint32_t n = corners >> 1;
        const double w0 = 1 - f[0], w1 = f[0];
        for (std::uint32_t j = 0; j < n; ++j) {
            const double* v0 = cell + offset[2 * j] * 3;
            const double* v1 = cell + offset[2 * j + 1] * 3;
            double* o = corner + j * 3;
            o[0] = w0 * v0[0] + w1 * v1[0];
            o[1] = w0 * v0[1] + w1 * v1[1];
            o[2] = w0 * v0[2] + w1 * v1[2];
        }
        for (int a = 1; a < k; ++a) {
            n >>= 1;
            const double a0 = 1 - f[a], a1 = f[a];
            for (std::uint32_t j = 0; j < n; ++j)
                for (std::uint32_t c = 0; c < 3; ++c)
                    corner[j * 3 + c] = a0 * corner[(2 * j) * 3 + c] + a1 * corner[(2 * j + 1) * 3 + c];
        }
        value[0] = corner[0];
        value[1] = corner[1];
        value[2] = corner[2];
        return;
    }
    // Each corner's weight is a product over the axes; its derivative along
    // an axis is the product over the other axes (prefix times suffix),
    // with the sign of the corner's side. A prefix over the axes below a
    // depends only on the corner's low a bits and a suffix from a on only on
    // its bits from a up, so both are tabled once per cell.
    double lo[kMaxDimensions], hi[kMaxDimensions];
    for (int a = 0; a < k; ++a) {
        lo[a] = 1 - f[a];
        hi[a] = f[a];
    }
    // Prefix over axes [0, a) of the low bits l: pre[(1 << a) - 1 + l].
    double preTable[2 * kMaxCorners];
    double* pre = preTable;
    pre[0] = 1;
    for (int a = 0; a < k; ++a) {
        const std::uint32_t size = 1u << a;
        const double* from = pre + size - 1;
        double* to = pre + 2 * size - 1;
        for (std::uint32_t l = 0; l < size; ++l) {
            to[l] = from[l] * lo[a];
            to[l | size] = from[l] * hi[a];
        }
    }
    // Suffix over axes [a, k) of the high bits h = c >> a: suf[(1 << (k - a)) - 1 + h].
    double sufTable[2 * kMaxCorners];
    double* suf = sufTable;
    suf[0] = 1;
    for (int a = k - 1; a >= 0; --a) {
        const std::uint32_t size = 1u << (k - a);
        const double* from = suf + size / 2 - 1;
        double* to = suf + size - 1;
        for (std::uint32_t h = 0; h < size; ++h)
            to[h] = from[h >> 1] * ((h & 1u) ? hi[a] : lo[a]);
    }
    double buffer[kMaxCorners * 3];
    double* corner = buffer;
    for (std::uint32_t c = 0; c < corners; ++c) {
        const double* v = cell + offset[c] * 3;
        corner[c * 3] = v[0];
        corner[c * 3 + 1] = v[1];
        corner[c * 3 + 2] = v[2];
    }
    const double* weight = pre + corners - 1;
    double sum[3] = {0, 0, 0};
    for (std::uint32_t c = 0; c < corners; ++c) {
        const double* v = corner + c * 3;
        sum[0] += weight[c] * v[0];
        sum[1] += weight[c] * v[1];
        sum[2] += weight[c] * v[2];
    }
    const double scale = double(m_g - 1);
    for (int a = 0; a < k; ++a) {
        // The corners in their order, as (high bits, bit a, low bits).
        const std::uint32_t lowCount = 1u << a, highCount = 1u << (k - a - 1);
        const double* preA = pre + lowCount - 1;
        const double* sufA = suf + highCount - 1;
        double g0 = 0, g1 = 0, g2 = 0;
        const double* v = corner;
        for (std::uint32_t h = 0; h < highCount; ++h)
            for (int side = 0; side < 2; ++side)
                for (std::uint32_t l = 0; l < lowCount; ++l, v += 3) {
                    const double d = side ? preA[l] * sufA[h] : -preA[l] * sufA[h];
                    g0 += d * v[0];
                    g1 += d * v[1];
                    g2 += d * v[2];
                }
        jacobian[a] = scale * g0;
        jacobian[k + a] = scale * g1;
        jacobian[2 * k + a] = scale * g2;
    }
    value[0] = sum[0];
    value[1] = sum[1];
    value[2] = sum[2];
}

void RegularizedGrid::BuildStencil(const std::vector<Point>& points, Stencil* s) const
{
    const std::uint32_t corners = 1u << m_k;
    s->count = points.size();
    s->node.assign(points.size() * corners, 0);
    s->weight.assign(points.size() * corners, 0.0);
    s->metric.resize(points.size() * 9);
    double f[kMaxDimensions];
    for (std::size_t p = 0; p < points.size(); ++p) {
        std::uint32_t base = 0;
        Locate(points[p].u.data(), &base, f);
        for (std::uint32_t c = 0; c < corners; ++c) {
            std::size_t node = base;
            double w = 1;
            for (int a = 0; a < m_k; ++a) {
                const bool hi = (c >> a) & 1u;
                w *= hi ? f[a] : 1 - f[a];
                if (hi)
                    node += m_stride[std::size_t(a)];
            }
            s->node[p * corners + c] = std::uint32_t(node);
            s->weight[p * corners + c] = w;
        }
        std::copy(points[p].metric.begin(), points[p].metric.end(), s->metric.begin() + std::ptrdiff_t(p * 9));
    }
}

// The smoothness terms are scaled so that the weights mean the same for any
// grid size and any number of points: each is a discrete form of an integral
// over the cube, multiplied by the point count.
void RegularizedGrid::ApplyNormal(const Stencil& s, const Weights& w, const double* x, double* y) const
{
    std::fill(y, y + m_nodes * 3, 0.0);
    const std::uint32_t corners = 1u << m_k;
    const std::uint32_t* nodes = s.node.data();
    const double* ws = s.weight.data();
    const double* m = s.metric.data();
    for (std::size_t p = 0; p < s.count; ++p, nodes += corners, ws += corners, m += 9) {
        double r[3] = {0, 0, 0};
        for (std::uint32_t c = 0; c < corners; ++c) {
            const double* v = x + std::size_t(nodes[c]) * 3;
            r[0] += ws[c] * v[0];
            r[1] += ws[c] * v[1];
            r[2] += ws[c] * v[2];
        }
        const double q[3] = {m[0] * r[0] + m[1] * r[1] + m[2] * r[2], m[3] * r[0] + m[4] * r[1] + m[5] * r[2],
                             m[6] * r[0] + m[7] * r[1] + m[8] * r[2]};
        for (std::uint32_t c = 0; c < corners; ++c) {
            double* o = y + std::size_t(nodes[c]) * 3;
            o[0] += ws[c] * q[0];
            o[1] += ws[c] * q[1];
            o[2] += ws[c] * q[2];
        }
    }

    const double n = double(std::max<std::size_t>(s.count, 1));
    const double h = 1.0 / double(m_g - 1);
    const double axisW = n * w.axis * std::pow(h, m_k - 4);
    const double mixedW = n * w.mixed * std::pow(h, m_k - 4);
    const double ridgeW = n * w.ridge * std::pow(h, m_k);

    for (std::size_t i = 0; i < m_nodes * 3; ++i)
        y[i] += ridgeW * x[i];
    const double* stiffness = m_stiffness.empty() ? nullptr : m_stiffness.data();
    const std::size_t g = std::size_t(m_g);
    // Each term walks the lines of nodes along its axis, holding the values
    // of the nodes it is at and the sums of the nodes it has not finished:
    // every node is read and written once per line, and gets its terms in
    // the order of their first nodes, as if each were added to its nodes in
    // turn. The lines start at runs of consecutive nodes, so no node's
    // coordinates need looking at.
    for (int a = 0; a < m_k; ++a) {
        const std::size_t sa = m_stride[std::size_t(a)];
        const bool faceBend = w.looseFace && a == w.looseAxis && w.looseScale != 1;
        // Second differences along a are centred at coordinates 1 .. g-2.
        if (axisW > 0 && g >= 3)
            for (std::size_t slab = 0; slab < m_nodes; slab += sa * g)
                for (std::size_t line = slab, lines = slab + sa; line < lines; ++line) {
                    const double* x0 = x + line * 3;
                    const double* x1 = x + (line + sa) * 3;
                    double m0 = x0[0], m1 = x0[1], m2 = x0[2];      // x at the node before the centre
                    double n0 = x1[0], n1 = x1[1], n2 = x1[2];      // x at the centre
                    const double* y0 = y + line * 3;
                    const double* y1 = y + (line + sa) * 3;
                    double p0 = y0[0], p1 = y0[1], p2 = y0[2];      // sum of the node before
                    double c0 = y1[0], c1 = y1[1], c2 = y1[2];      // sum of the centre
                    for (std::size_t i = 1; i + 1 < g; ++i) {
                        const std::size_t node = line + i * sa;
                        const double* xp = x + (node + sa) * 3;
                        const double bw =
                            faceBend ? BendWeight(w, a, m_coord[node * std::size_t(m_k) + std::size_t(a)], m_g, axisW)
                                     : axisW;
                        const double sw = stiffness ? bw * stiffness[node] : bw;
                        const double d0 = sw * (m0 - 2 * n0 + xp[0]);
                        const double d1 = sw * (m1 - 2 * n1 + xp[1]);
                        const double d2 = sw * (m2 - 2 * n2 + xp[2]);
                        double* done = y + (node - sa) * 3;
                        done[0] = p0 + d0;
                        done[1] = p1 + d1;
                        done[2] = p2 + d2;
                        p0 = c0 - 2 * d0;
                        p1 = c1 - 2 * d1;
                        p2 = c2 - 2 * d2;
                        const double* yn = y + (node + sa) * 3;
                        c0 = yn[0] + d0;
                        c1 = yn[1] + d1;
                        c2 = yn[2] + d2;
                        m0 = n0;
                        m1 = n1;
                        m2 = n2;
                        n0 = xp[0];
                        n1 = xp[1];
                        n2 = xp[2];
                    }
                    double* last = y + (line + (g - 2) * sa) * 3;
                    last[0] = p0;
                    last[1] = p1;
                    last[2] = p2;
                    last += sa * 3;
                    last[0] = c0;
                    last[1] = c1;
                    last[2] = c2;
                }
        if (mixedW <= 0)
            continue;
        for (int b = a + 1; b < m_k; ++b) {
            const std::size_t sb = m_stride[std::size_t(b)];
            const int loose = w.looseScale != 1 ? (w.looseAxis == a ? a : w.looseAxis == b ? b : -1) : -1;
            const int looseFrom = LooseFromCell(w, m_g);
            // Mixed differences start at coordinates 0 .. g-2 along a and b:
            // the cells between two neighbouring lines along a, the pairs of
            // lines in order along b.
            for (std::size_t slabB = 0; slabB < m_nodes; slabB += sb * g)
                for (std::size_t slabA = slabB, endA = slabB + sb; slabA < endA; slabA += sa * g)
                    for (std::size_t line = slabA, lines = slabA + sa; line < lines; ++line)
                        for (std::size_t rowB = line, endB = line + sb * (g - 1); rowB < endB; rowB += sb) {
                            const double* xl = x + rowB * 3;
                            const double* xu = x + (rowB + sb) * 3;
                            double l0 = xl[0], l1 = xl[1], l2 = xl[2]; // x at the cell's first node
                            double u0 = xu[0], u1 = xu[1], u2 = xu[2]; // and one along b
                            const double* yl = y + rowB * 3;
                            const double* yu = y + (rowB + sb) * 3;
                            double s0 = yl[0], s1 = yl[1], s2 = yl[2]; // sums of the cell's first node
                            double t0 = yu[0], t1 = yu[1], t2 = yu[2]; // and of the one along b
                            for (std::size_t node = rowB, end = rowB + sa * (g - 1); node < end; node += sa) {
                                const double* x10 = x + (node + sa) * 3;
                                const double* x11 = x + (node + sa + sb) * 3;
                                const double pw =
                                    loose >= 0 && m_coord[node * std::size_t(m_k) + std::size_t(loose)] >= looseFrom
                                        ? mixedW * w.looseScale
                                        : mixedW;
                                const double sw = stiffness ? pw * stiffness[node] : pw;
                                const double d0 = sw * (l0 - x10[0] - u0 + x11[0]);
                                const double d1 = sw * (l1 - x10[1] - u1 + x11[1]);
                                const double d2 = sw * (l2 - x10[2] - u2 + x11[2]);
                                double* y00 = y + node * 3;
                                y00[0] = s0 + d0;
                                y00[1] = s1 + d1;
                                y00[2] = s2 + d2;
                                double* y01 = y + (node + sb) * 3;
                                y01[0] = t0 - d0;
                                y01[1] = t1 - d1;
                                y01[2] = t2 - d2;
                                const double* y10 = y + (node + sa) * 3;
                                s0 = y10[0] - d0;
                                s1 = y10[1] - d1;
                                s2 = y10[2] - d2;
                                const double* y11 = y + (node + sa + sb) * 3;
                                t0 = y11[0] + d0;
                                t1 = y11[1] + d1;
                                t2 = y11[2] + d2;
                                l0 = x10[0];
                                l1 = x10[1];
                                l2 = x10[2];
                                u0 = x11[0];
                                u1 = x11[1];
                                u2 = x11[2];
                            }
                            double* lastL = y + (rowB + (g - 1) * sa) * 3;
                            lastL[0] = s0;
                            lastL[1] = s1;
                            lastL[2] = s2;
                            double* lastU = lastL + sb * 3;
                            lastU[0] = t0;
                            lastU[1] = t1;
                            lastU[2] = t2;
                        }
        }
    }
}

void RegularizedGrid::Diagonal(const Stencil& s, const Weights& w, std::vector<double>& d) const
{
    std::fill(d.begin(), d.end(), 0.0);
    const std::uint32_t corners = 1u << m_k;
    const std::uint32_t* nodes = s.node.data();
    const double* ws = s.weight.data();
    const double* m = s.metric.data();
    for (std::size_t p = 0; p < s.count; ++p, nodes += corners, ws += corners, m += 9) {
        for (std::uint32_t c = 0; c < corners; ++c) {
            const double ww = ws[c] * ws[c];
            double* o = &d[std::size_t(nodes[c]) * 3];
            o[0] += ww * m[0];
            o[1] += ww * m[4];
            o[2] += ww * m[8];
        }
    }
    const double n = double(std::max<std::size_t>(s.count, 1));
    const double h = 1.0 / double(m_g - 1);
    const double axisW = n * w.axis * std::pow(h, m_k - 4);
    const double mixedW = n * w.mixed * std::pow(h, m_k - 4);
    const double ridgeW = n * w.ridge * std::pow(h, m_k);
    const int looseFrom = LooseFromCell(w, m_g);
    // Mixed cells along an axis that touch a node at coordinate i: those
    // starting at i-1 and at i; along the loose axis each counts its weight.
    const auto cells = [&](int axis, int i) {
        double c = 0;
        for (int start : {i - 1, i})
            if (start >= 0 && start <= m_g - 2)
                c += axis == w.looseAxis && start >= looseFrom ? w.looseScale : 1.0;
        return c;
    };
    for (std::size_t node = 0; node < m_nodes; ++node) {
        const std::uint8_t* idx = &m_coord[node * std::size_t(m_k)];
        double add = ridgeW;
        for (int a = 0; a < m_k; ++a) {
            const int ia = idx[a];
            // Second differences centred at ia-1, ia, ia+1 touch this node
            // with coefficients 1, -2, 1.
            if (ia >= 1 && ia <= m_g - 2)
                add += 4 * BendWeight(w, a, ia, m_g, axisW);
            if (ia - 1 >= 1 && ia - 1 <= m_g - 2)
                add += BendWeight(w, a, ia - 1, m_g, axisW);
            if (ia + 1 >= 1 && ia + 1 <= m_g - 2)
                add += BendWeight(w, a, ia + 1, m_g, axisW);
            for (int b = a + 1; b < m_k; ++b)
                add += mixedW * cells(a, ia) * cells(b, idx[b]);
        }
        if (!m_stiffness.empty())
            add = ridgeW + (add - ridgeW) * m_stiffness[node];
        for (int c = 0; c < 3; ++c)
            d[node * 3 + std::size_t(c)] += add;
    }
    for (double& v : d)
        if (!(v > 1e-300))
            v = 1;
}

void RegularizedGrid::ScaleByDensity(const Stencil& s, double power)
{
    m_stiffness.clear();
    if (power == 0 || m_nodes == 0)
        return;
    std::vector<double> weight(m_nodes, 0.0);
    for (std::size_t q = 0; q < s.node.size(); ++q)
        weight[s.node[q]] += s.weight[q];
    double mean = 0;
    for (double v : weight)
        mean += v;
    mean /= double(m_nodes);
    if (!(mean > 0))
        return;
    // Empty regions keep a fair share of smoothness, and no node strays
    // far from the grid's own weight.
    m_stiffness.resize(m_nodes);
    for (std::size_t node = 0; node < m_nodes; ++node)
        m_stiffness[node] = std::clamp(std::pow((weight[node] + 0.3 * mean) / mean, power), 0.1, 10.0);
}

bool RegularizedGrid::Solve(const std::vector<Point>& points, const Weights& w, const std::function<bool()>& cancelled)
{
    Stencil s;
    BuildStencil(points, &s);
    ScaleByDensity(s, w.densityPower);
    const std::size_t n = m_nodes * 3;
    std::vector<double> b(n, 0.0);
    const std::uint32_t corners = 1u << m_k;
    for (std::size_t p = 0; p < points.size(); ++p) {
        const double* m = &s.metric[p * 9];
        const auto& t = points[p].target;
        const double q[3] = {m[0] * t[0] + m[1] * t[1] + m[2] * t[2], m[3] * t[0] + m[4] * t[1] + m[5] * t[2],
                             m[6] * t[0] + m[7] * t[1] + m[8] * t[2]};
        for (std::uint32_t c = 0; c < corners; ++c) {
            double* o = &b[std::size_t(s.node[p * corners + c]) * 3];
            const double ww = s.weight[p * corners + c];
            o[0] += ww * q[0];
            o[1] += ww * q[1];
            o[2] += ww * q[2];
        }
    }
    std::vector<double> diag(n), r(n), z(n), pdir(n), ap(n);
    Diagonal(s, w, diag);
    ApplyNormal(s, w, m_values.data(), ap.data());
    for (std::size_t i = 0; i < n; ++i)
        r[i] = b[i] - ap[i];
    const double bnorm = std::sqrt(std::max(Dot(b, b), 1e-300));
    for (std::size_t i = 0; i < n; ++i)
        z[i] = r[i] / diag[i];
    pdir = z;
    double rz = Dot(r, z);
    double rr = Dot(r, r);
    const int maxIterations = 6000;
    for (int it = 0; it < maxIterations; ++it) {
        if (std::sqrt(rr) <= kTolerance * bnorm)
            break;
        if (cancelled && (it & 7) == 0 && cancelled())
            return false;
        ApplyNormal(s, w, pdir.data(), ap.data());
        const double pap = Dot(pdir, ap);
        if (!(pap > 0))
            break;
        const double alpha = rz / pap;
        // One pass over the vectors: the two sums run side by side, each in
        // the order of a dot product of its own.
        double rzNew = 0;
        rr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            m_values[i] += alpha * pdir[i];
            r[i] -= alpha * ap[i];
            z[i] = r[i] / diag[i];
            rzNew += r[i] * z[i];
            rr += r[i] * r[i];
        }
        const double beta = rzNew / rz;
        rz = rzNew;
        for (std::size_t i = 0; i < n; ++i)
            pdir[i] = z[i] + beta * pdir[i];
    }
    return true;
}

void RegularizedGrid::ProlongFrom(const RegularizedGrid& coarse)
{
    std::vector<double> u(static_cast<std::size_t>(m_k));
    const double h = 1.0 / double(m_g - 1);
    for (std::size_t node = 0; node < m_nodes; ++node) {
        std::size_t rest = node;
        for (int a = 0; a < m_k; ++a) {
            u[std::size_t(a)] = double(rest % std::size_t(m_g)) * h;
            rest /= std::size_t(m_g);
        }
        coarse.Evaluate(u.data(), &m_values[node * 3]);
    }
}

void RegularizedGrid::Add(const RegularizedGrid& other)
{
    std::vector<double> u(static_cast<std::size_t>(m_k));
    const double h = 1.0 / double(m_g - 1);
    for (std::size_t node = 0; node < m_nodes; ++node) {
        for (int a = 0; a < m_k; ++a)
            u[std::size_t(a)] = m_coord[node * std::size_t(m_k) + std::size_t(a)] * h;
        double v[3];
        other.Evaluate(u.data(), v);
        for (int c = 0; c < 3; ++c)
            m_values[node * 3 + std::size_t(c)] += v[c];
    }
}

bool RegularizedGrid::Fit(const std::vector<Point>& points, const Weights& weights,
                          const std::function<bool()>& cancelled)
{
    // Coarse to fine: each level starts from the previous level's answer,
    // which leaves the conjugate gradients little to do on the fine grid.
    std::vector<int> levels{m_g};
    while (levels.back() > 5)
        levels.push_back((levels.back() + 1) / 2);
    std::reverse(levels.begin(), levels.end());
    RegularizedGrid previous;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        RegularizedGrid level(m_k, levels[l]);
        if (l > 0)
            level.ProlongFrom(previous);
        if (!level.Solve(points, weights, cancelled))
            return false;
        previous = std::move(level);
    }
    m_values = std::move(previous.m_values);
    return true;
}

} // namespace cms
