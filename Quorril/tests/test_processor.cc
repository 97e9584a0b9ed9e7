// A processor library for the data manager's tests: it presents source 0 with the first byte of
// every value XOR-ed with a configured number, and keeps a log of the calls it got.
//
// Configuration: <INFO><OPERATIONINFO XOR="n"/></INFO>; REFUSE="1" makes Configure fail.  Its
// own state is saved as the stream "TestProcessor.xml".  Query(L"LOG") gives the log, one call
// per line ("SetSource 0 5", "UpdateTo max", "Configure", "Serialize 5", "Reset").
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "common/DataManager.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

// C linkage keeps the exported names unmangled, so they can be looked up by name; default
// visibility exports them even when the library is built with hidden symbols.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Orvane3;

// Holds no data of its own: calls about values and runs go to the reader bound under key 0, and
// the first byte of each value is changed on the way. Sources under other keys are opened and
// closed but not read.
class XorProcessor final : public IDataProcessor {
public:
    XorProcessor() { factory_ = LoadDataManagerFactory(library_); }
    // Closes each source still bound. Without a factory SetSource binds nothing, so the null
    // pointer is not used here. The library stays loaded meanwhile, because members are destroyed
    // after this body.
    ~XorProcessor() override {
        for (const auto& [key, id] : bound_) factory_->CloseDataManager(id);
    }

    // Saving writes the current number; loading applies the saved text and answers TRUE even when
    // the stream is absent, which leaves the number unchanged. Loading does not set configured_,
    // so IsValid still needs a Configure call.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override {
        const int64_t mode = GetSerializeMode(request);
        Log(L"Serialize " + platform::FormatInt(mode));
        if (IsSaveMode(mode)) return WriteTextStream(storage, L"TestProcessor.xml", ConfigText());
        if (IsLoadMode(mode)) {
            std::wstring text;
            if (ReadTextStream(storage, L"TestProcessor.xml", text)) Apply(text);
        }
        return TRUE;
    }
    BOOL IsValid(int) override { return source_ && configured_ ? TRUE : FALSE; }
    BOOL GetValue(const void* mask, int64_t position, void* value) override {
        return source_ && source_->GetValue(mask, position, value) && Xor(value);
    }
    BOOL NextRun(const void* mask, int64_t* position, void* value) override {
        // Checked before the cell is touched, so the caller's value stays intact when there is no
        // source.
        if (!source_) return FALSE;
        Xor(value);  // the cell comes in as this processor gave it out
        // The source must see its own value. With XOR 15, a source value of 33 is given out as 46,
        // and 46 XOR 15 is 33 again. The second Xor also runs when there was no move, which puts
        // the cell back into the caller's form.
        const BOOL moved = source_->NextRun(mask, position, value);
        Xor(value);
        return moved;
    }
    BOOL PrevRun(const void* mask, int64_t* position, void* value) override {
        return source_ && source_->PrevRun(mask, position, value) && Xor(value);
    }
    BOOL GetRunCount(uint64_t* count) override { return source_ && source_->GetRunCount(count); }
    BOOL GetEnd(int64_t* end) override { return source_ && source_->GetEnd(end); }
    // The source's extremes would not carry over, since XOR does not keep order: with XOR 1, the
    // values 2 and 3 become 3 and 2.
    BOOL GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) override { return FALSE; }
    BOOL FindRun(int64_t position, uint64_t* run) override {
        return source_ && source_->FindRun(position, run);
    }
    BOOL GetRunPosition(uint64_t run, int64_t* position) override {
        return source_ && source_->GetRunPosition(run, position);
    }
    BOOL GetValueName(uint32_t, const uint64_t*, std::wstring*) override { return FALSE; }
    BOOL GetRunValue(uint64_t, void*) override { return FALSE; }
    BOOL GetInfo(std::wstring* info) override { return source_ && source_->GetInfo(info); }
    BOOL Query(const wchar_t* request, std::wstring* answer) override {
        if (!request || std::wstring(request) != L"LOG" || !answer) return FALSE;
        std::lock_guard<std::mutex> lock(logMutex_);
        *answer = log_;
        return TRUE;
    }
    BOOL GetLast(int64_t* position, void* value) override {
        return source_ && source_->GetLast(position, value) && Xor(value);
    }
    // Binds a source to a key and closes the one bound there before. The old one goes first, so a
    // failed open leaves the key unbound.
    BOOL SetSource(uint32_t key, uint32_t id) override {
        Log(L"SetSource " + platform::FormatUInt(key) + L" " + platform::FormatUInt(id));
        if (!factory_) return FALSE;
        if (auto old = bound_.find(key); old != bound_.end()) {
            factory_->CloseDataManager(old->second);
            bound_.erase(old);
            // The reader belongs to the id just closed and must not be used again.
            if (key == 0) source_ = nullptr;
        }
        IReadDataManager* reader = nullptr;
        if (!factory_->OpenReadDataManager(id, &reader)) return FALSE;
        bound_[key] = id;
        if (key == 0) source_ = reader;
        return TRUE;
    }
    // Does no work beyond the log. Position 0 is answered with FALSE, any other with TRUE, so a
    // test can provoke a refusal.
    BOOL UpdateTo(int64_t position) override {
        Log(position == std::numeric_limits<int64_t>::max()
                ? std::wstring(L"UpdateTo max")
                : L"UpdateTo " + platform::FormatInt(position));
        return position != 0;
    }
    BOOL Reset() override {
        Log(L"Reset");
        return TRUE;
    }
    BOOL GetId(uint32_t*) override { return TRUE; }
    // A refused or unreadable text leaves configured_ as it was, so an earlier success still
    // counts.
    BOOL Configure(const wchar_t* text) override {
        Log(L"Configure");
        if (!text || !Apply(text)) return FALSE;
        configured_ = true;
        return TRUE;
    }

