// The trigger node with the shipped catalogue, the real builders and the real compiler, and a
// hardware node the test plays.
#include <gtest/gtest.h>

#include <thread>

#include "Devices/Logic/Thessen/BusText.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "common/hardware/ModelRecord.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/AnalysisFixture.h"
#include "testsupport/TempFolder.h"

using namespace Orvane3;

namespace {

// Drives a real trigger node, placed as node 2 in a fake project, against scripted hardware nodes
// that stand on the other side of its messages. A hardware node logs in, the trigger node asks for
// its information and gives it a builder, and a click on a tree item compiles that builder's text
// and sends it to the current node, where the tests read it back. Make has to run before a
// Hardware is linked, and Link comes before Login, because the login travels over that
// subscription. The tests vary the compiler, the model, the property values and the number of
// nodes, and check both what is sent and what is held back.
const wchar_t* kHardwareInfo =
    L"<INFO><COMMAND><MODE NAME=\"TRIGGER\">"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_LOGIN\" ID=\"130\" MSGTYPE=\"NOT_IN\" WPARAM=\"V_BOOL\" "
    L"LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_GET_INFO\" ID=\"131\" MSGTYPE=\"NOT_OUT\" "
    L"WPARAM=\"VP_BSTR\" LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_SET_INFO\" ID=\"132\" MSGTYPE=\"NOT_OUT\" "
    L"WPARAM=\"V_BSTR\" LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_DATA_GET_LIST\" ID=\"123\" MSGTYPE=\"NOT_OUT\" WPARAM=\"VP_BSTR\" "
    L"LPARAM=\"V_VOID\"/>"
    L"</MODE></COMMAND></INFO>";

// A hardware node: answers its trigger information and the bus list a logic analyzer of its
// model answers, keeps what it was sent.
struct Hardware {
    Hardware(FakeProject& project, uint32_t id, const std::wstring& name, std::wstring model)
        : node(project, id, name, kHardwareInfo), model(std::move(model)) {
        // The handler captures this, so a Hardware must stay where it was built and must not be
        // copied or moved. Inside the lambda the member has to be written this->model, since the
        // plain name finds the constructor's parameter, which is not captured and has already been
        // moved from.
        node.handler = [this](const MessageRecord& r, const std::wstring& n) {
            // Messages are matched by name, and the two queries are answered by writing through
            // the string pointer in the first argument. A model that FindModel does not know
            // counts as having 32 channels. The mask bytes run from the low channels up: FF FF 00
            // 00 is channels 0 to 15, 01 00 00 00 is channel 0 alone.
            if (n == L"OV_MSG_TRIGGER_DEVICE_GET_INFO")
                *r.first.AsPointer<std::wstring>() =
                    L"<INFO NAME=\"LOGIC\"><TRIGGER VALUE=\"LOGIC\" OPTIONS=\"LOGIC\" DEVICE=\"" +
                    this->model + L"\"/><TL VALUE=\"\"/></INFO>";
            else if (n == L"OV_MSG_DATA_GET_LIST")
                // The logic analyzer module's answer for its default assignment.
                *r.first.AsPointer<std::wstring>() = thessen::BuildBusList(
                    7, FindModel(this->model) && FindModel(this->model)->sixteenChannel ? 16 : 32,
                    {{L"MyBus0", L"FF FF 00 00", 11, 16}, {L"MyBus1", L"01 00 00 00", 12, 1}});
            else if (n == L"OV_MSG_TRIGGER_DEVICE_SET_INFO")
                sent.push_back(r.first.AsText());
        };
    }
    // Node 2 is the id Make creates the trigger under, and 130 is the login message's ID in
    // kHardwareInfo; the three must agree. False logs the node out.
    void Login(bool on) { node.SendToNode(2, 130, MessageArg::Bool(on), MessageArg::Void()); }
    // The TL text of the last trigger information sent.
    std::wstring LastText() {
        // Without this, back() on an empty vector would be undefined; an empty text makes a
        // comparison fail with a readable message instead.
        if (sent.empty()) return L"";
        CXMLDocument doc(L"INFO");
        EXPECT_TRUE(doc.LoadXml(sent.back()));
        std::wstring v;
        doc.GetAttribute(doc.GetChildByName(L"TL"), L"VALUE", v);
        return v;
    }
    ScriptedNode node;
    std::wstring model;
    std::vector<std::wstring> sent;
};

class TriggerNodeTest : public ::testing::Test {
protected:
    // The program folder is set before any node is made, because the catalogue and builder files
    // are found relative to it.
    void SetUp() override { platform::SetProgramDir(ORVANE_BIN_DIR); }
    // Called by each test rather than from SetUp, so that a test can pass its own compiler and
    // timeout. It returns void because the ASSERT macros require that.
    void Make(TriggerNodeOptions options = {}) {
        trigger = std::make_unique<COVTriggerDevice>(std::move(options));
        ASSERT_TRUE(trigger->Create(L"", 2, &project.host));
        ASSERT_TRUE(trigger->Open());
        project.AddNode(trigger.get());
    }
    void Link(Hardware& hw) { SubscribeBoth(*trigger, hw.node); }
    // The index follows the order of the shipped catalogue: base trigger 3 is the bus value
    // trigger and DLL trigger 0 the UART one, so reordering the catalogue changes what the tests
    // click. An index past the end throws from at() and fails the test.
    uint32_t Item(const wchar_t* kind, size_t n) { return trigger->ItemIds(kind, L"LOGIC").at(n); }
    void TearDown() override {
        if (trigger) {
            // Undoes Make in reverse: the node leaves the project before it is closed. Hardware
            // objects are locals of the test bodies, so they are already gone by now.
            project.RemoveNode(2);
            trigger->Close(TRUE);
        }
    }
    FakeProject project;
    std::unique_ptr<COVTriggerDevice> trigger;
};

TEST_F(TriggerNodeTest, ShippedCatalogueGivesBuildersAndADefault) {
    Make();
    EXPECT_EQ(trigger->ItemIds(L"BaseTrigger", L"LOGIC").size(), 4u);
    ASSERT_EQ(trigger->ItemIds(L"DllTrigger", L"LOGIC").size(), 1u);
    EXPECT_EQ(trigger->Builder(Item(L"DllTrigger", 0))->caption, L"UART触发");
    ASSERT_NE(trigger->DefaultBuilder(L"LOGIC"), nullptr);
    EXPECT_EQ(trigger->DefaultBuilder(L"LOGIC")->caption, L"立即触发");
}

TEST_F(TriggerNodeTest, EveryBaseTriggerCompilesForEveryModel) {
    Make();
    // Needs no logged-in hardware, since CompileCheck takes the builder and the model name
    // directly. A failed pair does not stop the loop, so one run reports each builder and model
    // that does not compile.
    for (uint32_t id : trigger->ItemIds(L"BaseTrigger", L"LOGIC"))
        for (const ModelRecord& m : AllModels()) {
            CTriggerBuilder* b = trigger->Builder(id);
            const CompileCheckResult r = trigger->CompileCheck(*b, m.name);
            EXPECT_TRUE(r.ok) << platform::WideToUtf8(b->caption) << " "
                              << platform::WideToUtf8(m.name) << ": "
                              << platform::WideToUtf8(r.error);
        }
}

TEST_F(TriggerNodeTest, TreeVersionFilter) {
    Make();
    struct Case {
        const wchar_t* model;
        bool hasProtocolTriggers;
    } cases[] = {{L"Brenna", true}, {L"Nustek", false}, {L"Unknown", false}};
    // The immediate trigger is in the tree for all three names, while the DLL group appears for
    // Brenna alone. A device type that does not exist gives an empty string, not a tree without
    // items.
    for (const Case& c : cases) {
        const std::wstring tree = trigger->BuildTriggerTree(L"LOGIC", c.model);
        EXPECT_NE(tree.find(L"立即触发"), std::wstring::npos);
        EXPECT_EQ(tree.find(L"DllTrigger") != std::wstring::npos, c.hasProtocolTriggers)
            << platform::WideToUtf8(c.model);
    }
    EXPECT_EQ(trigger->BuildTriggerTree(L"NOSUCHTYPE", L"Brenna"), L"");
}

TEST_F(TriggerNodeTest, ARegisteredNodeGetsTheChosenTrigger) {
    Make();
    Hardware hw(project, 101, L"LA", L"Brenna");
    Link(hw);
    hw.Login(true);
    ASSERT_NE(trigger->FindEntry(101), nullptr);
    EXPECT_EQ(trigger->FindEntry(101)->model, L"Brenna");
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));
    // Choosing the bus value trigger: its mask (255) is no bus of the node's list, so the mask
    // stands; the check passes and the text goes to the node.
    const uint32_t value = Item(L"BaseTrigger", 3);
    // The mask 255 equals neither 65535 (MyBus0) nor 1 (MyBus1), which is why it reaches the text
    // unchanged.
    trigger->OnItemEvent(value, L"ItemClick");
    EXPECT_EQ(hw.LastText(), L"Step0:if(bus[255]==0){goto trigger;}else{goto Step0;}")
        << platform::WideToUtf8(trigger->LastCheckError());
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->Builder(value));
    // The UART trigger through its library.
    const size_t before = hw.sent.size();
    trigger->OnItemEvent(Item(L"DllTrigger", 0), L"ItemClick");
    ASSERT_EQ(hw.sent.size(), before + 1) << platform::WideToUtf8(trigger->LastCheckError());
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // UART text is left unchecked.
    EXPECT_EQ(hw.LastText().rfind(L"Step0:if(bus[1] goes low){timer[0].start;goto next;}", 0), 0u);
    // A second login only refreshes; a logout of an unknown node changes nothing.
    hw.Login(true);
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->Builder(Item(L"DllTrigger", 0)));
    Hardware other(project, 102, L"LB", L"Nustek");
    Link(other);
    // This node never logged in, so its logout must not create an entry.
    other.Login(false);
    EXPECT_EQ(trigger->FindEntry(102), nullptr);
    hw.Login(false);
    EXPECT_EQ(trigger->FindEntry(101), nullptr);
    EXPECT_EQ(trigger->CurrentEntry(), nullptr);
}

