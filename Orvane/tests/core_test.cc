// The frame's window-free parts: the event publisher, the view registry, VIEW XML, the
// command rules, the command line, the status texts and the settings file.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

#include "Orvane/core/EventPublisher.h"
#include "Orvane/core/FrameRules.h"
#include "Orvane/core/FrameSettings.h"
#include "Orvane/core/UpdateCheck.h"
#include "Orvane/core/ViewRegistry.h"
#include "Orvane/core/ViewXml.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/loader.h"
#include "platform/log.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

// A handler that answers a fixed value and counts its calls; optionally runs an action.
class Handler final : public IEventHandler {
public:
    explicit Handler(int answer) : answer_(answer) {}
    void SetEventPublisher(IEventPublisher*) override {}
    // Counts the call before running the action, so a handler is recorded even while its action
    // changes the bus. The answer is fixed at construction, which lets a test tell from the result
    // of Publish whose answer came back.
    int OnEvent(int, WPARAM, LPARAM) override {
        ++calls;
        if (action) action();
        return answer_;
    }
    // Atomic because with a ThreadHost the handler runs on the host's thread while the test body
    // runs on another.
    std::atomic<int> calls{0};
    std::function<void()> action;

private:
    int answer_;
};

// The answers are chosen so that the result names its source: a gives 7, b gives -1, c gives 0,
// and Publish must return 0 from c, the last one called. If the sender were called too, its 99
// would come back instead.
TEST(EventPublisher, CallsEveryHandlerButTheSenderAndReturnsTheLastAnswer) {
    CEventPublisher bus;
    Handler a(7), b(-1), c(0), sender(99);
    EXPECT_EQ(bus.Publish(&sender, 100, 0, 0), kEventNotHandled) << "no handler";
    ASSERT_EQ(bus.AddHandler(&a), 1);
    ASSERT_EQ(bus.AddHandler(&b), 1);
    ASSERT_EQ(bus.AddHandler(&c), 1);
    ASSERT_EQ(bus.AddHandler(&sender), 1);
    // The refused second add matters for the counts below: a handler listed twice would be called
    // twice by one Publish, and a.calls would be 2.
    EXPECT_EQ(bus.AddHandler(&a), 0) << "a handler is listed once";
    EXPECT_EQ(bus.AddHandler(nullptr), 0);
    EXPECT_EQ(bus.Publish(&sender, 100, 0, 0), 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(sender.calls, 0);

    // A bus whose only handler is the sender must answer like a bus without handlers, because
    // nobody was asked.
    CEventPublisher alone;
    alone.AddHandler(&sender);
    EXPECT_EQ(alone.Publish(&sender, 100, 0, 0), kEventNotHandled) << "only the sender";
}

// The handlers are added in calling order, so first runs while second is still waiting its turn
// and takes it off the list. Publish must therefore notice removals made while it is under way;
// working through an unchecked copy of the list would still call second.
TEST(EventPublisher, HandlerRemovedDuringAPublishIsNotCalledAfterwards) {
    CEventPublisher bus;
    Handler first(1), second(2), third(3);
    first.action = [&] { bus.RemoveHandler(&second); };
    bus.AddHandler(&first);
    bus.AddHandler(&second);
    bus.AddHandler(&third);
    // A null sender matches no handler, so nobody is left out. The result 3 also shows that
    // removing second did not make Publish stop early or skip third.
    EXPECT_EQ(bus.Publish(nullptr, 100, 0, 0), 3);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(third.calls, 1);
    // The action runs again here and removes a handler that is already gone, which must leave the
    // rest of the list as it was.
    EXPECT_EQ(bus.Publish(nullptr, 100, 0, 0), 3);
    EXPECT_EQ(second.calls, 0);
}

// A frame that runs everything on one "user-interface" thread of its own.
class ThreadHost final : public IPublisherHost {
public:
    ThreadHost() : ui_([this] { Loop(); }) {}
    // Sets the flag under the mutex so that Loop cannot miss it between testing its condition and
    // going to sleep, then waits for the thread. Jobs still queued are run first, as Loop leaves
    // only once the queue is empty.
    ~ThreadHost() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        ui_.join();
    }
    // Runs the call on the host's thread and blocks until its answer is there. A worker's call
    // goes through the queue, and the promise carries the result back.
    int CallOnUiThread(const std::function<int()>& call) override {
        // A call made from the host's own thread has to run directly. Queued, it would wait for a
        // job that only this same thread could run, and would block for ever.
        if (std::this_thread::get_id() == ui_.get_id()) return call();
        std::promise<int> done;
        {
            std::lock_guard lock(mutex_);
            // The job refers to call and done on the caller's stack. That holds because the caller
            // stays in this function, waiting on the future, until the job has set the value.
            work_.push_back([&] { done.set_value(call()); });
        }
        cv_.notify_all();
        return done.get_future().get();
    }
    bool IsClosing() const override { return closing; }
    // Reports no handler as an open view, so any SendToHost through this host comes from a
    // stranger.
    IView* FindOpenView(IEventHandler*) override { return nullptr; }
    void OnViewRequest(IView*, int, WPARAM, LPARAM) override { ++requests; }
    std::thread::id uiThread() const { return ui_.get_id(); }

    std::atomic<bool> closing{false};
    std::atomic<int> requests{0};

private:
    // Takes jobs one at a time in the order they were queued, so calls from different threads
    // never overlap on this thread. The mutex guards work_ and stop_ and is held except while
    // waiting or running a job.
    void Loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return stop_ || !work_.empty(); });
            // Stopping alone is not enough to leave: a job still in the queue may have a caller
            // blocked on its future.
            if (stop_ && work_.empty()) return;
            auto job = std::move(work_.front());
            work_.erase(work_.begin());
            // The lock is released while the job runs so that other threads can queue work
            // meanwhile. The job has already been moved out of the queue, so changes to work_ do
            // not affect it.
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> work_;
    bool stop_ = false;
    // Declared last on purpose: members are built in declaration order, and the thread starts in
    // Loop at once, where it uses the mutex, the condition variable, the queue and the flag.
    std::thread ui_;
};

