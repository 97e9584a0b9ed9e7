#include "Orvane/analysis/FindGroup.h"

#include "Orvane/analysis/MarkList.h"
#include "common/XMLDocument.h"
#include "common/XmlValue.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "platform/thread_pool.h"

using namespace Orvane3;

bool ResolveFindBound(const CMarkList* marks, const std::wstring& text, double& seconds) {
    if (text == L"START" || text == L"END") {
        seconds = 0;
        return true;
    }
    std::wstring error;
    uint32_t mark = 0;
    if (marks && marks->FindMarkByFullName(text, mark)) {
        std::wstring begin;
        const_cast<CMarkList*>(marks)->QueryMarkBegin(mark, begin);
        const double value = ParseTimeText(begin, error);
        if (!error.empty()) return false;
        seconds = value;
        return true;
    }
    const double value = ParseTimeText(text, error);
    if (!error.empty()) return false;
    seconds = value;
    return true;
}

// ---- the finder binding

void CFindCondition::Bind(const std::wstring& path, uint32_t dataId) {
    Unbind();
    if (path.empty()) return;
    library_ = platform::LoadLibrary(path);
    auto create = library_.GetExportAs<CreateFinderConditionFunc>(kCreateFinderConditionExport);
    finder_ = create ? create() : nullptr;
    if (!finder_) return;
    finder_->SetCallBack(this, 0);
    finder_->SetSource(dataId);
}

void CFindCondition::Unbind() {
    if (finder_) finder_->Release();
    finder_ = nullptr;
    library_ = platform::Library();
}

BOOL CFindCondition::OnFound(uint32_t source, double begin, double end) {
    FindResult r;
    r.begin = begin;
    r.end = end;
    r.sources = {source};
    return group_->Append(std::move(r)) ? TRUE : FALSE;
}

BOOL CFindCondition::OnFoundText(const wchar_t*) {
    return group_->Append(FindResult{}) ? TRUE : FALSE;
}

// ---- the group

FindGroup::FindGroup(uint32_t id, const FindContext* context)
    : name(L"FInder_" + std::to_wstring(id)), id_(id), context_(context) {}

FindGroup::~FindGroup() {
    if (state_.load() != kIdle) {
        stop_.store(1);
        state_.store(kStopping);
        run_.Set();
    }
    if (started_) done_.Wait();
    condition_.Unbind();
}

bool FindGroup::BindFinder() {
    if (state_.load() != kIdle) return false;
    std::wstring type;
    if (!context_->busType || !context_->busType(dataId, type)) return false;
    const std::wstring path = platform::AsciiUpper(type) == L"LOGIC" ? kLogicFinderLibrary : L"";
    condition_.Bind(path, dataId);
    return true;
}

bool FindGroup::Start() {
    if (state_.load() == kPaused) {  // goes on where it paused
        state_.store(kRunning);
        run_.Set();
        return true;
    }
    if (state_.load() != kIdle) return false;
    if (!Finder() || !Finder()->IsReady()) {
        if (!BindFinder()) return false;
    }
    {
        std::lock_guard<std::mutex> g(resultsLock_);
        results_.clear();
    }
    reported_ = 0;
    if (Finder()) Finder()->Start(begin);
    position_.store(begin);
    searchEnd_ = end;
    stop_.store(0);
    state_.store(kRunning);
    done_.Reset();
    started_ = true;
    if (!platform::QueueWorkItem([this] { Worker(); }, WT_EXECUTELONGFUNCTION)) {
        // Nothing runs: the group can be started again.
        state_.store(kIdle);
        done_.Set();
        return false;
    }
    run_.Set();
    return true;
}

void FindGroup::Pause() {
    if (state_.load() != kRunning) return;
    state_.store(kPaused);
    run_.Reset();
}

void FindGroup::Stop() {
    if (state_.load() == kIdle) return;
    stop_.store(1);
    state_.store(kStopping);
    run_.Set();
}

bool FindGroup::WaitDone(DWORD ms) {
    if (!started_) return true;
    if (!done_.Wait(ms)) return false;
    done_.Set();  // an automatic-reset event: keep it signalled for the destructor
    return true;
}

void FindGroup::Worker() {
    double position = position_.load();
    const double end = searchEnd_;
    while (stop_.load() == 0) {
        if (end != 0 && position >= end) break;
        run_.Wait();
        if (stop_.load() != 0) break;
        position += 0.1;
        if (end != 0 && position > end) position = end;
        IFinderCondition* finder = Finder();
        if (!finder) break;
        const BOOL go = finder->SearchTo(&position);
        position_.store(position);
        if (!go || stop_.load() != 0) break;
        ReportCount();
    }
    ReportCount();
    state_.store(kIdle);
    done_.Set();
}

void FindGroup::ReportCount() {
    const size_t n = ResultCount();
    if (n == reported_) return;
    reported_ = n;
    if (context_->onResultsChanged) context_->onResultsChanged(id_);
}

bool FindGroup::Append(FindResult result) {
    {
        std::lock_guard<std::mutex> g(resultsLock_);
        if (results_.size() < kMaxFindResults) {
            results_.push_back(std::move(result));
            return true;
        }
    }
    platform::MessageBox(nullptr, kTooManyResults, context_->title, MB_OK);
    return false;
}

size_t FindGroup::ResultCount() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return results_.size();
}

bool FindGroup::GetResult(uint32_t number, FindResult& out) const {
    std::lock_guard<std::mutex> g(resultsLock_);
    if (number == 0 || number > results_.size()) return false;
    out = results_[number - 1];
    return true;
}

std::vector<FindResult> FindGroup::Results() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return results_;
}

bool FindGroup::SetResultTip(uint32_t number, const std::wstring& text) {
    std::lock_guard<std::mutex> g(resultsLock_);
    if (number == 0 || number > results_.size()) return false;
    results_[number - 1].tip = text;
    return true;
}

bool FindGroup::SetResultColour(uint32_t number, uint32_t colour) {
    std::lock_guard<std::mutex> g(resultsLock_);
    if (number == 0 || number > results_.size()) return false;
    results_[number - 1].colour = colour;
    return true;
}
