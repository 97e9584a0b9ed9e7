/*
 * Runs a decoder over a window of input data and keeps its settings, status and outputs. Messages
 * about the inputs move the window and wake the run thread; Run then makes passes of BeginDecode,
 * CheckInputs and DecodeTo, and tells the host when one has finished. While decoding, the pass
 * waits for more data through the edge and level searches here. The threads share atomic state,
 * flags and counters, with windowLock_ around window updates and waitLock_ around sleeping.
 * Outputs must be registered before source information can be refreshed, and Release ends the
 * object.
 */
#include "common/plug/Plug.h"

#include <algorithm>
#include <chrono>

#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// An id of 0 counts as no match here, just like the invalid id.
bool Valid(XmlNodeId id) {
    return id != 0 && id != kInvalidXmlNodeId;
}

std::wstring SetupPath(const wchar_t* name) {
    return L"//SETUP[@NAME = " + XPathLiteral(name) + L"]";
}

}  // namespace

CPlug::CPlug(const PlugResources& resources) : resources_(resources) {
    factory_ = LoadDataManagerFactory(library_);
    if (resources.library) bitmap_ = Orvane3::LoadPicture(resources.library, resources.bitmap);
    // Each template only when the one before it was there.
    const std::wstring description = LoadHtmlResource(resources.description);
    if (description.empty() || !description_.LoadXml(description)) return;
    const std::wstring status = LoadHtmlResource(resources.status);
    if (status.empty() || !status_.LoadXml(status)) return;
    const std::wstring settings = LoadHtmlResource(resources.settings);
    if (settings.empty() || !settings_.LoadXml(settings)) return;
    // Reached only when all three templates loaded; after an earlier return GetInfo keeps
    // answering FALSE.
    settingsLoaded_ = true;
    busInfoTemplate_ = LoadHtmlResource(resources.busInfo);
    if (resources.parity && !busInfoTemplate_.empty()) {
        CXMLDocument doc(L"BUSINFO");
        // The template is replaced only when the base text parses and the parity part can be
        // added; otherwise it stays as it was loaded.
        if (doc.LoadXml(busInfoTemplate_) && doc.AppendXml(LoadHtmlResource(resources.parity), 0))
            doc.GetXml(busInfoTemplate_);
    }
}

// The readers and output records are members of the derived decoder, gone by now: Release
// closes their data sets before the object is destroyed.
CPlug::~CPlug() = default;

BOOL CPlug::ReloadDescription() {
    return description_.LoadXml(LoadHtmlResource(resources_.description));
}

// ---- settings persistence

BOOL CPlug::Serialize(IOVStorage* storage, const wchar_t* request) {
    // Every path answers TRUE, so a missing stream or a text that does not parse is not reported
    // to the caller.
    if (!storage || !request) return TRUE;
    const int64_t mode = GetSerializeMode(request);
    if (IsSaveMode(mode)) {
        std::wstring text;
        if (settings_.GetXml(text)) WriteTextStream(storage, kNimrelStream, text);
    } else if (IsLoadMode(mode)) {
        std::wstring text;
        if (!ReadTextStream(storage, kNimrelStream, text)) return TRUE;
        // LoadXml replaces the document before its values can be checked, so the old text is kept
        // for going back to.
        std::wstring previous;
        settings_.GetXml(previous);
        if (!settings_.LoadXml(text)) return TRUE;
        // A stored value the decoder could not work with leaves the settings as they were.
        bool acceptable = true;
        // Only names that have passed through BindSetup are checked. AcceptSetup gets a null error
        // pointer here, so an override must not write through it unchecked.
        for (const auto& [name, field] : bound_) {
            std::wstring value;
            const XmlNodeId node = settings_.SelectNode(SetupPath(name.c_str()));
            if (Valid(node) && settings_.GetAttribute(node, L"VALUE", value) &&
                !AcceptSetup(name, value, nullptr))
                acceptable = false;
        }
        if (!acceptable) settings_.LoadXml(previous);
        // This runs after a rollback too, so the decoder's fields are loaded from whichever
        // document is now in place.
        ExchangeSetup(TRUE);
        OnSetupLoaded();
    }
    return TRUE;
}

