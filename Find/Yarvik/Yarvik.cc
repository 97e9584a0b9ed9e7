// The logic finder ("Find/Yarvik.so"): searches a logic data set of the data manager for runs
// (stretches of one value) that satisfy a FINDINFO condition, reporting each match [begin, end)
// in seconds through the find node's callback as soon as it is found.
//
// The walk reads the runs a block at a time where the data set offers it (IRunBlockReader, in
// place where the data set stores them so), else run by run with the data manager's NextRun,
// holding the value it gives (no GetValue per run).  While a condition's value test fails and
// only some bits count (an "=" or "!=" with don't-care digits), it asks NextRun with that care
// mask: a buffered data set answers from its change index and so jumps over every run in which
// the counted bits stay.
//
// Sequences (data lists, custom lists) keep every partial match open at once: a partial of k
// conditions ending at the current run, for every k, so that overlapping partials and a run
// that breaks one partial while starting another are all followed.  A full match is reported
// and clears every partial (matches do not overlap).  Start begins a new search: the partials,
// an open trend and the previous trend value are cleared.
//
// The last run of a data set has no next change, so its end is not known while the data
// grows; once the find node tells the finder that the capture ended (Invoke with
// kFinderInvokeDataEnd), that run ends at the data end and is examined like any other.
//
// A stop request (Invoke with kFinderInvokeStop) may come from another thread while SearchTo
// walks: the walk looks at it every few thousand runs, so that the search worker of a deleted
// group ends within a short time even in a step whose runs match nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "common/DataSetInfo.h"
#include "common/FindCondition.h"
#include "common/IFinder.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

#define YARVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

constexpr uint64_t kAllBits = ~uint64_t{0};

class CFinder final : public IFinderCondition {
public:
    CFinder() { factory_ = LoadDataManagerFactory(library_); }

    BOOL GetSetupView(std::wstring* text) override {
        if (text) *text = FindSetupItemText();
        return TRUE;
    }
    BOOL SetCallBack(IFindCallBack* callback, int32_t) override {
        callback_ = callback;
        return TRUE;
    }
    BOOL SetSource(uint32_t id) override {
        if (reader_ && id == id_) return TRUE;
        reader_ = DataSetRef(factory_, id);
        blocks_ = dynamic_cast<IRunBlockReader*>(reader_.get());
        id_ = id;
        end_ = 0;
        complete_ = -1;
        valueKnown_ = false;
        wide_ = false;
        loadBytes_ = 8;
        loadKnown_ = false;
        return TRUE;
    }
    BOOL IsReady() override {
        if (!callback_ || !factory_ || !reader_ || !conditionSet_ || wide_) return FALSE;
        // A list kind without conditions has nothing to search for.
        return kind_ == FindKind::Trend || !conditions_.empty() ? TRUE : FALSE;
    }
    BOOL Release() override {
        delete this;
        return TRUE;
    }
    BOOL SetText(const wchar_t* text) override {
        if (!text) return FALSE;
        conditionSet_ = true;
        return TRUE;
    }
    BOOL GetCondition(std::wstring* text) override {
        if (text) *text = conditionText_;
        return TRUE;
    }
    BOOL SetCondition(const wchar_t* text) override {
        if (!text) return FALSE;
        conditionSet_ = true;
        FindDocument doc;
        std::wstring error;
        // A document that is refused leaves the condition in force as it was.
        if (!ReadFindDocument(text, doc, &error, true)) return FALSE;
        ReadFrequency();
        std::vector<SearchCondition> conditions;
        TrendCondition trend = trend_;
        if (doc.kind == FindKind::Trend) {
            if (!ToTrendCondition(doc.trend, trend, &error)) return FALSE;
            conditions = conditions_;
        } else {
            for (const FindConditionText& c : doc.conditions) {
                SearchCondition s;
                if (!ToSearchCondition(c, frequency_, s, &error)) return FALSE;
                conditions.push_back(s);
            }
            if (doc.kind == FindKind::Data && conditions.size() > 1) conditions.resize(1);
        }
        kind_ = doc.kind;
        conditions_ = std::move(conditions);
        trend_ = trend;
        conditionText_ = text;
        active_.assign(conditions_.size() + 1, 0);
        starts_.assign(conditions_.size() + 1, 0);
        PrepareSkip();
        ResetSearch();
        return TRUE;
    }
    BOOL Start(double seconds) override {
        if (!IsReady()) return FALSE;
        if (!ReadFrequency()) return FALSE;
        stop_.store(false, std::memory_order_relaxed);
        blocks_ = dynamic_cast<IRunBlockReader*>(reader_.get());
        position_ = ToPosition(seconds);
        valueKnown_ = false;
        end_ = 0;
        ResetSearch();
        return TRUE;
    }
    BOOL SearchTo(double* seconds) override {
        if (!seconds || !IsReady()) return FALSE;
        const int64_t target = ToPosition(*seconds);
        bool stepped = !Stopped() && Walk(target);
        int64_t end = 0;
        reader_->GetEnd(&end);
        *seconds = position_ / frequency_;
        return stepped && target < end ? TRUE : FALSE;
    }
    int Invoke(int32_t code, int32_t low, int32_t high, int32_t, int32_t, int32_t, int32_t,
               int32_t, int32_t) override {
        if (code == kFinderInvokeStop) {
            stop_.store(true, std::memory_order_relaxed);
            return 1;
        }
        if (code != kFinderInvokeDataEnd) return 0;
        complete_ = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 |
                                         static_cast<uint32_t>(low));
        return 1;
    }

