#pragma once
// The wizard pages of the four workflows, in the classes the document builds.
// The printer, display and input workflows list theirs themselves; the
// editing workflow's two pages are these.

#include "editor/TweakWizardPages.h"