private:
    // Accepts null, for callers that want no value, and answers TRUE so that it can end a chain of
    // conditions.
    BOOL Xor(void* value) const {
        if (value) *static_cast<uint8_t*>(value) ^= xor_;
        return TRUE;
    }
    bool Apply(const std::wstring& text) {
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(text)) return false;
        const xmlNode* op = doc.SelectSingleNode(L"//OPERATIONINFO");
        std::wstring v;
        // Refusal is decided before the number is read, so a refused text changes nothing.
        if (!op || (GetAttributeText(op, L"REFUSE", v) && v == L"1")) return false;
        uint64_t x = 0;
        // Keeps the low 8 bits, so 300 becomes 44. A missing or unreadable number leaves the
        // earlier one in place.
        if (GetAttributeText(op, L"XOR", v) && platform::ParseUInt64Exact(v, x))
            xor_ = static_cast<uint8_t>(x);
        return true;
    }
    // Writes the form that Apply reads, so a saved state loads back to the same number.
    std::wstring ConfigText() const {
        return L"<INFO><OPERATIONINFO XOR=\"" + platform::FormatUInt(xor_) + L"\"/></INFO>";
    }
    void Log(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_ += line + L"\n";
    }

    platform::Library library_;
    IDataManagerFactory* factory_ = nullptr;
    // Source key to data manager id; each entry stands for one open that still has to be closed.
    std::map<uint32_t, uint32_t> bound_;
    // Not owned; usable as long as the id under key 0 stays open.
    IReadDataManager* source_ = nullptr;
    uint8_t xor_ = 0;
    bool configured_ = false;
    // Guards log_ alone, so the log can be queried while another thread's call adds a line.
    std::mutex logMutex_;
    std::wstring log_;
};

}  // namespace

TEST_EXPORT Orvane3::IDataProcessor* CreateDataProcessor() {
    return new XorProcessor();
}

// Deletes the object in the library that allocated it, so new and delete match.
TEST_EXPORT void ReleaseDataProcessor(Orvane3::IDataProcessor* processor) {
    delete processor;
}
