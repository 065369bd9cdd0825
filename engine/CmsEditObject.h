#pragma once
// The profile editor's edit object (ICmsProfileFile slot 15): per-intent
// edits of a printer profile's or device link's tables, re-applied to the
// unedited tables on each table's own grid, precision and tag type.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cms {

HRESULT CreateEditObject(const std::shared_ptr<LcmsContext>& context, ICmsProfileObject* profile,
                         std::uint32_t option, ICmsUnknown** out);

// The edits a saved profile carries ('EDTS'), exposed for tests and the fuzz
// target: false (and nothing else) for data it cannot read.
struct EditCurve
{
    std::vector<double> xy; // x0, y0, x1, y1, ...
};
struct EditColor
{
    double source[3] = {};
    std::int32_t targetKind = 0;
    std::vector<double> target; // device values 0..1
    double lightnessRange = 0, colorRange = 0;
    std::u16string name;
};
struct EditSelective
{
    double desired[3] = {}, printed[3] = {};
    double lightnessRange = 0, colorRange = 0;
    std::u16string name;
};
struct IntentEdits
{
    std::vector<EditCurve> input, output;
    double tone[3] = {50, 50, 50};
    double balance[4][2] = {};
    std::vector<std::pair<std::int32_t, std::vector<double>>> gray; // index, device values 0..1
    std::vector<EditColor> colors;
    std::vector<EditSelective> selective;
};
struct SavedEdits
{
    std::uint32_t mode = 0;
    std::uint32_t tableChecksum = 0;
    IntentEdits intents[3];
    // Unedited bytes of each table an edit changed; empty: the tag was absent.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> bases;
};
std::vector<std::uint8_t> EncodeEditsTag(const SavedEdits& edits);
bool DecodeEditsTag(const std::uint8_t* data, std::size_t size, SavedEdits* out);

inline constexpr std::uint32_t kEditsTagSignature = 0x45445453; // 'EDTS'

} // namespace cms
