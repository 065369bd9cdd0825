#pragma once
// Engine-internal seam between the CMM instance (which answers
// ICmsTransformFactory as part of its one identity) and the transform code.

#include "engine/CmsInterfaces.h"

// Compiles a profile sequence with one intent per profile into a translator.
HRESULT CmsCompileTransform(ICmsTransform* sequence, std::int32_t count, const std::int32_t* intents,
                            ICmsTranslator** out);

// A new, empty profile sequence (class CLSID_CmsTransform).
HRESULT CmsCreateProfileSequence(const IID& iid, void** out);
