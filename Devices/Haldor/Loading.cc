// The stored-data source module: loading a data file into output buses.
//
// Data-set references.  A bus's data set is made (or restored) with one reference, which the
// module's bus list takes when the load is still the current one; the work item that fills it
// holds a second reference of its own until it ends.  So a newer load, which closes the old
// buses at once, never pulls a data set away from a work item that still writes it.
#include <filesystem>

#include "Devices/Haldor/StoredDataDevice.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "platform/thread_pool.h"

using namespace Orvane3;

namespace haldor {

// Writes the runs of a capture or frame file into a new data set.
class CStoredDataDevice::DataSetSink final : public RunSink {
public:
    // The sink keeps references to the module and the job, so it must not outlive either; ReadFile
    // makes it on the stack for one read.
    DataSetSink(CStoredDataDevice& module, LoadJob& job) : module_(module), job_(job) {}

    // Must succeed before AppendRuns is called, since writer_ is null until then. The bus is
    // published while its data set is still empty, so StartLoad can stop waiting long before the
    // file is read.
    bool AddBus(const BusSpec& spec) override {
        IDataManagerFactory* f = module_.factory_;
        IReadDataManager* reader = nullptr;
        if (!f || !f->CreateWriteDataManager(CreationText(spec).c_str(), &reader, &writer_) ||
            !reader || !writer_)
            return Refuse(L"the data manager cannot make a data set for the bus");
        uint32_t id = 0;
        reader->GetId(&id);
        DataSetRef made = DataSetRef::Adopt(f, id, reader);
        if (!writer_->Initialize(kWriterSettings)) {
            made.Close();
            return Refuse(L"the data manager cannot prepare the bus's data set");
        }
        writer_->SetInfo(DescriptionText(spec).c_str());
        reader->Reset();
        // The work item's own reference. It keeps reader and writer usable when a newer load
        // closes the published bus in the middle of the writing.
        if (DataSetRef own{f, id}) job_.held.push_back(std::move(own));
        // Whole bytes for each value, rounded up as in CreationText: 12 bits give (12 + 7) / 8 = 2
        // bytes, 32 bits give 4.
        width_ = (static_cast<size_t>(spec.bits) + 7) / 8;
        job_.first = reader;
        std::vector<HeldBus> buses;
        buses.emplace_back(spec, std::move(made));
        module_.PublishBuses(job_, std::move(buses));
        return true;
    }
    // `bounds` holds count + 1 positions, since each run ends where the next begins. With bounds
    // 0, 5, 9 and a width of 2, the first value covers 0 to 5 and the value at byte 2 covers 5 to
    // 9.
    bool AppendRuns(const int64_t* bounds, const uint8_t* values, size_t count) override {
        for (size_t i = 0; i < count; ++i)
            if (!writer_->Append(bounds[i], bounds[i + 1], values + i * width_))
                return Refuse(L"the data manager refused a run ending at " +
                              std::to_wstring(bounds[i + 1]));
        return true;
    }
    void Progress(double fraction) override {
        // A load that has been replaced may still be reading; it must not overwrite the progress
        // of the newer one.
        if (module_.IsCurrent(job_)) module_.progress_ = fraction;
    }
    bool Cancelled() const override { return job_.cancel; }
    std::wstring Error() const override { return error_; }

private:
    // Gives back false, so that a caller can return it directly, and adds the data manager's own
    // reason where there is one.
    bool Refuse(std::wstring why) {
        std::wstring detail;
        if (module_.factory_) AsFactoryExt(module_.factory_)->GetLastError(&detail);
        error_ = detail.empty() ? std::move(why) : why + L": " + detail;
        return false;
    }

