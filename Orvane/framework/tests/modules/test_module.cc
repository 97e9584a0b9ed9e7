// A module library for the framework tests.  CreateDevice finds the script named by the
// item's SCRIPT attribute (registered by the test through OvTestModuleRegister) and makes a
// module that answers and records as the script says.
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "Orvane/framework/tests/test_module.h"

using namespace Orvane3;

namespace {

// Guards g_scripts only; what a script holds is guarded by its own mutex m.
std::mutex g_lock;
// The pointers are not owned. A module keeps the one it was made with, so a script must outlive
// its modules.
std::map<std::wstring, TestModuleScript*> g_scripts;

class TestModule final : public IDevice {
public:
    explicit TestModule(TestModuleScript* s) : s_(s) {}

    // Runs the hook without the script's lock and records nothing; a test that counts calls does
    // so in its hook.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override {
        return s_->onSerialize ? s_->onSerialize(storage, request) : TRUE;
    }
    // The callback is kept and the call counted even when openResult makes the open fail.
    BOOL Open(ICallBack* callback) override {
        std::lock_guard<std::mutex> g(s_->m);
        s_->callback = callback;
        s_->opens++;
        s_->changed.notify_all();
        return s_->openResult;
    }
    void Release() override {
        {
            std::lock_guard<std::mutex> g(s_->m);
            s_->releases++;
            s_->changed.notify_all();
        }
        delete this;
    }
    std::wstring GetInfo() override {
        std::lock_guard<std::mutex> g(s_->m);
        return s_->info;
    }
    BOOL GetTypeInfo(DeviceTypeInfo* info) override {
        if (!info) return FALSE;
        info->type = L"LOGIC";
        return TRUE;
    }
    BOOL Command(const wchar_t* command) override {
        // The hook is copied under the lock and called after it is dropped: std::mutex is not
        // recursive, so a hook that takes the lock itself would deadlock.
        std::function<void(const std::wstring&)> handler;
        {
            std::lock_guard<std::mutex> g(s_->m);
            s_->commands.push_back(command ? command : L"");
            handler = s_->onCommand;
        }
        if (handler) handler(command ? command : L"");
        return TRUE;
    }
    BOOL UpdateInput(const wchar_t* buses) override {
        std::lock_guard<std::mutex> g(s_->m);
        s_->inputs.push_back(buses ? buses : L"");
        s_->changed.notify_all();
        return TRUE;
    }
    BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) override {
        std::lock_guard<std::mutex> g(s_->m);
        auto it = s_->dataIds.find(busName ? busName : L"");
        // A bus the script does not list fails and leaves the caller's value as it was.
        if (it == s_->dataIds.end() || !dataId) return FALSE;
        *dataId = it->second;
        return TRUE;
    }
    std::wstring GetState() override {
        std::lock_guard<std::mutex> g(s_->m);
        return s_->state;
    }
    BOOL OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                   const MessageArg& second) override {
        ReceivedMessage r;
        r.id = id;
        r.peer = peer;
        r.first = first;
        r.second = second;
        if (first.type == V_BSTR && first.AsText()) r.text = first.AsText();
        // Lets a test tell a direct call from one made on a delivery thread.
        r.thread = std::this_thread::get_id();
        std::function<BOOL(const ReceivedMessage&)> handler;
        {
            std::lock_guard<std::mutex> g(s_->m);
            s_->received.push_back(r);
            s_->inside++;
            handler = s_->onMessage;
            s_->changed.notify_all();
        }
        // No lock is held here, so the handler may post back through the callback and a nested
        // OnMessage can still record itself; inside then counts both calls.
        const BOOL result = handler ? handler(r) : TRUE;
        {
            std::lock_guard<std::mutex> g(s_->m);
            s_->inside--;
            s_->changed.notify_all();
        }
        return result;
    }

private:
    TestModuleScript* s_;
};

}  // namespace

// C linkage keeps the symbol plain for lookup by name. Registering a key again replaces its
// script.
extern "C" __attribute__((visibility("default"))) void OvTestModuleRegister(
    const wchar_t* key, TestModuleScript* script) {
    std::lock_guard<std::mutex> g(g_lock);
    g_scripts[key] = script;
}

extern "C" __attribute__((visibility("default"))) IDevice* CreateDevice(const wchar_t* item) {
    // The item is an ITEM element with SCRIPT="key"; a tiny scan is enough for the tests.
    const std::wstring text = item ? item : L"";
    const size_t at = text.find(L"SCRIPT=\"");
    if (at == std::wstring::npos) return nullptr;
    // The search text is 8 characters long. Found at 6, it puts the start of the key at 14; the
    // key create then ends at the quote at 20, so 6 characters are taken.
    const size_t start = at + 8, end = text.find(L'"', start);
    const std::wstring key = text.substr(start, end - start);
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_scripts.find(key);
    // A key nobody registered gives null, which is how a test gets a module that refuses to be
    // made.
    return it == g_scripts.end() ? nullptr : new TestModule(it->second);
}
