/*
 * Runs one statistics plug-in on a worker thread, steered by a run state. Setters called from
 * other threads store a value, raise a flag and count the news in wakes_, all under lock_. The
 * worker takes the flags in through Poll, between runs and also in the middle of one, when the
 * plug-in calls Continue. A finished run leaves a copy of its text in result_, and new data sets
 * the state to running again. A change of kind drops the state to idle, where the old plug-in is
 * released and Bind makes the next.
 */
#include "Orvane/analysis/StatisticsItem.h"

#include <chrono>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/PluginCatalogue.h"
#include "common/SourceInfo.h"
#include "common/xml/XmlValue.h"

using namespace Orvane3;

namespace {

// News that arrives just before Sleep notes wakes_ does not end that wait, so this time also
// bounds how late it is noticed.
constexpr std::chrono::milliseconds kPoll{500};

}  // namespace

CStatisticsItem::CStatisticsItem(int32_t number, const StatisticsContext* context)
    : number_(number), context_(context) {
    // Started in the body, when the members the worker touches have all been initialised.
    thread_ = std::thread([this] { Worker(); });
}

CStatisticsItem::~CStatisticsItem() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void CStatisticsItem::RequestStop() {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
    ++wakes_;
    wake_.notify_all();
}

std::wstring CStatisticsItem::Kind() const {
    std::lock_guard<std::mutex> g(lock_);
    return kind_;
}

std::wstring CStatisticsItem::DisplayStyle() const {
    std::lock_guard<std::mutex> g(lock_);
    return style_;
}

std::wstring CStatisticsItem::Result() const {
    std::lock_guard<std::mutex> g(lock_);
    return result_;
}

void CStatisticsItem::SetKind(const std::wstring& kind, const std::wstring& style) {
    std::lock_guard<std::mutex> g(lock_);
    kind_ = kind;
    style_ = style;
    kindChanged_ = true;
    ++wakes_;
    wake_.notify_all();
}

// The worker does not read the style, so it is not woken.
void CStatisticsItem::SetDisplayStyle(const std::wstring& style) {
    std::lock_guard<std::mutex> g(lock_);
    style_ = style;
}

void CStatisticsItem::SetBus(uint32_t dataId) {
    std::lock_guard<std::mutex> g(lock_);
    busId_ = dataId;
    busChanged_ = true;
    ++wakes_;
    wake_.notify_all();
}

void CStatisticsItem::SetBusChanged() {
    std::lock_guard<std::mutex> g(lock_);
    busChanged_ = true;
    ++wakes_;
    wake_.notify_all();
}

void CStatisticsItem::DataUpdated(int64_t position) {
    std::lock_guard<std::mutex> g(lock_);
    position_ = position;
    dataUpdated_ = true;
    ++wakes_;
    wake_.notify_all();
}

// Until the time is up or a setter brings news; a flag that stays set because nothing can be
// done about it yet does not end the wait.
void CStatisticsItem::Sleep(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> g(lock_);
    const uint64_t seen = wakes_;
    wake_.wait_for(g, time, [&] { return stop_.load() || wakes_ != seen; });
}

int64_t CStatisticsItem::DataEnd() const {
    int64_t end = 0;
    ReadSourceEnd(context_->factory, busId_, end);
    return end;
}

std::wstring CStatisticsItem::BusKinds() {
    std::wstring type, child;
    if (!context_->buses || !context_->buses->GetBusType(busId_, type, child)) return L"";
    return context_->catalogue ? context_->catalogue->Lookup(type, child) : L"";
}

bool CStatisticsItem::Bind() {
    const std::wstring kind = Kind();
    if (!plugin_ && !kind.empty() && context_->catalogue) {
        if (auto create =
                reinterpret_cast<CreateStatisticsFunc>(context_->catalogue->Factory(kind)))
            plugin_ = create();
        if (plugin_) plugin_->SetCallBack(this);
    }
    // Without a plug-in the worker stays idle and tries again after each wait; one that is not
    // ready is kept, and Poll asks it again when news comes.
    if (!plugin_) return false;
    plugin_->SetSource(busId_);
    plugin_->SetEnd(DataEnd());
    return plugin_->IsReady() != FALSE;
}

void CStatisticsItem::Poll() {
    if (stop_) {
        runState_ = STATISTICS_STOPPED;
        return;
    }
    // The flag stays set and the plug-in is left alone, because Poll may be running inside the
    // plug-in's own Run; Worker makes the exchange once Run has returned.
    if (kindChanged_) {
        runState_ = STATISTICS_IDLE;
        return;
    }
    if (busChanged_) {
        const std::wstring kind = Kind();
        // A kind the bus does not offer is dropped: with kind_ empty, Bind makes nothing until
        // SetKind names another.
        if (FindListItem(BusKinds(), kind) < 0) {
            {
                std::lock_guard<std::mutex> g(lock_);
                kind_.clear();
                kindChanged_ = true;
            }
            runState_ = STATISTICS_IDLE;
            return;
        }
        // Cleared before busId_ is read below, so a bus set after that read raises the flag again.
        busChanged_ = false;
        plugin_->Reset();
        plugin_->SetSource(busId_);
        plugin_->SetEnd(DataEnd());
        runState_ = plugin_->IsReady() ? STATISTICS_RUNNING : STATISTICS_IDLE;
        return;
    }
    // The flag is taken before position_ is read, the reverse of the order in DataUpdated, so a
    // later position is either read here or flagged anew.
    if (dataUpdated_.exchange(false)) {
        plugin_->SetEnd(position_);
        runState_ = plugin_->IsReady() ? STATISTICS_RUNNING : STATISTICS_IDLE;
    }
}

int CStatisticsItem::Continue() {
    Poll();
    return runState_;
}

void CStatisticsItem::Worker() {
    if (Bind()) runState_ = STATISTICS_RUNNING;
    for (;;) {
        if (runState_ == STATISTICS_RUNNING) {
            ++runs_;
            if (plugin_->Run()) {
                std::wstring text;
                plugin_->GetResult(&text);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    result_ = std::move(text);
                }
                // Raised after the text is stored, so whoever sees the new number finds a text at
                // least as new.
                ++resultSerial_;
                runState_ = STATISTICS_FINISHED;
            } else if (runState_ == STATISTICS_RUNNING) {
                // The plug-in stopped without being told to (it could not go on): wait for
                // news instead of asking again at once.
                Sleep(kPoll);
                Poll();
                continue;
            }
        }
        if (runState_ == STATISTICS_STOPPED || stop_) break;
        if (runState_ == STATISTICS_IDLE && (kindChanged_ || !plugin_)) {
            if (plugin_) {
                plugin_->Release();
                plugin_ = nullptr;
            }
            // Cleared before Bind reads the kind; a SetKind that comes during Bind sets it again
            // and leads to another exchange.
            kindChanged_ = false;
            if (Bind()) {
                runState_ = STATISTICS_RUNNING;
                continue;
            }
        }
        if (runState_ == STATISTICS_IDLE || runState_ == STATISTICS_FINISHED) {
            Sleep(kPoll);
            if (plugin_) Poll();
        }
    }
    if (plugin_) plugin_->Release();
    plugin_ = nullptr;
}