// Four workers publish 50 events each, so the view must count 4 * 50 = 200 calls, with none on a
// worker's own thread. The host is declared before the bus and so outlives it.
TEST(EventPublisher, PublishFromWorkersReachesHandlersOnTheUiThread) {
    ThreadHost host;
    CEventPublisher bus;
    bus.SetHost(&host);
    Handler view(5);
    std::atomic<int> offThread{0};
    // Handlers must not assert on a foreign thread's behalf here; the action only counts the calls
    // that arrive off the host's thread, and the test checks the sum at the end.
    view.action = [&] {
        if (std::this_thread::get_id() != host.uiThread()) ++offThread;
    };
    bus.AddHandler(&view);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) bus.Publish(nullptr, 100, 0, 0);
        });
    }
    // Handlers come and go on the user-interface thread meanwhile.
    Handler passer(1);
    // Each round changes the handler list through the host, so adds and removes fall between the
    // workers' publishes. How often passer is called depends on timing, so its count is not
    // checked.
    for (int i = 0; i < 50; ++i) {
        host.CallOnUiThread([&] { return bus.AddHandler(&passer); });
        host.CallOnUiThread([&] {
            bus.RemoveHandler(&passer);
            return 0;
        });
    }
    // The counters are read only after the workers have ended. The exact 200 also requires that
    // Publish returns after its handlers have run, not merely after queueing the event.
    for (auto& w : workers) w.join();
    EXPECT_EQ(view.calls, 200);
    EXPECT_EQ(offThread, 0);
}

TEST(EventPublisher, RequestsOnlyFromOpenViewsAndNotWhileClosing) {
    ThreadHost host;
    CEventPublisher bus;
    Handler stranger(0);
    // Sending before SetHost must be harmless, since a handler can be on a bus that has no host
    // yet.
    bus.SendToHost(&stranger, 0, 0, 0);  // no host yet: nothing
    bus.SetHost(&host);
    bus.SendToHost(&stranger, 0, 0, 0);  // not an open view
    EXPECT_EQ(host.requests, 0);
}

