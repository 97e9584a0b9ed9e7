// The find node over the real find groups, the real finder "Find/Yarvik.so" and data sets of
// the real data manager, with a virtual list, a form and a setup view that record what the
// node does with them and answer as a user would: the tool bar's enable states, a group added
// through the form and set up through the setup view, its search, the result rows the list
// asks for, a double click telling the waveform view, the waveform view's queries, renames
// kept unique and group ids that are not reused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Orvane/analysis/FindDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/tests/measure_fixture.h"
#include "Orvane/frame/QtPrompt.h"
#include "common/FindCondition.h"
#include "common/IOVGorlan.h"
#include "common/ISetupView.h"
#include "common/IVirListCtrl.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;

struct ViewBase : IView {
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int, WPARAM, LPARAM) override { return kEventNotHandled; }
    void Release() override {}
    BOOL GetInfo(ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }
};

struct FakeVirList final : ViewBase, IVirListCtrl {
    void SetCallBack(IVirListCallBack* c) override { callback = c; }
    BOOL Init(const wchar_t* text, HBITMAP*) override {
        config = text ? text : L"";
        return !config.empty();
    }
    BOOL SetToolBarValue(const wchar_t* c, const wchar_t* a, const wchar_t* v) override {
        values[std::wstring(c) + L"/" + a] = v;
        return TRUE;
    }
    BOOL GetToolBarValue(const wchar_t*, const wchar_t*, std::wstring*) override { return 0; }
    BOOL SetCell(int64_t, const wchar_t*, const wchar_t*, const wchar_t*) override { return 0; }
    void GetSelectedRows(std::vector<int64_t>* items) override { *items = selected; }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL SetRowCount(int64_t count) override {
        rows = count;
        return TRUE;
    }
    BOOL Invoke(const wchar_t*, int32_t, int32_t) override { return TRUE; }
    std::wstring Row(int64_t row) {
        std::wstring text = L"(untouched)";
        callback->GetItemText(row, &text);
        return text;
    }

    IVirListCallBack* callback = nullptr;
    std::wstring config;
    std::map<std::wstring, std::wstring> values;
    std::vector<int64_t> selected;
    int64_t rows = -1;
};

// The form: showing it runs the user's script of tool-bar actions.
struct FakeForm final : ViewBase, IOVGorlan {
    void SendToHost(int code, WPARAM, LPARAM) override {
        if (code == VIEW_REQ_SHOW_DIALOG) {
            ++shown;
            for (auto& [message, value] : script) callback->OnToolBarCommand(message.c_str(), value.c_str());
        } else if (code == VIEW_REQ_CLOSE_DIALOG) {
            ++closed;
        }
    }
    void SetCallBack(IOVGorlanCallBack* c) override { callback = c; }
    BOOL SetConfig(const wchar_t* text, HBITMAP*) override {
        config = text;
        return TRUE;
    }
    BOOL SetCtrlValue(const wchar_t* n, const wchar_t* a, const wchar_t* v) override {
        values[std::wstring(n) + L"/" + a] = v;
        return TRUE;
    }
    BOOL GetCtrlValue(const wchar_t*, const wchar_t*, std::wstring*) override { return TRUE; }
    int Reserved(WPARAM, LPARAM, LPARAM) override { return 0; }

    IOVGorlanCallBack* callback = nullptr;
    std::wstring config;
    std::map<std::wstring, std::wstring> values;
    std::vector<std::pair<std::wstring, std::wstring>> script;
    int shown = 0, closed = 0;
};

// The setup view: showing it gives the condition the user made.
struct FakeSetup final : ViewBase, ISetupView {
    void SendToHost(int code, WPARAM w, LPARAM h) override {
        if (code != VIEW_REQ_SHOW_DIALOG) return;
        size = {w, h};
        if (!answer.empty()) condition = answer;
    }
    BOOL SetCallBack(ISetupCallBack* c) override { return (callback = c) != nullptr; }
    BOOL SetBusList(const wchar_t*) override { return TRUE; }
    BOOL SetCondition(const wchar_t* text) override {
        given.push_back(text);
        condition = text;
        return TRUE;
    }
    BOOL GetCondition(std::wstring* text) override {
        *text = condition;
        return TRUE;
    }
    int Invoke(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t) override {
        return 0;
    }
    ISetupCallBack* callback = nullptr;
    std::wstring condition, answer;
    std::vector<std::wstring> given;
    std::pair<WPARAM, LPARAM> size{0, 0};
};

