/*
 * Runs the hardware list and the device manager against a fake device server, list and frame in
 * the same process. The hardware list's own worker polls the fake client while the test thread
 * plays the user-interface thread and calls Refresh, so results that cross threads are awaited
 * with Eventually. Each test keeps a raw pointer to a client that its manager owns, both to change
 * the server's answers and to count the calls; the pointer is good while the manager still holds
 * the client. The client's device map is shared with the worker, so it is changed under the
 * client's mutex once a poll runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Orvane/devmgr/DeviceManager.h"
#include "Orvane/devmgr/HardwareManager.h"
#include "Orvane/devmgr/tests/devmgr_fakes.h"
#include "common/MainFrameHost.h"
#include "common/xml/XmlDom.h"
#include "platform/event.h"
#include "platform/folders.h"

using namespace Orvane3;

namespace {
using devmgr_test::Eventually;
using devmgr_test::FakeClient;
using devmgr_test::FakeList;

// A view that answers nothing: OnEvent leaves its arguments alone, so an interface query passed on
// to it finds no object.
struct FakeView : IView {
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int, WPARAM, LPARAM) override { return 0; }
    // The view is a member of its frame, so Release must not delete it.
    void Release() override {}
    BOOL GetInfo(ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }
};

// The frame hosts a view without a window whose list is a fake.
struct FakeFrame : devmgr_test::OneViewFrame {
    FakeView fakeView;
    FakeList fakeList;
    // The base's pointers lead to this object's own members; a copied frame would still point into
    // the original.
    FakeFrame() {
        view = &fakeView;
        list = &fakeList;
    }
};

// Member order matters: the manager is destroyed first, so the host and the frame it points to
// outlive it.
struct HardwareList : ::testing::Test {
    FakeFrame frame;
    ProjectHost host{&frame, nullptr};
    FakeClient* client = new FakeClient;
    std::unique_ptr<CHardwareManager> manager =
        std::make_unique<CHardwareManager>(&host, std::unique_ptr<IServerClient>(client));
    void SetUp() override {
        // No lock is needed here, because the poll does not start before Open.
        client->devices = {{4097, {4622, L"Jarnel", false}}, {8193, {32, L"Nustek", true}}};
    }
};

}  // namespace

TEST_F(HardwareList, ClosingRightAfterOpeningIsSafe) {
    for (int i = 0; i < 20; ++i) {
        auto* c = new FakeClient;
        CHardwareManager m(&host, std::unique_ptr<IServerClient>(c));
        ASSERT_TRUE(m.Open());
        m.Close();
        m.Close();  // and twice
    }
    // Twenty rounds with two Close calls each give 20 closed views, not 40: the second Close must
    // not reach the frame. The fixture's own manager is never opened and adds none.
    EXPECT_EQ(frame.closed, 20);
}

TEST_F(HardwareList, ShowsEachDeviceWithItsTypeIdAndState) {
    ASSERT_TRUE(manager->Open());
    EXPECT_NE(frame.opened.at(0).find(L"PANE_LEFT"), std::wstring::npos);
    EXPECT_NE(frame.fakeList.config.find(L"START_SERVER"), std::wstring::npos);
    // The worker fetches the rows, but they reach the list through Refresh, so the wait has to
    // keep calling it.
    ASSERT_TRUE(Eventually([&] {
        manager->Refresh();
        return !frame.fakeList.added.empty();
    }));
    EXPECT_EQ(manager->GetDeviceCount(), 2);
    CXMLDOMDocumentHelpPtr rows;
    ASSERT_TRUE(rows.LoadXmlTextToDocument(frame.fakeList.added.back()));
    auto value = [&](int item, const wchar_t* column) {
        xmlNode* n = rows.SelectSingleNode(L"/LCDATA/LISTITEM[@ITEMID=\"" + std::to_wstring(item) +
                                           L"\"]/LISTFIELD[@COLUMNNAME=\"" + column + L"\"]");
        std::wstring v;
        GetAttributeText(n, L"VALUE", v);
        return v;
    };
    // Rows are numbered by position, and the fake's map lists devices by ascending id: 4097 is
    // item 0 and 8193 is item 1.
    EXPECT_EQ(value(0, L"TYPE"), L"Jarnel");
    EXPECT_EQ(value(0, L"ID"), L"4097");
    EXPECT_EQ(value(0, L"STATE"), L"空闲");
    EXPECT_EQ(value(1, L"STATE"), L"已用");
    EXPECT_EQ(frame.fakeList.toolbar[L"START_SERVER.CAPTION"], L"重启服务");
    EXPECT_EQ(frame.fakeList.toolbar[L"STOP_SERVER.ENABLE"], L"1");

    // The same list again draws nothing new.
    int polls = client->lists;
    // The fake counts a list request as it begins, so one more is not enough. With polls at 3 the
    // wait ends at 5, and by then the worker has finished request 4.
    ASSERT_TRUE(Eventually([&] { return client->lists > polls + 1; }));
    manager->Refresh();
    EXPECT_EQ(frame.fakeList.added.size(), 1u);
    EXPECT_EQ(frame.fakeList.clears, 1);

    // A hidden pane still publishes the count, and the rows come when it shows again.
    frame.shown = false;
    // This Refresh lets the manager learn from the frame that the pane is hidden, before the
    // device list changes.
    manager->Refresh();
    {
        std::lock_guard g(client->m);
        client->devices.erase(4097);
    }
    // Refresh is left out on purpose: the count has to come from the worker alone.
    ASSERT_TRUE(Eventually([&] { return manager->GetDeviceCount() == 1; }));
    frame.shown = true;
    // The second batch may be drawn only now, which brings the number of AddItems calls from 1 to
    // 2.
    ASSERT_TRUE(Eventually([&] {
        manager->Refresh();
        return frame.fakeList.added.size() == 2;
    }));
    manager->Close();
}

TEST_F(HardwareList, ButtonsRestartOrStopTheServerAndFreeADevice) {
    ASSERT_TRUE(manager->Open());
    // The counts are checked straight after each call, so the commands must do their work before
    // they return. Start on a running server gives one stop and one start; the next stop makes two
    // and clears running, so the last one finds nothing to do.
    frame.fakeList.callback->OnToolBarCommand(L"StartServer", L"");
    EXPECT_EQ(client->stops, 1) << "a running server is restarted";
    EXPECT_EQ(client->starts, 1);
    frame.fakeList.callback->OnToolBarCommand(L"StopServer", L"");
    EXPECT_EQ(client->stops, 2);
    frame.fakeList.callback->OnToolBarCommand(L"StopServer", L"");
    EXPECT_EQ(client->stops, 2) << "nothing to stop";
    // The fake list answers id 8193 whatever row is asked for, so that is the id expected below. A
    // change in another column must free nothing.
    frame.fakeList.callback->OnCellChanged(1, L"ColBtnClick", L"");
    frame.fakeList.callback->OnCellChanged(1, L"Other", L"");
    std::lock_guard g(client->m);
    EXPECT_EQ(client->unlocked, (std::vector<uint32_t>{8193}));
}

TEST_F(HardwareList, NoListInTheViewMeansNoPoll) {
    frame.list = nullptr;  // and the view has none
    EXPECT_FALSE(manager->Open());
    // Gives a worker started by mistake time to ask for the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client->lists, 0);
}

TEST(DeviceManager, ListsTheAnalyzersOfOneTypeAndReadsTheCatalogueFromTheProgramFolder) {
    auto* client = new FakeClient;
    client->devices = {
        {1, {4622, L"Jarnel", false}}, {2, {32, L"Nustek", false}}, {3, {4622, L"Jarnel", true}}};
    FakeFrame frame;
    ProjectHost host{&frame, nullptr};
    COVDeviceManager manager{std::unique_ptr<IServerClient>(client)};
    manager.SetProjectHost(&host);
    // The fake's StartServer sets running, so the start must be over before the test clears that
    // flag further down.
    manager.WaitServerStart();
    EXPECT_EQ(client->starts, 1) << "the server is started once, in the background";

    std::wstring infos;
    // Refresh answers FALSE here although it fills in the text, so the checks go by the text: type
    // 4622 gives devices 1 and 3, in use or not.
    EXPECT_FALSE(manager.Refresh(4622, infos));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(infos));
    auto ids = doc.SelectNodes(L"/DEVICE_INFOS/DEVICE_INFO/ID");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(GetNodeTextValue(ids[0]), L"1");
    EXPECT_EQ(GetNodeTextValue(ids[1]), L"3");
    ASSERT_TRUE(manager.Refresh(99, infos) == FALSE);
    ASSERT_TRUE(doc.LoadXmlTextToDocument(infos));
    EXPECT_EQ(doc.SelectNodes(L"/DEVICE_INFOS/*").size(), 0u);
    // The fake still writes a list when it is not running but answers FALSE, so the manager has to
    // heed the result and leave the caller's text alone.
    client->running = false;
    std::wstring untouched = L"as before";
    manager.Refresh(4622, untouched);
    EXPECT_EQ(untouched, L"as before");

    // The catalogue: nothing before it was read; a view entry whose view is no module is
    // closed again; a module path outside the module folders is refused.
    std::wstring name;
    IDevice* device = nullptr;
    IView* view = nullptr;
    EXPECT_FALSE(manager.CreateDevice(7, 0, name, &device, &view));
    auto dir = std::filesystem::temp_directory_path() / ("devmgr-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the catalogue is read.
    std::ofstream(dir / "DevList.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DEVLIST>"
           "<ITEM NAME=\"7\" TYPE=\"VIEW\" CAPTION=\"A &amp; B\" GUID=\"{1}\"/>"
           "<ITEM NAME=\"8\" TYPE=\"LOGIC\" CAPTION=\"M\" PATH=\"/tmp/elsewhere.so\"/></DEVLIST>";
    // The program folder is shared by the whole process. Up to the line that restores it the
    // checks are EXPECT, not ASSERT, so a failure cannot skip the restoring.
    auto saved = platform::ProgramDir();
    platform::SetProgramDir(dir);
    std::wstring catalogue;
    EXPECT_TRUE(manager.GetDeviceList(catalogue));
    EXPECT_FALSE(manager.CreateDevice(7, 0, name, &device, &view));
    // The caption is decoded for the name but must be escaped again in the view's XML, or the bare
    // ampersand would break it.
    EXPECT_EQ(name, L"A & B");
    EXPECT_NE(frame.opened.back().find(L"CAPTION=\"A &amp; B\""), std::wstring::npos);
    EXPECT_EQ(frame.closed, 1);
    EXPECT_FALSE(manager.CreateDevice(8, 0, name, &device, &view));
    platform::SetProgramDir(saved);
    std::filesystem::remove_all(dir);
}

TEST(DeviceManager, StartsTheServerOnAWorkerWithoutHoldingUpItsMaker) {
    auto* client = new FakeClient;
    // The start callback refers to these locals, so they are declared before the manager and
    // outlive it.
    platform::Event release(true, false);
    std::atomic<bool> started{false}, onWorker{false};
    const std::thread::id maker = std::this_thread::get_id();
    client->onStart = [&] {
        // Stored before started, so whoever sees started set also sees the final value of
        // onWorker.
        onWorker = std::this_thread::get_id() != maker;
        started = true;
        // The wait is bounded, so a check that fails before Set delays the test by ten seconds at
        // most instead of hanging it.
        release.Wait(10000);
    };
    // The construction returns while the start still waits.
    COVDeviceManager manager{std::unique_ptr<IServerClient>(client)};
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    EXPECT_TRUE(onWorker);
    std::wstring infos;
    manager.Refresh(4622, infos);
    EXPECT_NE(infos.find(L"DEVICE_INFOS"), std::wstring::npos) << "the manager answers meanwhile";
    release.Set();
    manager.WaitServerStart();
    EXPECT_EQ(client->starts, 1);
}
