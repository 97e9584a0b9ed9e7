// What the benchmarks put where a view or a decoder's host would be: callers that take every
// call and do nothing with it, so that a benchmark measures only the code it drives.
#pragma once

#include <cstdint>

#include "Views/Wendrick/IRowItem.h"
#include "common/plug/INimrel.h"

namespace orvane_bench {

// A row painter's view that asks for nothing and is never redrawn in between.
class NullView final : public Orvane3::ImpCallBack {
public:
    BOOL AddRange(uint32_t, const wchar_t*, int64_t, int64_t) override { return FALSE; }
    BOOL Reserved1(uint32_t, const wchar_t*, int64_t) override { return FALSE; }
    BOOL Reserved2(uint32_t, const wchar_t*, const wchar_t*) override { return FALSE; }
    BOOL SetChildRows(uint32_t, const wchar_t*) override { return TRUE; }
    BOOL GoTo(int64_t) override { return FALSE; }
    int Redraw() override { return 1; }
    BOOL Query(uint32_t, uint32_t*) override { return FALSE; }
    int SendMessage(uint32_t, uint32_t, Orvane3::MessageArg, Orvane3::MessageArg) override {
        return 0;
    }
};

// A decoder's host that takes every message and tells nobody.
class SilentCallBack final : public Orvane3::IPlugCallBack {
public:
    bool Notify(uint32_t, uint32_t) override { return false; }
    bool PostPlugMessage(uint32_t, const Orvane3::MessageArg*, const Orvane3::MessageArg*) override {
        return true;
    }
};

}  // namespace orvane_bench
