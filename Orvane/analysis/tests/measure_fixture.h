// What the tests of the measure and statistics nodes share: a list view that records what its
// host does with it, a project with the real data manager's factory, a source node whose
// buses the test links into the node, and a wait for the workers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "Orvane/analysis/tests/analysis_fixture.h"
#include "common/IAubrel.h"
#include "common/IPallix.h"
#include "common/IView.h"
#include "common/xml/XmlDom.h"

// A list view: the rows by item id, in the order they were added, and the selection.
class FakeListView final : public Orvane3::IView, public Orvane3::IPallixManager {
public:
    void SetEventPublisher(Orvane3::IEventPublisher*) override {}
    int OnEvent(int, WPARAM, LPARAM) override { return Orvane3::kEventNotHandled; }
    void Release() override {}
    BOOL GetInfo(Orvane3::ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }

    void SetCallBack(Orvane3::IPallixCallBack* c) override { callback = c; }
    BOOL Init(const wchar_t* text, HBITMAP*) override {
        config = text ? text : L"";
        return !config.empty();
    }
    BOOL SetToolBarValue(const wchar_t*, const wchar_t*, const wchar_t*) override { return TRUE; }
    BOOL GetToolBarValue(const wchar_t*, const wchar_t*, std::wstring*) override { return FALSE; }
    BOOL GetItemXml(std::wstring*, int32_t, const wchar_t*) override { return FALSE; }
    BOOL AddItems(const wchar_t* text) override {
        Orvane3::CXMLDOMDocumentHelpPtr dom;
        if (!dom.LoadXmlTextToDocument(text)) return FALSE;
        std::vector<xmlNode*> items = dom.SelectNodes(L"//LISTITEM");
        for (xmlNode* item : items) {
            std::wstring id;
            GetAttributeText(item, L"ITEMID", id);
            std::map<std::wstring, std::wstring> fields;
            for (xmlNode* f : dom.SelectNodes(L"LISTFIELD", item)) {
                std::wstring column, value;
                GetAttributeText(f, L"COLUMNNAME", column);
                GetAttributeText(f, L"VALUE", value);
                fields[column] = value;
            }
            const int32_t n = std::stoi(id);
            if (!rows.count(n)) order.push_back(n);
            rows[n] = fields;
        }
        return TRUE;
    }
    BOOL UpdateItem(const wchar_t* text, int32_t, const wchar_t*) override {
        return AddItems(text);
    }
    BOOL DeleteItem(int32_t item) override {
        rows.erase(item);
        std::erase(order, item);
        return TRUE;
    }
    void DeleteAllItems() override {
        rows.clear();
        order.clear();
    }
    void GetSelectedItems(std::vector<int32_t>* items) override { *items = selected; }
    int32_t GetItemCount() override { return static_cast<int32_t>(rows.size()); }
    int32_t GetColumnCount() override { return 0; }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL Invoke(const wchar_t* command, int32_t item, int32_t) override {
        if (std::wstring(command) == L"INVOKE_SELECT_ITEM") selected = {item};
        return TRUE;
    }

    Orvane3::IPallixCallBack* callback = nullptr;
    std::wstring config;
    std::map<int32_t, std::map<std::wstring, std::wstring>> rows;
    std::vector<int32_t> order;
    std::vector<int32_t> selected;
};

// A chart that records what it was given, in order ("data:...", "style:...").
class FakeChart final : public Orvane3::IAubrel {
public:
    BOOL SetData(const wchar_t* text) override { return Add(L"data:", text); }
    BOOL SetTitle(const wchar_t* text) override { return Add(L"title:", text); }
    BOOL SetStyle(const wchar_t* text) override { return Add(L"style:", text); }
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }

private:
    BOOL Add(const wchar_t* what, const wchar_t* text) {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(what + std::wstring(text ? text : L""));
        return TRUE;
    }
    std::mutex lock_;
    std::vector<std::wstring> calls_;
};

// The project of a node under test: the frame hands out the list view, the project the data
// manager's factory; a source node "Probe" (101) offers buses.
struct AnalysisNodeProject {
    FakeProject project;
    FakeListView view;
    FakeChart chart;
    ScriptedNode probe{project, 101, L"Probe"};

    AnalysisNodeProject() {
        project.sharedObjects[L"DATA_FACTORY"] = proctest::Factory();
        project.frame.nextView = &view;
        project.frame.namedInterfaces[{&view, Orvane3::kListManagerInterface}] =
            static_cast<Orvane3::IPallixManager*>(&view);
        project.frame.namedInterfaces[{&view, Orvane3::kAubrelInterfaceName}] =
            static_cast<Orvane3::IAubrel*>(&chart);
    }

    // Links a bus of the probe into the node's input.
    static std::shared_ptr<OutBusRecord> Link(CBaseDevice& node, const std::wstring& name,
                                              uint32_t dataId,
                                              const std::wstring& type = L"LOGIC") {
        OutBusInfo info;
        info.name = info.caption = info.displayCaption = name;
        info.dataType = type;
        info.dataId = dataId;
        auto bus = std::make_shared<OutBusRecord>(info);
        node.WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
            ins.front()->connections.push_back(BusConnection{101, bus});
        });
        return bus;
    }
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A logic bus description at a sample rate.
inline std::wstring BusInfo(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\" FREQUENCY=\"") +
           frequency + L"\"/>";
}
