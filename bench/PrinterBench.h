/*
 * Supplies printer-profile benchmarks with a path from measurements to numbers. ReadTi3 and
 * WriteTi3Subset split a measurement file into subsets for colprof, while NewEngine, NewModel,
 * Configure and Save, called in that order around a build, drive the engine's side. SmoothA2B and
 * SmoothB2A reduce a saved profile to one roughness figure each through lcms2; SmoothB2A works on
 * the device values and mask that B2AGrid fills, so the two must agree on the grid's node order.
 * Failures come back as null pointers, false, zeros or empty results rather than exceptions of
 * these helpers' own, so callers have to test for them.
 */
#pragma once
// What the printer-profile benchmarks share: building through the engine's
// interfaces, colprof, processor time, and measures of a saved profile
// through lcms2 (held-out colour differences are each benchmark's own).

#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"

#include <lcms2.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace printerbench {

namespace fs = std::filesystem;

// Packs the characters with the first in the highest byte, so "Lab " becomes 0x4C616220. The array
// reference accepts exactly four characters plus the terminator, which makes a literal of another
// length a compile error. Each character passes through uint8_t first, because a negative char
// would otherwise spread its sign bits over the other bytes.
inline std::uint32_t Sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// ---- measurement files -------------------------------------------------------

struct Ti3Patch
{
    std::string id;
    std::array<double, 4> cmyk{}; // percent
    std::array<double, 3> lab{};
};

// A CGATS measurement file as colprof reads it: its lines, and the patches
// with the line each came from.
struct Ti3
{
    std::vector<std::string> lines;
    // Runs parallel to patches: patches[i] was parsed from lines[dataLine[i]]. The indices ascend,
    // and WriteTi3Subset depends on that.
    std::vector<std::size_t> dataLine;
    std::vector<Ti3Patch> patches;
};

// Keeps each line as read, and parses a patch only from rows between BEGIN_DATA and END_DATA,
// naming the columns by the format block that came before. A file that cannot be opened gives an
// empty Ti3.
inline Ti3 ReadTi3(const fs::path& path)
{
    Ti3 d;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> fields;
    bool inFormat = false, inData = false;
    while (std::getline(in, line)) {
        // Files with CRLF endings keep the carriage return after getline; left there it would
        // stick to the line and be written out again by WriteTi3Subset.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        d.lines.push_back(line);
        // The format markers have to be tested before the data markers: "BEGIN_DATA" is a prefix
        // of "BEGIN_DATA_FORMAT", so in the other order the format block would be taken for
        // measurement rows.
        if (line.rfind("BEGIN_DATA_FORMAT", 0) == 0) {
            inFormat = true;
            continue;
        }
        if (line.rfind("END_DATA_FORMAT", 0) == 0) {
            inFormat = false;
            continue;
        }
        if (line.rfind("BEGIN_DATA", 0) == 0) {
            inData = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0) {
            inData = false;
            continue;
        }
        std::istringstream ss(line);
        if (inFormat) {
            // Field names may be spread over several lines; they accumulate in file order, which
            // is the column order of the rows.
            for (std::string f; ss >> f;)
                fields.push_back(f);
            continue;
        }
        if (!inData || line.empty())
            continue;
        // Looking values up by field name makes the column order irrelevant. A column the file
        // lacks yields an empty string, which atof turns into 0, and tokens beyond the last field
        // are ignored.
        std::map<std::string, std::string> v;
        std::string tok;
        for (std::size_t i = 0; i < fields.size() && ss >> tok; ++i)
            v[fields[i]] = tok;
        const auto num = [&v](const char* f) { return std::atof(v[f].c_str()); };
        Ti3Patch p;
        p.id = v["SAMPLE_ID"];
        p.cmyk = {num("CMYK_C"), num("CMYK_M"), num("CMYK_Y"), num("CMYK_K")};
        p.lab = {num("LAB_L"), num("LAB_A"), num("LAB_B")};
        d.patches.push_back(p);
        // The line is already stored at this point, so its index is the size less one.
        d.dataLine.push_back(d.lines.size() - 1);
    }
    return d;
}

