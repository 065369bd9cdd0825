/*
 * Keeps one text per thread: recording replaces it, and reading returns a copy without clearing
 * it.
 */
#include "engine/CmsError.h"

namespace {
thread_local std::string t_lastError;
}

void CmsSetLastError(std::string text) { t_lastError = std::move(text); }

HRESULT CmsFail(HRESULT hr, std::string text)
{
    t_lastError = std::move(text);
    return hr;
}

std::string CmsLastError() { return t_lastError; }

void CmsClearLastError() { t_lastError.clear(); }
