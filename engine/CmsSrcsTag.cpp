/*
 * Packs a link's build settings and its two profiles as three named records in one framed private
 * tag, and unpacks them again. The frame itself comes from the functions shared with 'DEVS', so
 * only the record names and the completeness check are decided here.
 */
#include "engine/CmsSrcsTag.h"

#include "engine/CmsByteStream.h"
#include "engine/CmsDevsTag.h"
#include "engine/CmsTypes.h"

namespace cms {

std::vector<std::uint8_t> WriteSrcs(const LinkSources& s)
{
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> records;
    ByteWriter w;
    s.settings.Write(w);
    records.emplace_back(CmsSig("SETS"), std::move(w.Data()));
    records.emplace_back(CmsSig("SRCP"), s.source);
    records.emplace_back(CmsSig("DSTP"), s.destination);
    return FramePrivateTag(CmsSignature::SrcsTag, records);
}

bool ReadSrcs(const std::uint8_t* bytes, std::size_t size, LinkSources* out, std::string* why)
{
    std::vector<PrivateTagRecord> records;
    if (!UnframePrivateTag(CmsSignature::SrcsTag, bytes, size, &records, why))
        return false;
    // Filled locally and moved to out at the very end, so a failed read leaves the caller's value
    // as it was.
    LinkSources s;
    bool settings = false;
    // Records are matched by name, so their order is free and unknown names are skipped.
    for (const auto& r : records) {
        if (r.tag == CmsSig("SETS")) {
            ByteReader reader(r.data, r.size);
            if (!PrinterSettings::Read(reader, &s.settings, why))
                return false;
            settings = true;
        } else if (r.tag == CmsSig("SRCP")) {
            s.source.assign(r.data, r.data + r.size);
        } else if (r.tag == CmsSig("DSTP")) {
            s.destination.assign(r.data, r.data + r.size);
        }
    }
    // An empty profile record counts as missing.
    if (!settings || s.source.empty() || s.destination.empty()) {
        if (why)
            *why = "the 'SRCS' data of the link lack its settings or profiles";
        return false;
    }
    *out = std::move(s);
    return true;
}

} // namespace cms
