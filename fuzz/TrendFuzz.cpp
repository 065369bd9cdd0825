// The display trend file: the header check, every record, appending to a
// file that may be damaged (which keeps it as a backup), and records that
// read back as they were appended.

#include "core/TrendFile.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <vector>

namespace {

std::string Comparable(std::string name)
{
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    TrimBlanks(name);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ClearScratch();
    const auto path = fuzz::ScratchFile("Trend Data.txt", data, size);
    std::vector<TrendRecord> records;
    {
        CTrendFile file;
        if (file.OpenForRead(path)) {
            TrendRecord r;
            while (records.size() < 5000 && file.ReadRecord(r))
                records.push_back(r);
            file.Close();
        }
    }

    // Appending to the input itself: a damaged file is kept as a backup and
    // a new one started; a good one grows by one record.
    {
        CTrendFile file;
        if (!file.OpenForAppend(path))
            fuzz::Fail("appending to an existing trend file failed");
        TrendRecord r;
        r.profileName = "fuzz.icc";
        r.deltaE = 1.5;
        r.swatchCount = 3;
        if (!file.AppendRecord(r) || !file.Close())
            fuzz::Fail("appending a record failed");
        if (!file.GetBackupPath().empty() && !std::filesystem::exists(file.GetBackupPath()))
            fuzz::Fail("the damaged file's backup is missing");
    }

    // What was read writes out and reads back the same.
    const auto copy = fuzz::ScratchDir() / "copy.txt";
    std::vector<const TrendRecord*> written;
    {
        CTrendFile out;
        if (!out.OpenForAppend(copy))
            fuzz::Fail("starting a trend file failed");
        for (std::size_t i = 0; i < records.size() && i < 50; ++i)
            if (out.AppendRecord(records[i]))
                written.push_back(&records[i]);
        if (!out.Close())
            fuzz::Fail("closing a trend file failed");
    }
    CTrendFile in;
    if (!in.OpenForRead(copy))
        fuzz::Fail("a written trend file did not open");
    for (const TrendRecord* w : written) {
        TrendRecord r;
        if (!in.ReadRecord(r))
            fuzz::Fail("a written record did not read back");
        if (Comparable(r.profileName) != Comparable(w->profileName))
            fuzz::Fail("a profile name did not read back");
        if (r.swatchCount != w->swatchCount)
            fuzz::Fail("a swatch count did not read back");
        if (std::fabs(r.deltaE - w->deltaE) > 0.011 + 1e-6 * std::fabs(w->deltaE))
            fuzz::Fail("a delta E did not read back");
    }
    return 0;
}