std::wstring Equals(const wchar_t* value) {
    FindDocument d;
    d.conditions = {FindConditionText{1, value, L"", 0, L"", L""}};
    return WriteFindDocument(d);
}

// A condition every run satisfies.
std::wstring EveryRun() {
    FindDocument d;
    d.conditions = {FindConditionText{0, L"", L"", 0, L"", L""}};
    return WriteFindDocument(d);
}

// Runs `f` on this thread.  When it has not returned within the limit, the test program ends
// with a failure instead of hanging: a hang here is the fault under test, and nothing can undo
// it from inside.
template <class F>
std::chrono::milliseconds WithinOrFail(std::chrono::seconds limit, const char* what, F&& f) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait_for(g, limit, [&] { return done; })) {
            std::fprintf(stderr, "FAILED: %s did not end within %lld s: the program hangs\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    {
        std::lock_guard<std::mutex> g(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    return took;
}

// The message boxes on screen with the text; each is closed once counted.
int CloseBoxesSaying(const wchar_t* text) {
    QApplication::processEvents();
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->text() != QString::fromWCharArray(text)) continue;
        ++n;
        box->close();
    }
    QApplication::processEvents();
    return n;
}

const wchar_t* kViewInfo =
    L"<INFO NAME=\"VIEW\"><COMMAND><MODE NAME=\"VIEW\">"
    L"<MSG NAME=\"OV_MSG_VIEW_UPDATE\" ID=\"141\" MSGTYPE=\"NACK;NO_PARAM;COVER\" WPARAM=\"V_VOID\" "
    L"LPARAM=\"V_VOID\"/></MODE><MODE NAME=\"FIND\">"
    L"<MSG NAME=\"OV_MSG_FIND_SHOW_FIND\" ID=\"182\" MSGTYPE=\"NACK;NOT_OUT\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_FIND_GET_INFO\" ID=\"184\" MSGTYPE=\"NOT_IN\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"VP_BSTR\"/>"
    L"</MODE></COMMAND></INFO>";

class FindNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeFrame& frame = p.project.frame;
        frame.nextView = &list;
        frame.onOpenView = [&frame, this] {
            frame.nextView = frame.opened.size() == 1 ? static_cast<IView*>(&form) : &setup;
        };
        frame.namedInterfaces[{&list, kVirListCtrlInterface}] = static_cast<IVirListCtrl*>(&list);
        frame.namedInterfaces[{&form, kGorlanInterfaceName}] = static_cast<IOVGorlan*>(&form);
        frame.namedInterfaces[{&setup, kSetupViewInterfaceName}] = static_cast<ISetupView*>(&setup);
        ASSERT_TRUE(node.Create(L"", 5, &p.project.host));
        ASSERT_TRUE(node.Open());
        p.project.AddNode(&node);
        view = std::make_unique<ScriptedNode>(p.project, 102, L"Waveform", kViewInfo);
        SubscribeBoth(node, *view);
        view->handler = [this](const MessageRecord& r, const std::wstring& name) {
            if (name == L"OV_MSG_FIND_SHOW_FIND") shown.push_back(r.first.AsUInt32());
            if (name == L"OV_MSG_VIEW_UPDATE") ++updates;
        };
        previous = platform::SetPromptHandler([](const platform::PromptRequest&) { return IDOK; });
    }
    void TearDown() override {
        platform::SetPromptHandler(previous);
        node.Close(FALSE);
        p.project.RemoveNode(node.GetId());
    }

    void Send(const wchar_t* name, MessageArg first, MessageArg second = MessageArg::Void()) {
        MessageRecord r;
        r.sender = 102;
        r.id = node.FindMessage(name)->id;
        r.first = first;
        r.second = second;
        p.project.PostToDevice(node.GetId(), r);
    }
    std::wstring Ask(const wchar_t* name, MessageArg first) {
        std::wstring text = L"(untouched)";
        Send(name, first, MessageArg::OutText(&text));
        return text;
    }
    void LinkBus(uint32_t dataId) {
        AnalysisNodeProject::Link(node, L"MyBus0", dataId);
        node.Refresh();
    }
    // Adds a group through the form (the first bus, the given bounds) and the setup view.
    void AddGroup(const std::wstring& condition, const wchar_t* end = L"END") {
        form.script = {{L"TB_BT_SEL_START", L"START"}, {L"TB_BT_SEL_END", end}, {L"TB_BT_OK", L""}};
        setup.answer = condition;
        node.OnToolBarCommand(L"TB_BT_ADD_FIND", L"");
    }
    bool Search() {
        node.OnToolBarCommand(L"TB_BT_DO_FIND", L"");
        return WaitFor([&] {
            return node.WithGroup(node.ActiveId() >> 16, [](FindGroup* g) {
                return g && g->GetState() == FindGroup::kIdle;
            });
        });
    }
    std::wstring State(const wchar_t* control) {
        std::wstring ignored;
        node.GetStateText(ignored);
        return list.values[std::wstring(control) + L"/ENABLE"];
    }

    AnalysisNodeProject p;
    FakeVirList list;
    FakeForm form;
    FakeSetup setup;
    COVFindDevice node;
    std::unique_ptr<ScriptedNode> view;
    std::vector<uint32_t> shown;
    int updates = 0;
    platform::PromptHandler previous;
};

