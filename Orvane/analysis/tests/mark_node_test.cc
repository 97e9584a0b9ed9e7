// The mark node on a project bus: its message table, the scripted messages of a view and a
// capturing node, the manager list, the project stream in a real zip container and ".mrk"
// files read back by python's zipfile.
#include <gtest/gtest.h>

#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/tests/node_fixture.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/propgrid/FileDialog.h"
#include "common/xml/XMLDocument.h"
#include "platform/prompt.h"

using namespace Orvane3;
namespace fs = std::filesystem;

namespace {

// A mark id has its group in the high 16 bits and its index in the low 16, so M(1, 10) is 0x1000A,
// and marks of trigger group 0 lie below 0x10000. An index above 0xFFFF would spill into the group
// bits.
constexpr uint32_t M(uint32_t group, uint32_t index) {
    return (group << 16) | index;
}

// The helpers talk to the node by messages, as a client would, and read the answers back as text
// or ids. Sender 101 is the default client; tests use other sender ids to show what depends on who
// asks. The notices the node sends are gathered in "received", which tests clear just before the
// step they check.
class MarkNodeTest : public NodeOnBus<COVMarkDevice> {
protected:
    void SetUp() override { Start(kMarkInfoResource); }

    // Each character of ids is one group id, so L"12" would subscribe to groups 1 and 2, and a
    // group id of two digits cannot be given.
    void Subscribe(uint32_t sender, const std::wstring& ids) {
        std::wstring list = L"<LIST>";
        for (wchar_t c : ids) list += L"<ITEM ID=\"" + std::wstring(1, c) + L"\" TYPE=\"0\"/>";
        Send(sender, MARK_MSG_SUBSCRIBE_GROUP_LIST, MessageArg::Text((list + L"</LIST>").c_str()));
    }
    // The new id is taken from the active item, which relies on an added mark becoming the active
    // one. The extra fields follow BEGIN in the order given.
    uint32_t Add(const std::wstring& begin, uint32_t group = 1, const std::wstring& more = L"") {
        const std::wstring xml =
            L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"" + begin + L"\" />" + more + L"</MARK>";
        Send(101, MARK_MSG_ADD, MessageArg::Text(xml.c_str()), MessageArg::UInt32(group));
        return node.ActiveItem();
    }
    uint32_t Step(uint32_t message, const std::wstring& time, uint32_t sender = 101) {
        // The marker value tells "no answer at all" from 0, which the node writes when it finds no
        // mark.
        uint32_t found = 0xDEADBEEF;
        std::wstring error;
        Send(sender, message, MessageArg::Double(ParseTimeText(time, error)),
             MessageArg::OutUInt32(&found));
        return found;
    }
    std::wstring Property(uint32_t id, const std::wstring& name) {
        CXMLDocument doc(L"M");
        // "(none)" stays as the result when the node gives no readable text for the id, so an
        // absent mark can be told from an empty value.
        std::wstring text, value = L"(none)";
        Send(101, MARK_MSG_GET_INFO, MessageArg::UInt32(id), MessageArg::OutText(&text));
        if (doc.LoadXml(text)) doc.GetAttribute(doc.FindByNameAttr(name), L"VALUE", value);
        return value;
    }
    std::vector<std::wstring> Received(const std::wstring& name) const {
        std::vector<std::wstring> args;
        // The type needs its leading "::" because this method has the same name. A notice whose
        // second argument is a double becomes "id@time", for example "65539@150ns"; others give
        // the id alone.
        for (const ::Received& r : received)
            if (r.name == name)
                args.push_back(
                    std::to_wstring(r.first.AsUInt32()) +
                    (r.second.type == V_DOUBLE ? L"@" + FormatTimeText(r.second.AsDouble()) : L""));
        return args;
    }
};

TEST_F(MarkNodeTest, MessageIdsAreThoseOfTheTemplate) {
    const std::pair<uint32_t, const wchar_t*> ids[] = {
        {MARK_MSG_VIEW_GOTO_POINT, L"OV_MSG_VIEW_GOTO_POINT"},
        {MARK_MSG_VIEW_UPDATE, L"OV_MSG_VIEW_UPDATE"},
        {MARK_MSG_GET_INFO, L"OV_MSG_MARK_GET_INFO"},
        {MARK_MSG_SET_POINT, L"OV_MSG_MARK_SET_POINT"},
        {MARK_MSG_ADD, L"OV_MSG_MARK_ADD"},
        {MARK_MSG_DELETE, L"OV_MSG_MARK_DELETE"},
        {MARK_MSG_HIDE, L"OV_MSG_MARK_HIDE"},
        {MARK_MSG_GET_NEXT, L"OV_MSG_MARK_GET_NEXT"},
        {MARK_MSG_GET_PRO, L"OV_MSG_MARK_GET_PRO"},
        {MARK_MSG_ACTIVE, L"OV_MSG_MARK_ACTIVE"},
        {MARK_MSG_DELETE_ALL, L"OV_MSG_MARK_DELETE_ALL"},
        {MARK_MSG_GET_GROUP_LIST, L"OV_MSG_MARK_GET_GROUP_LIST"},
        {MARK_MSG_SUBSCRIBE_GROUP_LIST, L"OV_MSG_MARK_SUBSCRIBE_GROUP_LIST"},
        {MARK_MSG_GET_LIST, L"OV_MSG_MARK_GET_LIST"},
        {MARK_MSG_SHOW_MANAGER, L"OV_MSG_MARK_SHOW_MANAGER"},
        {MARK_MSG_GET_GROUP_MARK_LIST, L"OV_MSG_MARK_GET_GROUP_MARK_LIST"},
        {MARK_MSG_GET_GROUP_NAME, L"OV_MSG_MARK_GET_GROUP_NAME"},
        {MARK_MSG_GET_FULL_NAME, L"OV_MSG_MARK_GET_FULL_NAME"},
        {MARK_MSG_GET_ALL_MARK_LIST, L"OV_MSG_MARK_GET_ALL_MARK_LIST"},
        {MARK_MSG_TRIGGER_MARK_LOGIN, L"OV_MSG_TRIGGER_MARK_LOGIN"},
        {MARK_MSG_TRIGGER_SET_POINT, L"OV_MSG_TRIGGER_SET_POINT"},
        {MARK_MSG_TRIGGER_SUBSCRIBE, L"OV_MSG_TRIGGER_SUBSCRIBE"},
        {MARK_MSG_TRIGGER_CLEAR_SUBSCRIBE, L"OV_MSG_TRIGGER_CLEAR_SUBSCRIBE"},
        {MARK_MSG_NOTIFY_DELETE, L"OV_MSG_MARK_NOTIFY_DELETE"},
        {MARK_MSG_NOTIFY_GROUP_DELETE, L"OV_MSG_MARK_NOTIFY_GROUP_DELETE"},
        {MARK_MSG_NOTIFY_SET_POINT, L"OV_MSG_MARK_NOTIFY_SET_POINT"},
        {MARK_MSG_NOTIFY_UPDATE, L"OV_MSG_MARK_NOTIFY_UPDATE"},
        {MARK_MSG_NOTIFY_GROUP_UPDATE, L"OV_MSG_MARK_NOTIFY_GROUP_UPDATE"},
    };
    // The equal count, together with the name check for each id, means the table can neither lack
    // a message nor hold an extra one.
    EXPECT_EQ(node.Messages().size(), std::size(ids));
    for (const auto& [id, name] : ids) EXPECT_EQ(node.MessageName(id), name) << id;
    const std::wstring info = LoadHtmlResource(kMarkInfoResource);
    // These names are matched exactly as the resources spell them. The list column is read by the
    // same name, NANE, in the tests below.
    EXPECT_NE(info.find(L"MODE NAME=\"MRAK_TRIGGER\""), std::wstring::npos);
    EXPECT_NE(info.find(L"CPATION=\"标签信息\""), std::wstring::npos);
    EXPECT_NE(listView.config.find(L"NAME=\"NANE\""), std::wstring::npos);
}

TEST_F(MarkNodeTest, FreshState) {
    // The answer lists BASE alone. The trigger group appears in the full mark list further down,
    // not here.
    EXPECT_EQ(AskText(MARK_MSG_GET_GROUP_LIST),
              L"<LIST VERSION=\"1.0\"><ITEM ID=\"1\" NAME=\"BASE\" TYPE=\"0\"/></LIST>");
    CMarkList marks;  // the built-in find node's view of the list
    // The find node is linked with the mark node before the query, because the list asks through
    // its owner.
    ScriptedNode find(project, 5, L"Find", kMarkClientInfo);
    SubscribeBoth(find, node);
    marks.SetOwner(&find);
    marks.QueryMarkList();
    EXPECT_EQ(marks.GetNames(),
              L"BASE.M1;BASE.M2;BASE.M3;BASE.M4;BASE.M5;BASE.M6;BASE.M7;BASE.M8;BASE.M9;BASE.M10");
    const std::wstring all = AskText(MARK_MSG_GET_ALL_MARK_LIST);
    EXPECT_EQ(all.find(L"<GROUP NAME=\"TRIGGER\" ID=\"0\""), all.find(L"<GROUP"));
    // The ten built-in marks are 100ns apart: M1 at 100ns, M10 at 10 x 100ns = 1us. Later tests
    // rely on these times.
    EXPECT_EQ(Property(M(1, 1), L"BEGIN"), L"100ns");
    EXPECT_EQ(Property(M(1, 10), L"BEGIN"), L"1us");
    EXPECT_EQ(Property(M(1, 10), L"NAME"), L"M10");
    EXPECT_EQ(Property(M(1, 1), L"BACKCOLOR"), L"255;255;0");
    EXPECT_EQ(Property(M(1, 0), L"NAME"), L"(none)");  // a group id names no mark
    EXPECT_EQ(Property(M(2, 1), L"NAME"), L"(none)");  // nor does an absent group
    EXPECT_EQ(node.ListGroup(), 1u);
    find.Close(FALSE);
}

TEST_F(MarkNodeTest, NextAndPreviousMark) {
    Subscribe(101, L"1");
    // The ten built-in marks hold indexes 1 to 10, so a is M(1, 11) and b is M(1, 12), both
    // between M2 at 200ns and M3 at 300ns.
    const uint32_t a = Add(L"250ns"), b = Add(L"250ns");  // equal times keep their order
    Add(L"2000000000s");                                  // beyond where the search starts
    const uint32_t untouched = 0xDEADBEEF;
    // Both searches are strict. Next from 200ns gives a, the first of the equal pair, while next
    // from 250ns skips both and gives M3. Previous from 300ns gives b, the last of the pair, and
    // previous from 100ns gives 0 because M1 itself does not count. Next from 1000ns gives 0
    // although a mark at 2000000000s exists.
    struct Case {
        uint32_t message;
        const wchar_t* time;
        uint32_t found;
        uint32_t sender = 101;
    } cases[] = {
        {MARK_MSG_GET_NEXT, L"0s", M(1, 1)},
        {MARK_MSG_GET_NEXT, L"100ns", M(1, 2)},
        {MARK_MSG_GET_NEXT, L"200ns", a},
        {MARK_MSG_GET_NEXT, L"250ns", M(1, 3)},
        {MARK_MSG_GET_NEXT, L"1000ns", 0},
        {MARK_MSG_GET_PRO, L"150ns", M(1, 1)},
        {MARK_MSG_GET_PRO, L"300ns", b},
        {MARK_MSG_GET_PRO, L"100ns", 0},
        {MARK_MSG_GET_PRO, L"5000s", M(1, 10)},
        {MARK_MSG_GET_NEXT, L"0s", untouched, 102},  // no subscription: no answer
    };
    for (const Case& c : cases)
        EXPECT_EQ(Step(c.message, c.time, c.sender), c.found) << c.time << " " << c.message;

    // A trigger mark at the time of a group mark wins both ways.
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    // 400ns is also the time of M4, which sets up the tie. The mark takes part in the steps of 101
    // once that node subscribes to it below.
    Send(101, MARK_MSG_TRIGGER_SET_POINT, MessageArg::UInt32(7), MessageArg::Double(400e-9));
    uint32_t trigger = 0;
    Send(101, MARK_MSG_TRIGGER_SUBSCRIBE, MessageArg::UInt32(7), MessageArg::OutUInt32(&trigger));
    ASSERT_EQ(trigger, M(0, 1));
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"350ns"), trigger);
    EXPECT_EQ(Step(MARK_MSG_GET_PRO, L"450ns"), trigger);
    // Clearing drops the trigger subscription alone: the same step now gives M4, so the
    // subscription to group 1 still holds.
    Send(101, MARK_MSG_TRIGGER_CLEAR_SUBSCRIBE, MessageArg::Void());
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"350ns"), M(1, 4));
}

