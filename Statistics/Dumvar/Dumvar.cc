// Pulse-width statistics ("统计脉宽"): the start and the width of every run of a logic bus up to
// the end it is given, handed over as a two-column chart text (start against width, seconds).
//
// The run that reaches the current data end is not known to be whole yet: it is held apart
// instead of being recorded, shown at the end of the result, and taken in again by the next
// Run once the data has grown, so that a growing capture never records one pulse twice.
// Widths are printed with the shortest text that reads back as the same number, so that
// widths of a few samples at high sample rates are not rounded to zero.
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "common/IStatistics.h"
#include "common/SourceInfo.h"
#include "platform/number.h"
#include "platform/text.h"

#define DUMVAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

struct PulseRecord {
    int64_t start;
    int64_t width;
};

// Records in blocks, so that growing never copies what is there.
class PulseRecords {
public:
    static constexpr size_t kBlock = size_t{1} << 16;

    void push_back(const PulseRecord& r) {
        if (count_ % kBlock == 0) {
            if (count_ / kBlock == blocks_.size())
                blocks_.push_back(std::make_unique<PulseRecord[]>(kBlock));
        }
        blocks_[count_ / kBlock][count_ % kBlock] = r;
        ++count_;
    }
    size_t size() const { return count_; }
    const PulseRecord& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    void clear() {
        blocks_.clear();
        count_ = 0;
    }

private:
    std::vector<std::unique_ptr<PulseRecord[]>> blocks_;
    size_t count_ = 0;
};

class CDumvarStatistics final : public IStatistics {
public:
    CDumvarStatistics() { factory_ = LoadDataManagerFactory(library_); }

    BOOL SetCallBack(IStatisticsCallBack* callback) override {
        callback_ = callback;
        return TRUE;
    }
    std::wstring GetName() override { return L"统计脉宽"; }
    std::wstring GetChartKind() override { return L"波形图"; }
    BOOL GetDataType(std::wstring* types, std::wstring* childTypes) override {
        if (types) *types = L"LOGIC";
        if (childTypes) childTypes->clear();
        return TRUE;
    }
    BOOL SetSource(uint32_t id) override {
        if (!factory_ || (id == id_ && reader_)) return TRUE;
        if (reader_) factory_->CloseDataManager(id_);
        reader_ = nullptr;
        IReadDataManager* reader = nullptr;
        if (factory_->OpenReadDataManager(id, &reader) && reader) {
            reader_ = reader;
            ReadReaderFrequency(reader_, frequency_);
        }
        id_ = id;
        return TRUE;
    }
    BOOL SetEnd(int64_t end) override {
        end_ = end;
        return TRUE;
    }
    BOOL Run() override {
        if (!reader_) return TRUE;
        const uint64_t mask = ~uint64_t{0};
        uint64_t value = 0;
        int counter = 0;
        while (position_ < end_) {
            if (counter > 50) {
                if (!callback_ || callback_->Continue() != 1) return FALSE;
                counter = 0;
            }
            const int64_t start = position_;
            int64_t next = start;
            int64_t dataEnd = 0;
            reader_->GetEnd(&dataEnd);
            if (!reader_->NextRun(&mask, &next, &value) || next >= dataEnd) {
                // The run goes on to the data end: held until the data grows past it.
                const int64_t stop = next > start ? next : end_;
                held_ = PulseRecord{start, stop - start};
                hasHeld_ = true;
                return TRUE;
            }
            hasHeld_ = false;
            records_.push_back(PulseRecord{start, next - start});
            position_ = next;
            ++counter;
        }
        return TRUE;
    }
    BOOL GetResult(std::wstring* text) override {
        if (!text) return FALSE;
        std::string out = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
        out += "<INFO TYPE=\"DB2\" VALUE1=\"";
        out += platform::WideToUtf8(L"时间(s)");
        out += "\" VALUE2=\"";
        out += platform::WideToUtf8(L"脉宽(s)");
        out += "\">";
        const size_t count = records_.size() + (hasHeld_ ? 1 : 0);
        out.reserve(out.size() + count * 56 + 8);
        auto item = [&](const PulseRecord& r) {
            char line[96];
            char* q = line;
            auto put = [&](const char* s) {
                while (*s) *q++ = *s++;
            };
            put("<ITEM VALUE1=\"");
            q = std::to_chars(q, line + sizeof line, static_cast<double>(r.start) / frequency_).ptr;
            put("\" VALUE2=\"");
            q = std::to_chars(q, line + sizeof line, static_cast<double>(r.width) / frequency_).ptr;
            put("\" />");
            out.append(line, static_cast<size_t>(q - line));
        };
        if (frequency_ > 0) {
            for (size_t i = 0; i < records_.size(); ++i) item(records_[i]);
            if (hasHeld_) item(held_);
        }
        out += "</INFO>";
        *text = platform::Utf8ToWide(out);
        return TRUE;
    }
    // Without a sample rate no width can be given in seconds.
    BOOL IsReady() override {
        return callback_ && reader_ && factory_ && end_ != 0 && frequency_ > 0 ? TRUE : FALSE;
    }
    BOOL Reset() override {
        position_ = 0;
        records_.clear();
        hasHeld_ = false;
        return TRUE;
    }
    BOOL Release() override {
        if (factory_ && reader_) factory_->CloseDataManager(id_);
        reader_ = nullptr;
        factory_ = nullptr;
        delete this;
        return TRUE;
    }
    int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t) override {
        return 0;
    }

private:
    ~CDumvarStatistics() = default;

    // Declared first: unloaded after everything below is gone.
    platform::Library library_;
    int64_t end_ = 0;
    int64_t position_ = 0;
    PulseRecords records_;
    PulseRecord held_{0, 0};
    bool hasHeld_ = false;
    uint32_t id_ = 0;
    IBasicDataManager* reader_ = nullptr;
    double frequency_ = 0;
    IStatisticsCallBack* callback_ = nullptr;
    IDataManagerFactory* factory_ = nullptr;
};

}  // namespace

}  // namespace Orvane3

DUMVAR_EXPORT Orvane3::IStatistics* CreateStatistics() {
    return new (std::nothrow) Orvane3::CDumvarStatistics();
}