// Links a setting's name to a decoder field and copies the value: from document to field when
// loading, from field to document otherwise. The first binding of a name stays, as emplace does
// not replace it. A name without a SETUP element is still bound, but nothing is copied.
void CPlug::BindSetup(const wchar_t* name, XmlValueRef field, BOOL load) {
    bound_.emplace(name, field);
    const XmlNodeId node = settings_.SelectNode(SetupPath(name));
    if (!Valid(node)) return;
    if (load)
        settings_.GetValue(node, L"VALUE", field);
    else
        settings_.SetValue(node, L"VALUE", field);
}

// The default takes every value; a decoder overrides it to refuse values it cannot work with.
bool CPlug::AcceptSetup(const std::wstring&, const std::wstring&, std::wstring*) {
    return true;
}

int32_t CPlug::SetSetup(const wchar_t* path, const wchar_t* value, std::wstring* error) {
    const std::wstring p = path ? path : L"";
    const std::wstring v = value ? value : L"";
    if (p.empty()) return SETUP_NOT_APPLIED;
    const XmlNodeId node = settings_.SelectNode(p);
    if (!Valid(node)) {
        // A path that matches nothing is still answered as applied for "0" or "1": the value goes
        // to node 0, without asking AcceptSetup or OnSetupChanged.
        if (v == L"0" || v == L"1") {
            settings_.SetAttribute(0, L"VALUE", v);
            return SETUP_APPLIED;
        }
        return SETUP_NOT_APPLIED;
    }
    std::wstring name;
    settings_.GetAttribute(node, L"NAME", name);
    std::wstring why;
    if (!AcceptSetup(name, v, &why)) {
        if (error) *error = why;
        return SETUP_NOT_APPLIED;
    }
    // Writes the document first and then reads the field back from it, so the two agree; if the
    // attribute cannot be set, the field is left alone.
    auto load = [&](const std::wstring& text) {
        if (!settings_.SetAttribute(node, L"VALUE", text)) return;
        auto it = bound_.find(name);
        if (it != bound_.end()) settings_.GetValue(node, L"VALUE", it->second);
    };
    // The new value is in place before OnSetupChanged is asked, so the hook already finds it in
    // the bound field.
    load(v);
    std::wstring changedName = name;
    std::wstring changedValue = v;
    if (OnSetupChanged(changedName, changedValue)) return SETUP_APPLIED;
    // The hook takes the value by reference and may have put another in its place. That one is
    // stored, and the answer makes the host show the sheet anew.
    load(changedValue);
    return SETUP_APPLIED_REFRESH;
}

// ---- simple operations

BOOL CPlug::SetCallBack(IPlugCallBack* callback) {
    callback_ = callback;
    return TRUE;
}

BOOL CPlug::Open() {
    windowBegin_ = 0;
    windowEnd_ = 0;
    decodedTo_ = 0;
    inputEnded_ = false;
    restart_ = false;
    error_ = false;
    state_ = NIMREL_IDLE;
    return TRUE;
}

// The object deletes itself, so no caller may touch it afterwards, and Run must have returned
// before.
void CPlug::Release() {
    CloseAll();
    delete this;
}

void CPlug::CloseAll() {
    // The flag makes a second call harmless to the managers, which are closed by id once only.
    if (closed_ || !factory_) return;
    closed_ = true;
    for (auto& [name, reader] : inputs_) {
        // The id is taken while the reader is still attached; the reader is detached afterwards so
        // that it no longer points at a closed source.
        factory_->CloseDataManager(reader->DataId());
        reader->Attach(nullptr);
    }
    for (auto& [name, output] : outputs_) {
        // The chained reader was created on top of the direct one, so it is closed first.
        if (output->ChainedId()) factory_->CloseDataManager(output->ChainedId());
        if (output->DirectId()) factory_->CloseDataManager(output->DirectId());
    }
}

BOOL CPlug::GetInfo(std::wstring* text) {
    std::wstring t;
    // The text is built in a local first, so the caller's string stays unchanged when the answer
    // is FALSE.
    if (!text || !settingsLoaded() || !settings_.GetXml(t) || t.empty()) return FALSE;
    *text = std::move(t);
    return TRUE;
}

// Unlike Open, this keeps windowEnd_ and inputEnded_. A running loop finds the idle state and
// waits until Resume or a restart.
BOOL CPlug::Reset() {
    restart_ = false;
    windowBegin_ = 0;
    decodedTo_ = 0;
    error_ = false;
    state_ = NIMREL_IDLE;
    Wake();
    return TRUE;
}