TEST_F(MarkNodeTest, MovesDeletesAndNumbering) {
    Subscribe(101, L"1");
    received.clear();
    Send(101, MARK_MSG_SET_POINT, MessageArg::UInt32(5), MessageArg::Double(1));
    Send(101, MARK_MSG_DELETE, MessageArg::UInt32(5));
    EXPECT_TRUE(received.empty());  // ids below 0x10000 are trigger marks

    Send(101, MARK_MSG_SET_POINT, MessageArg::UInt32(M(1, 3)), MessageArg::Double(150e-9));
    // The order is part of the check: here the redraw comes before the notice of the move, while
    // an edit in the sheet sends them the other way round (see SheetEdits).
    EXPECT_EQ(Names(),
              (std::vector<std::wstring>{L"OV_MSG_VIEW_UPDATE", L"OV_MSG_MARK_NOTIFY_SET_POINT"}));
    EXPECT_EQ(Received(L"OV_MSG_MARK_NOTIFY_SET_POINT"),
              std::vector<std::wstring>{std::to_wstring(M(1, 3)) + L"@150ns"});
    // M3 moved from 300ns to 150ns and is now found ahead of M2 at 200ns, so the move also put the
    // marks back in time order.
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"100ns"), M(1, 3));

    // A mark that may not move stays, and nobody is told it moved.
    const uint32_t fixed = Add(L"600ns", 1, L"<ITEM NAME=\"TYPE\" VALUE=\"4\" />");
    // Cleared after the Add, so that notices of the new mark are not taken for notices of the
    // move.
    received.clear();
    Send(101, MARK_MSG_SET_POINT, MessageArg::UInt32(fixed), MessageArg::Double(1e-6));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(Property(fixed, L"BEGIN"), L"600ns");

    // TYPE keeps the icon bit without carrying into the type-locked bit.
    const uint32_t icon = Add(L"700ns", 1,
                              L"<ITEM NAME=\"TYPE\" VALUE=\"65536\" />"
                              L"<ITEM NAME=\"TYPE\" VALUE=\"65543\" />");
    // The two TYPE items are 0x10000 and 0x10007. Adding them would give 0x20007, or 131079; the
    // value must stay 0x10007, or 65543.
    EXPECT_EQ(Property(icon, L"TYPE"), L"65543");

    received.clear();
    Send(101, MARK_MSG_DELETE, MessageArg::UInt32(M(1, 2)));
    EXPECT_EQ(Names(),
              (std::vector<std::wstring>{L"OV_MSG_VIEW_UPDATE", L"OV_MSG_MARK_NOTIFY_DELETE"}));
    received.clear();
    Send(101, MARK_MSG_DELETE_ALL, MessageArg::UInt32(1));
    // Ten built-in marks, less the deleted M2, plus the two added above, make 11 notices, one for
    // each mark.
    EXPECT_EQ(Received(L"OV_MSG_MARK_NOTIFY_DELETE").size(), 11u);
    EXPECT_TRUE(listView.rows.empty());
    const uint32_t next = Add(L"1us");
    // The two added marks had indexes 11 and 12. Numbering goes on at 13 though the group is
    // empty, so an old id kept by a client cannot come to mean a new mark.
    EXPECT_EQ(next, M(1, 13));
    EXPECT_EQ(Property(next, L"NAME"), L"M13");
}

