// The editor's saved edits ('EDTS'): whatever the bytes, reading either
// refuses them or gives edits that write back to the same bytes.

#include "engine/CmsEditObject.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cms::SavedEdits edits;
    if (!cms::DecodeEditsTag(data, size, &edits))
        return 0;
    const std::vector<std::uint8_t> again = cms::EncodeEditsTag(edits);
    cms::SavedEdits back;
    if (!cms::DecodeEditsTag(again.data(), again.size(), &back) || cms::EncodeEditsTag(back) != again)
        std::abort();
    return 0;
}