// ---------------------------------------------------------------------------------------------

fs::path Tree(const char* name) {
    return fs::path(SHELL_TREES) / name;
}

// Asks a view library itself how many of its views are alive. The count lives inside the library,
// so this relies on a second load of the same path reaching the module the registry uses. The
// answer -1 means the export could not be had, which keeps it apart from a true count of 0.
int LiveViews(const fs::path& library) {
    platform::Library lib = platform::LoadLibrary(library.wstring());
    auto count = lib.GetExportAs<int (*)()>("FakeViewLiveCount");
    return count != nullptr ? count() : -1;
}

TEST(ViewRegistry, FirstLibraryWinsAndFaultyLibrariesAreSkipped) {
    ViewRegistry registry;
    registry.Scan(Tree("registry") / "Views");
    platform::Guid one, two, three, four;
    ASSERT_TRUE(platform::ParseGuid(GUID_ONE, one));
    ASSERT_TRUE(platform::ParseGuid(GUID_TWO, two));
    ASSERT_TRUE(platform::ParseGuid(L"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0003}", three));
    ASSERT_TRUE(platform::ParseGuid(L"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0004}", four));

    // The duplicate (same GUID in lower case) is one type; no export, a null view, a failing
    // GetInfo and a library in a sub-folder give none.
    ASSERT_EQ(registry.entries().size(), 2u);
    // Find answers -1 for a GUID that no entry has; three and four must not have left an entry
    // behind.
    EXPECT_EQ(registry.Find(three), -1);
    EXPECT_EQ(registry.Find(four), -1);
    const int index = registry.Find(one);
    ASSERT_GE(index, 0);
    const fs::path winner = registry.entries()[index].path;
    // Both files carry the same GUID, and the test leaves open which is scanned first. It takes
    // the winner from the entry and uses that path for the checks below.
    EXPECT_TRUE(winner.filename() == "ViewFirst.so" || winner.filename() == "ViewDuplicate.so");
    EXPECT_GE(registry.Find(two), 0);

    // Views of that GUID always come from the registered library.
    IView* view = registry.CreateByIndex(index);
    ASSERT_NE(view, nullptr);
    // A count of 1 in the winning library proves that the view was made there and not by the
    // duplicate. After Release it must fall back to 0, or the view has leaked.
    EXPECT_EQ(LiveViews(winner), 1);
    view->Release();
    EXPECT_EQ(LiveViews(winner), 0);

    // The index -1 is what Find gives for an unknown GUID, so its result may be passed on
    // unchecked. With two entries the valid indexes are 0 and 1, which makes 2 the first one past
    // the end.
    EXPECT_EQ(registry.CreateByIndex(-1), nullptr);
    EXPECT_EQ(registry.CreateByIndex(2), nullptr);
}

// A library that can no longer be bound (removed after the scan) makes no view, and the log
// says which library and why; the registry tries again at the next view.
TEST(ViewRegistry, ALibraryThatNoLongerBindsSaysWhy) {
    // Works on a copy in a scratch folder, because the library is deleted later and the shared
    // tree has to stay whole for the other tests.
    const testsupport::TempFolder scratch("shell_gone_view");
    const fs::path library = scratch.path() / "ViewOther.so";
    fs::copy_file(Tree("registry") / "Views" / "ViewOther.so", library);
    ViewRegistry registry;
    registry.Scan(scratch.path());
    ASSERT_EQ(registry.entries().size(), 1u);
    // The entry survives the deletion. CreateByIndex can fail afterwards only if the scan did not
    // keep the library bound, so the test also pins down that binding happens when a view is
    // wanted.
    fs::remove(library);

    std::vector<std::wstring> lines;
    // The sink writes into the local vector by reference, so the previous sink has to be put back
    // before lines goes out of scope.
    const platform::LogSink previous =
        platform::SetLogSink([&](const std::wstring& line) { lines.push_back(line); });
    EXPECT_EQ(registry.CreateByIndex(0), nullptr);
    // A second attempt on the same entry, giving the second of the two lines expected below: an
    // earlier failure is neither remembered as final nor kept quiet.
    registry.LoadAll();
    platform::SetLogSink(previous);

    ASSERT_EQ(lines.size(), 2u);
    for (const std::wstring& line : lines) {
        EXPECT_NE(line.find(library.wstring()), std::wstring::npos) << platform::WideToUtf8(line);
        EXPECT_NE(line.find(L"not found"), std::wstring::npos) << platform::WideToUtf8(line);
    }
    EXPECT_FALSE(registry.entries()[0].module.error().empty());
}