// This works on a bare group without a bus. Indexes 1 to 0xFFFF fill it, the last id being
// 0x2FFFF. One more would be 0x30000, the id of group 3, so the add returns 0 and stores nothing.
TEST(MarkGroup, IndexesDoNotRunIntoTheNextGroup) {
    MarkGroup group;
    group.id = 2;
    for (uint32_t i = 1; i <= 0xFFFF; ++i) ASSERT_EQ(group.AddMarkXml(L""), M(2, i));
    EXPECT_EQ(group.AddMarkXml(L""), 0u);  // M(3, 0) would name the next group
    EXPECT_EQ(group.Marks().size(), 0xFFFFu);
}

TEST_F(MarkNodeTest, TriggerMarks) {
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    // The same login is sent twice on purpose. The group expected below closes right after one
    // ITEM, so the repeat must not make a second mark.
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    std::wstring trigger;
    Send(101, MARK_MSG_GET_GROUP_MARK_LIST, MessageArg::UInt32(0), MessageArg::OutText(&trigger));
    EXPECT_NE(trigger.find(L"<GROUP NAME=\"TRIGGER\" ID=\"0\"><ITEM GROUP=\"Probe\" NAME=\"T\" "
                           L"ID=\"1\"/></GROUP>"),
              std::wstring::npos)
        << trigger;
    EXPECT_EQ(Property(M(0, 1), L"TIP"), L"Probe");
    EXPECT_EQ(Property(M(0, 1), L"BACKCOLOR"), L"255;0;0");
    {
        // The find node lives in its own scope, so it is closed and gone before the rename and
        // logout steps.
        ScriptedNode find(project, 5, L"Find", kMarkClientInfo);
        SubscribeBoth(find, node);
        CMarkList marks;
        marks.SetOwner(&find);
        marks.QueryMarkList();
        // rfind with position 0 is a test for a prefix: the trigger mark is listed under its
        // node's name, ahead of the marks of BASE.
        EXPECT_EQ(marks.GetNames().rfind(L"Probe.T;BASE.M1;", 0), 0u) << marks.GetNames();
        find.Close(FALSE);
    }
    // The tip and the full name must follow the rename, so neither may rest on the name the node
    // had at login.
    probe->Rename(L"Probe2");
    EXPECT_EQ(Property(M(0, 1), L"TIP"), L"Probe2");
    std::wstring full;
    Send(5, MARK_MSG_GET_FULL_NAME, MessageArg::UInt32(M(0, 1)), MessageArg::OutText(&full));
    EXPECT_EQ(full, L"Probe2.T");

    // Another node's logout for the same data takes nothing; the sender's own logout takes
    // its mark even when its data changed since.
    ScriptedNode other(project, 102, L"Other");
    Send(102, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(false));
    EXPECT_EQ(Property(M(0, 1), L"NAME"), L"T");
    // The login was for data 7 and this logout names 8. The mark goes all the same, since it is
    // matched by its sender.
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(8), MessageArg::Bool(false));
    EXPECT_EQ(Property(M(0, 1), L"NAME"), L"(none)");
    uint32_t subscribed = 0xDEADBEEF;
    Send(101, MARK_MSG_TRIGGER_SUBSCRIBE, MessageArg::UInt32(7),
         MessageArg::OutUInt32(&subscribed));
    // No trigger mark is left for data 7, so the out argument is not written at all.
    EXPECT_EQ(subscribed, 0xDEADBEEF);
}

