// Fakes for the framework tests: a main frame with a user-interface thread of its own
// (calls from other threads queue and block, as in the program), a project that keeps nodes
// and links, and an in-memory storage container.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/framework/BaseDevice.h"
#include "Orvane/framework/DeviceLink.h"
#include "Orvane/framework/tests/test_module.h"
#include "common/MainFrameHost.h"
#include "platform/loader.h"
#include "testsupport/MemStorage.h"

// The main frame.  The thread that made it is its user-interface thread.
class FakeFrame final : public Orvane3::IMainFrameHost {
public:
    // The constructing thread is recorded for good, so build the frame on the thread that will
    // later run ServeUntil.
    FakeFrame() : ui_(std::this_thread::get_id()) {}

    bool OnUiThread() const { return std::this_thread::get_id() == ui_; }

    // Runs work on the user-interface thread: directly there, else queued, and waits.
    void Call(const std::function<void()>& work) {
        // Queuing here would hang: this thread is the one that empties the queue, so it would wait
        // for itself.
        if (OnUiThread()) {
            work();
            return;
        }
        auto done = std::make_shared<bool>(false);
        {
            std::lock_guard<std::mutex> g(m_);
            // work is captured by reference, which holds because the caller stays blocked below
            // until the task has run.
            queue_.push_back([&work, done, this] {
                work();
                // Setting the flag under m_ means the waiting thread cannot check it, miss the
                // change and then sleep through the notification.
                std::lock_guard<std::mutex> g2(m_);
                *done = true;
            });
            cv_.notify_all();
        }
        std::unique_lock<std::mutex> g(m_);
        // There is no time limit: a call from another thread returns only once the user-interface
        // thread serves the queue, through ServeUntil or PumpUntil.
        cv_.wait(g, [&] { return *done; });
    }