BOOL CPlug::GetSetup(std::wstring* text) {
    return text && description_.GetXml(*text) ? TRUE : FALSE;
}

BOOL CPlug::GetStatus(std::wstring* text) {
    // Both bounds are read once, so the test for an empty window and the division use the same
    // numbers. With a window of 1000 to 5000 and decoding at 2000, the progress is 25; an empty
    // window gives 0.
    const int64_t begin = windowBegin_.load();
    const int64_t end = windowEnd_.load();
    double progress = 0;
    if (end != begin)
        progress = static_cast<double>(decodedTo_.load() - begin) * 100.0 /
                   static_cast<double>(end - begin);
    const uint32_t state = static_cast<uint32_t>(state_.load());
    const std::wstring errorText = error_ ? L"1" : L"0";
    // The values go by position: the first child takes the state, the second the progress, the
    // third the error flag. The status template must keep that order.
    const XmlNodeId first = status_.MakeChildId(0, 1);
    status_.SetValue<XMLVALUE::UINT32>(first, L"VALUE", &state);
    status_.SetValue<XMLVALUE::DOUBLE>(status_.MakeChildId(0, 2), L"VALUE", &progress);
    status_.SetValue<XMLVALUE::STRING>(status_.MakeChildId(0, 3), L"VALUE", &errorText);
    if (text) status_.GetXml(*text);
    return TRUE;
}

BOOL CPlug::GetBitmap(HBITMAP* bitmap) {
    if (bitmap) *bitmap = bitmap_;
    return TRUE;
}

BOOL CPlug::GetProperties(std::wstring* text) {
    if (text) settings_.GetXml(*text);
    return TRUE;
}

BOOL CPlug::GetOutput(const wchar_t* name, uint32_t* dataId) {
    if (!name) return FALSE;
    auto it = outputs_.find(name);
    if (it == outputs_.end()) return FALSE;
    if (dataId) *dataId = it->second->ChainedId();
    return TRUE;
}

void CPlug::Pause() {
    // An aborted decoder stays aborted: Pause, Resume and Stop leave that state for Run to notice.
    if (state_ != NIMREL_ABORTED) state_ = NIMREL_PAUSED;
    Wake();
}

void CPlug::Resume() {
    if (state_ != NIMREL_ABORTED) state_ = NIMREL_RUNNING;
    Wake();
}

void CPlug::Stop() {
    // The count lets Run notice a stop even when a Resume has already set the state back to
    // running before the pass returned.
    stops_.fetch_add(1);
    if (state_ != NIMREL_ABORTED) state_ = NIMREL_STOPPED;
    Wake();
}

void CPlug::Abort() {
    abort_ = true;
    state_ = NIMREL_ABORTED;
    Wake();
}

BOOL CPlug::CheckInputs(int64_t*, BOOL) {
    return TRUE;
}

// ---- registration and messages

BOOL CPlug::RegisterInput(const std::wstring& name, CReadData* reader) {
    // The map keeps a borrowed pointer, and a name registered again replaces the earlier reader.
    inputs_[name] = reader;
    return TRUE;
}

BOOL CPlug::RegisterOutput(const std::wstring& name, CDecodeOutput* output,
                           const wchar_t* writeInfo) {
    if (!factory_ || !output) return FALSE;
    IReadDataManager* direct = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!factory_->CreateWriteDataManager(writeInfo, &direct, &writer) || !direct || !writer)
        return FALSE;
    uint32_t directId = 0;
    direct->GetId(&directId);
    // The chained reader is asked for by naming the direct one as its source; for id 7 the text
    // holds <ID>7</ID>.
    const std::wstring creat =
        L"<CREATINFO><SOURCE><ID>" + platform::FormatUInt(directId) + L"</ID></SOURCE></CREATINFO>";
    IReadDataManager* chained = nullptr;
    if (!factory_->CreateReadDataManager(creat.c_str(), &chained, 0) || !chained) {
        factory_->CloseDataManager(directId);
        return FALSE;
    }
    if (!output->Attach(direct, writer, chained)) {
        // On failure both managers are closed here, as the output is not yet in outputs_ and
        // CloseAll would not reach them.
        uint32_t chainedId = 0;
        chained->GetId(&chainedId);
        factory_->CloseDataManager(chainedId);
        factory_->CloseDataManager(directId);
        return FALSE;
    }
    outputs_[name] = output;
    return TRUE;
}