// A capturing node that goes takes its trigger mark with it, and a view that goes its trigger
// subscription, when the project's automatic links from the node to the built-in nodes go
// (the project's own link table, as when the node is removed).
TEST_F(MarkNodeTest, ANodeThatGoesTakesItsTriggerMarkAndSubscriptionsWithIt) {
    ScriptedNode projectNode{project, 0, L"Project"};  // links run to every built-in node
    ScriptedNode view{project, 102, L"View"};
    // Both nodes get their automatic links first, since it is the removal of these links that must
    // trigger the clean-up below.
    project.links.MakeAutomaticLinks(101);
    project.links.MakeAutomaticLinks(102);
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    // 50ns lies before M1 at 100ns, so a step from 0s shows whether the trigger mark is still
    // there.
    Send(101, MARK_MSG_TRIGGER_SET_POINT, MessageArg::UInt32(7), MessageArg::Double(50e-9));
    uint32_t subscribed = 0;
    Send(102, MARK_MSG_TRIGGER_SUBSCRIBE, MessageArg::UInt32(7), MessageArg::OutUInt32(&subscribed));
    EXPECT_EQ(subscribed, M(0, 1));
    Subscribe(102, L"1");
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"0s", 102), M(0, 1)) << "the trigger mark, before M1";

    received.clear();
    // No logout is sent. Removing the links alone must drop the mark, also for the view that had
    // subscribed to it.
    project.links.RemoveAutomaticLinks(101);  // the capturing node goes
    EXPECT_EQ(Property(M(0, 1), L"NAME"), L"(none)");
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"0s", 102), M(1, 1)) << "BASE.M1 now";
    project.links.RemoveAutomaticLinks(102);  // the view goes
    // BASE still has its marks, so an answer of M(1, 1) here would mean that the view's group
    // subscription had outlived it.
    EXPECT_EQ(Step(MARK_MSG_GET_NEXT, L"0s", 102), 0xDEADBEEFu) << "no answer for it any more";
}