// The patches with keep[i] set, written to base.ti3; returns base (what
// colprof is given).
inline fs::path WriteTi3Subset(const Ti3& d, const std::vector<bool>& keep, const fs::path& base)
{
    // The suffix is appended to the whole name instead of replacing an extension, so a base such
    // as "run.1" gives "run.1.ti3".
    std::ofstream out(base.string() + ".ti3");
    std::size_t next = 0;
    // keep needs one entry per patch: it is indexed by patch number below, and this count goes
    // into the header as the number of rows.
    const std::size_t kept = std::size_t(std::count(keep.begin(), keep.end(), true));
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        // A single forward walk is enough because dataLine ascends; next is the patch whose row
        // comes up next, and it advances whether or not the row is kept.
        if (next < d.dataLine.size() && d.dataLine[next] == i) {
            if (keep[next])
                out << d.lines[i] << '\n';
            ++next;
            continue;
        }
        // The header's count must match the rows that remain: dropping 10 of 1617 patches writes
        // "NUMBER_OF_SETS 1607".
        if (d.lines[i].rfind("NUMBER_OF_SETS", 0) == 0)
            out << "NUMBER_OF_SETS " << kept << '\n';
        else
            out << d.lines[i] << '\n';
    }
    return base;
}

// ---- builds ----------------------------------------------------------------

struct Engine
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
};

// Errors are not reported separately: when the root object or the instance cannot be created, file
// has not been queried, so callers test file before using it.
inline Engine NewEngine()
{
    Engine e;
    CmsPtr<ICmsObject> root;
    if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root)) ||
        FAILED(root->CreateCmmInstance(0, "bench", 0, e.instance.Out())))
        return e;
    CmsQueryRequired(e.instance.Get(), IID_ICmsProfileFile, e.file);
    return e;
}

// Starts from zeroed parameters and sets the total ink to the channel count, the sum of the
// channel maxima: four channels at 1.0 each give 4, so the total does not restrict any
// combination. file must not be null, and callers check the returned model because the call's
// result is not passed on.
inline CmsPtr<ICmsUnknown> NewModel(ICmsProfileFile* file, std::uint32_t space, int channels)
{
    PrinterModelParams p{};
    p.one = 1;
    p.connection = Sig("Lab ");
    p.deviceSpace = space;
    p.channels = channels;
    p.totalInk = channels;
    for (int i = 0; i < channels; ++i)
        p.channelMaximum[i] = 1.0;
    CmsPtr<ICmsUnknown> model;
    file->CreatePrinterModel(&p, model.Out());
    return model;
}

// Both interfaces are obtained before anything is changed. The setters then run left to right and
// stop at the first failure, so a false result can leave the model partly configured.
inline bool Configure(ICmsUnknown* model, double inkLimit, std::int32_t grid)
{
    CmsPtr<ICmsInkParams> ink;
    CmsPtr<ICmsBuildParams> build;
    if (FAILED(CmsQueryRequired(model, IID_ICmsInkParams, ink)) ||
        FAILED(CmsQueryRequired(model, IID_ICmsBuildParams, build)))
        return false;
    return SUCCEEDED(ink->SetInkLimit(inkLimit)) && SUCCEEDED(ink->SetBlackGeneration(4, 0, nullptr)) &&
           SUCCEEDED(build->SetTableSize(grid)) && SUCCEEDED(build->SetPrecision(1));
}

inline bool Save(ICmsEditableProfile* profile, const fs::path& path)
{
    CmsPtr<ICmsPersistFile> persist;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsPersistFile, persist)))
        return false;
    // Held in a local so the characters behind c_str() stay alive for the duration of the call.
    const std::u16string u = cms::Utf8ToUtf16(path.string());
    return SUCCEEDED(persist->Save(u.c_str(), TRUE));
}

// ---- processor time and colprof ---------------------------------------------

