// A processor library for the processing module's tests: it describes itself (two inputs, an
// output, a property sheet and a setup view), presents input 0 as its data, and keeps a log of
// its bindings and configurations, one a line, answered by Query(L"LOG").
#include <mutex>
#include <string>

#include "common/DataManager.h"
#include "common/procfw/DataProcessor.h"

// Forwards data calls to a reader opened on input 0 and records how it was driven. SetSource
// obtains that reader from the data manager factory loaded in the constructor; until it succeeds,
// the value, run, end and info calls return FALSE. SetSource and Configure append to a log that
// Query copies out, so a test can check which calls arrived and in what order. CreateDataProcessor
// and ReleaseDataProcessor are the exported entry points.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Orvane3;

constexpr const wchar_t* kDescription =
    L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<DESCRIPTION><INPUTS>"
    L"<INPUT INDEX=\"0\" NAME=\"A\" DATATYPE=\"LOGIC\" CHILDTYPE=\"8\" MATCHTYPE=\"TYPE_MATCH;\" "
    L"MATCHDATA=\"LOGIC\"/>"
    L"<INPUT INDEX=\"1\" NAME=\"B\" DATATYPE=\"LOGIC\"/>"
    L"</INPUTS><OUTPUT NAME=\"SUM\" DATATYPE=\"LOGIC\" CHILDTYPE=\"8\"/>"
    L"<SETUP TYPE=\"PROPERTY;VIEW\" VIEW=\"{11111111-2222-3333-4444-555555555555}\">"
    L"<SETUPS NAME=\"TEST\" CAPTION=\"测试\" CTYPE=\"CATEGORY\" VALUE=\"1\"><SETUP NAME=\"GAIN\" "
    L"CAPTION=\"增益\" CTYPE=\"EDIT\" VALUE=\"1\"/></SETUPS></SETUP></DESCRIPTION>";

class EchoProcessor final : public IDataProcessor {
public:
    EchoProcessor() { factory_ = LoadDataManagerFactory(library_); }
    ~EchoProcessor() override {
        // Runs before the members are destroyed, so library_ and factory_ are still there for the
        // close.
        if (source_) factory_->CloseDataManager(sourceId_);
    }
    BOOL Serialize(IOVStorage*, const wchar_t*) override { return TRUE; }
    BOOL IsValid(int) override { return source_ != nullptr; }
    BOOL GetValue(const void* m, int64_t p, void* v) override {
        return source_ && source_->GetValue(m, p, v);
    }
    BOOL NextRun(const void* m, int64_t* p, void* v) override {
        return source_ && source_->NextRun(m, p, v);
    }
    BOOL PrevRun(const void* m, int64_t* p, void* v) override {
        return source_ && source_->PrevRun(m, p, v);
    }
    BOOL GetRunCount(uint64_t* c) override { return source_ && source_->GetRunCount(c); }
    BOOL GetEnd(int64_t* e) override { return source_ && source_->GetEnd(e); }
    BOOL GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) override { return FALSE; }
    BOOL FindRun(int64_t, uint64_t*) override { return FALSE; }
    BOOL GetRunPosition(uint64_t, int64_t*) override { return FALSE; }
    BOOL GetValueName(uint32_t, const uint64_t*, std::wstring*) override { return FALSE; }
    BOOL GetRunValue(uint64_t, void*) override { return FALSE; }
    BOOL GetInfo(std::wstring* info) override { return source_ && source_->GetInfo(info); }
    // A null request counts as empty and matches neither name; an unknown request returns FALSE
    // and leaves the answer untouched.
    BOOL Query(const wchar_t* request, std::wstring* answer) override {
        const std::wstring r = request ? request : L"";
        std::lock_guard<std::mutex> g(m_);
        if (r == procfw::kDescriptionQuery)
            *answer = kDescription;
        else if (r == L"LOG")
            *answer = log_;
        else
            return FALSE;
        return TRUE;
    }
    BOOL GetLast(int64_t*, void*) override { return FALSE; }
    // The call is logged before anything can fail, so refused bindings show up too: key 1 with id
    // 7 adds "SetSource 1 7" and returns TRUE without opening anything.
    BOOL SetSource(uint32_t key, uint32_t id) override {
        {
            std::lock_guard<std::mutex> g(m_);
            log_ += L"SetSource " + std::to_wstring(key) + L" " + std::to_wstring(id) + L"\n";
        }
        if (key != 0) return TRUE;
        IReadDataManager* r = nullptr;
        if (!factory_ || !factory_->OpenReadDataManager(id, &r)) return FALSE;
        // The old reader is closed only once the new one is open, so a failed open keeps the
        // previous binding. sourceId_ must still hold the old id here.
        if (source_) factory_->CloseDataManager(sourceId_);
        source_ = r;
        sourceId_ = id;
        return TRUE;
    }
    BOOL UpdateTo(int64_t) override { return TRUE; }
    BOOL Reset() override { return TRUE; }
    BOOL GetId(uint32_t*) override { return TRUE; }
    BOOL Configure(const wchar_t* text) override {
        std::lock_guard<std::mutex> g(m_);
        // Null text is logged as an empty configuration, since a std::wstring cannot be built from
        // a null pointer.
        log_ += L"Configure " + std::wstring(text ? text : L"") + L"\n";
        return TRUE;
    }

private:
    platform::Library library_;
    IDataManagerFactory* factory_ = nullptr;
    IReadDataManager* source_ = nullptr;
    uint32_t sourceId_ = 0;
    // Guards log_, which Query copies while other calls may append.
    std::mutex m_;
    std::wstring log_;
};

}  // namespace

TEST_EXPORT IDataProcessor* CreateDataProcessor() {
    return new EchoProcessor();
}
TEST_EXPORT void ReleaseDataProcessor(IDataProcessor* p) {
    // Deletes through the interface, whose virtual destructor reaches ~EchoProcessor and closes
    // the source; null does nothing.
    delete p;
}
