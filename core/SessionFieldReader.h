#pragma once
// Reads the fields of a session section one after another: a field that does
// not read keeps its value and marks the section damaged, and the fields
// after it are still read.

#include "core/SessionFile.h"

#include <cmath>
#include <string>

struct SessionFieldReader
{
    CSessionFile& f;
    bool ok = true;

    void Int(const char* tag, int& v) { ok = f.ReadInt(tag, v) && ok; }
    // A flag as 0 or 1.
    void Bool(const char* tag, int& v)
    {
        BOOL b = 0;
        if (f.ReadBool(tag, b))
            v = b ? 1 : 0;
        else
            ok = false;
    }
    // A NaN or an infinity would pass every range check after it.
    void Double(const char* tag, double& v)
    {
        double d = 0;
        if (f.ReadDouble(tag, d) && std::isfinite(d))
            v = d;
        else
            ok = false;
    }
    void Text(const char* tag, std::string& v)
    {
        std::string t;
        if (f.ReadQuotedText(tag, t))
            v = t;
        else
            ok = false;
    }
};
