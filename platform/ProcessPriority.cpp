/*
 * Reads and sets the calling process's nice value; a failed read gives 0.
 */
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <sys/resource.h>

int GetProcessPriority()
{
    // -1 is a valid nice value, so only errno tells a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

bool SetProcessPriority(int nice)
{
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}