BOOL CPlug::OpenDecodeOutput(const std::wstring& name, CDecodeOutput* output) {
    if (!RegisterOutput(name, output, kDecodeWriteInfo)) return FALSE;
    // From here on BuildSourceInfo has an output to refresh; before that it does nothing.
    decodeOutput_ = output;
    SetupOutput(*output, OutputDescription(), SourcesInfo(), TRUE);
    // Writes the decoder's own field values into the settings document.
    ExchangeSetup(FALSE);
    return TRUE;
}

BOOL CPlug::BuildSourceInfo() {
    if (decodeOutput_) SetupOutput(*decodeOutput_, OutputDescription(), SourcesInfo(), FALSE);
    return TRUE;
}

void CPlug::SetupOutput(CDecodeOutput& output, const std::wstring& description,
                        const std::wstring& sources, BOOL withPath) {
    output.SetDescription(description);
    output.Configure(sources, withPath);
    // Without the path this is a refresh of an output already in use: the chained reader drops
    // what it had, and the host is told that the output starts anew.
    if (!withPath) {
        output.ResetChain();
        PostDataReset(output.ChainedId());
    }
}

void CPlug::PostDataUpdate(uint32_t outputId, int64_t position) {
    if (!callback_) return;
    // The arguments live on this stack frame, so the host must copy what it needs before
    // PostPlugMessage returns.
    const MessageArg w = MessageArg::UInt32(outputId);
    const MessageArg l = MessageArg::Int64(position);
    callback_->PostPlugMessage(PLUG_MSG_DATA_UPDATE, &w, &l);
}

void CPlug::PostDataReset(uint32_t outputId) {
    if (!callback_) return;
    const MessageArg w = MessageArg::UInt32(outputId);
    const MessageArg l = MessageArg::Void();
    callback_->PostPlugMessage(PLUG_MSG_DATA_RESET, &w, &l);
}

void CPlug::PostDataEnd() {
    if (!callback_) return;
    const MessageArg w = MessageArg::Void();
    const MessageArg l = MessageArg::Void();
    callback_->PostPlugMessage(PLUG_MSG_DATA_END, &w, &l);
}

void CPlug::PostInputsChanged() {
    if (!callback_) return;
    const MessageArg w = MessageArg::Void();
    const MessageArg l = MessageArg::Void();
    callback_->PostPlugMessage(PLUG_MSG_INBUSES_CHANGED, &w, &l);
}

// ---- the run loop

void CPlug::Wait() {
    std::unique_lock lock(waitLock_);
    // A wake from before this point goes unnoticed, so the sleep is bounded by kPollMs and callers
    // test their conditions again in a loop.
    const uint64_t seen = wakeCount_.load();
    waitCv_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                     [&] { return wakeCount_.load() != seen; });
}

// The caller reads the count before testing its conditions. If it read 5 and a Wake made it 6 in
// between, this returns at once instead of sleeping through the change.
void CPlug::WaitAfter(uint64_t wakes) {
    std::unique_lock lock(waitLock_);
    waitCv_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                     [&] { return wakeCount_.load() != wakes; });
}

// TRUE once the window's end differs from the one the caller saw, or the inputs have ended, and
// decoding is not paused. FALSE means that the pass must give up: aborted, stopped or to be
// restarted.
bool CPlug::AwaitWindow(int64_t seen) {
    for (;;) {
        const uint64_t wakes = wakeCount_.load();
        if (abort_ || restart_) return false;
        const int32_t s = state_;
        if (s == NIMREL_STOPPED || s == NIMREL_ABORTED) return false;
        if (s != NIMREL_PAUSED && (windowEnd_.load() != seen || inputEnded_.load())) return true;
        WaitAfter(wakes);
    }
}

CPlug::Reach CPlug::ReachTo(int64_t position) {
    for (;;) {
        // The flag before the end: an end read after the inputs ended is their last one.
        const bool ended = inputEnded_.load();
        const int64_t end = windowEnd_.load();
        // The end is exclusive: with an end of 100, position 99 is inside and position 100 has to
        // wait.
        if (position < end) return Reach::kInside;
        if (ended) return Reach::kEnded;
        if (!AwaitWindow(end)) return Reach::kStopped;
    }
}