TEST_F(MarkNodeTest, ListsBySender) {
    node.AddGroupFromList();  // GROUP_2
    Subscribe(101, L"2");
    auto groupsOf = [this](uint32_t sender) {
        std::vector<std::wstring> names;
        CXMLDOMDocumentHelpPtr doc;
        // Text that cannot be loaded gives an empty list, which matches none of the lists expected
        // below.
        if (!doc.LoadXmlTextToDocument(AskText(MARK_MSG_GET_LIST, sender))) return names;
        for (xmlNode* g : doc.SelectNodes(L"/LIST/GROUP")) {
            std::wstring name;
            GetAttributeText(g, L"NAME", name);
            names.push_back(name);
        }
        return names;
    };
    // Sender 5 has subscribed to nothing and gets every group, the trigger group included. Sender
    // 101 gets just the group it subscribed to, and 102, without a subscription, gets no text.
    EXPECT_EQ(groupsOf(5), (std::vector<std::wstring>{L"TRIGGER", L"BASE", L"GROUP_2"}));
    EXPECT_EQ(groupsOf(101), (std::vector<std::wstring>{L"GROUP_2"}));
    EXPECT_EQ(AskText(MARK_MSG_GET_LIST, 102), L"(none)");
}

TEST_F(MarkNodeTest, NoNoticeIsSentWhileTheNodeIsLocked) {
    Subscribe(101, L"1");
    std::vector<bool> served;
    onReceive = [&](const std::wstring&) {
        // During each notice another thread asks the node for its group list. If the node sent
        // notices while holding its lock, that request could not be served and the entry would be
        // false.
        served.push_back(ServedFromAnotherThread([this] { AskText(MARK_MSG_GET_GROUP_LIST); }));
    };
    Send(101, MARK_MSG_SET_POINT, MessageArg::UInt32(M(1, 1)), MessageArg::Double(1e-6));
    node.AddMarkFromList();
    listView.selected = {static_cast<int32_t>(M(1, 2))};
    node.DeleteSelected();
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    // The loop below would pass on an empty vector, so a minimum number of notices is required
    // first.
    ASSERT_GE(served.size(), 5u);
    for (bool s : served) EXPECT_TRUE(s);
}

