// Readers for tests and benchmarks that stand in for a data set: every read fails, and the
// derived class answers only what its user asks of it.
#pragma once

#include <string>

#include "common/DataManager.h"

namespace Orvane3 {

class CStubReader : public IReadDataManager {
public:
    BOOL Serialize(IOVStorage*, const wchar_t*) override { return FALSE; }
    BOOL IsValid(int) override { return TRUE; }
    BOOL GetValue(const void*, int64_t, void*) override { return FALSE; }
    BOOL NextRun(const void*, int64_t*, void*) override { return FALSE; }
    BOOL PrevRun(const void*, int64_t*, void*) override { return FALSE; }
    BOOL GetRunCount(uint64_t*) override { return FALSE; }
    BOOL GetEnd(int64_t*) override { return FALSE; }
    BOOL GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) override { return FALSE; }
    BOOL FindRun(int64_t, uint64_t*) override { return FALSE; }
    BOOL GetRunPosition(uint64_t, int64_t*) override { return FALSE; }
    BOOL GetValueName(uint32_t, const uint64_t*, std::wstring*) override { return FALSE; }
    BOOL GetRunValue(uint64_t, void*) override { return FALSE; }
    BOOL GetInfo(std::wstring*) override { return FALSE; }
    BOOL Query(const wchar_t*, std::wstring*) override { return FALSE; }
    BOOL GetLast(int64_t*, void*) override { return FALSE; }
    BOOL SetSource(uint32_t, uint32_t) override { return FALSE; }
    BOOL UpdateTo(int64_t) override { return FALSE; }
    BOOL Reset() override { return FALSE; }
    BOOL GetId(uint32_t*) override { return FALSE; }
    BOOL Configure(const wchar_t*) override { return FALSE; }
};

// A reader that answers nothing but its description.
class CDescriptionReader : public CStubReader {
public:
    std::wstring info;
    BOOL GetInfo(std::wstring* text) override {
        *text = info;
        return TRUE;
    }
};

}  // namespace Orvane3