    // Serves queued calls on the user-interface thread until pred() holds or the limit ends.
    template <class Pred>
    bool ServeUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            while (!queue_.empty()) {
                auto task = std::move(queue_.front());
                queue_.pop_front();
                // The lock is dropped while the task runs because the task locks m_ itself to set
                // its flag, and std::mutex is not recursive. Other threads can queue more work
                // meanwhile.
                g.unlock();
                task();
                g.lock();
                cv_.notify_all();
            }
            g.unlock();
            const bool ok = pred();
            g.lock();
            if (ok) return true;
            // A condition that changes without a queued call or WakePump is noticed only at the
            // time limit, when pred gets its last try. Because wakes_ is a count, a wake-up that
            // arrives while pred runs unlocked is kept: with seen_ 2 and wakes_ 3 the wait ends at
            // once.
            if (cv_.wait_until(g, end, [&] { return !queue_.empty() || wakes_ != seen_; }) == false)
                return pred();
            seen_ = wakes_;
        }
    }

    LRESULT OpenView(const wchar_t* viewXml, Orvane3::IView** view) override {
        LRESULT r = 0;
        Call([&] {
            opened.push_back(viewXml ? viewXml : L"");
            *view = nextView;
            // The hook runs after the text is recorded and the view handed out, so a nextView it
            // sets applies to the following OpenView.
            if (onOpenView) onOpenView();
        });
        return r;
    }
    LRESULT CloseView(Orvane3::IView* view) override {
        Call([&] { closed.push_back(view); });
        return 0;
    }
    LRESULT ShowProperties(Orvane3::IPropertyAccess* sheet, const wchar_t* text) override {
        Call([&] {
            sheets.push_back(sheet);
            (void)text;
        });
        return 0;
    }
    LRESULT RequestView(Orvane3::IView* view, Orvane3::ViewRequest* request) override {
        Call([&] {
            requests.emplace_back(view, request->code);
            if (request->code == Orvane3::VIEW_REQ_SET_CAPTION)
                captions.emplace_back(view, reinterpret_cast<const wchar_t*>(request->value1));
            if (request->code == Orvane3::VIEW_REQ_IS_VISIBLE && request->value1)
                *reinterpret_cast<int*>(request->value1) = visibleViews.count(view) ? 1 : 0;
        });
        return 0;
    }
    LRESULT RefreshProperties() override {
        Call([&] { refreshes++; });
        return 0;
    }
    BOOL QueryViewInterface(Orvane3::IView* view, const wchar_t* name, void** object) override {
        BOOL ok = FALSE;
        Call([&] {
            *object = nullptr;
            auto it = viewInterfaces.find(view);
            if (it != viewInterfaces.end() && std::wstring(name) == L"IDevice")
                *object = it->second;
            // This lookup comes second and wins: for the name "IDevice" an entry in
            // namedInterfaces replaces the one from viewInterfaces, even with null, which then
            // gives FALSE.
            auto named = namedInterfaces.find({view, name});
            if (named != namedInterfaces.end()) *object = named->second;
            ok = *object ? TRUE : FALSE;
        });
        return ok;
    }
    void RunOnUiThread(const std::function<void()>& work) override { Call(work); }
    void PumpUntil(const std::function<bool()>& done) override {
        if (OnUiThread()) {
            ServeUntil(done, std::chrono::hours(1));
            return;
        }
        std::unique_lock<std::mutex> g(m_);
        // Off the user-interface thread no queued call is served; done is tested again at each
        // notification. The wait calls its predicate with m_ held, so the lock is released around
        // done and taken again before returning.
        cv_.wait(g, [&] {
            g.unlock();
            const bool ok = done();
            g.lock();
            return ok;
        });
    }
    void WakePump() override {
        std::lock_guard<std::mutex> g(m_);
        ++wakes_;
        cv_.notify_all();
    }

    // What the frame was asked (touched on the user-interface thread only).
    Orvane3::IView* nextView = nullptr;
    std::function<void()> onOpenView;
    std::vector<std::wstring> opened;
    std::vector<Orvane3::IView*> closed;
    std::vector<Orvane3::IPropertyAccess*> sheets;
    std::vector<std::pair<Orvane3::IView*, std::wstring>> captions;
    std::vector<std::pair<Orvane3::IView*, uint32_t>> requests;  // every view request
    std::set<Orvane3::IView*> visibleViews;                      // answers VIEW_REQ_IS_VISIBLE
    std::map<Orvane3::IView*, void*> viewInterfaces;                            // "IDevice"
    std::map<std::pair<Orvane3::IView*, std::wstring>, void*> namedInterfaces;  // any name
    int refreshes = 0;

private:
    std::thread::id ui_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    uint64_t wakes_ = 0, seen_ = 0;
};

// The project: a node table, a link table and the requests a real project answers.
class FakeProject final : public IDeviceProject, public INodeDirectory {
public:
    // host points at members of this object and links is given this, so the project must outlive
    // the nodes that use them.
    FakeProject() : links(this) {
        host.frame = &frame;
        host.project = this;
    }

    // The lock covers only the lookup. The table does not own its nodes, so a node must be removed
    // before it is destroyed.
    CBaseDevice* FindDevice(uint32_t id) override {
        std::lock_guard<std::mutex> g(m_);
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : it->second;
    }
    void AddNode(CBaseDevice* node) {
        std::lock_guard<std::mutex> g(m_);
        nodes_[node->GetId()] = node;
    }
    void RemoveNode(uint32_t id) {
        std::lock_guard<std::mutex> g(m_);
        nodes_.erase(id);
    }