BOOL CPlug::NextEdgeWaiting(const CLogicReadData& line, int64_t& position, int64_t* value,
                            int64_t knownEnd) {
    for (;;) {
        const bool ended = inputEnded_.load();
        const int64_t end = windowEnd_.load();
        // The search works on a copy, so the caller's position moves only when an edge is
        // accepted.
        int64_t p = position;
        int64_t v = 0;
        const BOOL found = line.NextEdge(p, &v, knownEnd);
        // Once the inputs have ended the reader answers as it does.
        if (found && (p < end || ended)) {
            position = p;
            if (value) *value = v;
            return TRUE;
        }
        if (ended || !AwaitWindow(end)) return FALSE;
    }
}

BOOL CPlug::SeekWaiting(const CLogicReadData& line, int64_t& position, bool high) {
    switch (ReachTo(position)) {
        case Reach::kInside:
            // A line already at the wanted level needs no move; otherwise the next edge brings it
            // there, since the line has two levels.
            if ((line.ValueAt(position) != 0) == high) return TRUE;
            return NextEdgeOf(line, position);
        case Reach::kEnded:
            return high ? line.SeekHigh(position) : line.SeekLow(position);
        case Reach::kStopped:
            break;
    }
    return FALSE;
}

// Looks for a level without waiting. FALSE with pending set means that more data may still bring
// it; FALSE with pending clear means that the inputs have ended without it. The position moves
// only on success.
BOOL CPlug::KnownSeekSlow(const CLogicReadData& line, int64_t& position, bool high, bool& pending) {
    pending = false;
    const bool ended = inputEnded_.load();
    const int64_t end = windowEnd_.load();
    if (position >= end && !ended) {
        pending = true;
        return FALSE;
    }
    if ((line.ValueAt(position) != 0) == high) return TRUE;
    int64_t p = position;
    int64_t v = 0;
    if (line.NextEdge(p, &v) && (p < end || ended)) {
        position = p;
        return TRUE;
    }
    pending = !ended;
    return FALSE;
}

void CPlug::Wake() {
    {
        // The count changes under the lock, so a waiter cannot miss the change between testing its
        // condition and falling asleep.
        std::lock_guard lock(waitLock_);
        ++wakeCount_;
    }
    waitCv_.notify_all();
}

// The inner loop waits for a reason to decode, and the rest of the outer loop makes one pass. Only
// Abort ends it; a finished or stopped run stays here, waiting for Resume or new data.
BOOL CPlug::Run() {
    abort_ = false;
    state_ = NIMREL_RUNNING;
    while (!abort_) {
        for (;;) {
            if (abort_) break;
            // Serves the request OnDataUpdate leaves when the window is emptied; the exchange
            // makes sure that each request is used up once.
            if (clearAsked_.exchange(false)) BeginDecode();
            // Inputs that come anew are decoded anew, whatever the pass before came to.
            if (restart_.exchange(false)) {
                // The compare-and-exchange sets the running state without overwriting an abort
                // that arrives from another thread at the same moment.
                int32_t s = state_;
                while (s != NIMREL_ABORTED && !state_.compare_exchange_weak(s, NIMREL_RUNNING)) {
                }
                decodedTo_ = 0;
                break;
            }
            const int32_t s = state_;
            // New data alone does not leave these states; it takes a Resume or a restart.
            if (s == NIMREL_IDLE || s == NIMREL_STOPPED || s == NIMREL_FINISHED) {
                Wait();
                continue;
            }
            if (decodedTo_ < windowEnd_ || inputEnded_) break;
            Wait();
        }
        if (abort_ || state_ == NIMREL_ABORTED) break;
        // A pass reads its inputs afresh (a source may have been cleared and written again).
        for (auto& [name, reader] : inputs_) reader->Forget();
        // Both counts are taken before the pass, so that anything arriving during it shows up as a
        // difference afterwards.
        const uint64_t endings = endings_.load();
        const uint64_t stops = stops_.load();
        BeginDecode();
        int64_t position = windowBegin_;
        // The decoder may move the start; the window and the progress then count from there. If it
        // refuses, nothing is decoded, yet the pass can still be reported as finished.
        if (CheckInputs(&position, TRUE)) {
            windowBegin_ = position;
            decodedTo_ = position;
            DecodeTo(&position);
            decodedTo_ = position;
        }
        const int32_t s = state_;
        // A pass that was stopped is no pass over the inputs, whatever came after the stop.
        if (s == NIMREL_STOPPED || restart_ || clearAsked_ || stops_.load() != stops) continue;
        if (s == NIMREL_ABORTED) break;
        // The inputs ended while the pass ran, short of the window it has now: their Resume may
        // have come before the pass was done, and setting the state now would lose it, so one
        // more pass goes over all of it.
        if (endings_.load() != endings && decodedTo_ < windowEnd_) continue;
        state_ = NIMREL_FINISHED;
        PostDataEnd();
    }
    state_ = NIMREL_IDLE;
    return TRUE;
}

