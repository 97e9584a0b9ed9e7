#include "tools/DecodeRun.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "common/DataManager.h"
#include "common/plug/INimrel.h"
#include "common/xml/XMLDocument.h"
#include "platform/number.h"

namespace ovdecode {

using namespace Orvane3;

namespace {

// Counts nothing: the harness reads the output when the decoder is done.
class SilentCallBack final : public IPlugCallBack {
public:
    bool Notify(uint32_t, uint32_t) override { return false; }
    bool PostPlugMessage(uint32_t, const MessageArg*, const MessageArg*) override { return true; }
};

// Anonymous memory mapped for a buffer, unmapped when the object goes; `at` null when the
// memory could not be mapped.
struct Mapping {
    std::byte* at = nullptr;
    size_t size = 0;
    Mapping() = default;
    explicit Mapping(size_t bytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        at = static_cast<std::byte*>(p);
        size = bytes;
    }
    Mapping(Mapping&& o) noexcept : at(std::exchange(o.at, nullptr)), size(o.size) {}
    Mapping& operator=(Mapping&& o) noexcept {
        if (this != &o) {
            if (at) ::munmap(at, size);
            at = std::exchange(o.at, nullptr);
            size = o.size;
        }
        return *this;
    }
    ~Mapping() {
        if (at) ::munmap(at, size);
    }
};

// A one-channel logic data set over a buffer of its own runs, closed when the object goes.
// The runs are scanned into the buffer in the layout of the data manager's store mode 5
// (every run's start, then the data end, as 8-byte positions; then every run's level as one
// byte), which the data set then reads in place: no call per run.
class ChannelSet {
public:
    explicit ChannelSet(IDataManagerFactory* factory) : factory_(factory) {}
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    // The data set and its description; on the calling thread, for this reads XML, whose
    // library must not be set up by two threads at once.
    bool Create(int channel, double rate) {
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        if (!factory_->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
                L"<TYPE>0</TYPE><STOREMODE>5</STOREMODE></WRITE_DATAMANAGER_INFO>",
                &reader, &writer) ||
            !reader || !writer)
            return false;
        uint32_t id = 0;
        reader->GetId(&id);
        data_ = DataSetRef::Adopt(factory_, id, reader);
        const std::wstring info =
            L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<DATA_INFO NAME=\"CH" +
            platform::FormatInt(channel) +
            L"\" DATATYPE=\"LOGIC\" CHILDTYPE=\"1\" TIME=\"64\" DATA=\"1\" INDEXWIDTHOFBYTE=\"8\" "
            L"DATAWIDTHOFBYTE=\"1\" FREQUENCY=\"" +
            platform::FormatDoubleShortest(rate) + L"\" TRIGPOS=\"0\"/>";
        writer->SetInfo(info.c_str());
        writer_ = writer;
        channel_ = channel;
        return true;
    }
    // The runs of the channel's samples; on any thread.
    bool Fill(const uint8_t* samples, size_t count) {
        end_ = static_cast<int64_t>(count);
        // Room for the most runs there can be (one per sample), of which only the pages
        // written cost anything: one pass over the samples.  Where that much cannot be
        // mapped, the runs are counted first.
        uint64_t runs = count + 1;
        buffer_ = Mapping(8 * (runs + 1) + runs);
        if (!buffer_.at) {
            runs = CountRuns(samples, count, channel_);
            buffer_ = Mapping(8 * (runs + 1) + runs);
            if (!buffer_.at) return false;
        }
        std::byte* const starts = buffer_.at;
        uint64_t k = 0;
        const int64_t zero = 0;
        std::memcpy(starts, &zero, 8);
        ScanChannel(samples, count, channel_, [&](int64_t, int64_t end, uint8_t) {
            std::memcpy(starts + 8 * ++k, &end, 8);
            return true;
        });
        // A channel's runs take turns: the first run's level, then the other.
        std::byte* const levels = starts + 8 * (k + 1);
        const uint8_t first = count ? (samples[0] >> channel_) & 1 : 0;
        for (uint64_t j = 0; j < k; ++j) levels[j] = static_cast<std::byte>(first ^ (j & 1));
        return writer_->Finish(starts, static_cast<int64_t>(8 * (k + 1) + k)) != FALSE;
    }
    uint32_t Id() const { return data_ ? data_.id() : 0; }
    int64_t End() const { return end_; }

private:
    IDataManagerFactory* factory_;
    IWriteDataManager* writer_ = nullptr;
    Mapping buffer_;  // the runs the data set reads (it goes after the data set)
    DataSetRef data_;
    int channel_ = 0;
    int64_t end_ = 0;
};

// Keeps the thread off the processor the calling thread runs on, when the process may use
// another: the scheduler may leave a new thread queued behind its busy starter for
// milliseconds, or keep two busy threads on one processor (seen on virtual machines).
void KeepOffThisProcessor(std::thread& thread) {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    CPU_CLR(here, &allowed);
    if (CPU_COUNT(&allowed) > 0)
        pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
#else
    (void)thread;
#endif
}

// The second thread, started before anything else is done: it fills the inputs while this
// thread sets the decoder up, then runs the decoder while this thread reads its output.
class Worker {
public:
    Worker() : thread_([this] { Main(); }) { KeepOffThisProcessor(thread_); }
    ~Worker() {
        {
            std::unique_lock lock(lock_);
            if (fill_ == kOffered) fill_ = kTaken;  // not begun: dropped
            cv_.wait(lock, [this] { return fill_ != kRunning; });
            given_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Offers the fill, which the worker begins unless TakeOrWait takes it first.
    void Offer(std::function<void()> fill) {
        {
            std::lock_guard lock(lock_);
            fillWork_ = std::move(fill);
            fill_ = kOffered;
        }
        cv_.notify_all();
    }
    // Does the fill on this thread if the worker has not begun it, or waits until it is done.
    void TakeOrWait() {
        std::unique_lock lock(lock_);
        if (fill_ == kOffered) {
            fill_ = kTaken;
            std::function<void()> fill = std::move(fillWork_);
            lock.unlock();
            fill();
            return;
        }
        cv_.wait(lock, [this] { return fill_ != kRunning; });
    }
    // Runs the decoder until its Abort.
    void Give(INimrel* decoder) {
        {
            std::lock_guard lock(lock_);
            decoder_ = decoder;
            given_ = true;
        }
        cv_.notify_all();
    }

private:
    enum Fill { kNone, kOffered, kTaken, kRunning, kDone };

    void Main() {
        std::unique_lock lock(lock_);
        cv_.wait(lock, [this] { return fill_ == kOffered || given_; });
        if (fill_ == kOffered) {
            fill_ = kRunning;
            std::function<void()> fill = std::move(fillWork_);
            lock.unlock();
            fill();
            lock.lock();
            fill_ = kDone;
            cv_.notify_all();
        }
        cv_.wait(lock, [this] { return given_; });
        INimrel* decoder = decoder_;
        lock.unlock();
        if (decoder) decoder->Run();
    }

    std::mutex lock_;
    std::condition_variable cv_;
    Fill fill_ = kNone;
    std::function<void()> fillWork_;
    bool given_ = false;
    INimrel* decoder_ = nullptr;
    std::thread thread_;
};

int32_t StateOf(INimrel* decoder) {
    std::wstring status;
    if (!decoder->GetStatus(&status)) return 0;
    CXMLDocument doc(L"INFO");
    uint32_t state = 0;
    if (!doc.LoadXml(status)) return 0;
    doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state);
    return static_cast<int32_t>(state);
}

// Binds the decoder as the host does and applies the settings by name, through the decoder's
// own property paths; false with the reason in `error`.
bool SetUpDecoder(const DecodeRequest& request, nimrel::DecoderPlugin& decoder,
                  IPlugCallBack& callback, std::wstring* error) {
    if (!nimrel::BindDecoder(decoder, L"Plug\\Logic\\Plug\\" + request.decoder + L".dll", L"",
                             &callback, error))
        return false;
    for (const auto& [field, value] : request.settings) {
        std::wstring properties;
        decoder->GetProperties(&properties);
        CXMLDocument doc(L"SETUPS");
        const XmlNodeId node =
            doc.LoadXml(properties) ? doc.FindByTagAndName(L"SETUP", field) : XmlNodeId{0};
        if (node == 0 || node == kInvalidXmlNodeId) {
            if (error)
                *error = L"the " + request.decoder + L" decoder has no setting \"" + field + L"\"";
            return false;
        }
        if (decoder->SetSetup(doc.GetPath(node).c_str(), value.c_str(), nullptr) ==
            SETUP_NOT_APPLIED) {
            if (error)
                *error = L"the " + request.decoder + L" decoder refuses " + field + L"=" + value;
            return false;
        }
    }
    return true;
}

}  // namespace

OutputRuns::OutputRuns(IDataManagerFactory* factory, const RunSink& sink)
    : factory_(factory), sink_(sink) {
    batch_.reserve(kBatch);
}

// The output id names the chained reader with the decoded-data index, whose reads give values
// classified by the index; the codes as written are those of the data set it reads from.
bool OutputRuns::Open(uint32_t outputId) {
    const IdSet sources = AsFactoryExt(factory_)->CollectSources(outputId);
    return sources.size() == 1 && OpenData(*sources.begin());
}

bool OutputRuns::OpenData(uint32_t dataId) {
    if (reader_) return false;
    reader_ = DataSetRef(factory_, dataId);
    return static_cast<bool>(reader_);
}

bool OutputRuns::Drain(bool last) {
    if (!reader_) return false;
    int64_t end = 0;
    reader_->GetEnd(&end);
    if (end < position_) return false;
    if (!started_) {
        if (end <= 0 || !reader_->GetValue(&kMask, 0, &value_)) return true;
        started_ = true;
    }
    while (position_ < end) {
        const int64_t start = position_;
        int64_t next = position_;
        uint64_t following = value_;
        if (!reader_->NextRun(&kMask, &next, &following) || next <= start) {
            if (last) position_ = end;
            break;
        }
        // The last run may still grow.
        if (!last && next >= end) break;
        batch_.push_back({start, std::min(next, end), value_});
        position_ = next;
        value_ = following;
        if (batch_.size() == kBatch) Flush();
    }
    if (last || batch_.size() >= kBatch / 4) Flush();
    return true;
}

void OutputRuns::Flush() {
    if (!batch_.empty()) sink_(batch_);
    batch_.clear();
}

bool ReadOutputRuns(IDataManagerFactory* factory, uint32_t outputId, const RunSink& sink) {
    OutputRuns runs(factory, sink);
    return runs.Open(outputId) && runs.Drain(true);
}

bool ReadOutputRuns(IDataManagerFactory* factory, uint32_t outputId,
                    std::vector<DecodedRun>& runs) {
    return ReadOutputRuns(factory, outputId, [&runs](std::span<const DecodedRun> batch) {
        runs.insert(runs.end(), batch.begin(), batch.end());
    });
}

std::vector<std::pair<std::wstring, int>> DefaultInputs(const std::wstring& decoder) {
    if (decoder == L"UART" || decoder == L"CAN") return {{L"SourceSignal", 0}};
    if (decoder == L"SPI") return {{L"CSSource", 0}, {L"CLKSource", 1}, {L"DATASource", 2}};
    if (decoder == L"IIC") return {{L"CLKSource", 0}, {L"DATASource", 1}};
    return {};
}

bool DecodeSamples(const DecodeRequest& request, const uint8_t* samples, size_t count,
                   std::vector<DecodedRun>& runs, std::wstring* error) {
    runs.clear();
    return DecodeSamples(
        request, samples, count,
        [&runs](std::span<const DecodedRun> batch) {
            runs.insert(runs.end(), batch.begin(), batch.end());
        },
        error);
}

bool DecodeSamples(const DecodeRequest& request, const uint8_t* samples, size_t count,
                   const RunSink& sink, std::wstring* error, const std::function<void()>& finished,
                   const std::function<void()>& filled) {
    auto inputs = DefaultInputs(request.decoder);
    if (inputs.empty()) {
        if (error) *error = L"unknown decoder \"" + request.decoder + L"\" (SPI, CAN, UART or IIC)";
        return false;
    }
    if (!(request.rate >= 1.0) || request.rate > 1e12) {
        if (error)
            *error = L"the sample rate must be a number of samples per second from 1 to 1e12";
        return false;
    }
    for (const auto& input : request.inputs) {
        const std::wstring& name = input.first;
        const int channel = input.second;
        if (channel < 0 || channel > 7) {
            if (error) *error = L"input " + name + L": the channel must be 0 to 7";
            return false;
        }
        auto it = std::find_if(inputs.begin(), inputs.end(),
                               [&](const auto& known) { return known.first == name; });
        if (it == inputs.end()) {
            if (error)
                *error = L"the " + request.decoder + L" decoder has no input \"" + name + L"\"";
            return false;
        }
        it->second = channel;
    }

    platform::Library quorril;
    std::optional<Worker> worker(std::in_place);
    IDataManagerFactory* factory = LoadDataManagerFactory(quorril);
    if (!factory) {
        if (error) *error = L"the data manager could not be loaded: " + platform::LastLoadError();
        return false;
    }
    // The inputs' data sets and their descriptions.
    std::vector<std::unique_ptr<ChannelSet>> sets;
    std::unique_ptr<bool[]> built(new bool[inputs.size()]());
    for (size_t i = 0; i < inputs.size(); ++i) {
        sets.push_back(std::make_unique<ChannelSet>(factory));
        built[i] = sets[i]->Create(inputs[i].second, request.rate);
    }
    // The worker is done with the inputs before they go.
    struct StopWorker {
        std::optional<Worker>& worker;
        ~StopWorker() { worker.reset(); }
    } stopWorker{worker};
    // The worker fills the inputs' data sets while this thread loads and sets up the decoder
    // (unless it has not begun when the decoder is ready: then this thread fills them).
    worker->Offer([&] {
        for (size_t i = 0; i < inputs.size(); ++i)
            if (built[i]) built[i] = sets[i]->Fill(samples, count);
    });
    SilentCallBack callback;
    nimrel::DecoderPlugin decoder;  // goes before the callback it was given
    const bool setUp = SetUpDecoder(request, decoder, callback, error);
    worker->TakeOrWait();
    if (!setUp) return false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& [name, channel] = inputs[i];
        if (!built[i]) {
            if (error)
                *error = L"the data manager refused the samples of channel " +
                         platform::FormatInt(channel);
            return false;
        }
        if (!decoder->SetInput(name.c_str(), sets[i]->Id())) {
            if (error) *error = L"the decoder refused input " + name;
            return false;
        }
    }
    decoder->Reset();
    for (const auto& set : sets) decoder->OnDataUpdate(set->Id(), 0, set->End());
    for (const auto& set : sets) decoder->OnDataEnd(set->Id());

    // The output is read while the decoder writes it.
    uint32_t outputId = 0;
    OutputRuns output(factory, sink);
    if (!decoder->GetOutput(request.decoder.c_str(), &outputId) || !output.Open(outputId)) {
        if (error) *error = L"the decoder's output could not be read";
        return false;
    }
    worker->Give(decoder.get());
    if (filled) filled();
    bool read = true;
    int32_t state = 0;
    for (;;) {
        state = StateOf(decoder.get());
        if (state == NIMREL_STOPPED || state == NIMREL_FINISHED) break;
        read = read && output.Drain(false);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // A finished pass has written all it writes (a stopped one may still be writing its last
    // item until its thread is back in the run loop): its output is read to the end at once.
    bool drained = false;
    if (state == NIMREL_FINISHED) {
        drained = read && output.Drain(true);
        if (drained && finished) finished();
    }
    decoder->Abort();
    worker.reset();
    if (drained) return true;
    if (!read || !output.Drain(true)) {
        if (error) *error = L"the decoder cleared its output while it was read";
        return false;
    }
    if (finished) finished();
    return true;
}

}  // namespace ovdecode