TEST_F(FindNodeTest, AGroupAddedSetUpAndSearchedListsItsResultsAndAnswersTheView) {
    EXPECT_EQ(node.GetName(), L"Find");
    EXPECT_NE(list.config.find(L"TB_BT_ADD_FIND"), std::wstring::npos);
    EXPECT_NE(form.config.find(L"tbCoInBus"), std::wstring::npos);
    EXPECT_EQ(State(L"tbBtAddFind"), L"0") << "nothing linked to search";
    EXPECT_EQ(State(L"tbBtDelFind"), L"0") << "no group";

    // Ten runs of 10 ms, 1 and 2 in turn: the value 2 in five, the last one among them.
    std::vector<proctest::Stretch> runs;
    for (int k = 0; k < 10; ++k) runs.push_back({k * 10, k * 10 + 10, uint64_t(1 + k % 2)});
    DataSet set = MakeSource(1, 1, runs, BusInfo(L"1000"));
    LinkBus(set.id);
    EXPECT_EQ(State(L"tbBtAddFind"), L"1");

    AddGroup(Equals(L"2"));
    ASSERT_EQ(node.GroupIds(), std::vector<uint32_t>{0});
    EXPECT_EQ(form.values[L"tbCoInBus/OPTION"], L"Probe.MyBus0");
    EXPECT_EQ(form.values[L"tbCoStart/OPTION"].substr(0, 6), L"START;");
    EXPECT_EQ(form.closed, 1);
    EXPECT_EQ(node.ActiveId(), 0u);
    EXPECT_EQ(State(L"tbBtDelFind"), L"1");
    EXPECT_EQ(list.values[L"tbCoFindItem/OPTION"], L"FInder_0");
    EXPECT_EQ(setup.size, (std::pair<WPARAM, LPARAM>{650, 400}));
    ASSERT_EQ(setup.given.size(), 1u) << "the finder's condition was shown";
    bool captioned = false;
    for (auto& [v, caption] : p.project.frame.captions)
        captioned |= v == &setup && caption == L"FInder_0查找设置";
    EXPECT_TRUE(captioned);
    std::wstring condition;
    node.WithGroup(0, [&](FindGroup* g) { g->Finder()->GetCondition(&condition); });
    EXPECT_EQ(condition, Equals(L"2")) << "what the setup view gave is the finder's";

    // The capture has ended: the last run is searched too.
    Send(L"OV_MSG_DATA_END", MessageArg::UInt32(set.id), MessageArg::Int64(100));
    ASSERT_TRUE(Search());
    node.Refresh();
    EXPECT_EQ(list.rows, 5);
    EXPECT_EQ(updates, 1) << "the views read the new results";
    node.Refresh();
    EXPECT_EQ(updates, 1) << "once";
    EXPECT_EQ(list.Row(0),
              L"<LISTITEM ITEMID=\"1\"><LISTFIELD COLUMNNAME=\"ID\" VALUE=\"1\"/><LISTFIELD "
              L"COLUMNNAME=\"TIME\" VALUE=\"10ms ~ 20ms\"/><LISTFIELD COLUMNNAME=\"COLOR\" "
              L"VALUE=\"255;255;0\"/><LISTFIELD COLUMNNAME=\"TIP\" VALUE=\"\"/></LISTITEM>");
    EXPECT_NE(list.Row(4).find(L"90ms ~ 100ms"), std::wstring::npos) << "the last run";
    EXPECT_EQ(list.Row(5), L"");

    // A double click tells the waveform view which result to show.
    list.selected = {2};
    list.callback->OnInvoke(L"INVOKE_MSG_LDBLCLICK", 0, 0);
    EXPECT_EQ(shown, std::vector<uint32_t>{2});
    list.callback->OnInvoke(L"INVOKE_MSG_SELECT_CHANGE", 0, 0);
    EXPECT_EQ(node.ActiveId(), 2u);

    // The waveform view's queries.
    std::wstring groups;
    Send(L"OV_MSG_FIND_GET_GROUP_LIST", MessageArg::OutText(&groups));
    EXPECT_EQ(groups, L"<FINDS>\r\n<ITEM NAME=\"FInder_0\" ID=\"0\"/>\r\n</FINDS>");
    std::wstring range;
    const std::wstring request = L"<FIND ID=\"0\" BEGIN=\"0s\" END=\"1s\"/>";
    Send(L"OV_MSG_FIND_GET_RANGER", MessageArg::Text(request.c_str()), MessageArg::OutText(&range));
    std::wstring lines;
    for (uint32_t n = 1; n <= 5; ++n)
        lines += L"<ITEM ID=\"" + std::to_wstring(n) + L"\" DATA=\"" + std::to_wstring(set.id) +
                 L";\"/>\r\n";
    EXPECT_EQ(range, L"<LISTS>\r\n" + lines + L"</LISTS>");
    const std::wstring result = Ask(L"OV_MSG_FIND_GET_INFO", MessageArg::UInt32(1));
    EXPECT_NE(result.find(L"<FIND NAME=\"1\" CAPTION=\"查找 1 信息\""), std::wstring::npos) << result;
    EXPECT_NE(result.find(L"VALUE=\"" + std::to_wstring(set.id) + L";\""), std::wstring::npos);
    for (uint32_t id : {0u, 6u}) {  // the group itself, and past its results
        const std::wstring sheet = Ask(L"OV_MSG_FIND_GET_INFO", MessageArg::UInt32(id));
        EXPECT_NE(sheet.find(L"<FINDER NAME=\"0\" CAPTION=\"查找FInder_0信息\""), std::wstring::npos)
            << sheet;
        EXPECT_NE(sheet.find(L"VALUE=\"Probe.MyBus0\""), std::wstring::npos);
    }
    EXPECT_EQ(Ask(L"OV_MSG_FIND_GET_INFO", MessageArg::UInt32(0x10000)), L"(untouched)");

    // A result's colour and tip are edited in its sheet.
    node.Activate(3);
    ASSERT_TRUE(node.OnPropertyChanged(L"/FIND[@NAME=\"3\"]/INFO[@NAME=\"TIP\"]", L"a & b"));
    node.Refresh();
    EXPECT_NE(list.Row(2).find(L"VALUE=\"a &amp; b\""), std::wstring::npos) << list.Row(2);
}