TEST_F(TriggerNodeTest, AFailedCheckSendsNothingAndOkShowsIt) {
    testsupport::TempFolder dir;
    const auto fails = dir / "fails";
    // Stands in for the compiler: it writes to the error stream and exits with 1, which the check
    // must take as a refusal. It needs the execute permission set next.
    testsupport::WriteFileBytes(fails, "#!/bin/sh\necho 'syntax error' >&2\nexit 1\n");
    std::filesystem::permissions(fails, std::filesystem::perms::owner_all);
    TriggerNodeOptions options;
    options.compiler = platform::PathToWide(fails);
    Make(options);
    Hardware hw(project, 101, L"LA", L"Brenna");
    Link(hw);
    hw.Login(true);
    std::vector<std::wstring> shown;
    platform::SetPromptHandler([&](const platform::PromptRequest& r) {
        shown.push_back(r.caption + L"|" + r.text);
        return IDOK;
    });
    trigger->OnItemEvent(Item(L"BaseTrigger", 1), L"ItemClick");
    // A click that fails is silent: the reason is kept in LastCheckError, the entry keeps its
    // earlier builder, and a prompt comes only with the OK button.
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(hw.sent.empty());
    EXPECT_NE(trigger->LastCheckError().find(L"syntax error"), std::wstring::npos);
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));
    trigger->OnToolBarCommand(L"TB_BT_OK", L"");
    // The handler refers to the local vector, so it is removed before the ASSERT below, which
    // could leave the test early.
    platform::SetPromptHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // In the program's words: neither the compiler's English nor where it is installed.
    EXPECT_EQ(shown[0], std::wstring(kTriggerCheckFailedCaption) + L"|" + kTriggerCheckFailedText +
                            L"\n触发编译程序拒绝了触发语句");
    EXPECT_TRUE(hw.sent.empty());
}