    CStoredDataDevice& module_;
    LoadJob& job_;
    IWriteDataManager* writer_ = nullptr;
    size_t width_ = 4;
    std::wstring error_;
};

bool CStoredDataDevice::StartLoad() {
    std::wstring path;
    {
        std::lock_guard<std::mutex> g(busLock_);
        path = loadPath_;
    }
    // Tested before anything changes: an unusable path leaves the present buses, state and running
    // load alone.
    if (path.empty() || !FileSource(platform::WideToUtf8(path)).ok()) {
        platform::MessageBox(nullptr, L"打开文件失败，请检查文件路径。", L"错误",
                             MB_ICONERROR | MB_OK);
        return false;
    }
    state_ = STATE_LOADING;
    progress_ = 0;
    // Goes before the old buses are closed, because the mark is registered under the id of one of
    // them.
    UnregisterTriggerMark();
    auto job = std::make_shared<LoadJob>();
    job->path = path;
    std::vector<HeldBus> old;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> g(busLock_);
        old = std::move(buses_);
        buses_.clear();
        ++busGeneration_;
        // The new serial makes every earlier job outdated at once; the cancel flag below merely
        // makes the old job end sooner.
        serial = job->serial = ++loadSerial_;
        if (currentJob_) currentJob_->cancel = true;
        currentJob_ = job;
        lastError_.clear();
        ++activeJobs_;
    }
    // Closed with busLock_ released, so that other threads need not wait while the data sets go.
    CloseBuses(old);
    {
        std::lock_guard<std::mutex> g(busLock_);
        // Marks the emptied list as told, since the message below tells the host;
        // HandOnLoadResults would otherwise send it again.
        announcedGeneration_ = busGeneration_;
    }
    Post(NODE_REQ_RELOAD_OUTBUSES, MessageArg::Void(), MessageArg::Void());
    reloadAllowed_ = false;
    // The lambda shares ownership of the job, which therefore lives on when currentJob_ moves to a
    // newer one.
    if (!platform::QueueWorkItem([this, job] { RunLoad(job); }, WT_EXECUTELONGFUNCTION)) {
        FinishLoad(*job, ReadOutcome{false, L"the load cannot be started"});
        std::lock_guard<std::mutex> g(busLock_);
        // RunLoad will not run for this job, so its count is taken back here; the destructor waits
        // for zero.
        --activeJobs_;
        busChanged_.notify_all();
    }
    // Only the making of the buses is waited for, and not for long: what comes later reaches
    // the node through the next state query.
    {
        std::unique_lock<std::mutex> g(busLock_);
        // Ends early on closing, a stop, a newer load, published buses or a finished load. Buses
        // that come after the time is up raise busGeneration_ again, and HandOnLoadResults then
        // reports them.
        busChanged_.wait_for(g, std::chrono::milliseconds(kBusWaitMs), [&] {
            return closing_ || stopRequest_ || loadSerial_ != serial ||
                   publishedSerial_ == serial || finishedSerial_ == serial;
        });
        announcedGeneration_ = busGeneration_;
    }
    Post(NODE_REQ_RELOAD_OUTBUSES, MessageArg::Void(), MessageArg::Void());
    return true;
}

// Takes busLock_, which is not recursive, so it must not be called with the lock held;
// PublishBuses and FinishLoad repeat the test themselves for that reason.
bool CStoredDataDevice::IsCurrent(const LoadJob& job) const {
    std::lock_guard<std::mutex> g(busLock_);
    return job.serial == loadSerial_ && !closing_;
}

void CStoredDataDevice::RunLoad(const std::shared_ptr<LoadJob>& job) {
    {
        // One load reads at a time: a replaced job has to end before the next one begins.
        std::lock_guard<std::mutex> one(loadRunLock_);
        const ReadOutcome outcome =
            job->cancel ? ReadOutcome{false, L"the load was cancelled"} : ReadFile(*job);
        // Asked while job->held still keeps the data set open; FinishLoad needs the end for
        // playback.
        if (job->first) job->first->GetEnd(&job->firstEnd);
        FinishLoad(*job, outcome);
        job->held.clear();
    }
    std::lock_guard<std::mutex> g(busLock_);
    // The last use of the module by this work item. Counting down and notifying under the lock
    // keeps the destructor from going on before both are done.
    --activeJobs_;
    busChanged_.notify_all();
}