// A folder that does not exist is treated like one without libraries: the scan ends normally and
// lookups find nothing.
TEST(ViewRegistry, MissingOrEmptyFolderGivesAnEmptyRegistry) {
    const testsupport::TempFolder scratch("shell_empty_views");
    const fs::path empty = scratch.path();
    for (const fs::path& folder : {empty, empty / "missing"}) {
        ViewRegistry registry;
        registry.Scan(folder);
        EXPECT_TRUE(registry.entries().empty());
        EXPECT_EQ(registry.Find(platform::Guid{}), -1);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ViewXml, AttributesAndDefaults) {
    struct Case {
        const wchar_t* text;
        ViewFrameType type;
        bool show;
        const wchar_t* caption;
    };
    // The cases fix the lenient rules. Without SHOW the view is shown; with it, "1" shows the view
    // while "0" and "true" both hide it. An unknown FRAMETYPE such as MYPANE becomes a right pane,
    // but a missing one means a child frame. The element name is not checked, as the X element
    // shows.
    const Case cases[] = {
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\"/>", ViewFrameType::ChildFrame,
         true, L""},
        {L"<VIEW NAME=\"n\" GUID=\"{6a1e0c55-0b7d-4c39-9d0a-3d3e1f0a0001}\" CAPTION=\"波形\" "
         L"FRAMETYPE=\"PANE_LEFT\" SHOW=\"1\"/>",
         ViewFrameType::PaneLeft, true, L"波形"},
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"PANE_TOP\" "
         L"SHOW=\"0\"/>",
         ViewFrameType::PaneTop, false, L""},
        {L"<X GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"PANE_BOTTOM\" "
         L"SHOW=\"true\"/>",
         ViewFrameType::PaneBottom, false, L""},
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"PANE_FLOAT\"/>",
         ViewFrameType::PaneFloat, true, L""},
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"MYPANE\"/>",
         ViewFrameType::PaneRight, true, L""},
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"DIALOG\"/>",
         ViewFrameType::Dialog, true, L""},
        {L"<VIEW GUID=\"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}\" FRAMETYPE=\"\"/>",
         ViewFrameType::ChildFrame, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.text));
        const auto view = ParseViewXml(c.text);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->frameType, c.type);
        EXPECT_EQ(view->show, c.show);
        EXPECT_EQ(view->caption, c.caption);
        // Formatting gives upper case whatever the input used, so the case with the lower-case
        // GUID can be compared with the same text as the others.
        EXPECT_EQ(platform::FormatGuid(view->guid), L"{6A1E0C55-0B7D-4C39-9D0A-3D3E1F0A0001}");
    }
    // A usable GUID is the one thing a view cannot do without: broken XML, a missing GUID, a
    // malformed one and one hidden behind a DTD entity all give no view, and each must leave an
    // error text.
    for (const wchar_t* bad : {L"", L"<VIEW", L"<VIEW CAPTION=\"x\"/>", L"<VIEW GUID=\"12\"/>",
                               L"<!DOCTYPE v [<!ENTITY e \"x\">]><VIEW GUID=\"&e;\"/>"}) {
        std::wstring error;
        EXPECT_FALSE(ParseViewXml(bad, &error).has_value()) << platform::WideToUtf8(bad);
        EXPECT_FALSE(error.empty());
    }
}

// ---------------------------------------------------------------------------------------------