TEST_F(TriggerNodeTest, ADeletedBuilderIsClearedFromEveryNode) {
    Make();
    Hardware a(project, 101, L"LA", L"Brenna"), b(project, 102, L"LB", L"Brenna");
    Link(a);
    Link(b);
    a.Login(true);
    b.Login(true);
    auto custom = std::make_unique<CTriggerSourceTL>(
        platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "Trigger/Base/Immediate.xml"));
    ASSERT_TRUE(custom->Init());
    custom->caption = L"mine";
    const uint32_t id =
        trigger->AddTriggerItem(std::move(custom), L"CustomTrigger", L"LOGIC", L"CustomTrigger");
    trigger->OnItemEvent(id, L"ItemClick");  // to node 101, the current one
    // Moves the current node to the one displayed as LB, so the next click goes there and both
    // entries share one builder.
    trigger->OnToolBarCommand(L"TB_CB_DEVICE", L"LB");
    trigger->OnItemEvent(id, L"ItemClick");  // to node 102
    ASSERT_EQ(trigger->FindEntry(101)->builder, trigger->Builder(id));
    ASSERT_EQ(trigger->FindEntry(102)->builder, trigger->Builder(id));
    EXPECT_NE(trigger->BuildTriggerTree(L"LOGIC", L"Brenna").find(L"mine"), std::wstring::npos);
    // The catalogue's own items cannot be deleted.
    EXPECT_FALSE(trigger->DeleteTriggerItem(Item(L"BaseTrigger", 0)));
    EXPECT_TRUE(trigger->DeleteTriggerItem(id));
    EXPECT_EQ(trigger->Builder(id), nullptr);
    // Entries hold plain pointers to builders, so deletion has to put the default in place of the
    // deleted one in every entry, not just the current one.
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));
    EXPECT_EQ(trigger->FindEntry(102)->builder, trigger->DefaultBuilder(L"LOGIC"));
    EXPECT_EQ(trigger->BuildTriggerTree(L"LOGIC", L"Brenna").find(L"mine"), std::wstring::npos);
    EXPECT_FALSE(trigger->DeleteTriggerItem(id));
}

}  // namespace