BOOL CPlug::CanContinueSlow(int64_t position) {
    // Only this thread writes the position and its readers (the status) need no order with it:
    // a plain store, not a fence (as on the fast path).
    decodedTo_.store(position, std::memory_order_relaxed);
    // Holds the decoder inside its pass while it is paused or has used up the window with inputs
    // still to come.
    while (!abort_) {
        if (state_ != NIMREL_PAUSED && (decodedTo_ < windowEnd_ || inputEnded_)) break;
        Wait();
    }
    // With the window used up and the inputs ended, the state goes to stopped and the decoder gets
    // FALSE. An abort set meanwhile is kept.
    if (decodedTo_ >= windowEnd_ && inputEnded_) {
        int32_t s = state_;
        while (s != NIMREL_ABORTED && !state_.compare_exchange_weak(s, NIMREL_STOPPED)) {
        }
    }
    const int32_t s = state_;
    return (s == NIMREL_STOPPED || s == NIMREL_ABORTED || abort_ || restart_) ? FALSE : TRUE;
}

// ---- window and inputs

void CPlug::RecomputeWindow() {
    // The window starts at the earliest begin and stops at the earliest end, so decoding waits for
    // the input that lags behind. Inputs of 0 to 1000 and 200 to 700 give 0 to 700; with none
    // attached it is 0 to 0.
    bool any = false;
    int64_t begin = 0;
    int64_t end = 0;
    for (auto& [name, reader] : inputs_) {
        // Inputs the settings leave unused (SPI without chip select) do not bound the window.
        if (!reader->IsAttached()) continue;
        const int64_t b = reader->CommonBegin();
        const int64_t e = reader->CommonEnd();
        begin = any ? std::min(begin, b) : b;
        end = any ? std::min(end, e) : e;
        any = true;
    }
    windowBegin_ = begin;
    windowEnd_ = end;
}

// Source 0 sets the window and all inputs at once; any other id updates the matching readers and
// derives the window from them. The answer is the low 32 bits of the window's end.
int32_t CPlug::OnDataUpdate(uint32_t sourceId, int64_t begin, int64_t end) {
    bool emptied = false;
    bool anew = false;
    {
        std::lock_guard lock(windowLock_);
        const bool held = windowEnd_.load() != windowBegin_.load();
        if (sourceId != 0) {
            for (auto& [name, reader] : inputs_) {
                if (reader->DataId() != sourceId) continue;
                // A begin of 0 means that the known begin stays.
                if (begin != 0) reader->begin = begin;
                // Data that reaches less far than before comes anew (a capture played back
                // again): it has not ended until its producer says so again.
                if (end < reader->end.load()) {
                    // An end of 300 after one of 5000, for instance, takes back the ended mark
                    // and, on a decoder that is not idle, asks for a restart.
                    anew = true;
                    if (reader->ended.exchange(false)) inputEnded_ = false;
                }
                reader->end = end;
            }
            RecomputeWindow();
        } else {
            const int64_t b = begin != 0 ? begin : windowBegin_.load();
            windowBegin_ = b;
            windowEnd_ = end;
            for (auto& [name, reader] : inputs_) {
                reader->begin = b;
                reader->end = end;
            }
        }
        // Only an update that empties the window stops decoding (the data was taken back, as
        // before a capture is read out); one that finds it empty does not: the first of several
        // inputs told of new data leaves the window empty until the others are told too.
        emptied = held && windowEnd_.load() == windowBegin_.load();
    }
    if (emptied && state_ != NIMREL_IDLE) {
        // The output is emptied by the run's own thread, which may be writing it now.
        clearAsked_ = true;
        Stop();
        decodedTo_ = 0;
        return 0;
    }
    // Inputs that come anew from their start are decoded anew as they come (the run's next
    // pass begins at once); an idle decoder decodes when it runs.
    if (anew && !emptied && state_ != NIMREL_IDLE && state_ != NIMREL_ABORTED) restart_ = true;
    Wake();
    return static_cast<int32_t>(static_cast<uint32_t>(windowEnd_.load()));
}

