#pragma once
// Solidscope, the earlier edition of the viewer: the same libraries as
// Quarel Solidscope, run with an edition record and resources of its own.

#include "viewer/model/ViewerEdition.h"

struct ResourceModule;

const ResourceModule& SolidscopeResources();

// The earlier edition's record with its resources filled in: what the
// program's entry puts in force, and what its tests use.
const CViewerEdition& SolidscopeProgramEdition();
