// A reader whose reads do nothing but what ends a walk, for the floor of the walk benchmark:
// the cost of the virtual calls themselves.  It lives in a file of its own, so that the
// benchmark reaches it only through the interface pointer, as it reaches the data manager's
// readers.
#include "Quorril/DataManager.h"

namespace Orvane3 {
namespace {

class CEmptyReader final : public IReadDataManager {
public:
    explicit CEmptyReader(int64_t end) : end_(end) {}

    BOOL GetValue(const void*, int64_t, void*) override { return TRUE; }
    // One position on, until the end.
    BOOL NextRun(const void*, int64_t* position, void*) override {
        if (*position >= end_) return FALSE;
        ++*position;
        return TRUE;
    }

    BOOL Serialize(IOVStorage*, const wchar_t*) override { return FALSE; }
    BOOL IsValid(int) override { return TRUE; }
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

private:
    const int64_t end_;
};

}  // namespace

IReadDataManager* NewEmptyReader(int64_t end) {
    return new CEmptyReader(end);
}

}  // namespace Orvane3
