// The decoder framework compiled into every decoder library: CPlug implements INimrel with
// neutral defaults; each library derives its CDecode from it and overrides the protocol's own
// operations.
//
// The run loop and CanContinue poll the state, the abort flag, the window and the input-ended
// flag; those are atomics, so the messages that change them may come on any thread.  The
// waits sleep at most kPollMs and are cut short when one of those values changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/plug/BitBuffer.h"
#include "common/plug/DecodeOutput.h"
#include "common/plug/INimrel.h"
#include "common/plug/ReadData.h"
#include "common/xml/XMLDocument.h"
#include "platform/loader.h"

// The template ids of a decoder library (0: the library has none).
struct PlugResources {
    uint16_t description = 201;
    uint16_t settings = 202;
    uint16_t status = 203;
    uint16_t busInfo = 205;
    uint16_t parity = 0;  // appended to the output description as its last child
    // The decoder's picture: the library's name and the number of its bitmap.
    const char* library = nullptr;
    uint16_t bitmap = 0;
};

class CPlug : public Orvane3::INimrel {
public:
    static constexpr int kPollMs = 100;

    explicit CPlug(const PlugResources& resources);
    ~CPlug() override;
    CPlug(const CPlug&) = delete;
    CPlug& operator=(const CPlug&) = delete;

    // Whether the data manager's factory was found (a decoder cannot work without it).
    bool HasFactory() const { return factory_ != nullptr; }

    // INimrel
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL SetCallBack(Orvane3::IPlugCallBack* callback) override;
    BOOL Open() override;
    void Release() override;
    BOOL GetInfo(std::wstring* text) override;
    BOOL Reset() override;
    BOOL GetSetup(std::wstring* text) override;
    BOOL GetStatus(std::wstring* text) override;
    BOOL GetBitmap(HBITMAP* bitmap) override;
    BOOL GetProperties(std::wstring* text) override;
    int32_t SetSetup(const wchar_t* path, const wchar_t* value, std::wstring* error) override;
    BOOL SetInput(const wchar_t* name, uint32_t dataId) override;
    BOOL GetOutput(const wchar_t* name, uint32_t* dataId) override;
    BOOL Run() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Abort() override;
    BOOL CheckInputs(int64_t* position, BOOL flag) override;
    int32_t OnDataUpdate(uint32_t sourceId, int64_t begin, int64_t end) override;
    void OnDataEnd(uint32_t sourceId) override;
    void OnDataReset(uint32_t sourceId) override;
    BOOL AttachData(const wchar_t* name, uint32_t dataId) override;
    BOOL Reserved(uint32_t, uint32_t, uint32_t) override { return TRUE; }
    BOOL BeginDecode() override { return TRUE; }
    BOOL DecodeTo(int64_t*) override { return TRUE; }
    BOOL OnAttachData(const std::wstring&, Orvane3::IBasicDataManager*) override { return FALSE; }
    BOOL OnSetupChanged(std::wstring&, std::wstring&) override { return TRUE; }
    void ExchangeSetup(BOOL) override {}
    // A decoder opened with OpenDecodeOutput sets its output up again; others have nothing to do.
    BOOL BuildSourceInfo() override;

    int32_t State() const { return state_.load(); }
    int64_t WindowBegin() const { return windowBegin_.load(); }
    int64_t WindowEnd() const { return windowEnd_.load(); }
    double Frequency() const { return frequency_.load(); }

protected:
    BOOL RegisterInput(const std::wstring& name, CReadData* reader);
    // Makes the output's data sets; FALSE when the data manager refuses them.
    BOOL RegisterOutput(const std::wstring& name, CDecodeOutput* output, const wchar_t* writeInfo);
    void BindSetup(const wchar_t* name, XmlValueRef field, BOOL load);
    void PostDataUpdate(uint32_t outputId, int64_t position);
    void PostDataReset(uint32_t outputId);
    void PostDataEnd();
    void PostInputsChanged();
    // The pause and end check of DecodeTo; `position` is how far decoding has come.
    BOOL CanContinue(int64_t position) {
        // Running inside the window, as nearly always: nothing to wait for.
        if (state_.load() == Orvane3::NIMREL_RUNNING && !abort_.load() &&
            position < windowEnd_.load()) [[likely]] {
            decodedTo_.store(position, std::memory_order_relaxed);
            return TRUE;
        }
        return CanContinueSlow(position);
    }
    void UpdateFrequency(CReadData* reader);

