// Nodes for the tests of the analysis nodes' shared lists: a node whose message table, input
// bus and message handler the test gives, in a project whose nodes the test adds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/framework/InfoXml.h"
#include "testsupport/FrameworkFakes.h"

// A node without a module: the test's handler answers what reaches it.
class ScriptedNode final : public CBaseDevice {
public:
    using Handler = std::function<void(const Orvane3::MessageRecord&, const std::wstring& name)>;

    ScriptedNode(FakeProject& project, uint32_t id, const std::wstring& name,
                 const std::wstring& info = L"")
        : project_(project) {
        BindToHost(id, &project.host);
        SetNameOnly(name);
        if (!info.empty()) {
            InfoDocument doc;
            EXPECT_TRUE(doc.Load(info));
            ReadInBuses(doc);
            ReadMessageTable(doc);
        }
        SetOpenFlag();
        project.AddNode(this);
    }
    ~ScriptedNode() override { project_.RemoveNode(GetId()); }
    BOOL OnMessage(const Orvane3::MessageRecord& record) override {
        if (handler) handler(record, MessageName(record.id));
        return TRUE;
    }
    Handler handler;

private:
    FakeProject& project_;
};

// Subscribes a and b to each other for every message name both declare.
inline void SubscribeBoth(CBaseDevice& a, CBaseDevice& b) {
    for (const MessageDef& da : a.Messages()) {
        auto db = b.FindMessage(da.name);
        if (!db) continue;
        a.Subscribe(da.name, b.GetId(), db->id);
        b.Subscribe(da.name, a.GetId(), da.id);
    }
}

// The mark requests an analysis node sends.
inline const wchar_t* kMarkClientInfo =
    L"<INFO NAME=\"CLIENT\"><COMMAND><MODE NAME=\"MARK\">"
    L"<MSG NAME=\"OV_MSG_MARK_GET_INFO\" ID=\"120\" MSGTYPE=\"NOT_IN\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"VP_BSTR\"/>"
    L"<MSG NAME=\"OV_MSG_MARK_GET_LIST\" ID=\"133\" MSGTYPE=\"NOT_IN\" WPARAM=\"VP_BSTR\" "
    L"LPARAM=\"V_VOID\"/>"
    L"</MODE></COMMAND>"
    L"<INBUS NAME=\"In\" CAPTION=\"In\" TIP=\"in\" DATATYPE=\"LOGIC\" MATCHTYPE=\"GROUP\"/>"
    L"</INFO>";
