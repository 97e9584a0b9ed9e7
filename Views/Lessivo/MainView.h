// The waveform view "Views/Lessivo.so" (export CreateView): at once a view of the main frame
// and the module of the project node that shows captured data.  It joins the waveform frame
// ("Wendrick.so", beside this library), the row painters ("Cindral.so", beside it too) and the
// data manager of the project, and turns the requests of the frame and the painters into
// project messages.
//
// Threads.  The view lives on the user-interface thread that owns its window.  OnMessage may
// come on any thread: data updates and data ends are handled there (they only move row ends
// and mark a redraw); every other message, and UpdateInput, runs on the window's thread while
// the caller waits.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "Views/Lessivo/RowTree.h"
#include "common/IDevice.h"
#include "common/IView.h"
#include "common/PropertyAccess.h"
#include "platform/plugin.h"

namespace Orvane3::lessivo {

class CMainView;

// Node message ids the view handles and sends.
enum : uint32_t {
    kMsgDataUpdate = 110,
    kMsgDataEnd = 111,
    kMsgDataReset = 112,
    kMsgTriggerRanger = 120,
    kMsgViewGoToPoint = 140,
    kMsgViewUpdate = 141,
    kMsgViewRefresh = 142,
    kMsgFindShowFind = 182,
};

// Ribbon command ids of the view.
enum : uint32_t {
    kCmdModePointer = 101,
    kCmdModeMove = 102,
    kCmdModeMagnifier = 103,
    kCmdZoomOut = 201,
    kCmdZoomIn = 202,
    kCmdZoomFull = 203,
    kCmdGoStart = 301,
    kCmdGoEnd = 305,
    kCmdHorizontalGrid = 401,
    kCmdVerticalGrid = 402,
    kCmdToolBar = 403,
    kCmdNavigator = 404,
};

inline constexpr const wchar_t* kWaveformViewGuid = L"{23988962-EA96-4161-B607-175690FA4086}";
inline constexpr const wchar_t* kWaveformViewName = L"波形视图";

class CImpCallBack final : public ImpCallBack {
public:
    void Bind(ICallBack* host, IWendrick* frame, CMainView* view) {
        host_ = host;
        frame_ = frame;
        view_ = view;
    }
    // A row's range set for trigger: to the trigger node as "OV_MSG_TRIGGER_RANGER" (the data
    // id, and the range in the data's own samples).
    BOOL AddRange(uint32_t dataId, const wchar_t* name, int64_t begin, int64_t end) override;
    BOOL Reserved1(uint32_t, const wchar_t*, int64_t) override { return FALSE; }
    BOOL Reserved2(uint32_t, const wchar_t*, const wchar_t*) override { return FALSE; }
    BOOL SetChildRows(uint32_t id, const wchar_t* buses) override;
    BOOL GoTo(int64_t sample) override;
    int Redraw() override;
    BOOL Query(uint32_t id, uint32_t* value) override;
    int SendMessage(uint32_t dataId, uint32_t messageId, MessageArg first,
                    MessageArg second) override;

private:
    ICallBack* host_ = nullptr;
    IWendrick* frame_ = nullptr;
    CMainView* view_ = nullptr;
};

class CMainView final : public IView, public ILogicCallback, public IDevice {
public:
    CMainView();
    CMainView(const CMainView&) = delete;
    CMainView& operator=(const CMainView&) = delete;

    // IEventHandler / IView
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override;
    void Release() override;
    BOOL GetInfo(ViewInfo* info) override;
    HWND Create(HWND parent) override;
    HWND GetHwnd() override { return window_; }

    // IDevice
    // The view keeps the order of its top-level rows in its node's container ("RowOrder.XML":
    // their captions), so that a project opened again shows them as they were; a file without
    // it (an older one) leaves them in the order they come.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    BOOL Open(ICallBack* callback) override;
    std::wstring GetInfo() override;
    BOOL GetTypeInfo(DeviceTypeInfo* info) override;
    BOOL Command(const wchar_t* command) override;
    BOOL UpdateInput(const wchar_t* buses) override;
    BOOL GetOutBusDataId(const wchar_t*, uint32_t*) override { return FALSE; }
    std::wstring GetState() override { return {}; }
    BOOL OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                   const MessageArg& second) override;

    // ILogicCallback
    int ShowProperty(const wchar_t* xml) override;
    BOOL Query(uint32_t, uint32_t* value) override {
        if (value) *value = 0;
        return FALSE;
    }
    int SendMessage(uint32_t id, MessageArg first, MessageArg second) override;
    int DeleteRow(IRowItem* row) override;

    IWendrick* Frame() { return frame_.get(); }
    RowTree& Tree() { return tree_; }

private:
    ~CMainView() override;
    // The window's half of the node messages; 1 when the id is handled.
    int HandleNodeMessage(uint32_t id, const MessageArg& first, const MessageArg& second);
    // Runs the work on the window's thread and waits for it.
    void OnWindowThread(const std::function<void()>& work);
    BOOL OnPropertyEdit(const std::wstring& path, const std::wstring& value);
    void Command(uint32_t id, ViewCommand* command);
    void UpdateCommand(uint32_t id, ViewCommandUI* ui);
    void LoadFrame();

    std::wstring info_;
    std::wstring ribbon_;
    // Watched: the holder of the view may delete the window (and the frame inside it) first.
    QPointer<QWidget> window_;
    QPointer<QWidget> frameWindow_;  // declared first: the frame's release looks at it
    platform::Plugin<IWendrick> frame_;
    CImpCallBack painterCallback_;
    RowTree tree_;
    ICallBack* host_ = nullptr;
    CPropertyAccess sheet_;
    int toolBar_ = 0, navigator_ = 0, horizontalGrid_ = 0, verticalGrid_ = 0;
    std::wstring folder_;
};

}  // namespace Orvane3::lessivo