TEST_F(MarkNodeTest, ManagerList) {
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"OPTION"), L"TRIGGER;BASE");
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"VALUE"), L"BASE");
    ASSERT_EQ(listView.rows.size(), 10u);
    EXPECT_EQ(listView.Column(L"NANE").front(), L"M1");
    EXPECT_EQ(listView.Column(L"TIME").back(), L"1us");
    EXPECT_EQ(listView.rows.front().id, static_cast<int32_t>(M(1, 1)));

    // Trigger marks come from nodes that log in, so choosing their group turns off adding and
    // deleting by hand; going back to BASE turns adding on again.
    listView.callback->OnToolBarCommand(L"TB_CB_GROUP", L"TRIGGER");
    EXPECT_EQ(listView.Value(L"tbBtAdd", L"ENABLE"), L"0");
    EXPECT_EQ(listView.Value(L"tbBtDelete", L"ENABLE"), L"0");
    listView.callback->OnToolBarCommand(L"TB_CB_GROUP", L"BASE");
    EXPECT_EQ(listView.Value(L"tbBtAdd", L"ENABLE"), L"1");

    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"OPTION"), L"TRIGGER;BASE;GROUP_2;GROUP_3");
    // GROUP_3, the group just added, is the one deleted. The next is GROUP_4, not GROUP_3 again,
    // so group numbers are not reused.
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"OPTION"), L"TRIGGER;BASE;GROUP_2;GROUP_4");

    // A watched group stays.
    Subscribe(101, L"4");
    // Node 101 has subscribed to group 4, so the delete command leaves it in place and selected.
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"VALUE"), L"GROUP_4");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD", L"");
    ASSERT_EQ(listView.rows.size(), 1u);
    EXPECT_EQ(listView.rows[0].cells[L"TIME"], L"1000s");

    // A double click jumps the watching views; a colour edit redraws them.
    received.clear();
    listView.selected = {listView.rows[0].id};
    listView.callback->OnInvoke(L"INVOKE_MSG_LDBLCLICK", 0, 0);
    ASSERT_EQ(Names(), std::vector<std::wstring>{L"OV_MSG_VIEW_GOTO_POINT"});
    // The jump carries the mark's time as a double in seconds, not its id: the row showing 1000s
    // sends 1000.0.
    EXPECT_EQ(received[0].first.AsDouble(), 1000.0);
    received.clear();
    listView.callback->OnCellChanged(listView.rows[0].id, L"COL_COLOR", L"1;2;3");
    EXPECT_EQ(listView.rows[0].cells[L"COLOR"], L"1;2;3");
    EXPECT_EQ(Names(),
              (std::vector<std::wstring>{L"OV_MSG_VIEW_UPDATE", L"OV_MSG_MARK_NOTIFY_UPDATE"}));
    listView.callback->OnCellChanged(listView.rows[0].id, L"COL_TIME", L"5s");
    EXPECT_EQ(listView.rows[0].cells[L"TIME"], L"1000s");  // read-only
}