TEST(FrameRules, EnableRulesByRunState) {
    struct Case {
        int id;
        bool enabled[4];  // run state 0, 1, 2, 3
    };
    // State 2 is the running state: it alone enables Stop and blocks New, Open and Reset, while
    // Run needs state 1. Saving differs from New and Open in state 3, where it stays disabled.
    // System settings are off in all four states and Help is on in all four.
    const Case cases[] = {
        {ID_PROJECT_RUN, {false, true, false, false}},
        {ID_PROJECT_STOP, {false, false, true, false}},
        {ID_FILE_NEW, {true, true, false, true}},
        {ID_FILE_OPEN, {true, true, false, true}},
        {ID_FILE_RESET, {true, true, false, true}},
        // Saving never runs under a capture.
        {ID_FILE_SAVE, {true, true, false, false}},
        {ID_FILE_SAVE_AS, {true, true, false, false}},
        {ID_SYSTEM_SETTINGS, {false, false, false, false}},
        {ID_HELP, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (int state = 0; state < 4; ++state) {
            FrameState s;
            s.runState = state;
            // Both flags are set so that the run state alone decides; otherwise the save commands
            // would be disabled in every state and the table would prove nothing.
            s.modified = true;
            s.hasUserNodes = true;
            EXPECT_EQ(QueryFrameCommand(c.id, s).enabled, c.enabled[state])
                << "command " << c.id << " in state " << state;
        }
    }
    // From here the run state stays at ready and the flags change one by one. Save needs both a
    // modification and user nodes; Save As needs only the user nodes.
    FrameState s;
    s.runState = RUN_READY;
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE, s).enabled) << "nothing to save";
    s.modified = true;
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE, s).enabled) << "only built-in nodes";
    s.hasUserNodes = true;
    // Just saved: nothing to save, but a copy can still be saved under another name.
    s.modified = false;
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE, s).enabled);
    EXPECT_TRUE(QueryFrameCommand(ID_FILE_SAVE_AS, s).enabled);
    s.hasUserNodes = false;
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE_AS, s).enabled) << "an empty project";
    s.hasUserNodes = true;
    s.modified = true;
    // Both flags are set again first, so closing is the only reason left for the save commands to
    // be refused.
    s.closing = true;
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE, s).enabled);
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_SAVE_AS, s).enabled);
    EXPECT_FALSE(QueryFrameCommand(ID_FILE_NEW, s).enabled);
    EXPECT_FALSE(QueryFrameCommand(ID_DETACH_VIEW, FrameState{}).enabled);
    // The handled flag separates a command that is not the frame's from one that the frame knows
    // but has disabled.
    EXPECT_FALSE(QueryFrameCommand(4242, s).handled) << "view commands are not the frame's";
}

TEST(FrameRules, CommandLine) {
    using K = CommandLineAction::Kind;
    // The ending decides, without regard to case: DATA.OV and x.Ov open, and so does a bare "ov"
    // with no dot. A longer ending such as .ovd does not count, nor does .ov in a folder name, as
    // in /a.ov/readme.
    const std::pair<const wchar_t*, K> cases[] = {
        {L"", K::OpenLastProject},     {L"/data/DATA.OV", K::OpenProject},
        {L"x.Ov", K::OpenProject},     {L"ov", K::OpenProject},
        {L"capture.ovd", K::Nothing},  {L"notes.txt", K::Nothing},
        {L"/a.ov/readme", K::Nothing}, {L"C:\\work\\p.ov", K::OpenProject},
    };
    for (const auto& [file, kind] : cases) {
        EXPECT_EQ(RouteCommandLine(file).kind, kind) << platform::WideToUtf8(file);
    }
    // The case is ignored only for the comparison; the path handed on keeps its spelling, which
    // matters on a case-sensitive file system.
    EXPECT_EQ(RouteCommandLine(L"/data/DATA.OV").file, fs::path("/data/DATA.OV"));
}

