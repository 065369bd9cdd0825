#pragma once
// The resources of the running edition: Quarel Solidscope's own, or the
// earlier edition's laid over Quarel Solidscope's (it differs in texts and a
// few templates only).

struct ResourceModule;

const ResourceModule& QuarelSolidscopeResources();

// Makes the running edition's resources current; language is used only by
// an edition that follows the locale.
void SetEditionResources(const char* language);