namespace {

// The compiler waits for work that only the window can do: the check passes only when the
// window goes on serving while the compiler runs.
TEST_F(TriggerNodeTest, TheWindowServesWhileTheCompilerRuns) {
    testsupport::TempFolder dir;
    const auto flag = dir / "served";
    const auto compiler = dir / "waits";
    // The script drains its input, then loops until the flag file exists, and only then writes 32
    // zero bytes, which the check accepts as a result.
    testsupport::WriteFileBytes(compiler, "#!/bin/sh\ncat > /dev/null\nwhile [ ! -f '" +
                                              flag.string() +
                                              "' ]; do sleep 0.01; done\nhead -c 32 /dev/zero\n");
    std::filesystem::permissions(compiler, std::filesystem::perms::owner_all);
    TriggerNodeOptions options;
    options.compiler = platform::PathToWide(compiler);
    // Bounds the wait, so a window that stops serving ends in a failed check rather than an
    // endless loop.
    options.timeoutMs = 20000;
    Make(options);
    Hardware hw(project, 101, L"LA", L"Brenna");
    Link(hw);
    hw.Login(true);
    // The flag is written by work handed to the window's thread, which is busy in OnItemEvent
    // below; it can run only if that call pumps while it waits. The lambda refers to locals, hence
    // the join before the test ends.
    std::thread other(
        [&] { project.frame.RunOnUiThread([&] { testsupport::WriteFileBytes(flag, ""); }); });
    trigger->OnItemEvent(Item(L"BaseTrigger", 0), L"ItemClick");
    other.join();
    EXPECT_EQ(hw.sent.size(), 1u) << platform::WideToUtf8(trigger->LastCheckError());
}

}  // namespace

