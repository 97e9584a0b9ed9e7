#include "Orvane/analysis/FindGroup.h"

#include <algorithm>

#include "Orvane/analysis/MarkList.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"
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
    if (state_.load() != kIdle) Stop();
    // Bounded: the worker never waits for the window's thread, and a stop ends its step.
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
    // The step the worker is in ends too: the finder is told, and the next match is refused.
    if (IFinderCondition* finder = Finder()) TellStop(finder);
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
        int64_t dataEnd = 0;
        if (context_->dataEnd && context_->dataEnd(dataId, dataEnd)) TellDataEnd(finder, dataEnd);
        // The finder writes back the time of its sample position, which lies behind the
        // target when a step is shorter than a sample: the search goes on from the target.
        double reached = position;
        const BOOL go = finder->SearchTo(&reached);
        position = std::max(position, reached);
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
    // A stopped search takes nothing more: the finder ends its step.
    if (stop_.load() != 0) return false;
    {
        std::lock_guard<std::mutex> g(resultsLock_);
        if (results_.size() < kMaxFindResults) {
            results_.push_back(std::move(result));
            return true;
        }
    }
    // A notice: the user interface shows it without the worker waiting for it.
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

// ---- the queries of the waveform view

std::wstring FindGroupListText(const FindGroupMap& groups) {
    std::wstring text = L"<FINDS>\r\n";
    for (const auto& [id, group] : groups)
        text += L"<ITEM NAME=\"" + EscapeXmlText(group->name) + L"\" ID=\"" +
                platform::FormatUInt(id) + L"\"/>\r\n";
    return text + L"</FINDS>";
}

bool FindRangeText(const FindGroupMap& groups, const std::wstring& request, std::wstring& answer) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(request)) return false;
    xmlNode* root = doc.GetDocumentElement();
    std::wstring text;
    uint32_t id = 0;
    double begin = 0, end = 0;
    if (!GetAttributeText(root, L"ID", text) || !ParseTypedValue<XMLVALUE::UINT32>(text, &id))
        return false;
    auto found = groups.find(id);
    if (found == groups.end()) return false;
    if (GetAttributeText(root, L"BEGIN", text)) ParseTypedValue<XMLVALUE::TIME>(text, &begin);
    if (GetAttributeText(root, L"END", text)) ParseTypedValue<XMLVALUE::TIME>(text, &end);
    const std::vector<FindResult> results = found->second->Results();
    auto beginsBefore = [&](double t) {  // the number of results that begin before t
        return static_cast<size_t>(
            std::partition_point(results.begin(), results.end(),
                                 [t](const FindResult& r) { return r.begin < t; }) -
            results.begin());
    };
    std::wstring out = L"<LISTS>\r\n";
    const size_t last = beginsBefore(end);  // one past the last listed
    if (last > 0) {
        const size_t before = beginsBefore(begin);
        for (size_t i = before > 0 ? before - 1 : 0; i < last; ++i) {
            std::wstring data;
            for (uint32_t source : results[i].sources) data += platform::FormatUInt(source) + L";";
            out += L"<ITEM ID=\"" +
                   platform::FormatUInt(MakeFindResultId(id, static_cast<uint32_t>(i + 1))) +
                   L"\" DATA=\"" + data + L"\"/>\r\n";
        }
    }
    answer = out + L"</LISTS>";
    return true;
}