TEST_F(FindNodeTest, GroupIdsAreNotReusedNamesStayUniqueAndTheFormCanRefuse) {
    DataSet set = MakeSource(1, 1, {{0, 10, 1}, {10, 20, 2}}, BusInfo(L"1000"));
    // No bus linked: OK is refused and no group is made.
    AddGroup(Equals(L"1"));
    EXPECT_TRUE(node.GroupIds().empty());
    LinkBus(set.id);
    form.script = {{L"TB_BT_CANCEL", L""}};
    node.OnToolBarCommand(L"TB_BT_ADD_FIND", L"");
    EXPECT_TRUE(node.GroupIds().empty());

    AddGroup(Equals(L"1"), L"20us");
    node.WithGroup(0, [](FindGroup* g) {
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->beginText, L"START");
        EXPECT_EQ(g->endText, L"20us");
        EXPECT_DOUBLE_EQ(g->end, 2e-5);
    });
    node.OnToolBarCommand(L"TB_BT_DEL_FIND", L"");
    EXPECT_TRUE(node.GroupIds().empty());
    AddGroup(Equals(L"1"));
    AddGroup(Equals(L"2"));
    AddGroup(Equals(L"2"));
    EXPECT_EQ(node.GroupIds(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(setup.given.size(), 4u) << "one setup view, shown for every group";

    // Renamed after another group: "_0", then "_1".
    const std::wstring namePath = L"/FINDER[@NAME=\"3\"]/INFO[@NAME=\"NAME\"]";
    node.OnToolBarCommand(L"TB_BT_SEL_FIND", L"FInder_3");
    ASSERT_EQ(node.ActiveId(), 0x30000u);
    node.OnPropertyChanged(namePath, L"A");
    node.OnToolBarCommand(L"TB_BT_SEL_FIND", L"FInder_2");
    node.OnPropertyChanged(L"/FINDER[@NAME=\"2\"]/INFO[@NAME=\"NAME\"]", L"A");
    node.OnToolBarCommand(L"TB_BT_SEL_FIND", L"FInder_1");
    node.OnPropertyChanged(L"/FINDER[@NAME=\"1\"]/INFO[@NAME=\"NAME\"]", L"A");
    std::vector<std::wstring> names;
    for (uint32_t id : node.GroupIds()) node.WithGroup(id, [&](FindGroup* g) { names.push_back(g->name); });
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A_1", L"A_0", L"A"}));
    EXPECT_EQ(list.values[L"tbCoFindItem/OPTION"], L"A_1;A_0;A");
    EXPECT_EQ(list.values[L"tbCoFindItem/VALUE"], L"A_1");
}

// Bounds that name marks follow the mark node: a moved mark is asked for its time again, a
// renamed one gives the bound its new name, a deleted one (or one of a deleted group) leaves
// its time as the bound's text.
TEST_F(FindNodeTest, BoundsNamingMarksFollowTheMarkNode) {
    ScriptedNode marks{p.project, 1, L"Mark", kMarkClientInfo};
    SubscribeBoth(node, marks);
    std::wstring second = L"M2";
    double firstTime = 2;
    marks.handler = [&](const MessageRecord& r, const std::wstring& name) {
        if (name == L"OV_MSG_MARK_GET_LIST")
            *r.first.AsPointer<std::wstring>() =
                L"<LIST><GROUP NAME=\"BASE\" ID=\"1\"><ITEM GROUP=\"BASE\" NAME=\"M1\" "
                L"ID=\"65537\"/><ITEM GROUP=\"BASE\" NAME=\"" + second +
                L"\" ID=\"65538\"/></GROUP></LIST>";
        if (name == L"OV_MSG_MARK_GET_INFO")
            *r.second.AsPointer<std::wstring>() =
                L"<MARK><INFO NAME=\"BEGIN\" VALUE=\"" +
                (r.first.AsUInt32() == 65537 ? FormatTimeText(firstTime) : L"4s") + L"\"/></MARK>";
    };
    DataSet set = MakeSource(1, 1, {{0, 10, 1}, {10, 20, 2}}, BusInfo(L"1000"));
    LinkBus(set.id);
    form.script = {{L"TB_BT_SEL_START", L"BASE.M1"}, {L"TB_BT_SEL_END", L"BASE.M2"}, {L"TB_BT_OK", L""}};
    node.OnToolBarCommand(L"TB_BT_ADD_FIND", L"");
    EXPECT_EQ(form.values[L"tbCoStart/OPTION"], L"START;BASE.M1;BASE.M2");
    auto bounds = [&] {
        return node.WithGroup(0, [](FindGroup* g) {
            return std::make_tuple(g->beginText, g->begin, g->endText, g->end);
        });
    };
    EXPECT_EQ(bounds(), std::make_tuple(std::wstring(L"BASE.M1"), 2.0, std::wstring(L"BASE.M2"), 4.0));

    firstTime = 3.5;  // the mark node is asked; the notice's own time is not used
    Send(L"OV_MSG_MARK_NOTIFY_SET_POINT", MessageArg::UInt32(65537), MessageArg::Double(9));
    EXPECT_EQ(std::get<1>(bounds()), 3.5);
    second = L"Stop";
    Send(L"OV_MSG_MARK_NOTIFY_UPDATE", MessageArg::UInt32(65538), MessageArg::Text(L"Stop"));
    EXPECT_EQ(std::get<2>(bounds()), L"BASE.Stop");
    Send(L"OV_MSG_MARK_NOTIFY_DELETE", MessageArg::UInt32(65537), MessageArg::UInt32(1));
    const std::wstring group = L"<GROUP NAME=\"BASE\"><ITEM ID=\"65538\"/></GROUP>";
    Send(L"OV_MSG_MARK_NOTIFY_GROUP_DELETE", MessageArg::UInt32(1), MessageArg::Text(group.c_str()));
    EXPECT_EQ(bounds(), std::make_tuple(std::wstring(L"3.5s"), 3.5, std::wstring(L"4s"), 4.0));

    // Another node makes a result or group active.
    Send(L"OV_MSG_FIND_ACTIVE", MessageArg::UInt32(0));
    EXPECT_EQ(node.ActiveId(), 0u);
    const std::wstring sheet = node.BuildSheet(0);
    EXPECT_NE(sheet.find(L"VALUE=\"3.5s\" OPTIONS=\"START;BASE.M1;BASE.Stop\""), std::wstring::npos)
        << sheet;
}

// A setup view that lets a value left empty through: the finder refuses the condition, the
// user is told why and edits it again as they left it, and a search does not run the condition
// before it in silence.
TEST_F(FindNodeTest, AConditionTheFinderRefusesIsToldAndStaysAsTheUserLeftIt) {
    std::vector<std::wstring> prompts;
    platform::SetPromptHandler([&](const platform::PromptRequest& r) {
        prompts.push_back(r.text);
        return IDOK;
    });
    DataSet set = MakeSource(1, 1, {{0, 10, 1}, {10, 20, 2}, {20, 30, 1}}, BusInfo(L"1000"));
    LinkBus(set.id);
    AddGroup(Equals(L"2"));
    auto condition = [&] {
        std::wstring text;
        node.WithGroup(0, [&](FindGroup* g) { g->Finder()->GetCondition(&text); });
        return text;
    };
    ASSERT_EQ(condition(), Equals(L"2"));

    const std::wstring empty = Equals(L"");
    setup.answer = empty;
    setup.given.clear();
    node.OnToolBarCommand(L"TB_BT_DO_SETUP", L"");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"查找条件未被采用：数据为空"), std::wstring::npos)
        << platform::WideToUtf8(prompts[0]);
    EXPECT_EQ(setup.given, (std::vector<std::wstring>{Equals(L"2"), empty}))
        << "shown again as the user left it";
    EXPECT_EQ(condition(), Equals(L"2")) << "the finder keeps what it had";

    prompts.clear();
    node.OnToolBarCommand(L"TB_BT_DO_FIND", L"");
    ASSERT_EQ(prompts.size(), 1u) << "the search says why it does not run";
    EXPECT_EQ(node.WithGroup(0, [](FindGroup* g) { return g->GetState(); }), FindGroup::kIdle);

    setup.given.clear();
    setup.answer = Equals(L"1");
    node.OnToolBarCommand(L"TB_BT_DO_SETUP", L"");
    EXPECT_EQ(setup.given, std::vector<std::wstring>{empty}) << "what the user left";
    EXPECT_EQ(condition(), Equals(L"1"));
    prompts.clear();
    ASSERT_TRUE(Search());
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(node.WithGroup(0, [](FindGroup* g) { return g->ResultCount(); }), 1u);
}

