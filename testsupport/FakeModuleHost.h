// Fakes for the tests of module libraries: the node a module reaches through ICallBack (it
// records what the module posts, answers "DATA_FACTORY", opens a prepared view), and a view
// that answers an interface by name and records the requests it sends its host.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/IDevice.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"

namespace module_test {

// The text is copied while the message is being posted, so a test can read it later without
// following the pointer kept in `first`.
struct Posted {
    uint32_t id = 0;
    int32_t peer = 0;
    Orvane3::MessageArg first, second;
    std::wstring text;  // a V_BSTR first argument
};

class FakeModuleHost final : public Orvane3::ICallBack {
public:
    explicit FakeModuleHost(void* dataFactory = nullptr) : factory(dataFactory) {}

    // Keeps the pointer without owning it; a later call replaces `shown`, and `showCount` tells
    // how many calls there were.
    BOOL ShowProperties(Orvane3::IPropertyAccess* sheet, const wchar_t*) override {
        std::lock_guard<std::mutex> g(m_);
        shown = sheet;
        ++showCount;
        return TRUE;
    }
    // Succeeds even when no view is prepared, so the caller has to look at the pointer. With two
    // entries in `nextViews`, the first two calls take them in order and the third gives null.
    BOOL OpenView(const wchar_t* xml, Orvane3::IView** view) override {
        std::lock_guard<std::mutex> g(m_);
        openedViews.push_back(xml ? xml : L"");
        *view = nextViews.empty() ? nullptr : nextViews.front();
        if (!nextViews.empty()) nextViews.erase(nextViews.begin());
        return TRUE;
    }
    BOOL CloseView(Orvane3::IView* view) override {
        std::lock_guard<std::mutex> g(m_);
        closedViews.push_back(view);
        return TRUE;
    }
    void ReportChange(const wchar_t*) override {}
    // `name` must not be null. Any other name than the one known here sets the result to null and
    // returns FALSE, as does a host made without a factory.
    BOOL GetSharedObject(const wchar_t* name, void** object) override {
        *object = std::wstring(name) == L"DATA_FACTORY" ? factory : nullptr;
        return *object ? TRUE : FALSE;
    }
    BOOL PostDeviceMessage(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
                           const Orvane3::MessageArg& second) override {
        std::lock_guard<std::mutex> g(m_);
        // The name request is answered in place: the caller's string is filled before the call
        // returns. The type is checked first, since only then does the argument point to a
        // wstring. The request is still recorded like the others.
        if (id == Orvane3::NODE_REQ_GET_NAME && first.type == Orvane3::VP_BSTR)
            *first.AsPointer<std::wstring>() = nodeName;
        Posted p{id, peer, first, second, {}};
        if (first.type == Orvane3::V_BSTR && first.value.text) p.text = first.value.text;
        posts.push_back(p);
        // Wakes the waiters whatever the id is; each one counts again for its own id.
        changed_.notify_all();
        return TRUE;
    }

    // Returns copies in order of arrival, so a test can go through them while the module keeps
    // posting.
    std::vector<Posted> Posts(uint32_t id) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Posted> out;
        for (const Posted& p : posts)
            if (p.id == id) out.push_back(p);
        return out;
    }
    // Counts everything recorded since the last Clear(), not since the call. After a wait for 1,
    // the next message of that id needs a count of 2. False when the limit passes first.
    bool WaitCount(uint32_t id, size_t count,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> g(m_);
        return changed_.wait_for(g, limit, [&] {
            size_t n = 0;
            for (const Posted& p : posts) n += p.id == id;
            return n >= count;
        });
    }
    // Forgets the messages only; the recorded views and `showCount` stay.
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        posts.clear();
    }

    std::wstring nodeName = L"Node";
    std::vector<Orvane3::IView*> nextViews;  // handed out by OpenView in order
    std::vector<std::wstring> openedViews;
    std::vector<Orvane3::IView*> closedViews;
    Orvane3::IPropertyAccess* shown = nullptr;
    int showCount = 0;
    std::vector<Posted> posts;
    void* factory;  // what "DATA_FACTORY" gives

private:
    std::mutex m_;
    std::condition_variable changed_;
};

// A view that answers one interface by name and records its requests to the host.
class FakeView : public Orvane3::IView, public Orvane3::IEventPublisher {
public:
    // `object` must already be cast to the interface that `name` stands for, because the void
    // pointer is handed out unchanged.
    FakeView(const wchar_t* name, void* object) : name_(name), object_(object) {
        m_pEventPublisher = this;
    }
    // Ignored, so the publisher set in the constructor stays in place.
    void SetEventPublisher(Orvane3::IEventPublisher*) override {}
    // `wparam` is the address of the name pointer and `lparam` the address of the result. An
    // unknown name also returns 0, with a null result.
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code != Orvane3::VIEW_EVENT_QUERY_INTERFACE) return Orvane3::kEventNotHandled;
        const std::wstring asked = *reinterpret_cast<const wchar_t**>(wparam);
        *reinterpret_cast<void**>(lparam) = asked == name_ ? object_ : nullptr;
        return 0;
    }
    // Does nothing: the view's lifetime stays with the test.
    void Release() override {}
    BOOL GetInfo(Orvane3::ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }
    int Publish(Orvane3::IEventHandler*, int, WPARAM, LPARAM) override { return -1; }
    void SendToHost(Orvane3::IEventHandler*, int code, WPARAM wparam, LPARAM lparam) override {
        Request r{code, wparam, lparam, {}};
        if (code == Orvane3::VIEW_REQ_SET_CAPTION)
            r.caption = reinterpret_cast<const wchar_t*>(wparam);
        // Answered through the caller's pointer from the last show or hide: after a hide request
        // it gives 0.
        if (code == Orvane3::VIEW_REQ_IS_VISIBLE) *reinterpret_cast<int*>(wparam) = visible;
        if (code == Orvane3::VIEW_REQ_SHOW) visible = 1;
        if (code == Orvane3::VIEW_REQ_HIDE) visible = 0;
        requests.push_back(r);
    }
    using Orvane3::IView::SendToHost;

    // `wparam` and `lparam` are kept as raw values; only a caption is copied.
    struct Request {
        int code;
        WPARAM wparam;
        LPARAM lparam;
        std::wstring caption;
    };
    std::vector<Request> requests;
    int visible = 1;

private:
    std::wstring name_;
    void* object_;
};

}  // namespace module_test
