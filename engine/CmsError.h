#pragma once
// The reason of the last engine failure on this thread, as lcms2's error
// handler keeps its text. Every failure path with a cause worth telling (a
// file, a tag, a size, an intent, an allocation, lcms2's own text) records it
// where it fails; callers read it right after a call returned a failure.
// Engine objects are free-threaded and called on the caller's thread, so a
// per-thread text always belongs to the caller's last call.

#include "engine/CmsBase.h"

#include <string>

// Records the reason of a failure on this thread.
void CmsSetLastError(std::string text);
// Records the reason and gives back hr, for `return CmsFail(E_INVALIDARG, "...");`.
HRESULT CmsFail(HRESULT hr, std::string text);
// The reason last recorded on this thread; empty when none was.
std::string CmsLastError();
void CmsClearLastError();