// The real mark node beside the find node: marks made with the mark manager's "增加", in a
// new group and read from a ".mrk" file are offered as the group's begin and end at once; a
// bound that cannot be read is refused with its reason and the sheet shows the bound in use.
TEST_F(FindNodeTest, TheBoundsOfferEveryMarkAndAnUnreadableBoundIsRefused) {
    FakeListView markList;
    p.project.frame.nextView = &markList;
    p.project.frame.namedInterfaces[{&markList, kListManagerInterface}] =
        static_cast<IPallixManager*>(&markList);
    COVMarkDevice marks;
    ASSERT_TRUE(marks.Create(L"", 1, &p.project.host));
    ASSERT_TRUE(marks.Open());
    p.project.AddNode(&marks);
    SubscribeBoth(node, marks);
    std::vector<std::wstring> prompts;
    platform::SetPromptHandler([&](const platform::PromptRequest& r) {
        prompts.push_back(r.caption + L": " + r.text);
        return IDOK;
    });
    DataSet set = MakeSource(1, 1, {{0, 10, 1}, {10, 20, 2}}, BusInfo(L"1000"));
    LinkBus(set.id);
    AddGroup(Equals(L"1"));
    ASSERT_EQ(node.GroupIds(), std::vector<uint32_t>{0});
    auto choices = [&] {
        CXMLDOMDocumentHelpPtr dom;
        EXPECT_TRUE(dom.LoadXmlTextToDocument(node.BuildSheet(0)));
        std::wstring options;
        GetAttributeText(dom.SelectSingleNode(L"//INFO[@NAME=\"BEGIN\"]"), L"OPTIONS", options);
        return options;
    };
    std::wstring base = L"START";
    for (int i = 1; i <= 10; ++i) base += L";BASE.M" + std::to_wstring(i);
    EXPECT_EQ(choices(), base);

    // "增加" in the manager: the notice makes the node read the marks again.
    marks.AddMarkFromList();
    EXPECT_NE(node.Marks().GetNames().find(L"BASE.M11"), std::wstring::npos)
        << "told, without a sheet being built";
    EXPECT_EQ(choices(), base + L";BASE.M11");
    // A new group, a mark in it, then the base marks read into it from a ".mrk" file.
    testsupport::TempFolder folder;
    std::wstring error;
    ASSERT_TRUE(marks.ExportMarksTo(folder.Wide("base.mrk"), &error)) << platform::WideToUtf8(error);
    marks.AddGroupFromList();
    marks.AddMarkFromList();
    EXPECT_NE(node.Marks().GetNames().find(L"GROUP_2.M1"), std::wstring::npos);
    ASSERT_TRUE(marks.ImportMarksFrom(folder.Wide("base.mrk"), &error))
        << platform::WideToUtf8(error);
    const std::wstring names = node.Marks().GetNames();
    EXPECT_NE(names.find(L"GROUP_2.M11"), std::wstring::npos) << platform::WideToUtf8(names);
    EXPECT_NE(choices().find(L"GROUP_2.M11"), std::wstring::npos);

    // The bounds edited in the group's sheet.
    node.Activate(0);
    const std::wstring begin = L"/FINDER[@NAME=\"0\"]/INFO[@NAME=\"BEGIN\"]";
    auto shownBegin = [&] {
        std::wstring xml, value;
        node.Sheet().GetProperties(&xml);
        CXMLDOMDocumentHelpPtr dom;
        dom.LoadXmlTextToDocument(xml);
        GetAttributeText(dom.SelectSingleNode(L"//INFO[@NAME=\"BEGIN\"]"), L"VALUE", value);
        return value;
    };
    auto bound = [&] {
        return node.WithGroup(0, [](FindGroup* g) { return std::make_pair(g->beginText, g->begin); });
    };
    node.Sheet().SetProperty(begin.c_str(), L"BASE.M11", nullptr);
    EXPECT_EQ(bound(), std::make_pair(std::wstring(L"BASE.M11"), 1000.0));
    EXPECT_TRUE(prompts.empty());
    node.Sheet().SetProperty(begin.c_str(), L"1.5 parsecs", nullptr);
    EXPECT_EQ(bound(), std::make_pair(std::wstring(L"BASE.M11"), 1000.0)) << "refused";
    EXPECT_EQ(shownBegin(), L"BASE.M11") << "the sheet shows the bound in use";
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"“1.5 parsecs”无法识别"), std::wstring::npos)
        << platform::WideToUtf8(prompts[0]);
    EXPECT_NE(prompts[0].find(L"查找仍使用“BASE.M11”"), std::wstring::npos);
    node.Sheet().SetProperty(L"/FINDER[@NAME=\"0\"]/INFO[@NAME=\"END\"]", L"20us", nullptr);
    EXPECT_DOUBLE_EQ(node.WithGroup(0, [](FindGroup* g) { return g->end; }), 2e-5);

    // The new group's form refuses such a bound too, and stays open for it.
    const int closed = form.closed;
    form.script = {{L"TB_BT_SEL_START", L"soon"}, {L"TB_BT_OK", L""}};
    node.OnToolBarCommand(L"TB_BT_ADD_FIND", L"");
    EXPECT_EQ(form.closed, closed);
    EXPECT_EQ(node.GroupIds(), std::vector<uint32_t>{0});
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[1].find(L"查找的开始时间“soon”无法识别"), std::wstring::npos);

    marks.Close(FALSE);
    p.project.RemoveNode(1);
}

