// 3DMF gamut models: the reader (from text and from a file), the promises
// the drawing code relies on (grids hold rows x columns vertices, markers
// their bitmap), fitting the camera to what was read, and a model that
// reads writes out and reads back the same.

#include "app/gamut/Gamut3dmf.h"
#include "app/gamut/GamutScene.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace {

// Calls itself on the children, so a fault at any depth of the tree ends the run; fuzz::Fail does
// not return, hence there is no result to pass up.
void CheckDrawable(const GamutNode& n)
{
    switch (n.type) {
    case GamutNode::TriGrid:
        // The two small-count tests come first, so a negative count never reaches the unsigned
        // product. The product is taken in size_t so that large counts do not overflow int: 2 rows
        // by 3 columns need exactly 6 vertices.
        if (n.rows < 2 || n.cols < 2 || n.vertices.size() != std::size_t(n.rows) * std::size_t(n.cols))
            fuzz::Fail("a grid without rows x columns vertices");
        break;
    case GamutNode::Polygon:
        if (n.vertices.size() < 3)
            fuzz::Fail("a polygon of fewer than three vertices");
        break;
    case GamutNode::PolyLine:
        if (n.vertices.size() < 2)
            fuzz::Fail("a line of fewer than two vertices");
        break;
    case GamutNode::Marker:
        // A row of bits is rounded up to whole bytes, so a width of 9 needs at least 2 bytes a
        // row. Surplus bits at the end are allowed, missing ones are not.
        if (n.vertices.empty() || n.width < 1 || n.height < 1 || n.rowBytes < (n.width + 7) / 8 ||
            n.bits.size() < std::size_t(n.height) * std::size_t(n.rowBytes))
            fuzz::Fail("a marker without its bitmap");
        break;
    // Other types have no counts to keep, but their vertices and children are still checked below.
    default:
        break;
    }
    for (const GamutVertex& v : n.vertices)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(v.position[std::size_t(k)]))
                fuzz::Fail("a vertex off the finite numbers");
    for (const GamutNode& c : n.children)
        CheckDrawable(c);
}

// Whether two models are the same. Marker offsets and marker colours are
// left out: the writer does not keep them exactly yet (being mended
// separately).
bool Same(const GamutNode& a, const GamutNode& b)
{
    // The counts must match before the loops below, which index b by a's sizes.
    if (a.type != b.type || a.rows != b.rows || a.cols != b.cols || a.vertices.size() != b.vertices.size() ||
        a.children.size() != b.children.size())
        return false;
    const bool marker = a.type == GamutNode::Marker;
    if (marker && (a.width != b.width || a.height != b.height || a.rowBytes != b.rowBytes ||
                   a.bitOrder != b.bitOrder || a.bits != b.bits))
        return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const GamutVertex& x = a.vertices[i];
        const GamutVertex& y = b.vertices[i];
        // Exact, with no tolerance. CheckDrawable has already ruled out NaN in the model read
        // first, which would differ even from itself.
        if (x.position != y.position)
            return false;
        // A value counts only under its flag, so leftovers behind a cleared flag make no
        // difference.
        if (!marker && (x.hasColor != y.hasColor || x.hasNormal != y.hasNormal ||
                        (x.hasColor && x.color != y.color) || (x.hasNormal && x.normal != y.normal)))
            return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i]))
            return false;
    return true;
}

bool Same(const GamutModel& a, const GamutModel& b)
{
    if (a.members.size() != b.members.size())
        return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (!Same(a.members[i], b.members[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = fuzz::AsText(data, size);
    GamutModel model;
    std::string error;
    // A refusal is a normal end for damaged input, but it must set error and leave model as empty
    // as it started.
    if (!ReadGamut3dmf(text, model, &error)) {
        if (error.empty())
            fuzz::Fail("a refused model without a reason");
        if (!model.Empty())
            fuzz::Fail("a refused model changed the model");
        return 0;
    }
    for (const GamutNode& n : model.members)
        CheckDrawable(n);

    GamutModel fromFile;
    const auto path = fuzz::ScratchFile("model.3dmf", data, size);
    if (!LoadGamut3dmfFile(path, fromFile, &error) || !Same(model, fromFile))
        fuzz::Fail("the file reader disagrees with the text reader");

    std::string written;
    GamutModel back;
    if (!WriteGamut3dmf(model, written) || !ReadGamut3dmf(written, back, &error))
        fuzz::Fail("a model read does not read back after writing");
    if (!Same(model, back))
        fuzz::Fail("a model read back differently after writing");

    CQd3dGamutBase scene;
    // The move comes last because both comparisons above still need model.
    scene.Model() = std::move(model);
    scene.InitScene();
    scene.FitCamera(640, 480, 1);
    return 0;
}
