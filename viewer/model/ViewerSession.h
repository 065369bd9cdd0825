#pragma once
// The viewer's session file (".qvd"): the magic 'QVDS' (bytes S, D, V, Q),
// the number of items, then per item its type (0 profile, 2 image) and its
// object record. Embedded-profile items are never stored. The document (the
// shell) owns the messages and the list; it reaches them through callbacks.
//
// The earlier edition's form (".tzpw") has no magic and each item record
// starts with its serial number. It is read without asking about files that
// are gone, and each item is handed over as soon as it is read, so a file
// damaged further on may have handed some before its error is reported.
// Every size is checked the same way in both forms.

#include "viewer/model/ViewerEdition.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDisplayItem;
class CViewerArchive;

inline constexpr std::uint32_t kSessionMagic = 0x51564453; // 'QVDS'

// The session's bytes for items in row order.
// Without a form, the running edition's.
std::vector<std::uint8_t> StoreSession(const std::vector<CDisplayItem*>& items,
                                       ViewerSessionForm form = ViewerEdition().sessionForm);
// The same into a storing archive (memory or a sink; the caller flushes).
void StoreSession(CViewerArchive& ar, const std::vector<CDisplayItem*>& items,
                  ViewerSessionForm form = ViewerEdition().sessionForm);
// Writes the session to path in one step (the old file stays on failure).
// 0 or an errno value.
int SaveSessionFile(const std::filesystem::path& path, const std::vector<CDisplayItem*>& items,
                    ViewerSessionForm form = ViewerEdition().sessionForm);

enum class SessionLoadResult {
    Loaded,       // found items handed to AddItem
    NotSession,   // no magic: message 6012
    Cancelled,    // files missing and the user cancelled (message 6011)
    ArchiveError, // damaged or short file: the open failure report
};

struct SessionLoadCallbacks
{
    // Files of the session are missing: true to open the rest (OK), false to
    // give up (Cancel). Without it the rest opens.
    std::function<bool()> confirmMissing;
    // Takes each found item in file order.
    std::function<void(std::unique_ptr<CDisplayItem>)> addItem;
};

struct SessionLoadReport
{
    SessionLoadResult result = SessionLoadResult::ArchiveError;
    std::string error;             // the archive's reason
    std::vector<std::string> missing; // paths of the items whose files are gone
};

// Reads a session from bytes; in the ".qvd" form no item reaches AddItem
// unless the whole file read and the user did not cancel.
SessionLoadReport LoadSession(const std::uint8_t* data, std::size_t size, const SessionLoadCallbacks& callbacks,
                              ViewerSessionForm form = ViewerEdition().sessionForm);
SessionLoadReport LoadSessionFile(const std::filesystem::path& path, const SessionLoadCallbacks& callbacks,
                                  ViewerSessionForm form = ViewerEdition().sessionForm);
