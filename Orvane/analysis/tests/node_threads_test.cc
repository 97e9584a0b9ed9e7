// The mark and alias nodes served from worker threads while the user-interface thread works
// the managers: no data race, and no thread waits for another that waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/tests/node_fixture.h"

using namespace Orvane3;

namespace {

class MarkThreadsTest : public NodeOnBus<COVMarkDevice> {
protected:
    void SetUp() override { Start(kMarkInfoResource); }
};

TEST_F(MarkThreadsTest, WorkersAndTheManagerAtOnce) {
    // The subscription comes first, so that the workers' GET_NEXT requests as sender 101 have a
    // group to search.
    Send(101, MARK_MSG_SUBSCRIBE_GROUP_LIST, MessageArg::Text(L"<LIST><ITEM ID=\"1\"/></LIST>"));
    ScriptedNode find(project, 5, L"Find", kMarkClientInfo);
    SubscribeBoth(find, node);
    CMarkList marks;
    marks.SetOwner(&find);
    std::atomic<int> notices{0};
    probe->handler = [&](const MessageRecord&, const std::wstring&) { ++notices; };

    // Starts at one count per worker and must be set before the threads start. Each worker takes
    // its count off as its last act, so the loop below ends only when both have finished.
    std::atomic<int> running{2};
    auto worker = [&](int seed) {
        for (int i = 0; i < 200; ++i) {
            uint32_t found = 0;
            Send(101, MARK_MSG_GET_NEXT, MessageArg::Double(i * 1e-9),
                 MessageArg::OutUInt32(&found));
            // Both workers write the same ten marks, 0x10001 to 0x1000A, one step apart: at i = 9
            // worker 0 writes 0x1000A while worker 1, with (9 + 1) % 10 = 0, writes 0x10001.
            Send(101, MARK_MSG_SET_POINT, MessageArg::UInt32(0x10001 + (i + seed) % 10),
                 MessageArg::Double((i % 50) * 1e-8));
            // Ten requests per worker, alternately TRUE and FALSE: seed 0 sends TRUE at i = 0,
            // FALSE at 20, TRUE at 40.
            if (i % 20 == seed)
                Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7),
                     MessageArg::Bool(i % 40 == seed));
            marks.QueryMarkList();
        }
        --running;
    };
    std::thread a(worker, 0), b(worker, 1);
    // This thread goes on serving the frame until the workers are through. Joining them first
    // would hang the test if a worker were waiting for something only this thread can do.
    for (int i = 0; running > 0; ++i) {
        if (i % 3 == 0) node.AddMarkFromList();
        if (i % 3 == 1) listView.callback->OnCellChanged(0x10001, L"COL_TIP", L"tip");
        if (i % 3 == 2) listView.callback->OnToolBarCommand(L"TB_CB_GROUP", L"BASE");
        project.frame.ServeUntil([] { return true; });
    }
    a.join();
    b.join();
    project.frame.ServeUntil([] { return true; });
    EXPECT_FALSE(marks.GetNames().empty());
    EXPECT_GT(notices, 0);
    find.Close(FALSE);
}

class AliasThreadsTest : public NodeOnBus<COVAliasDevice> {
protected:
    void SetUp() override {
        nodeId = 3;
        Start(kAliasInfoResource);
    }
};

TEST_F(AliasThreadsTest, LookUpsWhileTheTableIsEdited) {
    IAliasChart* chart = nullptr;
    Send(101, ALIAS_MSG_SUBSCRIBE, MessageArg::UInt32(0), MessageArg::Pointer(VP_VOID, &chart));
    // Checked before the painter starts: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    ASSERT_NE(chart, nullptr);
    std::atomic<bool> stop{false};
    // The painter calls the chart interface directly, not by message, so its look-ups overlap the
    // edits below. What it finds is not compared; only the overlap matters.
    std::thread painter([&] {
        while (!stop) {
            std::wstring name;
            COLORREF back = 0, text = 0;
            BOOL show = FALSE;
            for (uint32_t v = 0; v < 16; ++v) chart->Lookup(v, &name, &back, &text, &show);
        }
    });
    CAliasChart* table = node.Chart(0);
    // Each pass adds an entry and deletes the last one again, so the table does not grow over the
    // 300 passes while entries keep appearing and vanishing under the painter.
    for (int i = 0; i < 300; ++i) {
        listView.callback->OnToolBarCommand(L"TB_BT_ADD", L"");
        table->SetEntryProperty(1, L"DATA", i % 2 ? L"0x?1" : L"0x1");
        listView.callback->OnCellChanged(2, L"COL_COLOR", L"1;2;3");
        listView.selected = {static_cast<int32_t>(table->Ids().back())};
        listView.callback->OnToolBarCommand(L"TB_BT_DEL", L"");
        project.frame.ServeUntil([] { return true; });
    }
    // Must come before the join, as the painter's loop has no other end.
    stop = true;
    painter.join();
    std::wstring name;
    // The last pass, i = 299, is odd and leaves entry 1 as "0x?1", which 0x21 fits with 2 in the
    // place of the question mark. "0x1" would not fit it.
    EXPECT_TRUE(chart->GetName(0x21, &name));
}

}  // namespace
