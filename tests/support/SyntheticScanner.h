#pragma once
// A known scanner for input-profiling tests and benchmarks: reference colours
// of an IT8.7/2 chart (the expected values Argyll ships in it8.cht, converted
// to Lab D50) and of a ColorChecker, and a scanner model that turns Lab into
// device RGB: a 3x3 crosstalk matrix onto the sensor, a little non-uniform
// illumination, per-channel tone curves with a black offset. Header only,
// plain C++.

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace synth {

inline const char* kArgyllRefDir = "/usr/share/color/argyll/ref";

inline void LabToXyz(const double lab[3], double xyz[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    const double fy = (lab[0] + 16.0) / 116.0;
    const double f[3] = {fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0};
    for (int k = 0; k < 3; ++k) {
        const double f3 = f[k] * f[k] * f[k];
        xyz[k] = white[k] * (f3 > 216.0 / 24389.0 ? f3 : (116.0 * f[k] - 16.0) / (24389.0 / 27.0));
    }
}

inline void XyzToLab(const double xyz[3], double lab[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    double f[3];
    for (int k = 0; k < 3; ++k) {
        const double t = xyz[k] / white[k];
        f[k] = t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    }
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

// One patch of a chart: section 0 the grid (row A = 0, column 1 = 0),
// section 1 the grey scale (row 0, column GS0..GS23).
struct RefPatch
{
    std::string id;
    int section = 0;
    int row = 0;
    int column = 0;
    std::array<double, 3> lab{};
};

// The IT8.7/2 chart of Argyll's it8.cht: 240 grid patches (rows A-H have 19
// columns, I-L 22) and 24 greys. Empty when the file is missing.
inline std::vector<RefPatch> LoadIt8Reference()
{
    std::ifstream in(std::string(kArgyllRefDir) + "/it8.cht");
    std::vector<RefPatch> out;
    std::string line;
    bool inData = false;
    while (std::getline(in, line)) {
        if (line.rfind("EXPECTED XYZ", 0) == 0) {
            inData = true;
            continue;
        }
        if (!inData)
            continue;
        std::istringstream s(line);
        std::string id;
        double xyz[3];
        if (!(s >> id >> xyz[0] >> xyz[1] >> xyz[2]))
            break;
        RefPatch p;
        p.id = id;
        if (id.rfind("GS", 0) == 0) {
            p.section = 1;
            p.column = std::stoi(id.substr(2));
        } else {
            p.row = id[0] - 'A';
            p.column = std::stoi(id.substr(1)) - 1;
        }
        for (double& v : xyz)
            v /= 100.0;
        XyzToLab(xyz, p.lab.data());
        out.push_back(p);
    }
    return out;
}

// The 24 Lab values of Argyll's ColorChecker.cie.
inline std::vector<std::array<double, 3>> LoadColorChecker()
{
    std::ifstream in(std::string(kArgyllRefDir) + "/ColorChecker.cie");
    std::vector<std::array<double, 3>> out;
    std::string line;
    bool inData = false;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            inData = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0)
            break;
        if (!inData)
            continue;
        std::istringstream s(line);
        std::string id;
        std::array<double, 3> lab{};
        if (s >> id >> lab[0] >> lab[1] >> lab[2])
            out.push_back(lab);
    }
    return out;
}

// The id our reference reader expects for a patch: A1.., Dmin, GS1.., Dmax.
inline std::string CgatsId(const RefPatch& p)
{
    if (p.section == 0) {
        return std::string(1, char('A' + p.row)) + std::to_string(p.column + 1);
    }
    return p.column == 0 ? "Dmin" : p.column == 23 ? "Dmax" : "GS" + std::to_string(p.column);
}

// An IT8.7/2 reference file in CGATS form.
inline std::string It8Cgats(const std::vector<RefPatch>& patches)
{
    std::string t = "IT8.7/2\nORIGINATOR \"test chart\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                    "SAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                    std::to_string(patches.size()) + "\nBEGIN_DATA\n";
    for (const RefPatch& p : patches) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f\n", CgatsId(p).c_str(), p.lab[0], p.lab[1], p.lab[2]);
        t += line;
    }
    return t + "END_DATA\n";
}

// Deterministic normal numbers (xorshift + Box-Muller).
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 2654435761u + 1) {}
    double Uniform()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return double(m_state >> 11) / double(1ull << 53);
    }
    double Normal()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        double u = 0;
        while (u <= 1e-300)
            u = Uniform();
        const double v = Uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        m_spare = r * std::sin(2.0 * M_PI * v);
        m_hasSpare = true;
        return r * std::cos(2.0 * M_PI * v);
    }

