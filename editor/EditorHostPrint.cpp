/*
 * Answers 0 for every job without reading any of it.
 */
#include "editor/EditorHostPrint.h"

#include "editor/EditorPrintJob.h"

int HostPrintCallback(const EditorPrintJob* job)
{
    (void)job;
    return 0;
}
