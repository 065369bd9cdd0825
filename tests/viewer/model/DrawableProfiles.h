#pragma once
// Profiles written with lcms2 for the drawable tests, with the description
// and copyright the items read.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>

namespace drawabletest {

// Adds the texts, saves h to path and closes it.
inline std::filesystem::path SaveProfile(const std::filesystem::path& path, cmsHPROFILE h)
{
    for (cmsTagSignature sig : {cmsSigProfileDescriptionTag, cmsSigCopyrightTag}) {
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", path.filename().c_str());
        cmsWriteTag(h, sig, text);
        cmsMLUfree(text);
    }
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.c_str())) << path;
    cmsCloseProfile(h);
    return path;
}

} // namespace drawabletest