    // Reading inputs that may still grow (a capture read out in parts, a playback).  Below the
    // window end the inputs hold their final data; beyond it nothing is known until every input
    // has ended.  These queries give the answers the reader's own queries give over the whole
    // data, waiting for the window to grow as far as an answer needs, so that a decoder that
    // reads through them decodes growing inputs as it decodes them all at once.  Once the inputs
    // have ended they are the reader's queries.  A wait gives up on a stop or an abort: the
    // query then answers FALSE and decoding ends with the pass.
    enum class Reach { kInside, kEnded, kStopped };
    // Waits until the position lies inside the window (kInside), the inputs have ended
    // without reaching it (kEnded), or decoding must stop (kStopped).
    Reach ReachTo(int64_t position);
    // Whether the position lies inside the window, after waiting for it.
    bool Within(int64_t position) {
        if (position < windowEnd_.load(std::memory_order_relaxed)) [[likely]]
            return true;
        return ReachTo(position) == Reach::kInside;
    }
    BOOL NextEdgeOf(const CLogicReadData& line, int64_t& position, int64_t* value = nullptr,
                    int64_t knownEnd = 0) {
        int64_t p = position;
        int64_t v = 0;
        if (line.NextEdge(p, &v, knownEnd) && p < windowEnd_.load(std::memory_order_relaxed))
            [[likely]] {
            position = p;
            if (value) *value = v;
            return TRUE;
        }
        return NextEdgeWaiting(line, position, value, knownEnd);
    }
    [[gnu::always_inline]] BOOL SeekLowOf(const CLogicReadData& line, int64_t& position) {
        return SeekOf(line, position, false);
    }
    [[gnu::always_inline]] BOOL SeekHighOf(const CLogicReadData& line, int64_t& position) {
        return SeekOf(line, position, true);
    }
    // The same without waiting: the answer the data known so far gives.  `pending` is set (and
    // FALSE answered) when that answer lies beyond the window end and may still come.
    BOOL KnownSeek(const CLogicReadData& line, int64_t& position, bool high, bool& pending) {
        const int64_t end = windowEnd_.load(std::memory_order_relaxed);
        if (position < end) [[likely]] {
            if ((line.ValueAt(position) != 0) == high) {
                pending = false;
                return TRUE;
            }
            int64_t p = position;
            int64_t v = 0;
            if (line.NextEdge(p, &v) && p < end) [[likely]] {
                pending = false;
                position = p;
                return TRUE;
            }
        }
        return KnownSeekSlow(line, position, high, pending);
    }
    // Sets the output's description and chained-reader configuration, then, for a refresh,
    // resets the chain and announces it (message 112).
    void SetupOutput(CDecodeOutput& output, const std::wstring& description,
                     const std::wstring& sources, BOOL withPath);
    // A decoder with one output: registers it under the name, sets it up from
    // OutputDescription and SourcesInfo, and writes the fields into the settings.
    BOOL OpenDecodeOutput(const std::wstring& name, CDecodeOutput* output);
    // The output's description and the sources it is decoded from, as the decoder's settings
    // and inputs word them now.
    virtual std::wstring OutputDescription() const { return {}; }
    virtual std::wstring SourcesInfo() const { return {}; }

    // A setting's new value before it is applied; FALSE refuses it (SetSetup answers 0 with
    // `why` as its error, and the document and the fields keep their values).  Also checks
    // values loaded from a project (`why` null).
    virtual bool AcceptSetup(const std::wstring& name, const std::wstring& value,
                             std::wstring* why);
    // After settings were loaded from a project: what OnSetupChanged derives from them at
    // edit time (descriptions, enables) is derived again.
    virtual void OnSetupLoaded() {}