inline double ChildCpuSeconds()
{
    // Covers only children that have ended and been waited for, so take the difference between a
    // reading before the child starts and one after it is reaped. User and system time are added
    // together.
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// Sums the time of the process's threads, so a build on four busy threads for one second adds
// about four seconds. Child processes are not included.
inline double SelfCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

inline bool HaveColprof()
{
    // The static initialiser runs once per process, so the search and a possible installation
    // happen on the first call and later calls return the stored answer.
    static const bool have = [] {
        if (std::system("command -v colprof >/dev/null 2>&1") == 0)
            return true;
        std::fprintf(stderr, "colprof missing: installing argyll\n");
        // Whether the installation worked shows in the check below.
        const int installed = std::system("(apt-get install -y argyll || sudo -n apt-get install -y argyll) >/dev/null 2>&1");
        (void)installed;
        return std::system("command -v colprof >/dev/null 2>&1") == 0;
    }();
    return have;
}

// ---- measures of a saved profile --------------------------------------------

inline double Percentile(std::vector<double> v, double q)
{
    // Picks the nearest rank without interpolating: for 101 values and q = 0.99 the index is 0.99
    // * 100 + 0.5, truncated to 99. The vector is taken by value because nth_element reorders it,
    // and an empty one yields 0.
    if (v.empty())
        return 0;
    const std::size_t k = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    // Only the element at k has to be in its sorted place, which costs linear time on average
    // instead of a full sort.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Owns an open lcms2 profile for the length of a scope. h is null when the file could not be
// opened, so test it first. Do not copy a Handle: each copy's destructor would close the same
// profile.
struct Handle
{
    cmsHPROFILE h;
    explicit Handle(const fs::path& p) : h(cmsOpenProfileFromFile(p.string().c_str(), "r")) {}
    ~Handle()
    {
        if (h)
            cmsCloseProfile(h);
    }
};

// Takes CMYK in percent and gives Lab in its natural units, both as doubles. Without optimisation
// lcms2 evaluates the profile's own tables instead of a resampled version, which matters when the
// tables' smoothness is what is measured. The caller deletes the transform, which is null on
// failure.
inline cmsHTRANSFORM ToLabTransform(cmsHPROFILE h, int intent)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, cmsUInt32Number(intent),
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // The finished transform no longer needs the Lab profile, so it can be closed here even if
    // creation failed.
    cmsCloseProfile(lab);
    return x;
}

// The opposite direction of ToLabTransform, with the same flags, units and ownership, so that
// B2AGrid can feed the output of one straight into the other.
inline cmsHTRANSFORM FromLabTransform(cmsHPROFILE h, int intent)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_DBL, h, TYPE_CMYK_DBL, cmsUInt32Number(intent),
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    return x;
}

// Second differences of L*, a*, b* along every grid line of a 17^4 sampling
// of A2B1: the 99th percentile of their sizes.
inline double SmoothA2B(const fs::path& path)
{
    Handle p(path);
    cmsHTRANSFORM x = p.h ? ToLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC) : nullptr;
    // A profile that cannot be opened or used returns 0, the same figure a perfectly linear table
    // would give.
    if (!x)
        return 0;
    constexpr int g = 17;
    constexpr std::size_t total = std::size_t(g) * g * g * g;
    std::vector<double> dev(total * 4), lab(total * 3);
    for (std::size_t n = 0; n < total; ++n) {
        // Reads n as a four-digit number in base 17 with the first channel as the lowest digit.
        // For n = 18 the digits are 1, 1, 0, 0, giving 6.25 % of the first two inks and none of
        // the others.
        std::size_t rest = n;
        for (int c = 0; c < 4; ++c) {
            dev[n * 4 + std::size_t(c)] = 100.0 * double(rest % g) / (g - 1);
            rest /= g;
        }
    }
    cmsDoTransform(x, dev.data(), lab.data(), cmsUInt32Number(total));
    cmsDeleteTransform(x);
    std::vector<double> d2;
    d2.reserve(total * 4 * 3);
    std::size_t stride = 1;
    // The stride goes 1, 17, 289, 4913, matching the digit order used to fill dev, so n - stride
    // and n + stride are the neighbours along this axis alone.
    for (int axis = 0; axis < 4; ++axis, stride *= g) {
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride) % g;
            // End nodes have a neighbour on one side only; skipping them also keeps the indices
            // inside the array.
            if (pos == 0 || pos == g - 1)
                continue;
            // An even ramp contributes 0, while values of 50, 52 and 56 contribute |50 - 104 + 56|
            // = 2.
            for (int c = 0; c < 3; ++c)
                d2.push_back(std::fabs(lab[(n - stride) * 3 + std::size_t(c)] - 2 * lab[n * 3 + std::size_t(c)] +
                                       lab[(n + stride) * 3 + std::size_t(c)]));
        }
    }
    return Percentile(std::move(d2), 0.99);
}