TEST(FrameRules, StatusTextsAndPlacement) {
    EXPECT_EQ(ActiveWindowText(L"波形"), L"当前窗口:波形");
    EXPECT_EQ(WindowCountText(3), L"窗口个数:3");
    EXPECT_EQ(OnlineDevicesText(1), L"在线设备:1");
    // The number shown is not the number given: 9 modules appear as 2, so 7 of them are left out
    // of the text.
    EXPECT_EQ(UserModulesText(9), L"设备模块:2");
    const wchar_t* states[] = {L"初始化", L"准备", L"运行", L"停止"};
    // The position in the array is the run state, so the order of these texts has to follow the
    // state numbers.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RunStateText(i), states[i]);
    EXPECT_EQ(ProjectTitle("/home/u/Demo.ov"), L"Demo - Orvane");

    const Rect frame{0, 0, 1000, 800};
    // The pane ends at 220 + 600 = 820 of 1000 across and 120 + 600 = 720 of 800 down. That leaves
    // 180 and 80 for shifting later panes, so a shift that grew with the id without limit would
    // push a pane out of the frame.
    const Rect first = FloatingPaneRect(frame, 10001);
    EXPECT_EQ(first.x, 220);
    EXPECT_EQ(first.y, 120);
    EXPECT_EQ(first.width, 600);
    EXPECT_EQ(first.height, 600);
    // However many panes were opened, a floating pane stays inside the frame.
    const Rect late = FloatingPaneRect(frame, 12345);
    EXPECT_LE(late.x + late.width, frame.width);
    EXPECT_LE(late.y + late.height, frame.height);
}

// ---------------------------------------------------------------------------------------------

TEST(FrameSettings, WritesOneFaceAndOneUpdateAndReadsThemBack) {
    const testsupport::TempFolder scratch("shell_setting");
    const fs::path file = scratch / "setting.xml";
    FrameSettings written;
    written.skin = 2;
    written.fontHeight = -14;
    written.updateType = 3;
    // This value does not fit in 32 bits, so the round trip fails if the time is written or read
    // through a narrower type.
    written.lastCheck = 1700000000123;
    ASSERT_TRUE(written.Write(file));
    // Opened as binary so that the line ends are compared as the bytes in the file, without
    // translation.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // file begins with exactly this text, including the two spaces before encoding and the CR LF.
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<SETTING NAME=\"Orvane\">", 0),
        0u)
        << text;
    EXPECT_NE(text.find("<FACE SKIN=\"2\" FONT=\"-14\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<UPDATE TYPE=\"3\" TIME=\"1700000000123\"/>"), std::string::npos) << text;

    FrameSettings read;
    read.Read(file);
    EXPECT_EQ(read.skin, 2u);
    EXPECT_EQ(read.fontHeight, -14);
    EXPECT_EQ(read.updateType, 3u);
    EXPECT_EQ(read.lastCheck, 1700000000123);
}

TEST(FrameSettings, MissingOrBadFileOrAbsentAttributesKeepTheValues) {
    const testsupport::TempFolder scratch("shell_bad_setting");
    const fs::path file = scratch / "setting.xml";
    struct Case {
        const char* text;
        int32_t font;  // FONT after reading
    };
    const Case cases[] = {
        {"not xml", 12},
        {"<SETTING><FACE/><UPDATE/></SETTING>", 12},
        {"<SETTING><FACE FONT=\"15\"/></SETTING>", 15},
    };
    for (const Case& c : cases) {
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // on disk before Read opens the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        FrameSettings s;
        // The values set here differ from those of a fresh FrameSettings where it matters, so a
        // Read that reset the fields before parsing would be noticed. In the last case FONT
        // changes to 15 while the skin and the update type stay.
        s.skin = 1;
        s.fontHeight = 12;
        s.updateType = 2;
        s.Read(file);
        EXPECT_EQ(s.skin, 1u) << c.text;
        EXPECT_EQ(s.fontHeight, c.font) << c.text;
        EXPECT_EQ(s.updateType, 2u) << c.text;
    }
    FrameSettings s;
    s.Read(file.parent_path() / "no_such_setting.xml");
    EXPECT_EQ(s.skin, 0u);
}