private:
    std::uint64_t m_state;
    double m_spare = 0;
    bool m_hasSpare = false;
};

// The scanner: Lab D50 -> device RGB 0..1.
struct ScannerModel
{
    // XYZ (D50) to the sensor's linear RGB: wide primaries (as a scanner's
    // filters see far beyond a display's) with crosstalk.
    double toSensor[9];
    double gamma[3] = {2.0, 2.25, 1.9};
    double offset = 0.012;    // black level
    double gain = 1.1;        // exposure of the sensor
    double lightX = 0.004;    // illumination change from left to right edge
    double lightY = -0.003;   // and from top to bottom

    ScannerModel()
    {
        const double wide[9] = {1.4622812, -0.1844780, -0.2734210, -0.5227905, 1.4479297,
                                0.0681096, 0.0345870, -0.0957927, 1.2876506};
        const double cross[9] = {0.90, 0.07, 0.03, 0.05, 0.88, 0.07, 0.02, 0.08, 0.90};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (int k = 0; k < 3; ++k)
                    s += cross[r * 3 + k] * wide[k * 3 + c];
                toSensor[r * 3 + c] = s;
            }
    }

    // Linear sensor values at a place of the image (fx, fy in 0..1).
    void Sensor(const double lab[3], double fx, double fy, double lin[3]) const
    {
        double xyz[3];
        LabToXyz(lab, xyz);
        const double light = gain * (1.0 + lightX * (fx - 0.5) + lightY * (fy - 0.5));
        for (int r = 0; r < 3; ++r)
            lin[r] = light * (toSensor[r * 3] * xyz[0] + toSensor[r * 3 + 1] * xyz[1] + toSensor[r * 3 + 2] * xyz[2]);
    }

    double Tone(int channel, double lin) const
    {
        lin = std::fmin(std::fmax(lin, 0.0), 1.0);
        double t = std::pow(lin, 1.0 / gamma[channel]);
        t = t * (1.0 + 0.05 * (1.0 - t)) / 1.0; // a slight lift of the mid-tones
        return offset + (1.0 - offset) * t;
    }

    // Device values 0..1; false when a channel clipped (out of the scanner's
    // range).
    bool Device(const double lab[3], double fx, double fy, double out[3]) const
    {
        double lin[3];
        Sensor(lab, fx, fy, lin);
        bool inRange = true;
        for (int c = 0; c < 3; ++c) {
            inRange = inRange && lin[c] >= 0.0 && lin[c] <= 1.0;
            out[c] = Tone(c, lin[c]);
        }
        return inRange;
    }
};

// Seeded random Lab colours of reflective materials (lightness 20-95,
// chroma up to 70).
inline std::vector<std::array<double, 3>> RandomLabs(int count, std::uint64_t seed)
{
    Random r(seed);
    std::vector<std::array<double, 3>> out;
    for (int i = 0; i < count; ++i) {
        const double L = 20.0 + 75.0 * r.Uniform();
        const double c = 70.0 * std::sqrt(r.Uniform());
        const double h = 2.0 * M_PI * r.Uniform();
        out.push_back({L, c * std::cos(h), c * std::sin(h)});
    }
    return out;
}

} // namespace synth