namespace {

TEST_F(TriggerNodeTest, PropertyEditsAreSentOrTheBuildersReasonShown) {
    Make();
    Hardware hw(project, 101, L"LA", L"Brenna");
    Link(hw);
    hw.Login(true);
    std::vector<std::wstring> shown;
    platform::SetPromptHandler([&](const platform::PromptRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    trigger->OnItemEvent(Item(L"BaseTrigger", 3), L"ItemClick");
    std::wstring error;
    // An accepted edit is compiled and sent at once, without another click: value 7 replaces the 0
    // in the text.
    EXPECT_TRUE(trigger->Sheet().SetProperty(L"//PARAM[@NAME=\"P_VALUE\"]", L"7", &error));
    EXPECT_EQ(hw.LastText(), L"Step0:if(bus[255]==7){goto trigger;}else{goto Step0;}");
    // The UART builder refuses data wider than its data bits, and says why.
    trigger->OnItemEvent(Item(L"DllTrigger", 0), L"ItemClick");
    // Counted after the click, whose own message must not be mistaken for one caused by the
    // refused edit.
    const size_t sent = hw.sent.size();
    trigger->Sheet().SetProperty(L"//PARAM[@NAME=\"TriggerData\"]", L"256", &error);
    platform::SetPromptHandler(nullptr);
    EXPECT_EQ(hw.sent.size(), sent);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], L"触发数据超出数据宽度");
    // The quotes make the search match a whole attribute value, showing that the refused 256 was
    // not stored.
    EXPECT_EQ(trigger->Builder(Item(L"DllTrigger", 0))->GetPropertyXml().find(L"\"256\""),
              std::wstring::npos);
}

}  // namespace

namespace {

TEST_F(TriggerNodeTest, NamesInTheDeviceComboAndTheItemMenu) {
    Make();
    Hardware a(project, 101, L"LA", L"Brenna"), b(project, 102, L"LA", L"Brenna");
    Link(a);
    Link(b);
    a.Login(true);
    b.Login(true);
    EXPECT_EQ(trigger->FindEntry(101)->displayName, L"LA");
    // Both nodes are named LA; the second gets a suffix because the combo box selects by display
    // name.
    EXPECT_EQ(trigger->FindEntry(102)->displayName, L"LA_1");
    trigger->OnToolBarCommand(L"TB_CB_DEVICE", L"LA_1");
    EXPECT_EQ(trigger->CurrentEntry(), trigger->FindEntry(102));

    auto custom = std::make_unique<CTriggerSourceTL>(
        platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "Trigger/Base/Immediate.xml"));
    ASSERT_TRUE(custom->Init());
    custom->menu = L"RENAME;DELETE";
    const uint32_t id =
        trigger->AddTriggerItem(std::move(custom), L"CustomTrigger", L"LOGIC", L"CustomTrigger");
    std::wstring menu;
    EXPECT_EQ(trigger->GetItemMenu(id, &menu), 1);
    CXMLDocument doc(L"MENU");
    ASSERT_TRUE(doc.LoadXml(menu));
    std::vector<std::wstring> statuses;
    std::vector<XmlNodeId> items;
    doc.GetElementIds(L"ITEM", items);
    for (XmlNodeId item : items) {
        std::wstring s;
        doc.GetAttribute(item, L"STATUS", s);
        statuses.push_back(s);
    }
    // Commands an item does not offer stay in the menu as HIDE, so the list has a fixed length and
    // RENAME;DELETE enables just two of the six.
    EXPECT_EQ(statuses, (std::vector<std::wstring>{L"HIDE", L"ENABLE", L"HIDE", L"HIDE", L"HIDE",
                                                   L"ENABLE"}));
    // The catalogue's basic triggers offer only keeping a copy as a custom trigger; an item
    // without MENU has none.
    menu.clear();
    trigger->GetItemMenu(Item(L"BaseTrigger", 0), &menu);
    EXPECT_NE(menu.find(L"NAME=\"CUSTOM\" CAPTION=\"自定义\" TIP=\"保存为自定义触发\" "
                        L"MSG=\"TB_BT_CUSTOM\" STATUS=\"ENABLE\""),
              std::wstring::npos);
    // The first and last match being the same means that no second command is enabled.
    EXPECT_EQ(menu.find(L"STATUS=\"ENABLE\""), menu.rfind(L"STATUS=\"ENABLE\""));
    // Cleared so that the empty result below cannot be hidden by the previous item's menu.
    menu.clear();
    trigger->GetItemMenu(Item(L"DllTrigger", 0), &menu);
    EXPECT_TRUE(menu.empty());
}

}  // namespace
