// The row painter of a logic data set of 2 to 64 channels: the bus in one of three display
// modes (values, chart over an analog summary, alias table), one child row per channel (a
// bus-split reader each), and a worker thread that feeds the analog summary as data arrives.
//
// Threads: the user-interface thread draws, shows sheets and menus; OnDataUpdate comes from
// the data-delivering thread; the worker feeds the summary.  The summary is touched only under
// `summaryLock_`.  Destroy stops the worker and waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/IAliasChart.h"
#include "Views/Cindral/RowImp.h"

namespace Orvane3::cindral {

// The messages of the alias node that a bus row sends.
enum : uint32_t {
    kMsgAliasGetList = 170,
    kMsgAliasSubscribe = 171,
    kMsgAliasRelease = 172,
};

// The mask text of a channel: the first ceil(width ÷ 8) bytes (at most 8) of the mask, lowest
// first, two upper-case hexadecimal digits and a blank each.
std::wstring MaskText(uint64_t mask, uint32_t widthBits);

class CRowImpBus final : public CRowImpBase {
public:
    CRowImpBus(IBasicDataManager* source, ImpCallBack* callback);

    BOOL Init(IDataManagerFactory* factory) override;
    BOOL Reload() override;
    BOOL OnDataUpdate(int64_t position) override;
    void Destroy() override;
    void SetTag(uint32_t tag) override {
        mode = tag;
        NoteSettings();
    }
    BOOL GetText(std::wstring& text, int kind) override;
    void OnMenuCommand(const wchar_t* itemText) override;
    BOOL GetProperty(double time, double divisor, std::wstring& text) override;
    BOOL SetProperty(const wchar_t* name, const wchar_t* value) override;
    BOOL GetToolTip(double time, double divisor, std::wstring& text) override;
    BOOL GetNextEdge(double divisor, double& time) override { return NextEdge(divisor, time); }
    BOOL GetPrevEdge(double divisor, double& time) override { return PrevEdge(divisor, time); }
    void Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin, double end,
              double divisor) override;

    // Bound to the sheet.
    std::wstring caption;
    COLORREF waveColor = 0xFFFFFF;
    COLORREF textColor = 0xFFFFFF;
    uint32_t mode = 0;  // 0 values, 1 chart, 2 alias table
    std::wstring aliasName;
    uint32_t showUnaliased = 1;
    uint32_t analogType = 0;
    uint32_t textFormat = 0;

    // For tests: the channel data ids, the summary's id, whether the worker runs and whether a
    // rebuild of the summary is pending.
    const std::vector<uint32_t>& ChannelIds() const { return channels_; }
    uint32_t SummaryId() const { return summaryId_; }
    bool WorkerRunning() const { return worker_.joinable(); }
    bool RebuildPending() const { return rebuild_.load(); }
    // The summary's processed end (what the worker brought it up to).
    int64_t SummaryPosition() const { return summaryPosition_.load(); }
    // The run the last "查找下一个" or "查找上一个" found, in own samples ([begin, end); begin
    // -1 when none is shown).
    std::pair<int64_t, int64_t> FoundRun() const { return found_; }

private:
    ~CRowImpBus() override = default;
    bool ReadBusInfo();
    void SplitChannels();
    bool OpenAnalogSummary();  // under summaryLock_
    void CloseSummary();       // under summaryLock_
    void Work();
    void Wake();

    void SetItem(const wchar_t* name, const wchar_t* attribute, const std::wstring& value);
    void ReadBack() {
        property_.ExchangeBoundValues(0, XML_EXCHANGE_LOAD);
        NoteSettings();
    }
    // What the worker reads of the settings, published for its thread.
    void NoteSettings() {
        chart_.store(mode == 1);
        summaryType_.store(analogType);
    }
    void EnterMode(uint32_t m);
    void LeaveMode(uint32_t m);
    void FetchAliasList();
    uint32_t AliasId(const std::wstring& name) const;
    void Subscribe(uint32_t id);
    void Release(uint32_t id);
    bool HiddenText() const { return mode == 2 && showUnaliased == 0; }
    // FIND_NEXT, FIND_PRO: the next (previous) run of the value under the click.
    void FindValue(const MenuItem& item, bool forward);
    void DrawFound(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                   double end, double divisor);

    std::wstring ValueText(uint64_t value) const;
    void RunText(ICanvas& canvas, int64_t p, int64_t x, int64_t R, int top, int bottom,
                 uint64_t value, const std::wstring* given);
    void RunShape(PenPath& pen, int64_t p, int64_t x, int64_t R, int top, int bottom, int flags);
    int FlagsOf(uint64_t value) const;
    void ValuesDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                    double end, double divisor);
    void AliasDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                   double end, double divisor);
    void ChartDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                   double end, double divisor);

    std::pair<int64_t, int64_t> found_{-1, -1};
    uint32_t widthBits_ = 0;
    uint32_t channelCount_ = 0;
    IDataManagerFactory* factory_ = nullptr;
    std::vector<uint32_t> channels_;
    std::map<std::wstring, uint32_t> aliasIds_;
    IAliasChart* alias_ = nullptr;
    uint32_t subscribed_ = 0;  // the table subscribed, 0 when none

    std::thread worker_;
    std::atomic<bool> rebuild_{false}, dataChanged_{false}, stop_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::mutex summaryLock_;
    IBasicDataManager* summary_ = nullptr;
    uint32_t summaryId_ = 0;
    std::atomic<int64_t> summaryPosition_{0};
    // Written on the user-interface thread, read by the worker.
    std::atomic<bool> chart_{false};
    std::atomic<uint32_t> summaryType_{0}, summaryWidth_{0};
    std::atomic<int64_t> stepSamples_{0};
};

}  // namespace Orvane3::cindral