private:
    ~CFinder() = default;

    // (t + 1e-10 s) x frequency, truncated: a time on a sample is not rounded to the one before.
    int64_t ToPosition(double seconds) const {
        return static_cast<int64_t>((seconds + 1e-10) * frequency_);
    }

    bool ReadFrequency() {
        if (!reader_) return false;
        std::wstring info;
        if (!reader_->GetInfo(&info)) return false;
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(info)) return false;
        double f = 0;
        if (ReadReaderFrequency(reader_.get(), f) && f > 0) frequency_ = f;
        // Values are read into 64 bits: a wider data set (byte records) is not searched.
        std::wstring text;
        uint64_t n = 0;
        xmlNode* root = doc.GetDocumentElement();
        uint64_t bits = 64;
        if (GetAttributeText(root, L"DATAWIDTHOFBYTE", text) && platform::ParseUInt64Exact(text, n))
            bits = n * 8;
        else if (GetAttributeText(root, L"DATA", text) && platform::ParseUInt64Exact(text, n))
            bits = n;
        wide_ = bits > 64;
        valueBits_ = bits == 0 || bits >= 64 ? kAllBits : (uint64_t{1} << bits) - 1;
        PrepareSkip();
        return !wide_;
    }

    void ResetSearch() {
        std::fill(active_.begin(), active_.end(), 0);
        previous_ = 0;
        inTrend_ = false;
        trendStart_ = 0;
    }

    bool Report(int64_t begin, int64_t end) {
        return callback_->OnFound(id_, begin / frequency_, end / frequency_) != FALSE;
    }

    // The value of the run at the position (read once, then carried along by NextRun).
    bool CurrentValue() {
        if (valueKnown_) return true;
        uint64_t buffer = 0;
        if (!reader_->GetValue(&kAllBits, position_, &buffer)) return false;
        if (!loadKnown_) LearnLoadBytes(position_);
        value_ = Loaded(buffer);
        valueKnown_ = true;
        return true;
    }

    // The reader writes as many bytes of a value as the data set stores, which its texts do
    // not always say: a value read into a buffer of zeros and into one of ones shows them (a
    // byte it wrote is the same in both).
    void LearnLoadBytes(int64_t position) {
        uint64_t zeros = 0, ones = kAllBits;
        if (!reader_->GetValue(&kAllBits, position, &zeros) ||
            !reader_->GetValue(&kAllBits, position, &ones))
            return;
        int written = 8;
        while (written > 1 && ((zeros >> (8 * (written - 1))) & 0xFF) == 0 &&
               ((ones >> (8 * (written - 1))) & 0xFF) == 0xFF)
            --written;
        loadBytes_ = written <= 1 ? 1 : written <= 2 ? 2 : written <= 4 ? 4 : 8;
        loadKnown_ = true;
    }

    // A value the data manager wrote into `buffer`, read back at the width it wrote: a wider
    // load of a narrow store cannot be forwarded from that store (it waits for the store to
    // reach the cache, about as long as a whole NextRun).
    uint64_t Loaded(const uint64_t& buffer) const {
        switch (loadBytes_) {
            case 1: {
                uint8_t v;
                std::memcpy(&v, &buffer, 1);
                return v;
            }
            case 2: {
                uint16_t v;
                std::memcpy(&v, &buffer, 2);
                return v;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, &buffer, 4);
                return v;
            }
            default:
                return buffer;
        }
    }

    // The next change after the position, counting only the bits of `mask`; false when the
    // data set reports none before its end (the run's end is not known yet).
    bool NextChange(uint64_t mask, int64_t& next, uint64_t& value) {
        next = position_;
        uint64_t buffer = 0;
        if (!reader_->NextRun(&mask, &next, &buffer)) return false;
        value = Loaded(buffer);
        if (next < end_) return true;
        reader_->GetEnd(&end_);  // the end known so far only grows
        return next < end_;
    }

    // Jumps over the runs whose counted bits equal the current run's while the value test of
    // `c` fails; true when it moved.
    bool Skip(const SearchCondition& c) {
        if (c.ValueMatches(value_)) return false;
        int64_t next;
        uint64_t v;
        if (!NextChange(skipMask_, next, v)) return false;
        position_ = next;
        valueKnown_ = false;  // a masked answer need not carry every bit
        return true;
    }

    // The mask of the jumps over runs that cannot begin a match: the bits the first
    // condition's value test counts, 0 when that is every bit the data set holds (a masked
    // walk gains nothing then) or for a trend.
    void PrepareSkip() {
        skipMask_ = 0;
        if (kind_ == FindKind::Trend || conditions_.empty()) return;
        const uint64_t mask = conditions_[0].ValueMask();
        if ((mask & valueBits_) != valueBits_) skipMask_ = mask;
    }

    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

    bool Walk(int64_t target) {
        // A stop is looked at once every so many runs: a step over runs that match nothing
        // ends as soon as one that reports a match.
        uint32_t runs = 0;
        while (position_ < target) {
            if ((++runs & 0xFFF) == 0 && Stopped()) return false;
            if (!CurrentValue()) return false;
            if (skipMask_ && (kind_ == FindKind::Data || !AnyActive()) && Skip(conditions_[0]))
                continue;
            if (!skipMask_ && blocks_) {
                const BlockStep step = WalkBlock(target);
                if (step == BlockStep::kFailed) return false;
                if (step == BlockStep::kWalked) continue;
            }
            const int64_t start = position_;
            int64_t next;
            uint64_t nextValue;
            if (!NextChange(kAllBits, next, nextValue)) return LastRun(start);
            const uint64_t v = value_;
            position_ = next;
            value_ = nextValue;
            if (!Test(start, next, v)) return false;
        }
        return true;
    }

    enum class BlockStep { kWalked, kSingle, kFailed };

    // The runs of one block from the position on, each tested as the walk of single runs tests
    // it; kSingle when the block holds no run after the current one (the walk steps on by
    // itself: the current run may be the data's last).  The first run of a block begins at the
    // walk's position, as a search that starts inside a run reports it.  The block is read
    // where the data set holds it when it can (no copy), else copied into the finder's arrays.
    BlockStep WalkBlock(int64_t target) {
        RunView view;
        const size_t n = blocks_->ViewRuns(position_, starts_block_, values_block_, kBlock, &view);
        if (n < 2) {
            // A reader that gives no block at all (a chained reader whose processor cannot) is
            // walked run by run from now on.
            if (n == 0) blocks_ = nullptr;
            return BlockStep::kSingle;
        }
        if (Stopped()) return BlockStep::kFailed;
        return WithRunValues(
            view, [&](const auto* values) { return WalkRuns(n, view.starts, values, target); });
    }

    template <class V>
    BlockStep WalkRuns(size_t n, const int64_t* starts, const V* values, int64_t target) {
        if (kind_ == FindKind::Data) {
            // One condition: a tight loop over the block for the value test of its code.
            const SearchCondition c = conditions_[0];
            const uint64_t a = c.a, b = c.b;
            switch (c.dataType) {
                case 1:
                    return ScanBlock(n, starts, values, target, c,
                                     [=](uint64_t v) { return (v & b) == a; });
                case 2:
                    return ScanBlock(n, starts, values, target, c,
                                     [=](uint64_t v) { return (v & b) != a; });
                default:
                    return ScanBlock(n, starts, values, target, c,
                                     [&](uint64_t v) { return c.ValueMatches(v); });
            }
        }
        for (size_t k = 1; k < n && position_ < target; ++k) {
            const int64_t start = position_;
            const uint64_t v = value_;
            position_ = starts[k];
            value_ = values[k];
            if (!Test(start, position_, v)) return BlockStep::kFailed;
        }
        return BlockStep::kWalked;
    }

    // The runs of the block (n of them, the first at the walk's position) tested against the
    // one condition of a data search, each match reported as it is found.
    template <class V, class ValueTest>
    BlockStep ScanBlock(size_t n, const int64_t* starts, const V* values, int64_t target,
                        const SearchCondition& c, ValueTest test) {
        const bool anyTime = c.timeType == 0;
        int64_t start = position_;
        uint64_t v = value_;
        for (size_t k = 1; k < n && start < target; ++k) {
            const int64_t next = starts[k];
            if (test(v) && (anyTime || c.DurationMatches(next - start)) && !Report(start, next)) {
                position_ = next;
                value_ = values[k];
                return BlockStep::kFailed;
            }
            start = next;
            v = values[k];
        }
        position_ = start;
        value_ = v;
        return BlockStep::kWalked;
    }

    // The run at the position has no next change.  While the data may grow it is examined
    // again later (false); once the data set is complete up to its end, the run ends there:
    // it is tested, an open trend is closed at the data end, and the walk is over (false).
    bool LastRun(int64_t start) {
        if (complete_ < 0) return false;
        reader_->GetEnd(&end_);
        if (end_ < complete_ || start >= end_) return false;
        const int64_t end = end_;
        const uint64_t v = value_;
        position_ = end;
        valueKnown_ = false;
        if (!Test(start, end, v)) return false;
        if (kind_ == FindKind::Trend && inTrend_) {
            inTrend_ = false;
            Report(trendStart_, end);
        }
        return false;
    }

    bool AnyActive() const {
        for (size_t k = 1; k < active_.size(); ++k)
            if (active_[k]) return true;
        return false;
    }

    bool Test(int64_t start, int64_t end, uint64_t v) {
        const int64_t d = end - start;
        switch (kind_) {
            case FindKind::Trend:
                return TrendStep(start, end, v);
            case FindKind::DataList:
            case FindKind::Custom:
                return SequenceStep(start, end, v, d);
            default:
                if (conditions_[0].Matches(v, d)) return Report(start, end);
                return true;
        }
    }

    // active_[k]: a partial match of the first k conditions ends at the previous run and began
    // at starts_[k].
    bool SequenceStep(int64_t start, int64_t end, uint64_t v, int64_t d) {
        const size_t n = conditions_.size();
        for (size_t k = n; k >= 1; --k) {
            const bool from = k == 1 ? true : active_[k - 1] != 0;
            const bool ok = from && conditions_[k - 1].Matches(v, d);
            active_[k] = ok ? 1 : 0;
            if (ok) starts_[k] = k == 1 ? start : starts_[k - 1];
        }
        if (!active_[n]) return true;
        const int64_t begin = starts_[n];
        std::fill(active_.begin(), active_.end(), 0);
        return Report(begin, end);
    }

    bool TrendStep(int64_t start, int64_t end, uint64_t v) {
        const int64_t d = static_cast<int64_t>(v - static_cast<uint64_t>(previous_));
        bool go = true;
        if (trend_.Matches(d)) {
            if (!inTrend_) {
                inTrend_ = true;
                trendStart_ = start;
            }
        } else if (inTrend_) {
            inTrend_ = false;
            go = Report(trendStart_, end);
        }
        previous_ = static_cast<int64_t>(v);
        return go;
    }

    // Declared first: unloaded after everything below is gone.
    platform::Library library_;
    IFindCallBack* callback_ = nullptr;
    IDataManagerFactory* factory_ = nullptr;
    DataSetRef reader_;
    IRunBlockReader* blocks_ = nullptr;  // the reader's blocks, null when it gives none
    static constexpr size_t kBlock = 512;
    int64_t starts_block_[kBlock];
    uint64_t values_block_[kBlock];
    uint32_t id_ = 0;
    double frequency_ = 1.0;
    bool conditionSet_ = false;
    FindKind kind_ = FindKind::Data;
    std::wstring conditionText_;
    std::vector<SearchCondition> conditions_;
    std::vector<uint8_t> active_;
    std::vector<int64_t> starts_;
    TrendCondition trend_;
    int64_t previous_ = 0;
    int64_t trendStart_ = 0;
    bool inTrend_ = false;
    int64_t position_ = 0;
    uint64_t value_ = 0;
    bool valueKnown_ = false;
    int64_t end_ = 0;        // the data end last read
    int64_t complete_ = -1;  // where the data set is complete (-1: it may still grow)
    bool wide_ = false;
    uint64_t valueBits_ = kAllBits;  // the bits a value of the data set can have
    int loadBytes_ = 8;              // the bytes the reader writes of a value (see above)
    bool loadKnown_ = false;
    uint64_t skipMask_ = 0;
    std::atomic<bool> stop_{false};  // the search's stop request (any thread)
};

}  // namespace

}  // namespace Orvane3

YARVIK_EXPORT Orvane3::IFinderCondition* CreateFinderCondition() {
    return new (std::nothrow) Orvane3::CFinder();
}
