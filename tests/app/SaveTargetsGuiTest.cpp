// The 3-D gamut metafile's row of the writers' table (the others are with the
// core tests): its save never replaces an existing name, so a read-only
// target and a link are both refused and kept; a 250-byte name saves.

#include "app/gamut/Gamut3dmf.h"
#include "tests/support/SaveTargets.h"

#include <gtest/gtest.h>

namespace {

TEST(SaveTargets, GamutMetafile)
{
    GamutModel model;
    GamutNode line;
    line.type = GamutNode::PolyLine;
    line.vertices.resize(2);
    model.members.push_back(line);
    quarel::test::SaveWriter writer{
        "3DMF", [&](const std::filesystem::path& p) { return SaveGamut3dmfFile(model, p); },
        [](const std::vector<std::uint8_t>& b) {
            const std::string head = "3DMetafile";
            return b.size() > head.size() && std::equal(head.begin(), head.end(), b.begin());
        },
        "the old contents", false};
    quarel::test::CheckSaveTargets(writer);
}

} // namespace