TEST_F(MarkNodeTest, SheetEdits) {
    // The path is looked up for each edit because the sheet's content changes: "NAME" is a mark's
    // name at first and a group's name after AddGroupFromList.
    auto edit = [this](const std::wstring& property, const std::wstring& value) {
        CXMLDocument& shown = node.Sheet().ShownDocument();
        const std::wstring path = shown.GetPath(shown.FindByNameAttr(property));
        return node.Sheet().SetProperty(path.c_str(), value.c_str(), nullptr);
    };
    Subscribe(101, L"1");
    // Activating a mark must both show it in the sheet, which the edits below need, and bring up
    // its row in the list.
    Send(101, MARK_MSG_ACTIVE, MessageArg::UInt32(M(1, 1)));
    ASSERT_FALSE(project.frame.sheets.empty());
    EXPECT_EQ(listView.invoked.back(), static_cast<int32_t>(M(1, 1)));
    // M2 is taken by another mark, so the edit is accepted but stored as "M2_1".
    EXPECT_TRUE(edit(L"NAME", L"M2"));
    EXPECT_EQ(Property(M(1, 1), L"NAME"), L"M2_1");  // unique within the group
    // A semicolon separates names in joined lists such as "BASE.M1;BASE.M2", so a name holding one
    // is refused and the old name stays.
    EXPECT_FALSE(edit(L"NAME", L"a;b"));
    EXPECT_EQ(Property(M(1, 1), L"NAME"), L"M2_1");
    received.clear();
    EXPECT_TRUE(edit(L"BEGIN", L"2us"));
    EXPECT_EQ(Names(),
              (std::vector<std::wstring>{L"OV_MSG_MARK_NOTIFY_SET_POINT", L"OV_MSG_VIEW_UPDATE"}));
    // 2us is later than M10 at 1us, so the mark moves from the first row to the last.
    EXPECT_EQ(listView.Column(L"NANE").back(), L"M2_1");  // rows in time order

    // A group name another group bears is dropped.
    node.AddGroupFromList();
    // Unlike a mark's name, a group name already in use is refused, not given a suffix.
    EXPECT_FALSE(edit(L"NAME", L"BASE"));
    EXPECT_TRUE(edit(L"NAME", L"Bus marks"));
    // The accepted name shows up in the toolbar's group choice at once, in the group's old place.
    EXPECT_EQ(listView.Value(L"tbCbGroup", L"OPTION"), L"TRIGGER;BASE;Bus marks");
}

}  // namespace
