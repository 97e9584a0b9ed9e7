// Fakes for the tests of the device manager and the hardware list (and of the project that
// holds them): a device server in this process, a list, a main frame that hosts one view, and
// a bounded wait.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IPallix.h"
#include "common/IServerClient.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"

namespace devmgr_test {

using namespace Orvane3;

// A device server in this process: devices by id with their type and lock.
struct FakeClient : IServerClient {
    struct Device {
        uint32_t type;
        const wchar_t* name;
        bool used;
    };
    std::mutex m;
    std::map<uint32_t, Device> devices;
    std::atomic<bool> running{true};
    std::atomic<int> lists{0}, starts{0}, stops{0};
    std::vector<uint32_t> unlocked;
    // Runs inside StartServer (on the caller's thread).
    std::function<void()> onStart;

    BOOL GetDeviceList(std::wstring& text) override {
        ++lists;
        std::lock_guard g(m);
        text = L"<DEVICE_LIST>";
        for (auto& [id, d] : devices)
            text += L"<DEVICE_ID>" + std::to_wstring(id) + L"</DEVICE_ID>";
        text += L"</DEVICE_LIST>";
        return running;
    }
    BOOL GetDeviceInfo(uint32_t id, std::wstring& text) override {
        std::lock_guard g(m);
        auto it = devices.find(id);
        if (it == devices.end()) return FALSE;
        text = L"<DEVICE_INFO><ID>" + std::to_wstring(id) + L"</ID><ISUSING>" +
               (it->second.used ? L"1" : L"0") + L"</ISUSING><DEVICE_TYPE>" +
               std::to_wstring(it->second.type) + L"</DEVICE_TYPE><DEVICE_TYPE_NAME>" +
               it->second.name + L"</DEVICE_TYPE_NAME></DEVICE_INFO>";
        return TRUE;
    }
    BOOL LockDevice(uint32_t, std::wstring&) override { return FALSE; }
    BOOL UnlockDevice(uint32_t id, std::wstring&) override {
        std::lock_guard g(m);
        unlocked.push_back(id);
        return TRUE;
    }
    BOOL Update() override { return running; }
    BOOL StartServer() override {
        ++starts;
        if (onStart) onStart();
        running = true;
        return TRUE;
    }
    BOOL StopServer() override {
        ++stops;
        running = false;
        return TRUE;
    }
    BOOL IsServerRunning() override { return running; }
};

// A list that records what its host asks of it.
struct FakeList : IPallixManager {
    IPallixCallBack* callback = nullptr;
    std::wstring config;
    std::vector<std::wstring> added;
    int clears = 0;
    std::map<std::wstring, std::wstring> toolbar;
    void SetCallBack(IPallixCallBack* c) override { callback = c; }
    BOOL Init(const wchar_t* c, HBITMAP*) override {
        config = c;
        return !config.empty();
    }
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override {
        toolbar[std::wstring(control) + L"." + attribute] = value;
        return TRUE;
    }
    BOOL GetToolBarValue(const wchar_t*, const wchar_t*, std::wstring*) override { return FALSE; }
    BOOL GetItemXml(std::wstring* text, int32_t, const wchar_t*) override {
        *text = L"<LISTFIELD COLUMNNAME=\"ID\" VALUE=\"8193\"/>";
        return TRUE;
    }
    BOOL AddItems(const wchar_t* items) override {
        added.push_back(items);
        return TRUE;
    }
    BOOL UpdateItem(const wchar_t*, int32_t, const wchar_t*) override { return FALSE; }
    BOOL DeleteItem(int32_t) override { return FALSE; }
    void DeleteAllItems() override { ++clears; }
    void GetSelectedItems(std::vector<int32_t>*) override {}
    int32_t GetItemCount() override { return 0; }
    int32_t GetColumnCount() override { return 0; }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL Invoke(const wchar_t*, int32_t, int32_t) override { return TRUE; }
};

// A main frame that hosts one view: every OpenView gives `view`; asked for an interface of
// it, the frame answers `list` for the list interface when one is set, and otherwise asks the
// view itself.
struct OneViewFrame : IMainFrameHost {
    IView* view = nullptr;
    void* list = nullptr;
    bool shown = true;
    std::vector<std::wstring> opened;
    int closed = 0;
    LRESULT OpenView(const wchar_t* xml, IView** v) override {
        opened.push_back(xml);
        *v = view;
        return 0;
    }
    LRESULT CloseView(IView*) override {
        ++closed;
        return 0;
    }
    LRESULT ShowProperties(IPropertyAccess*, const wchar_t*) override { return 0; }
    LRESULT RequestView(IView*, ViewRequest* r) override {
        if (r->code == VIEW_REQ_IS_VISIBLE) *reinterpret_cast<int*>(r->value1) = shown ? 1 : 0;
        return 0;
    }
    LRESULT RefreshProperties() override { return 0; }
    BOOL QueryViewInterface(IView* v, const wchar_t* name, void** object) override {
        *object = nullptr;
        if (list) {
            if (std::wstring(name) == kListManagerInterface) *object = list;
        } else {
            v->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                       reinterpret_cast<LPARAM>(object));
        }
        return *object != nullptr;
    }
    void RunOnUiThread(const std::function<void()>& work) override { work(); }
    void PumpUntil(const std::function<bool()>& done) override {
        while (!done()) std::this_thread::yield();
    }
    void WakePump() override {}
};

template <class Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace devmgr_test