    CXMLDocument& Settings() { return settings_; }
    CXMLDocument& Description() { return description_; }
    const std::wstring& BusInfoTemplate() const { return busInfoTemplate_; }
    // The description template again (descriptions edited by a setting start from it).
    BOOL ReloadDescription();
    Orvane3::IDataManagerFactory* Factory() const { return factory_; }
    bool Aborted() const { return abort_.load(); }
    bool InputEnded() const { return inputEnded_.load(); }

private:
    void RecomputeWindow();  // under windowLock_
    void Wait();
    // Waits (after the wake count `wakes` was read) until something may have changed.
    void WaitAfter(uint64_t wakes);
    // Waits until the window end is no longer `seen` or the inputs have ended; FALSE on a stop
    // or an abort.
    bool AwaitWindow(int64_t seen);
    BOOL NextEdgeWaiting(const CLogicReadData& line, int64_t& position, int64_t* value,
                         int64_t knownEnd);
    BOOL KnownSeekSlow(const CLogicReadData& line, int64_t& position, bool high, bool& pending);
    [[gnu::always_inline]] BOOL SeekOf(const CLogicReadData& line, int64_t& position, bool high) {
        if (position < windowEnd_.load(std::memory_order_relaxed)) [[likely]] {
            if ((line.ValueAt(position) != 0) == high) return TRUE;
            return NextEdgeOf(line, position);
        }
        return SeekWaiting(line, position, high);
    }
    BOOL SeekWaiting(const CLogicReadData& line, int64_t& position, bool high);
    BOOL CanContinueSlow(int64_t position);
    void Wake();
    void CloseAll();
    bool settingsLoaded() const { return settingsLoaded_; }

    PlugResources resources_;
    HBITMAP bitmap_ = nullptr;
    CXMLDocument settings_{L"PLUG"};
    CXMLDocument description_{L"PLUG"};
    CXMLDocument status_{L"INFO"};
    std::wstring busInfoTemplate_;
    CDecodeOutput* decodeOutput_ = nullptr;  // OpenDecodeOutput's
    Orvane3::IPlugCallBack* callback_ = nullptr;
    std::atomic<int32_t> state_{Orvane3::NIMREL_IDLE};
    std::atomic<bool> abort_{false};
    platform::Library library_;
    Orvane3::IDataManagerFactory* factory_ = nullptr;
    std::map<std::wstring, CReadData*> inputs_;
    std::map<std::wstring, CDecodeOutput*> outputs_;
    std::atomic<double> frequency_{1.0};
    std::atomic<int64_t> windowBegin_{0};
    std::atomic<int64_t> windowEnd_{0};
    std::atomic<int64_t> decodedTo_{0};
    std::atomic<bool> inputEnded_{false};
    // Inputs came anew: the pass in progress ends and the next begins.
    std::atomic<bool> restart_{false};
    // The window was emptied: the run's thread empties the output.
    std::atomic<bool> clearAsked_{false};
    // Counts the stops, so that a pass knows it was stopped although it runs again now.
    std::atomic<uint64_t> stops_{0};
    // Counts the times every input ended, so that a pass knows when that happened meanwhile.
    std::atomic<uint64_t> endings_{0};
    std::atomic<bool> error_{false};
    std::mutex windowLock_;  // the message threads among themselves
    std::mutex waitLock_;
    std::condition_variable waitCv_;
    std::atomic<uint64_t> wakeCount_{0};
    std::map<std::wstring, XmlValueRef> bound_;  // setting name -> decoder field
    bool settingsLoaded_ = false;
    bool closed_ = false;
};

// The export of a decoder library: CreateNimrel making a `Decoder`, or null when it cannot be
// made or finds no data manager.
#define ORVANE_NIMREL_EXPORT(Decoder)                                                 \
    extern "C" __attribute__((visibility("default"))) Orvane3::INimrel* CreateNimrel( \
        const wchar_t*) {                                                             \
        try {                                                                         \
            auto* decoder = new Decoder;                                              \
            if (decoder->HasFactory()) return decoder;                                \
            delete decoder;                                                           \
        } catch (...) {                                                               \
        }                                                                             \
        return nullptr;                                                               \
    }
