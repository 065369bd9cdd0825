/*
 * Task memory from malloc; zero-byte requests take one byte, so null means failure.
 */
#include "engine/CmsBase.h"

#include <cstdlib>

void* CmsTaskAlloc(std::size_t bytes)
{
    return std::malloc(bytes ? bytes : 1);
}

void CmsTaskFree(void* block)
{
    std::free(block);
}