void CPlug::OnDataEnd(uint32_t sourceId) {
    // Source 0 ends all inputs at once, without counting an ending or resuming the run.
    if (sourceId == 0) {
        inputEnded_ = true;
        Wake();
        return;
    }
    bool all = true;
    bool any = false;
    for (auto& [name, reader] : inputs_) {
        if (reader->DataId() == sourceId) reader->ended = true;
        if (!reader->IsAttached()) continue;
        any = true;
        if (!reader->ended) all = false;
    }
    // Every attached input must have ended; detached ones are ignored, and with none attached
    // nothing counts as ended.
    inputEnded_ = all && any;
    if (inputEnded_) {
        // Run compares this count with the one it took before its pass. The Resume lets a finished
        // or stopped run go over the final data.
        endings_.fetch_add(1);
        Resume();
    }
    Wake();
}

void CPlug::OnDataReset(uint32_t sourceId) {
    // The lock stays held while UpdateFrequency refreshes the output, which can post a reset
    // message, so the host's handler may run under it.
    std::lock_guard lock(windowLock_);
    for (auto& [name, reader] : inputs_) {
        if (reader->DataId() != sourceId || !reader->IsAttached()) continue;
        // Its data comes anew: it has not ended until its producer says so again.
        if (reader->ended.exchange(false)) inputEnded_ = false;
        reader->Forget();
        // The description is read again before the rates are compared, so that the comparison
        // rests on the new data.
        reader->ReadDescription();
        UpdateFrequency(reader);
    }
}

BOOL CPlug::SetInput(const wchar_t* name, uint32_t dataId) {
    if (!name || !factory_) return FALSE;
    auto it = inputs_.find(name);
    if (it == inputs_.end()) return FALSE;
    CReadData* reader = it->second;
    // Setting the same source again changes nothing and does not reopen it; an id of 0 detaches
    // the input.
    if (reader->DataId() == dataId && (dataId == 0 || reader->IsAttached())) return TRUE;
    if (reader->IsAttached()) {
        factory_->CloseDataManager(reader->DataId());
        reader->Attach(nullptr);
    }
    // The marks of the former source must not carry over, or the new one could count as ended
    // already.
    reader->ended = false;
    reader->begin = 0;
    reader->end = 0;
    IReadDataManager* source = nullptr;
    if (dataId != 0 && factory_->OpenReadDataManager(dataId, &source) && source) {
        reader->Attach(source);
        // One sample rate for all inputs: a bus of another rate is refused.
        for (auto& [other, r] : inputs_) {
            // With one input at 50 MHz, a second at 100 MHz is closed and detached again, and the
            // first stays as it was.
            if (r == reader || !r->IsAttached() || r->Frequency() == reader->Frequency()) continue;
            factory_->CloseDataManager(dataId);
            reader->Attach(nullptr);
            UpdateFrequency(reader);
            return FALSE;
        }
    }
    UpdateFrequency(reader);
    return TRUE;
}

void CPlug::UpdateFrequency(CReadData* reader) {
    // The common rate is the highest among the attached inputs and at least 1.0, which also serves
    // when none is attached.
    double x = 1.0;
    for (auto& [name, r] : inputs_)
        if (r->IsAttached()) x = std::max(x, r->Frequency());
    if (x == frequency_.load()) {
        // When the common rate is unchanged, only the reader at hand needs its scale; a new rate
        // has to reach all of them.
        if (reader) reader->SetScale(x);
    } else {
        frequency_ = x;
        for (auto& [name, r] : inputs_) r->SetScale(x);
    }
    // Done even when the rate is the same, because the sources themselves may have changed.
    BuildSourceInfo();
}

BOOL CPlug::AttachData(const wchar_t* name, uint32_t dataId) {
    if (!factory_) return FALSE;
    IReadDataManager* other = nullptr;
    if (!factory_->OpenReadDataManager(dataId, &other) || !other) return FALSE;
    // The data set is open only around this call, so the hook must not keep the pointer. Its
    // answer is ignored.
    OnAttachData(name ? name : L"", other);
    factory_->CloseDataManager(dataId);
    return TRUE;
}
