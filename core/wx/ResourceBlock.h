#pragma once
// The table a program's compiled-in resources form, without wx: the
// generated resource sources include only this, so they build in a moment.

#include <cstddef>

struct ResourceBlock
{
    const char* type; // "GZDATA", "TIFFDATA", "BITMAP", "FILE"
    int id;           // numeric id (0 for named files)
    const char* name; // file name as stored
    const unsigned char* data;
    std::size_t size;
};

struct ResourceModule
{
    const ResourceBlock* blocks;
    std::size_t count;
};
