#pragma once
// Engine-internal: where long engine calls find the progress sink and cancel
// token that an IProfileBuilder attached to their object.

#include "engine/CmsInterfaces.h"

#include <memory>
#include <optional>

struct CmsAttachment
{
    std::shared_ptr<ICmsProgressSink> sink; // may be null: cancel only
    CmsCancelToken cancel;                  // may be null: cannot be cancelled
};

// The attachment of target (any interface of the object), if a builder
// attached one and has not detached it.
std::optional<CmsAttachment> CmsFindAttachment(ICmsUnknown* target);

// A new profile builder (class CLSID_ProfileBuilder).
HRESULT CmsCreateProfileBuilder(const IID& iid, void** out);