ReadOutcome CStoredDataDevice::ReadFile(LoadJob& job) {
    std::error_code ec;
    const std::filesystem::path file = platform::WideToPath(job.path);
    if (!std::filesystem::is_regular_file(file, ec)) return {false, L"the file is gone"};
    std::wstring name, kind;
    if (!SplitDataFile(job.path, &name, &kind)) return {false, L"the file has no extension"};
    if (kind == L"ovd") {
        std::vector<RestoredBus> restored;
        const ReadOutcome r =
            ReadExportFile(job.path, factory_, &restored, [&job] { return job.cancel.load(); });
        if (!r.ok) return r;
        std::vector<HeldBus> buses;
        for (RestoredBus& b : restored) {
            // The second reference is taken before the first moves into the bus list, so the data
            // set has a holder throughout.
            if (DataSetRef own{factory_, b.data.id()}) job.held.push_back(std::move(own));
            buses.emplace_back(std::move(b.spec), std::move(b.data));
        }
        // Read before the list is moved away in the next call.
        if (!buses.empty()) job.first = buses.front().reader;
        PublishBuses(job, std::move(buses));
        return r;
    }
    if (kind == L"qmr" || kind == L"frame") {
        FileSource source(file.string());
        if (!source.ok()) return {false, L"the file cannot be opened"};
        DataSetSink sink(*this, job);
        return kind == L"qmr" ? ReadCaptureFile(source, sink) : ReadFrameFile(source, sink);
    }
    // Succeeds without publishing a bus, so FinishLoad puts the module in STATE_IDLE, not
    // STATE_READY.
    if (kind == L"bin" || kind == L"csv") return {true, {}};
    return {false, L"files of the kind \"" + kind + L"\" hold no data this module reads"};
}

void CStoredDataDevice::PublishBuses(LoadJob& job, std::vector<HeldBus> buses) {
    {
        std::lock_guard<std::mutex> g(busLock_);
        // Test and hand-over share one locking, so no newer load can slip in between them. The
        // buses of an outdated job are closed below instead.
        if (job.serial == loadSerial_ && !closing_) {
            for (HeldBus& b : buses) buses_.push_back(std::move(b));
            ++busGeneration_;
            publishedSerial_ = job.serial;
            busChanged_.notify_all();
            return;
        }
    }
    CloseBuses(buses);
}

void CStoredDataDevice::FinishLoad(LoadJob& job, const ReadOutcome& outcome) {
    std::wstring name, kind;
    SplitDataFile(job.path, &name, &kind);
    std::vector<HeldBus> dropped;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (job.serial != loadSerial_ || closing_) return;  // a newer load owns the module
        finishedSerial_ = job.serial;
        finishedOk_ = outcome.ok;
        // The name stays empty when the path is the one already named, and the node then keeps its
        // name.
        finishedName_ = job.path != namedPath_ ? name : std::wstring();
        if (outcome.ok) namedPath_ = job.path;
        finishedKind_ = kind;
        if (!outcome.ok) {
            lastError_ = outcome.error.empty() ? L"the file cannot be read" : outcome.error;
            // A failed load takes back the buses it had already published, such as those of a
            // capture that broke off halfway.
            dropped = std::move(buses_);
            buses_.clear();
            if (!dropped.empty()) ++busGeneration_;
        }
        // A stop in progress keeps its state; StopRun or the end of the run loop turns it into
        // STATE_READY.
        if (state_ != STATE_STOPPING) {
            if (outcome.ok && !buses_.empty()) {
                // These fields are filled before state_ turns STATE_READY, because the run loop
                // starts playing as soon as it sees that state.
                announcementPending_ = true;
                playPosition_ = 0;
                dataEnd_ = job.firstEnd;
                playStep_ = PlaybackStep(buses_.front().spec.rate, playSpeed_);
                state_ = STATE_READY;
            } else {
                state_ = STATE_IDLE;
            }
        }
        busChanged_.notify_all();
    }
    CloseBuses(dropped);
}

void CStoredDataDevice::CloseBuses(std::vector<HeldBus>& buses) {
    buses.clear();
}

}  // namespace haldor
