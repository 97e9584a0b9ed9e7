// The measurement items of the measure node: one per row of its list, each measuring one input
// bus between two bounds with one measurement plug-in on a worker thread of its own
// (MeasureJob), which moves through the data in steps of at least 1 s of capture time, at most
// to the next change, and posts the plug-in's result once it reaches the end.  When the bus's
// data grows the measurement goes on from where the data ended, as far as the data then
// reaches, instead of starting again: the plug-ins count as they go (IMeasure::MeasureTo).
//
// Threads: the user-interface thread and the threads that deliver data and mark messages change
// a job's settings through its setters, which take the job's lock and wake the worker; the
// worker takes a copy of them at the top of every pass.  The plug-in is made, driven and
// released on the worker thread only; a Stop from a delivering thread reaches it under the
// job's plug-in lock, which keeps it alive meanwhile.  The item's result is guarded by its own
// lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/DataManager.h"
#include "common/IMeasure.h"
#include "common/xml/XMLDocument.h"
#include "platform/types.h"

class CBusList;
class CMarkList;
class CPluginCatalogue;

// What the items of one measure node share: the data manager, the node's choice lists and
// plug-in catalogue, and the function that marks the node's list for the next refresh
// (OnMeasureChanged).
struct MeasureContext {
    Orvane3::IDataManagerFactory* factory = nullptr;
    CBusList* buses = nullptr;
    CMarkList* marks = nullptr;
    std::shared_ptr<CPluginCatalogue> catalogue;
    std::function<void()> onMeasureChanged;
};

class MeasureItem;

class MeasureJob {
public:
    MeasureJob(MeasureItem* item, const MeasureContext* context, std::wstring typeName,
               uint32_t dataId, double start, double end);
    // Stops the worker and waits for it; the plug-in is released on it.
    ~MeasureJob();
    MeasureJob(const MeasureJob&) = delete;
    MeasureJob& operator=(const MeasureJob&) = delete;

    // Asks the worker to end without waiting (the node stops every job first, then joins).
    void RequestStop();
    // The range (seconds), with the restart flag.
    void SetRange(double start, double end);
    void SetDataId(uint32_t id);
    // A new measurement name, with the retype flag.
    void SetTypeName(const std::wstring& name);
    void SetRestart();
    // The data of the job's bus grew (a data update or end after the first): the measurement
    // goes on from where the data ended before, up to the range's new end, unless its start
    // changed, its end moved back or a new capture began (RestartOnData) since it started;
    // then it starts again.
    void DataGrew(double start, double end);
    // A new capture began on the bus: the next growth starts the measurement again.
    void RestartOnData();
    void SetLive(bool live);
    // IMeasure::Stop on the plug-in (ends a running step and clears its result), from any
    // thread.
    void StopMeasure();
    bool HasMeasure() const { return hasMeasure_.load(); }
    // The positions (seconds) the last runs gave IMeasure::MeasureTo, for the tests.
    uint64_t Steps() const { return steps_.load(); }

private:
    struct Settings {
        std::wstring typeName;
        uint32_t dataId = 0;
        double start = 0, end = 0;
        bool grew = false;  // the data grew since the last snapshot (DataGrew)
    };
    void Run();
    Settings Snapshot();
    bool StartMeasure(const Settings& s);
    // The next position of a step from `position` (seconds), not beyond the end; `dataEnd`
    // the end of the data then (seconds), unchanged when it cannot be read.
    double NextPosition(const Settings& s, double position, double& dataEnd);
    void Wake();

    MeasureItem* item_;
    const MeasureContext* context_;
    std::mutex lock_;
    std::condition_variable wake_;
    Settings settings_;
    uint64_t wakes_ = 0;      // counts the setters' changes (under lock_)
    uint64_t seenWakes_ = 0;  // as of the worker's last snapshot
    std::atomic<bool> stop_{false}, restart_{false}, retype_{false}, live_{true};
    bool grow_ = false;           // under lock_, taken by the snapshot
    bool restartOnData_ = false;  // under lock_
    std::mutex measureLock_;  // keeps the plug-in alive for a Stop from another thread
    Orvane3::IMeasure* measure_ = nullptr;
    std::atomic<bool> hasMeasure_{false};
    std::atomic<uint64_t> steps_{0};
    std::thread thread_;
};

class MeasureItem {
public:
    // A new item: bounds "START" and "END", no bus, no type.
    MeasureItem(uint32_t number, const MeasureContext* context);
    // An item over a range the waveform view drew: the bounds are the times' texts.
    MeasureItem(uint32_t number, const MeasureContext* context, double start, double end);
    ~MeasureItem();

    uint32_t Number() const { return number_; }
    // The result text; setting it tells the node (OnMeasureChanged).
    std::wstring Result() const;
    void SetResult(const std::wstring& text);

    // The property sheet with the current choices (mark names and buses as options).
    std::wstring BuildSheet();
    // The row of the item in the measure list (a LISTITEM text).
    std::wstring BuildRow();
    // The bus name and the measurement name as the list and the CSV show them.
    std::wstring BusName();
    std::wstring TypeName();
    // The type options of the item's bus.
    std::wstring TypeOptions();

    // Resolves a bound text: "START", "END" (any case, stored upper-cased), a mark's full name
    // or a time text; FALSE (text and seconds untouched) when it cannot be read.
    BOOL ResolveMeasureBound(std::wstring& text, double& seconds);
    // "END" bound again (the data end of the item's bus); TRUE when the end is "END".
    bool ResolveEndAgain();

    // Fields, changed by the node on the user-interface thread or under its lock.
    std::wstring startText = L"START";
    std::wstring endText = L"END";
    int32_t busIndex = -1;
    int32_t typeIndex = -1;
    double start = 0;
    double end = 0;
    uint32_t dataId = 0;
    std::unique_ptr<MeasureJob> job;

private:
    void MakeJob();

    uint32_t number_;
    const MeasureContext* context_;
    mutable std::mutex resultLock_;
    std::wstring result_;
};
