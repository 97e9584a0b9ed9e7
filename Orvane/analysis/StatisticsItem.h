// The statistics items of the statistics node: one per row of its list, each running one
// statistics plug-in of the "Statistics" folder over one input bus on a worker thread of its own,
// as the bus's data grows.
//
// Threads: the user-interface thread (sheet, list, refresh) and the threads that deliver data
// messages reach the worker only through the item's atomic flags, position and run state and
// its lock-guarded texts (kind, display style, result).  The plug-in is made, run, reset and
// released on the worker only; the worker takes the result text out of it when a run reaches
// the end, and the user-interface thread shows that copy.  Waits are on a condition variable,
// so that a stop is seen at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/DataManager.h"
#include "common/IStatistics.h"
#include "platform/types.h"

class CBusList;
class CPluginCatalogue;

// What the items of one statistics node share.
struct StatisticsContext {
    Orvane3::IDataManagerFactory* factory = nullptr;
    CBusList* buses = nullptr;
    std::shared_ptr<CPluginCatalogue> catalogue;
};

enum StatisticsRunState : int32_t {
    STATISTICS_IDLE = 0,
    STATISTICS_RUNNING = 1,
    STATISTICS_STOPPED = 2,
    STATISTICS_FINISHED = 3,
};

class CStatisticsItem final : public Orvane3::IStatisticsCallBack {
public:
    // The worker starts at once.
    CStatisticsItem(int32_t number, const StatisticsContext* context);
    // Stops the worker, waits for it (its plug-in is released on it).
    ~CStatisticsItem();
    CStatisticsItem(const CStatisticsItem&) = delete;
    CStatisticsItem& operator=(const CStatisticsItem&) = delete;

    // Asks the worker to end without waiting (the node stops every item first, then joins).
    void RequestStop();

    // IStatisticsCallBack (the worker, during IStatistics::Run): the item's flags are taken in
    // and the run state answered; the plug-in goes on only while it is 1.
    int Continue() override;

    int32_t Number() const { return number_; }
    std::wstring Kind() const;
    std::wstring DisplayStyle() const;
    // A new kind (kind changed, display style the kind's first chart kind).
    void SetKind(const std::wstring& kind, const std::wstring& style);
    void SetDisplayStyle(const std::wstring& style);
    // A new bus (bus changed).
    void SetBus(uint32_t dataId);
    uint32_t BusId() const { return busId_.load(); }
    void SetBusChanged();
    // A data message: the data reached the position.
    void DataUpdated(int64_t position);
    int32_t RunState() const { return runState_.load(); }
    // The result the last finished run gave, and how many runs have finished.
    std::wstring Result() const;
    uint64_t ResultSerial() const { return resultSerial_.load(); }
    // The number of IStatistics::Run calls (for the tests).
    uint64_t Runs() const { return runs_.load(); }

    // Fields of the user-interface thread.
    int32_t busIndex = -1;
    int32_t displayState = 0;  // 0 to show again, 1 empty chart, 2 running text, 3 result
    uint64_t shownSerial = 0;  // the finished run whose result is shown

private:
    void Worker();
    bool Bind();
    void Poll();
    int64_t DataEnd() const;
    void Sleep(std::chrono::milliseconds time);
    std::wstring BusKinds();

    int32_t number_;
    const StatisticsContext* context_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    uint64_t wakes_ = 0;  // counts the setters' news (under lock_)
    std::wstring kind_, style_, result_;
    std::atomic<uint32_t> busId_{0};
    std::atomic<int64_t> position_{0};
    std::atomic<bool> busChanged_{false}, stop_{false}, kindChanged_{false}, dataUpdated_{false};
    std::atomic<int32_t> runState_{STATISTICS_IDLE};
    std::atomic<uint64_t> runs_{0};
    std::atomic<uint64_t> resultSerial_{0};
    Orvane3::IStatistics* plugin_ = nullptr;  // the worker's
    std::thread thread_;
};
