// The scripted module of the framework tests: a module library whose info, answers and
// behaviour each test sets, and which records what its node did to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IDevice.h"

struct ReceivedMessage {
    uint32_t id = 0;
    int32_t peer = 0;
    Orvane3::MessageArg first, second;
    std::wstring text;  // the first argument's text when it is V_BSTR
    std::thread::id thread;
};

struct TestModuleScript {
    std::wstring info;                         // GetInfo
    std::wstring state;                        // GetState
    std::map<std::wstring, uint32_t> dataIds;  // GetOutBusDataId
    BOOL openResult = TRUE;
    // Runs after the message is recorded; its result is the module's answer.
    std::function<BOOL(const ReceivedMessage&)> onMessage;
    std::function<BOOL(Orvane3::IOVStorage*, const wchar_t*)> onSerialize;
    // Runs after the command is recorded, outside the script's lock.
    std::function<void(const std::wstring&)> onCommand;

    // What the module saw, guarded by m.
    std::mutex m;
    std::condition_variable changed;
    std::vector<ReceivedMessage> received;
    std::vector<std::wstring> inputs;    // UpdateInput texts
    std::vector<std::wstring> commands;  // Command texts
    int opens = 0;
    int releases = 0;
    int inside = 0;  // OnMessage calls that have not returned
    Orvane3::ICallBack* callback = nullptr;

    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, limit, [&] { return pred(*this); });
    }
    std::vector<ReceivedMessage> Received() {
        std::lock_guard<std::mutex> g(m);
        return received;
    }
    std::vector<ReceivedMessage> ReceivedId(uint32_t id) {
        std::lock_guard<std::mutex> g(m);
        std::vector<ReceivedMessage> r;
        for (const auto& x : received)
            if (x.id == id) r.push_back(x);
        return r;
    }
    Orvane3::ICallBack* Callback() {
        std::lock_guard<std::mutex> g(m);
        return callback;
    }
};

// Exported by the module library: scripts are found by the item's SCRIPT attribute.
using RegisterScriptFunc = void (*)(const wchar_t* key, TestModuleScript* script);
