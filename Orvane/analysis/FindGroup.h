// The find groups of the find node: one search each (name, tip, source bus, time range and a
// condition run by a finder plug-in over the bus's data), the results it collects, and the
// search worker that drives the finder in steps of 0.1 s on the process thread pool.
//
// Threads: the worker appends results and calls the results-changed function on its thread;
// the user-interface thread reads results through the group's lock (copies, never references
// into the array).  Start, Pause, Stop and the destructor run on the user-interface thread;
// the destructor of a group whose search was started waits for its worker, which ends soon: a
// stop ends the step it is in (the finder is told and the next match refused), and the worker
// never waits for the user-interface thread (the result-limit message is a notice).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/IFinder.h"
#include "platform/event.h"
#include "platform/plugin.h"

class CMarkList;

// A result id: the group id in the high 16 bits, the 1-based result number in the low 16
// (0 names the group itself).
constexpr uint32_t MakeFindResultId(uint32_t group, uint32_t number) {
    return (group & 0xFFFF) << 16 | (number & 0xFFFF);
}
inline constexpr size_t kMaxFindResults = 65535;
inline constexpr const wchar_t* kTooManyResults = L"查找结果过多，请修改查找条件。";

struct FindResult {
    double begin = 0;
    double end = 0;
    uint32_t colour = 0xFFFF;
    std::wstring tip;
    std::vector<uint32_t> sources;
};

// What the groups of one find node share.
struct FindContext {
    // The DATATYPE of an input bus by its data id; false when the id is no input bus (the
    // node answers from its bus list).
    std::function<bool(uint32_t id, std::wstring& dataType)> busType;
    CMarkList* marks = nullptr;
    // Called on the worker thread whenever a group's number of results changed.
    std::function<void(uint32_t group)> onResultsChanged;
    // The caption of the result-limit message.
    std::wstring title;
    // Whether the capture of a data set has ended, and its end (asked by the worker before
    // each step, so that the finder may close the last run at the data end).
    std::function<bool(uint32_t id, int64_t& end)> dataEnd;
};

// "START" and "END" (exact case) give 0, a mark's full name that mark's time, anything else
// is a time text; false (seconds untouched) for a text that is none of these.
bool ResolveFindBound(const CMarkList* marks, const std::wstring& text, double& seconds);

class FindGroup;

// The finder binding of a group: the finder's callback, the finder and its library.
class CFindCondition final : public Orvane3::IFindCallBack {
public:
    explicit CFindCondition(FindGroup* group) : group_(group) {}
    ~CFindCondition() { Unbind(); }
    CFindCondition(const CFindCondition&) = delete;
    CFindCondition& operator=(const CFindCondition&) = delete;

    BOOL OnFound(uint32_t source, double begin, double end) override;
    BOOL OnFoundText(const wchar_t* text) override;

    Orvane3::IFinderCondition* finder() const { return finder_.get(); }
    void Bind(const std::wstring& path, uint32_t dataId);
    void Unbind();
    // Why the last Bind made no finder; empty while one is bound.
    const std::wstring& BindError() const { return bindError_; }

private:
    FindGroup* group_;
    platform::Plugin<Orvane3::IFinderCondition> finder_;
    std::wstring bindError_;
};

class FindGroup {
public:
    enum State : uint32_t { kIdle = 0, kRunning = 1, kPaused = 2, kStopping = 3 };

    FindGroup(uint32_t id, const FindContext* context);
    ~FindGroup();
    FindGroup(const FindGroup&) = delete;
    FindGroup& operator=(const FindGroup&) = delete;

    // Binds the finder for the data id's bus; false when the id is no input bus, or while a
    // search runs (its worker uses the finder).
    bool BindFinder();
    // Starts a search over [begin, end] (end 0: to the end of the data); a paused search goes
    // on instead.  false while a search runs or stops, or when no finder can be bound.
    bool Start();
    void Pause();
    void Stop();
    // Waits until the worker of the last search has ended (true), at most `ms` milliseconds.
    bool WaitDone(DWORD ms = INFINITE);

    uint32_t Id() const { return id_; }
    State GetState() const { return static_cast<State>(state_.load()); }
    Orvane3::IFinderCondition* Finder() const { return condition_.finder(); }
    // Why BindFinder made no finder (the finder library missing or refused); empty once bound.
    const std::wstring& FinderError() const { return condition_.BindError(); }
    size_t ResultCount() const;
    // A copy of the result number (1-based); false past the last.
    bool GetResult(uint32_t number, FindResult& out) const;
    std::vector<FindResult> Results() const;
    // Changes a result's colour or tip (the property sheet); false past the last.
    bool SetResultTip(uint32_t number, const std::wstring& tip);
    bool SetResultColour(uint32_t number, uint32_t colour);
    double Position() const { return position_.load(); }

    // Fields of the user-interface thread.
    std::wstring name;
    std::wstring tip;
    std::wstring beginText = L"START";
    std::wstring endText = L"END";
    double begin = 0;
    double end = 0;
    uint32_t dataId = 0;
    // The condition the user gave last when the finder refused it, and why; empty once the
    // finder took one.
    std::wstring refusedCondition;
    std::wstring refusedReason;

private:
    friend class CFindCondition;
    void Worker();
    // Appends a result unless the group is full (then the message, once per search).
    bool Append(FindResult result);
    void ReportCount();

    const uint32_t id_;
    const FindContext* context_;
    platform::Event done_{false};
    platform::Event run_{true};
    std::atomic<uint32_t> stop_{0};
    std::atomic<uint32_t> state_{kIdle};
    std::atomic<double> position_{0};
    double searchEnd_ = 0;  // the end of the running search, fixed at its start
    bool started_ = false;
    mutable std::mutex resultsLock_;
    std::vector<FindResult> results_;
    size_t reported_ = 0;  // the worker's
    CFindCondition condition_{this};
};

// The find node's groups by id.
using FindGroupMap = std::map<uint32_t, std::unique_ptr<FindGroup>>;

// The answer to the group-list query: "<FINDS>" CR LF, one <ITEM NAME ID/> line per group in id
// order, "</FINDS>".
std::wstring FindGroupListText(const FindGroupMap& groups);
// The answer to the range query `request` (<... ID BEGIN END/>, times as time texts): "<LISTS>"
// CR LF, one <ITEM ID DATA/> line per result from the last one that begins before BEGIN (the
// first when none does) to the last one that begins before END, "</LISTS>"; nothing listed when
// no result begins before END.  false (answer untouched) when the request names no group.
bool FindRangeText(const FindGroupMap& groups, const std::wstring& request, std::wstring& answer);
