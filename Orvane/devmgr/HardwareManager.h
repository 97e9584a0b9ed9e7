// The hardware list: a pane that shows every analyzer the device server knows (type, id,
// in use or free), lets the user start, restart and stop the server and free a device.  A
// worker polls the server every 500 ms and builds the rows; the user-interface thread shows
// them from the project's 100 ms refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/framework/ProjectHost.h"
#include "common/IPallix.h"
#include "common/IServerClient.h"
#include "common/IView.h"
#include "platform/event.h"
#include "platform/plugin.h"

namespace Orvane3 {

inline constexpr const wchar_t* kHardwareViewXml =
    L"<VIEW NAME=\"HardwareView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"设备管理\" FRAMETYPE=\"PANE_LEFT\"/>";
// The list configuration: two tool bar buttons and three columns.
extern const wchar_t* const kHardwareListConfig;

// The list view answers the list control's model (IPallixManager) to "IOVListManager"; the
// hardware list is its callback.
class CHardwareManager : public IPallixCallBack {
public:
    // Loads the client library; a test may hand in a client instead (null: none).
    explicit CHardwareManager(const ProjectHost* host);
    CHardwareManager(const ProjectHost* host, std::unique_ptr<IServerClient> client);
    virtual ~CHardwareManager();
    CHardwareManager(const CHardwareManager&) = delete;
    CHardwareManager& operator=(const CHardwareManager&) = delete;

    // Opens the pane and starts the poll; FALSE without a view, a list or a list that
    // refused its configuration.
    BOOL Open();
    // The periodic step, on the user-interface thread.
    void Refresh();
    // Ends the poll (at once, not after its sleep), closes the pane, drops the client.
    void Close();
    virtual int GetDeviceCount() { return count_; }
    // The pane's view (null until opened).
    IView* view() const { return view_; }

    // IPallixCallBack: the server buttons, and a click on a row's button frees its device.
    void OnToolBarCommand(const wchar_t* name, const wchar_t* value) override;
    void OnCellChanged(int32_t item, const wchar_t* name, const wchar_t* value) override;
    void OnDeleteItems(const std::vector<int32_t>&) override {}
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    int OnInvoke(const wchar_t*, intptr_t, intptr_t) override { return 0; }

private:
    void Poll();
    void PollOnce();

    const ProjectHost* host_;
    IView* view_ = nullptr;
    IPallixManager* list_ = nullptr;
    std::atomic<bool> visible_{true};
    platform::Plugin<IServerClient> client_;
    platform::Event stop_{true, false};
    std::thread poll_;
    std::mutex listLock_;
    std::wstring listText_;
    bool changed_ = false;
    std::atomic<int> count_{0};
};

}  // namespace Orvane3
