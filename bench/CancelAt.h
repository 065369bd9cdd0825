#pragma once
// A progress sink that sets the cancel token once progress reaches a value
// and notes when, so a benchmark can time how soon the call returns after.

#include "engine/CmsInterfaces.h"

#include <chrono>
#include <string>

class CancelAt : public ICmsProgressSink
{
public:
    CancelAt(CmsCancelToken t, int at) : token(std::move(t)), at(at) {}
    void OnProgress(int percent) override
    {
        if (percent >= at && !token->load()) {
            set = std::chrono::steady_clock::now();
            token->store(true);
        }
    }
    void OnText(const std::u16string&) override {}
    CmsCancelToken token;
    int at;
    std::chrono::steady_clock::time_point set;
};