inline constexpr int kLabGrid = 33;

// L* runs from 0 to 100 in steps of 3.125, a* and b* from -128 to 128 in steps of 8. The odd node
// count puts neutral exactly on a node: i = 16 gives L* 50 on axis 0 and 0 on the others.
inline double LabNode(int axis, int i)
{
    return axis == 0 ? 100.0 * i / (kLabGrid - 1) : -128.0 + 256.0 * i / (kLabGrid - 1);
}

// B2A1 of a 33^3 Lab grid (device values in percent) and which nodes lie in
// the profile's gamut (round trip through A2B1 within dE 1).
inline void B2AGrid(const fs::path& path, std::vector<double>* dev, std::vector<bool>* inGamut)
{
    constexpr std::size_t total = std::size_t(kLabGrid) * kLabGrid * kLabGrid;
    // Both outputs get their full size before anything can fail. After a failure the mask is
    // therefore false throughout, and SmoothB2A finds no usable line and returns 0.
    dev->assign(total * 4, 0.0);
    inGamut->assign(total, false);
    Handle p(path);
    if (!p.h)
        return;
    cmsHTRANSFORM back = FromLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC);
    cmsHTRANSFORM fwd = ToLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC);
    // One transform may exist without the other, so each is released by itself.
    if (!back || !fwd) {
        if (back)
            cmsDeleteTransform(back);
        if (fwd)
            cmsDeleteTransform(fwd);
        return;
    }
    std::vector<double> lab(total * 3), again(total * 3);
    // L* varies slowest and b* fastest: n = 1089 * L + 33 * a + b in node numbers. Node 1123 is 1,
    // 1, 1, or Lab 3.125, -120, -120.
    for (std::size_t n = 0; n < total; ++n) {
        lab[n * 3] = LabNode(0, int(n / (kLabGrid * kLabGrid)));
        lab[n * 3 + 1] = LabNode(1, int((n / kLabGrid) % kLabGrid));
        lab[n * 3 + 2] = LabNode(2, int(n % kLabGrid));
    }
    // The order matters: the first call fills dev, which the second converts back to Lab.
    cmsDoTransform(back, lab.data(), dev->data(), cmsUInt32Number(total));
    cmsDoTransform(fwd, dev->data(), again.data(), cmsUInt32Number(total));
    cmsDeleteTransform(back);
    cmsDeleteTransform(fwd);
    // A colour the printer cannot reach is mapped to a different one, so it returns displaced from
    // where it started; the distance is the plain Euclidean one in Lab.
    for (std::size_t n = 0; n < total; ++n) {
        const cmsCIELab a{lab[n * 3], lab[n * 3 + 1], lab[n * 3 + 2]};
        const cmsCIELab b{again[n * 3], again[n * 3 + 1], again[n * 3 + 2]};
        (*inGamut)[n] = cmsDeltaE(&a, &b) < 1.0;
    }
}

// Second differences of the device values along the Lab grid lines whose
// three nodes lie in the common gamut: the 99th percentile of their sizes.
inline double SmoothB2A(const std::vector<double>& dev, const std::vector<bool>& mask)
{
    // The strides 1, 33 and 1089 follow the b*, a* and L* axes of B2AGrid, so dev and mask must
    // have that layout and size.
    constexpr std::size_t g = kLabGrid, total = g * g * g;
    std::vector<double> d2;
    std::size_t stride = 1;
    for (int axis = 0; axis < 3; ++axis, stride *= g) {
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride) % g;
            // The position tests come first, since at pos 0 the subtraction n - stride could wrap
            // below zero and index outside the mask.
            if (pos == 0 || pos == g - 1 || !mask[n - stride] || !mask[n] || !mask[n + stride])
                continue;
            for (std::size_t c = 0; c < 4; ++c)
                d2.push_back(std::fabs(dev[(n - stride) * 4 + c] - 2 * dev[n * 4 + c] + dev[(n + stride) * 4 + c]));
        }
    }
    return Percentile(std::move(d2), 0.99);
}

} // namespace printerbench
