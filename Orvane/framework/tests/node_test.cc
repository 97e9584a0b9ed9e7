/*
 * Drives CBaseDevice through creation, opening and closing, requests from its module, state texts
 * and bus export, and checks ReadStreamToBstr on its own. Calls go from the test to the node and
 * on to a scripted module, whose record is then read back from the script; the effects on the
 * project and the frame are read from their fakes. NodeCreate is the same fixture under another
 * name, and its tests build their nodes by hand, while the NodeTest ones use Make and leave the
 * cleanup to TearDown.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/framework/tests/node_fixture.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

using NodeCreate = NodeTest;

TEST_F(NodeCreate, ItemsThatMakeNoNode) {
    TestModuleScript script;
    script.info = Info(L"");
    // Registered and usable, so a row fails for its own reason and not for want of a script.
    TestModules::Register(L"create", &script);
    const std::wstring path = TestModules::kPath;
    const struct {
        const char* name;
        std::wstring item;
    } cases[] = {
        {"no TYPE", L"<ITEM CAPTION=\"A\" PATH=\"" + path + L"\" SCRIPT=\"create\"/>"},
        {"no PATH", L"<ITEM TYPE=\"LOGIC\" CAPTION=\"A\" SCRIPT=\"create\"/>"},
        {"malformed", L"<ITEM TYPE=\"LOGIC\" PATH=\"" + path},
        {"outside the module folders",
         L"<ITEM TYPE=\"LOGIC\" PATH=\"framework_modules\\..\\..\\bin\\libovplatform.so\" "
         L"SCRIPT=\"create\"/>"},
        {"absolute path outside",
         L"<ITEM TYPE=\"LOGIC\" PATH=\"/usr/lib/x86_64-linux-gnu/"
         L"libc.so.6\" SCRIPT=\"create\"/>"},
        {"module refuses", L"<ITEM TYPE=\"LOGIC\" PATH=\"" + path + L"\" SCRIPT=\"none\"/>"},
        {"VIEW without GUID", L"<ITEM TYPE=\"VIEW\" CAPTION=\"V\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBaseDevice node;
        EXPECT_FALSE(node.Create(c.item.c_str(), 101, &project.host));
        EXPECT_EQ(node.GetModule(), nullptr);
    }
    CBaseDevice node;
    // The item is a good one; only the null host makes this fail.
    EXPECT_FALSE(node.Create(TestModules::Item(L"create").c_str(), 101, nullptr));
}

TEST_F(NodeCreate, ModuleLibraryNodeWithoutCaptionHasNoName) {
    // Declared before the node so that it outlives the module, which writes to it on release.
    TestModuleScript script;
    script.info = Info(Msg(L"OV_MSG_A", 120, L"NACK;ASYN;NOT_IN") + Msg(L"OV_MSG_B", 121, L"asyn") +
                       L"<MSG NAME=\"OV_MSG_NOID\"/>" + Msg(L"OV_MSG_C", 122));
    TestModules::Register(L"nocaption", &script);
    CBaseDevice node;
    const std::wstring item = L"<ITEM TYPE=\"LOGIC\" PATH=\"" + std::wstring(TestModules::kPath) +
                              L"\" SCRIPT=\"nocaption\"/>";
    ASSERT_TRUE(node.Create(item.c_str(), 101, &project.host));
    EXPECT_EQ(node.GetName(), L"");
    // The node has not been opened yet: Create alone fills the message table.
    EXPECT_TRUE(node.HasMessage(L"OV_MSG_A"));
    EXPECT_EQ(node.MessageFlags(120), 13u);
    EXPECT_EQ(node.MessageFlags(121), 8u);
    EXPECT_EQ(node.MessageFlags(122), 0u);
    EXPECT_FALSE(node.HasMessage(L"OV_MSG_NOID"));  // skipped; the others stay
    EXPECT_EQ(node.MessageName(122), L"OV_MSG_C");
    EXPECT_FALSE(node.IsTransparent());
    EXPECT_TRUE(node.Open());
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.callback, node.GetCallBack());
    node.Close(FALSE);
    EXPECT_EQ(script.releases, 1);
    EXPECT_EQ(node.GetModule(), nullptr);
    // Close empties the message table along with dropping the module.
    EXPECT_FALSE(node.HasMessage(L"OV_MSG_A"));
}

TEST_F(NodeCreate, ViewNodesTakeTheViewsModule) {
    TestModuleScript script;
    script.info = Info(L"");
    TestModules::Register(L"viewmodule", &script);
    // The view's module: made through the library so that it records like the others.
    platform::Library lib = platform::LoadLibrary(TestModules::kPath);
    auto create = lib.GetExportAs<CreateDeviceFunc>("CreateDevice");
    IDevice* viewModule = create(L"<ITEM SCRIPT=\"viewmodule\"/>");
    ASSERT_NE(viewModule, nullptr);

    // The two views are bare addresses that serve as keys for the fake frame; nothing may call
    // through them.
    int dummy1 = 0, dummy2 = 0;
    IView* answering = reinterpret_cast<IView*>(&dummy1);
    IView* silent = reinterpret_cast<IView*>(&dummy2);
    project.frame.viewInterfaces[answering] = viewModule;
    const std::wstring item = L"<ITEM TYPE=\"VIEW\" CAPTION=\"Wave&amp;1\" GUID=\"{G}\"/>";

    // This view has no entry in viewInterfaces, so it yields no module. Create must fail and also
    // close the view it had just opened.
    project.frame.nextView = silent;
    CBaseDevice refused;
    EXPECT_FALSE(refused.Create(item.c_str(), 101, &project.host));
    ASSERT_EQ(project.frame.closed.size(), 1u);
    EXPECT_EQ(project.frame.closed[0], silent);

    project.frame.nextView = answering;
    CBaseDevice node;
    ASSERT_TRUE(node.Create(item.c_str(), 102, &project.host));
    // The node builds a new ITEM for the frame: TYPE is dropped, FRAMETYPE and SHOW are added, and
    // the caption stays escaped. The caption set on the view later is plain text.
    EXPECT_EQ(project.frame.opened.back(),
              L"<ITEM CAPTION=\"Wave&amp;1\" GUID=\"{G}\" FRAMETYPE=\"\" SHOW=\"0\"/>");
    EXPECT_EQ(node.GetModule(), viewModule);
    EXPECT_TRUE(node.Open());
    ASSERT_FALSE(project.frame.captions.empty());
    EXPECT_EQ(project.frame.captions.back().second, L"Wave&1");
    node.Close(FALSE);
    // The view releases its module; the node closes the view and never releases it itself.
    EXPECT_EQ(project.frame.closed.back(), answering);
    EXPECT_EQ(script.releases, 0);
    // The test made this module itself, so it must release it, and only after the check that the
    // node did not.
    viewModule->Release();
}

// Only a module that declares OV_MSG_PROJECT_RUN is sent the stop. 101 declares both and gets it
// under its own id 122; 102 declares only the stop and hears nothing, though both are closed with
// TRUE.
TEST_F(NodeTest, CloseSendsStopOnlyToModulesThatRun) {
    auto runner = Make(
        101, Info(Msg(L"OV_MSG_PROJECT_RUN", 120, L"ASYN") + Msg(L"OV_MSG_PROJECT_STOP", 122)));
    auto other = Make(102, Info(Msg(L"OV_MSG_PROJECT_STOP", 130)));
    runner.node->Close(TRUE);
    other.node->Close(TRUE);
    // The record lives in the script, so it can be read after the module is gone.
    ASSERT_EQ(runner.script->Received().size(), 1u);
    EXPECT_EQ(runner.script->Received()[0].id, 122u);
    EXPECT_EQ(runner.script->Received()[0].first.type, V_VOID);
    EXPECT_TRUE(other.script->Received().empty());
}

// The rows share one node, so the flag carries over and their order matters. The value is compared
// as text: 00 is not 0 and makes the node unclean, and the next row makes it clean again. An entry
// nested in STATE, broken XML and empty text then return FALSE and leave the flag as it was.
TEST_F(NodeTest, NeedSaveEntryOfTheStateText) {
    auto m = Make(101, Info(L""));
    const struct {
        const wchar_t* state;
        BOOL result;
        bool clean;
    } cases[] = {
        {L"<INBUS NAME=\"needsave\" VALUE=\"0\"/>", TRUE, true},
        {L"<INBUS NAME=\"NEEDSAVE\" VALUE=\"00\"/>", TRUE, false},
        {L"<INBUS NAME=\"NEEDSAVE\" VALUE=\"0\"/>", TRUE, true},
        {L"<INBUS NAME=\"OTHER\" VALUE=\"1\"/>", TRUE, true},  // leaves the flag
        {L"<STATE><INBUS NAME=\"NEEDSAVE\" VALUE=\"1\"/></STATE>", FALSE, true},
        {L"<INBUS", FALSE, true},
        {L"", FALSE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.state));
        m.script->state = c.state;
        std::wstring text;
        EXPECT_EQ(m.node->GetStateText(text), c.result);
        EXPECT_EQ(m.node->IsClean() != FALSE, c.clean);
    }
}

// A module asks its node for things by posting small ids through the callback: 0 reads the name, 1
// sets it, 7 and 9 each reload one table, and 50 ends up with the project, paired with the id of
// the asking node.
TEST_F(NodeTest, HostRequests) {
    const std::wstring v1 = Info(Msg(L"OV_MSG_A", 120) + InBus(L"I", L"LOGIC"));
    const std::wstring v2 = Info(Msg(L"OV_MSG_B", 120) + InBus(L"J", L"LOGIC"));
    auto m = Make(101, v1);
    ICallBack* cb = m.node->GetCallBack();

    std::wstring name;
    EXPECT_TRUE(cb->PostDeviceMessage(0, 0, MessageArg::OutText(&name), MessageArg::Void()));
    EXPECT_EQ(name, L"N101");

    EXPECT_TRUE(cb->PostDeviceMessage(1, 0, MessageArg::Text(L"Renamed"), MessageArg::Void()));
    EXPECT_EQ(m.node->GetName(), L"Renamed");
    ASSERT_EQ(project.changes.size(), 1u);
    EXPECT_EQ(project.changes[0].second, L"NAME");
    // The module is told of its new name under id 1, although its info declares no such message.
    auto told = m.script->ReceivedId(1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, L"Renamed");

    // Request 7 reloads only the message table, 9 only the input buses.
    m.script->info = v2;
    EXPECT_TRUE(cb->PostDeviceMessage(7, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_TRUE(m.node->HasMessage(L"OV_MSG_B"));
    EXPECT_EQ(m.node->WithInBuses([](auto& ins) { return ins[0]->name; }), L"I");
    // The message changes here too, so the check for OV_MSG_B would fail if request 9 reloaded
    // messages.
    m.script->info = Info(Msg(L"OV_MSG_C", 121) + InBus(L"J", L"LOGIC"));
    EXPECT_TRUE(cb->PostDeviceMessage(9, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_TRUE(m.node->HasMessage(L"OV_MSG_B"));
    EXPECT_EQ(m.node->InBusCount(), 1u);  // I pruned, J added
    EXPECT_EQ(m.node->WithInBuses([](auto& ins) { return ins[0]->name; }), L"J");

    // Cleared so that the check below sees the mark made by ReportChange, which comes even when
    // the text says that nothing needs saving.
    project.modified = false;
    cb->ReportChange(L"<INBUS NAME=\"NeedSave\" VALUE=\"0\"/>");
    EXPECT_TRUE(m.node->IsClean());
    EXPECT_TRUE(project.modified);

    EXPECT_TRUE(cb->PostDeviceMessage(12, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_EQ(project.frame.refreshes, 1);
    EXPECT_TRUE(cb->PostDeviceMessage(6, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_FALSE(cb->PostDeviceMessage(50, 0, MessageArg::Void(), MessageArg::Void()));
    ASSERT_FALSE(project.requests.empty());
    EXPECT_EQ(project.requests.back(), std::make_pair(50u, 101u));
}

TEST_F(NodeTest, BusDataExport) {
    const std::wstring mode3 = L"<SERIALIZEINFO MODE=\"3\" TYPE=\"3\" />";
    auto none = Make(101, Info(L""));
    MemStorage empty;
    // Without an output bus there is nothing to export: the call fails and writes nothing.
    EXPECT_FALSE(none.node->Serialize(&empty, mode3.c_str()));
    EXPECT_TRUE(empty.streams.empty());
    EXPECT_TRUE(empty.children.empty());

    // The info holds the escaped name, but the module is asked for the data id of the plain name
    // B&, so the ids are listed under that.
    auto two = Make(102, Info(OutBus(L"A", L"LOGIC") + OutBus(L"B&amp;", L"LOGIC")), true,
                    {{L"A", 5}, {L"B&", 9}});
    MemStorage st;
    ASSERT_TRUE(two.node->Serialize(&st, mode3.c_str()));
    // One child storage for each bus, named by its data id in decimal.
    ASSERT_EQ(st.children.size(), 2u);
    EXPECT_TRUE(st.children.count(L"5"));
    EXPECT_TRUE(st.children.count(L"9"));
    EXPECT_EQ(st.children[L"5"]->streams.size(), 1u);
    ASSERT_TRUE(st.streams.count(L"BusInfo.XML"));
    const std::string& bytes = st.streams[L"BusInfo.XML"];
    ASSERT_EQ(bytes.size() % 2, 0u);
    EXPECT_NE(static_cast<unsigned char>(bytes[0]), 0xFFu);  // no byte-order mark
    const std::wstring text = platform::Utf16leToWide(bytes);
    // Loading the text again shows that the ampersand was escaped when it was written.
    InfoDocument doc;
    ASSERT_TRUE(doc.Load(text));
    EXPECT_EQ(doc.Root()->tag, L"DataBus");
    auto buses = doc.Elements(L"Bus");
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_EQ(buses[0].Get(L"ID"), L"5");
    EXPECT_EQ(buses[1].Get(L"NAME"), L"B&");
    EXPECT_EQ(doc.Elements(L"BUSINFO").size(), 2u);

    // A bus whose container cannot be made fails the export instead of leaving it out.
    MemStorage refusing;
    refusing.refuseChildren = true;
    EXPECT_FALSE(two.node->Serialize(&refusing, mode3.c_str()));
    project.dataFactory = false;
    EXPECT_FALSE(two.node->Serialize(&st, mode3.c_str()));

    // Other modes go to the module; unknown modes do nothing.
    int serialized = 0;
    // This handler returns TRUE, so a FALSE below cannot have come from it; the count at the end
    // confirms that only mode 133 got here.
    two.script->onSerialize = [&](IOVStorage*, const wchar_t*) {
        ++serialized;
        return TRUE;
    };
    EXPECT_TRUE(two.node->Serialize(&st, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    EXPECT_FALSE(two.node->Serialize(&st, L"<SERIALIZEINFO MODE=\"6\" />"));
    EXPECT_FALSE(two.node->Serialize(&st, L"<SERIALIZEINFO MODE=\"128\" />"));
    EXPECT_FALSE(two.node->Serialize(&st, L"<SERIALIZEINFO />"));
    EXPECT_EQ(serialized, 1);
}

TEST(ReadStreamToBstr, ReadsWholeStreamsOnly) {
    MemStorage st;
    // The length is given because the zero byte would otherwise end the text. An odd size also
    // shows that bytes are not rounded to whole wide characters.
    st.streams[L"S"] = std::string("\x01\x00\x02", 3);
    std::string out = "untouched";
    EXPECT_FALSE(ReadStreamToBstr(&st, L"Missing", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(ReadStreamToBstr(&st, L"S", out));
    EXPECT_EQ(out, std::string("\x01\x00\x02", 3));
    // Indexing creates an empty stream. Reading it succeeds and must clear out, which still holds
    // the three bytes.
    st.streams[L"E"];
    EXPECT_TRUE(ReadStreamToBstr(&st, L"E", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
