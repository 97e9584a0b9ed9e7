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

#include "Devices/Logic/Quillan/IServerClient.h"
#include "Orvane/framework/ProjectHost.h"
#include "common/IView.h"
#include "platform/event.h"
#include "platform/loader.h"

namespace Orvane3 {

// What the list reports to its host (the list controls' callback, in its slot order).
class IHardwareListCallBack {
public:
    virtual void OnToolBarCommand(const wchar_t* name, const wchar_t* value) = 0;
    virtual void OnCellChanged(int64_t item, const wchar_t* name, const wchar_t* value) = 0;
    virtual void OnDeleteItems(const wchar_t* items) = 0;
    virtual void OnGetMenu(int64_t item, const wchar_t* column, std::wstring& menu) = 0;
    virtual int OnInvoke(const wchar_t* event, int64_t item, intptr_t parameter) = 0;

protected:
    ~IHardwareListCallBack() = default;
};

// What the hardware list uses of the list view's model, which the view answers to the name
// "IOVListManager".
class IHardwareListModel {
public:
    virtual void SetCallBack(IHardwareListCallBack* callback) = 0;
    virtual BOOL Init(const wchar_t* listConfig, int flags) = 0;
    virtual BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    virtual BOOL GetCellText(std::wstring& text, int64_t item, const wchar_t* column) = 0;
    virtual BOOL AddItems(const wchar_t* items) = 0;
    virtual BOOL DeleteAllItems() = 0;

protected:
    ~IHardwareListModel() = default;
};

inline constexpr const wchar_t* kHardwareViewXml =
    L"<VIEW NAME=\"HardwareView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"设备管理\" FRAMETYPE=\"PANE_LEFT\"/>";
inline constexpr const wchar_t* kListManagerName = L"IOVListManager";
// The list configuration: two tool bar buttons and three columns.
extern const wchar_t* const kHardwareListConfig;

class CHardwareManager : public IHardwareListCallBack {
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

    void OnToolBarCommand(const wchar_t* name, const wchar_t* value) override;
    void OnCellChanged(int64_t item, const wchar_t* name, const wchar_t* value) override;
    void OnDeleteItems(const wchar_t*) override {}
    void OnGetMenu(int64_t, const wchar_t*, std::wstring&) override {}
    int OnInvoke(const wchar_t*, int64_t, intptr_t) override { return 0; }

private:
    void Poll();
    void PollOnce();

    const ProjectHost* host_;
    IView* view_ = nullptr;
    IHardwareListModel* list_ = nullptr;
    std::atomic<bool> visible_{true};
    platform::Library clientLibrary_;
    std::unique_ptr<IServerClient> client_;
    platform::Event stop_{true, false};
    std::thread poll_;
    std::mutex listLock_;
    std::wstring listText_;
    bool changed_ = false;
    std::atomic<int> count_{0};
};

}  // namespace Orvane3
