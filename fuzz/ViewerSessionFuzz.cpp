// The viewer's session files: loading with the missing files kept or
// refused; a refusal gives a reason, the file read as the fields need it
// gives what the bytes in memory give, and what loads stores and loads again
// to the same bytes. Both forms: Quarel Solidscope's and the earlier
// edition's.

#include "fuzz/FuzzSupport.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerSession.h"

#include <memory>
#include <vector>

namespace {

void LoadInForm(const std::uint8_t* data, std::size_t size, ViewerSessionForm form)
{
    std::vector<std::unique_ptr<CDisplayItem>> items;
    SessionLoadCallbacks callbacks;
    callbacks.confirmMissing = [size] { return (size & 1) == 0; };
    callbacks.addItem = [&items](std::unique_ptr<CDisplayItem> item) { items.push_back(std::move(item)); };
    const SessionLoadReport report = LoadSession(data, size, callbacks, form);
    if (report.result == SessionLoadResult::ArchiveError && report.error.empty())
        fuzz::Fail("a damaged session was refused without a reason");
    const auto path = fuzz::ScratchFile("session.qvd", data, size);
    if (!path.empty()) {
        std::size_t fromFile = 0;
        SessionLoadCallbacks counting;
        counting.confirmMissing = callbacks.confirmMissing;
        counting.addItem = [&fromFile](std::unique_ptr<CDisplayItem>) { ++fromFile; };
        const SessionLoadReport fileReport = LoadSessionFile(path, counting, form);
        if (fileReport.result != report.result || fileReport.error != report.error ||
            fileReport.missing != report.missing || fromFile != items.size())
            fuzz::Fail("a session read from its file differs from its bytes in memory");
    }
    if (report.result != SessionLoadResult::Loaded)
        return;
    std::vector<CDisplayItem*> list;
    for (auto& item : items)
        list.push_back(item.get());
    const std::vector<std::uint8_t> stored = StoreSession(list, form);
    std::vector<std::unique_ptr<CDisplayItem>> again;
    SessionLoadCallbacks second;
    second.addItem = [&again](std::unique_ptr<CDisplayItem> item) { again.push_back(std::move(item)); };
    if (LoadSession(stored.data(), stored.size(), second, form).result != SessionLoadResult::Loaded)
        fuzz::Fail("a stored session does not load");
    std::vector<CDisplayItem*> list2;
    for (auto& item : again)
        list2.push_back(item.get());
    if (again.size() == items.size() && StoreSession(list2, form) != stored)
        fuzz::Fail("a session stored twice differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LoadInForm(data, size, ViewerSessionForm::Qvd);
    LoadInForm(data, size, ViewerSessionForm::Tzpw);
    return 0;
}