    BOOL PostToDevice(uint32_t target, const Orvane3::MessageRecord& record) override {
        if (record.sender >= 101) modified = true;
        CBaseDevice* node = FindDevice(target);
        // A missing target counts as delivered. SendMessage runs after FindDevice has released m_,
        // so a node may call back into the project.
        return node ? node->SendMessage(record) : TRUE;
    }
    // Each request is recorded and marks the project modified, also one that is answered FALSE.
    // Types 7, 8 and 9 reconnect links, 6 is accepted without further action, and others are
    // refused.
    BOOL HandleRequest(uint32_t type, uint32_t value) override {
        modified = true;
        {
            // The lock ends before links is called: links was given this project, and a FindDevice
            // from there would lock m_ a second time.
            std::lock_guard<std::mutex> g(m_);
            requests.emplace_back(type, value);
        }
        switch (type) {
            case 7:
                links.ReconnectMessages(value);
                return TRUE;
            case 8:
                links.ReconnectOutputs(value);
                return TRUE;
            case 9:
                links.ReconnectInputs(value);
                return TRUE;
            default:
                return type == 6;
        }
    }
    BOOL QueryDevice(uint32_t id, const wchar_t* key, const Orvane3::MessageArg& arg) override {
        CBaseDevice* node = FindDevice(id);
        if (!node) return FALSE;
        // An unknown key still answers TRUE; only a missing node answers FALSE.
        if (std::wstring(key) == L"NAME")
            if (auto* out = arg.AsPointer<std::wstring>()) *out = node->GetName();
        return TRUE;
    }
    void OnNodePropertyChanged(uint32_t id, const wchar_t* key) override {
        modified = true;
        // The nodes are copied under the lock and told after it is released, because FindDevice
        // would lock m_ again if a handler called it. With nodes 101, 102 and 103, a change of 102
        // reaches 101 and then 103.
        std::vector<CBaseDevice*> others;
        {
            std::lock_guard<std::mutex> g(m_);
            changes.emplace_back(id, key);
            for (auto& [nid, n] : nodes_)
                if (nid != id) others.push_back(n);
        }
        for (CBaseDevice* n : others) n->OnNodeChanged(id, key);
    }
    BOOL GetSharedObject(const wchar_t* name, void** object) override {
        auto it = sharedObjects.find(name ? name : L"");
        *object = it == sharedObjects.end() ? nullptr : it->second;
        return *object ? TRUE : FALSE;
    }
    void SetModified() override { modified = true; }
    BOOL HasDataFactory() override { return dataFactory; }
    BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t* request,
                     std::wstring* description) override {
        Orvane3::IOVStream* s = nullptr;
        if (!storage->CreateStream(L"Data", &s) || !s) return FALSE;
        const std::wstring req = request;
        // The characters go in without a terminator or a length: "AB" takes 2 * sizeof(wchar_t)
        // bytes. request must not be null.
        s->Write(req.data(), static_cast<uint32_t>(req.size() * sizeof(wchar_t)));
        s->Release();
        *description = L"<BUSINFO ID=\"" + std::to_wstring(dataId) + L"\"/>";
        return TRUE;
    }

    FakeFrame frame;
    ProjectHost host;
    CLinkTable links;
    std::atomic<bool> modified{false};
    bool dataFactory = true;
    // What GetSharedObject answers ("DATA_FACTORY", ...).
    std::map<std::wstring, void*> sharedObjects;
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::vector<std::pair<uint32_t, std::wstring>> changes;

private:
    std::mutex m_;
    std::map<uint32_t, CBaseDevice*> nodes_;
};

// Loads the test module library once and registers scripts with it.
class TestModules {
public:
    static constexpr const wchar_t* kPath = L"framework_modules\\TestModule.dll";
    static void Register(const std::wstring& key, TestModuleScript* script) {
        static platform::Library lib = [] {
            CBaseDevice::SetModuleFolders({L"framework_modules"});
            return platform::LoadLibrary(kPath);
        }();
        auto reg = lib.GetExportAs<RegisterScriptFunc>("OvTestModuleRegister");
        // ASSERT_NE returns from this function on failure, which is why it must return void; the
        // script then stays unregistered and the caller goes on.
        ASSERT_NE(reg, nullptr) << platform::LastLoadError();
        reg(key.c_str(), script);
    }
    // A device item for the script.
    static std::wstring Item(const std::wstring& key, const std::wstring& caption = L"Module") {
        // Both texts are inserted unescaped, so they must not hold characters special to XML. key
        // must be the one given to Register.
        return L"<ITEM NAME=\"500\" TYPE=\"LOGIC\" CAPTION=\"" + caption + L"\" PATH=\"" +
               std::wstring(kPath) + L"\" SCRIPT=\"" + key + L"\"/>";
    }
};