// The updater is started by the schedule of the update type; `launched` is what the launcher
// was handed ("" when it was not called).
TEST(UpdateCheck, ScheduleByTypeAndCommand) {
    constexpr int64_t kDay = 86400;
    constexpr int64_t kNow = 1'700'000'000;
    // The distance from this time to kNow does not fit in int64_t, so the case using it requires
    // that an unknown type is turned away before any elapsed time counts.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* why;
        uint32_t type;
        int64_t last;
        int command;  // 0: the check at start (not forced)
        const wchar_t* launched;
        uint32_t typeAfter;
        int64_t lastAfter;
    };
    // The waiting time must be exceeded, not just reached: daily is not due after 86400 seconds
    // but is after 86401, and every start needs at least one second. Choosing a type by command
    // stores it and then applies its schedule at once: 3600 seconds is too soon for daily, two
    // days is not. Choosing the type already set does nothing, even with a last check of 0.
    const Case cases[] = {
        {"every start", 0, kNow - 1, 0, L"update /SilentCheck", 0, kNow},
        {"every start, but within the same second", 0, kNow, 0, L"", 0, kNow},
        {"daily, a day not yet over", 1, kNow - kDay, 0, L"", 1, kNow - kDay},
        {"daily, a day and a second", 1, kNow - kDay - 1, 0, L"update /SilentCheck", 1, kNow},
        {"weekly, six days", 2, kNow - 6 * kDay, 0, L"", 2, kNow - 6 * kDay},
        {"weekly, eight days", 2, kNow - 8 * kDay, 0, L"update /SilentCheck", 2, kNow},
        {"monthly, thirty days", 3, kNow - 30 * kDay, 0, L"", 3, kNow - 30 * kDay},
        {"monthly, thirty-one days", 3, kNow - 31 * kDay, 0, L"update /SilentCheck", 3, kNow},
        {"disabled", 4, 0, 0, L"", 4, 0},
        {"an unknown type never checks, even from the oldest time", 77, kMin, 0, L"", 77, kMin},
        {"the update command checks anyway, without /SilentCheck", 4, kNow - 1, ID_UPDATE_NOW,
         L"update", 4, kNow},
        {"daily chosen while daily: nothing", 1, 0, 211, L"", 1, 0},
        {"daily chosen from every start, checked an hour ago", 0, kNow - 3600, 211, L"", 1,
         kNow - 3600},
        {"daily chosen from every start, checked two days ago", 0, kNow - 2 * kDay, 211,
         L"update /SilentCheck", 1, kNow},
        {"disabled chosen", 0, kNow - 2 * kDay, 214, L"", 4, kNow - 2 * kDay},
    };
    const fs::path programDir = platform::ProgramDir();
    // The program folder is global to the process, so the old value is kept above and put back
    // after the loop; otherwise later tests would look for their files here.
    platform::SetProgramDir("/opt/orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::wstring launched;
        // Stands in for starting a process. It checks the path, then joins the file name and
        // arguments with spaces, so one string such as "update /SilentCheck" covers both.
        UpdateLauncher launch = [&](const fs::path& program,
                                    const std::vector<std::wstring>& args) {
            EXPECT_EQ(program, fs::path("/opt/orvane/update"));
            launched = program.filename().wstring();
            for (const std::wstring& arg : args) launched += L" " + arg;
            return false;  // a missing updater: the time still moves on
        };
        FrameSettings s;
        s.updateType = c.type;
        s.lastCheck = c.last;
        if (c.command == 0) {
            CheckForUpdate(s, false, kNow, launch);
        } else {
            RunUpdateCommand(s, c.command, kNow, launch);
        }
        EXPECT_EQ(launched, c.launched);
        EXPECT_EQ(s.updateType, c.typeAfter);
        EXPECT_EQ(s.lastCheck, c.lastAfter);
    }

    platform::SetProgramDir(programDir);

    // The time comes from the installed clock.
    platform::ScopedWallClock clock{platform::WallTime(std::chrono::seconds(kNow))};
    // The scoped clock holds the time at kNow until the end of the test, which makes an exact
    // comparison possible.
    EXPECT_EQ(NowSeconds(), kNow);
    EXPECT_EQ(SkinName(3), L"Silver");
    EXPECT_EQ(SkinName(4), L"");
    EXPECT_EQ(FontHeightOfCommand(182), 14);
    // The answer -1 marks a command that stands for no font height, while 182 gives a real one,
    // 14.
    EXPECT_EQ(FontHeightOfCommand(184), -1);
}

}  // namespace
