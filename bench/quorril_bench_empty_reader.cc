// A reader whose reads do nothing but what ends a walk, for the floor of the walk benchmark:
// the cost of the virtual calls themselves.  It lives in a file of its own, so that the
// benchmark reaches it only through the interface pointer, as it reaches the data manager's
// readers.
#include "testsupport/StubReader.h"

namespace Orvane3 {
namespace {

class CEmptyReader final : public CStubReader {
public:
    explicit CEmptyReader(int64_t end) : end_(end) {}

    BOOL GetValue(const void*, int64_t, void*) override { return TRUE; }
    // One position on, until the end.
    BOOL NextRun(const void*, int64_t* position, void*) override {
        if (*position >= end_) return FALSE;
        ++*position;
        return TRUE;
    }

private:
    const int64_t end_;
};

}  // namespace

IReadDataManager* NewEmptyReader(int64_t end) {
    return new CEmptyReader(end);
}

}  // namespace Orvane3