// The result limit reached while the user deletes the group or closes the project, with the
// program's own message boxes: the search worker never waits for the window's thread (the
// notice is posted and shown afterwards), so the deletion and the close end at once.
TEST_F(FindNodeTest, DeletingOrClosingWhileASearchRunsIntoTheLimitEndsAtOnce) {
    App();
    InstallQtPrompt();  // TearDown puts the fixture's handler back
    // 1 MS/s, a run per sample: one step of 0.1 s holds 100,000 matches, past the limit.
    std::vector<proctest::Stretch> runs;
    for (int64_t k = 0; k < 300000; ++k) runs.push_back({k, k + 1, uint64_t(1 + k % 2)});
    DataSet set = MakeSource(1, 1, runs, BusInfo(L"1000000"));
    LinkBus(set.id);
    auto runIntoTheLimit = [&] {
        AddGroup(EveryRun());
        const uint32_t group = node.ActiveId() >> 16;
        node.OnToolBarCommand(L"TB_BT_DO_FIND", L"");
        // The window's thread does not run its events meanwhile, as while it is busy.
        return WaitFor([&] {
            return node.WithGroup(group, [](FindGroup* g) {
                return g && g->ResultCount() == kMaxFindResults;
            });
        });
    };

    ASSERT_TRUE(runIntoTheLimit());
    const auto deleting = WithinOrFail(std::chrono::seconds(20), "deleting the group", [&] {
        node.OnToolBarCommand(L"TB_BT_DEL_FIND", L"");
    });
    EXPECT_LT(deleting, std::chrono::seconds(2));
    EXPECT_TRUE(node.GroupIds().empty());
    EXPECT_EQ(CloseBoxesSaying(kTooManyResults), 1) << "the notice, once";

    ASSERT_TRUE(runIntoTheLimit());
    const auto closing = WithinOrFail(std::chrono::seconds(20), "closing the node", [&] {
        node.Close(FALSE);
    });
    EXPECT_LT(closing, std::chrono::seconds(2));
    EXPECT_EQ(CloseBoxesSaying(kTooManyResults), 1);
}

}  // namespace
