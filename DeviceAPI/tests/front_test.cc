// The front of a register-model driver over the simulated analyzers of the installed
// libraries, with a device server client of the test's own: the locks it takes and gives
// back, the dynamic information (also during a read-out), the typed requests, the device
// memory, the order of a capture start, and saving and loading with a project.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "DeviceAPI/ThessenDevice.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "platform/thread_pool.h"
#include "testsupport/DriverRig.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Drives a COVDevice through its public calls and checks the result from two sides: the return
// values and texts the driver gives, and the records kept by the simulated analyzer and the fake
// server client. The Front fixture sets up the simulator file before a test makes a driver with
// Make(), and the usual path is Open, settings, polling until the analyzer is ready, then Start,
// Halt and ReadOut. Polling matters because it is what gets the FPGA image loaded. Tests about
// order clear the analyzer's log first and then read what one call added to it.
constexpr uint32_t kAnalyzer = 0x1001;

const ModelRecord& Jarnel() {
    return *FindModel(L"Jarnel");
}

// A DEVICE_INFO of the server for the analyzer, under the key `id`.
std::wstring Info(const std::wstring& id, bool positions = true) {
    std::wstring t = L"<DEVICE_INFO><ID>" + id + L"</ID>";
    // Without the positions the text still has a key to lock but no analyzer to connect to, which
    // lets a test make the connect fail after the lock was granted.
    if (positions) {
        t += L"<INTERFACE_INDEX>1</INTERFACE_INDEX><COMMUNICATION_INDEX>1</COMMUNICATION_INDEX>"
             L"<DEVICE_ID>" +
             std::to_wstring(kAnalyzer) + L"</DEVICE_ID>";
    }
    return t + L"</DEVICE_INFO>";
}

// Each test gets its own fixture, so the lock records start empty. The drivers a test makes are
// locals of its body and are gone before the simulator file and the server state are destroyed.
struct Front : ::testing::Test {
    drig::SimulatorFile simulator{{drig::Analyzer(kAnalyzer, Jarnel().typeCode)}};
    std::shared_ptr<drig::ServerState> server = std::make_shared<drig::ServerState>();

    // An empty optional passes a null text, which differs from a text with ID 0. With client false
    // the driver gets an empty plugin, as if the client library could not be loaded. Drivers made
    // by one test share the same server state.
    std::unique_ptr<COVDevice> Make(const std::optional<std::wstring>& info, bool client = true) {
        return std::make_unique<COVDevice>(
            Jarnel(), drig::DriverFolder(Jarnel()), &drig::Factory, info ? info->c_str() : nullptr,
            client ? platform::Plugin<IServerClient>(std::make_unique<drig::FakeClient>(server))
                   : platform::Plugin<IServerClient>());
    }
    // Looks the analyzer up anew on each call, so it also follows a rewritten simulator file. The
    // reference stays valid while keep holds the object, that is at least until the next call. The
    // cast relies on Jarnel being a register model.
    sim::RegisterAnalyzer& Analyzer() {
        keep = drig::FindAnalyzer(kAnalyzer);
        return static_cast<sim::RegisterAnalyzer&>(*keep);
    }
    std::shared_ptr<sim::Analyzer> keep;
};

// Every thread the process pool may run holds until Release: an item queued meanwhile (an
// image download) runs only after that, however lightly the machine is loaded.
class HeldPool {
public:
    HeldPool() {
        // One blocking item for each thread the pool may have; with fewer, a free thread could
        // still run the download that is meant to wait.
        for (size_t i = 0; i < platform::ProcessThreadPool().max_threads(); ++i)
            platform::QueueWorkItem([gate = gate_] {
                std::unique_lock lock(gate->mutex);
                // The predicate covers an item that starts after Release: it finds open set and
                // returns without waiting for a notification that has already gone out.
                gate->cv.wait(lock, [&] { return gate->open; });
            });
    }
    // Lets the pool go on when a test leaves early through a failed assertion. A second Release
    // after an explicit one changes nothing.
    ~HeldPool() { Release(); }
    void Release() {
        {
            // The flag changes under the mutex, so an item cannot test it, miss the notification
            // and then sleep for good.
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->cv.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    // Shared with the queued items, which hold their own copy: one that runs after the HeldPool is
    // gone still has a valid gate.
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace

TEST_F(Front, LocksAsTheDeviceInformationSays) {
    {
        SCOPED_TRACE("no text, or ID 0: connected without a lock");
        // The driver is a temporary and is destroyed at the end of the statement, so the checks of
        // the unlocks below cover its destructor too.
        EXPECT_EQ(Make(std::nullopt)->Open(0), 1);
        EXPECT_EQ(Make(Info(L"0"))->Open(0), 1);
        EXPECT_TRUE(server->locks.empty());
        EXPECT_TRUE(server->unlocks.empty());
    }
    {
        SCOPED_TRACE("locked elsewhere: not opened, nothing unlocked later");
        // Marks key 9 as held by someone else, so the fake client refuses the lock. An unlock here
        // would take it away from its real holder.
        server->locked[9] = true;
        EXPECT_EQ(Make(Info(L"9"))->Open(0), 0);
        EXPECT_TRUE(server->unlocks.empty());
        server->locked[9] = false;
        server->locks.clear();
    }
    {
        SCOPED_TRACE("opened twice: one lock, a new implementation");
        auto d = Make(Info(L"5"));
        ASSERT_EQ(d->Open(0), 1);
        const auto first = d->Implementation();
        EXPECT_EQ(d->Open(0), 1);
        EXPECT_NE(d->Implementation(), first);
        // The fake client records a request before it decides on it, so a single entry proves that
        // the second Open did not even ask.
        EXPECT_EQ(server->locks, std::vector<uint32_t>{5});
        EXPECT_EQ(d->LockedId(), 5u);
        d.reset();
        EXPECT_EQ(server->unlocks, std::vector<uint32_t>{5});
        server->locks.clear();
        server->unlocks.clear();
    }
    {
        SCOPED_TRACE("a failed connect keeps the lock; the next Open does not ask again");
        // The second argument leaves out the positions: key 6 is locked, then the connect fails
        // for want of INTERFACE_INDEX. The lock is given back when the driver is destroyed, not
        // when Open fails.
        auto d = Make(Info(L"6", false));
        EXPECT_EQ(d->Open(0), 0);
        EXPECT_EQ(d->Open(0), 0);
        EXPECT_EQ(server->locks, std::vector<uint32_t>{6});
        EXPECT_NE(d->LastError().find(L"INTERFACE_INDEX"), std::wstring::npos);
        d.reset();
        EXPECT_EQ(server->unlocks, std::vector<uint32_t>{6});
        server->locks.clear();
        server->unlocks.clear();
    }
    {
        SCOPED_TRACE("switching analyzers");
        auto d = Make(Info(L"5"));
        EXPECT_EQ(d->SetDeviceInfo(Info(L"7").c_str()), 0) << "before Open: only the text";
        ASSERT_EQ(d->Open(0), 1);
        EXPECT_EQ(server->locks, std::vector<uint32_t>{7});
        // Key 8 is held elsewhere, so the switch must get the new lock before it gives up the old
        // one; otherwise the refusal would leave the driver with neither.
        server->locked[8] = true;
        EXPECT_EQ(d->SetDeviceInfo(Info(L"8").c_str()), 0) << "refused: the old analyzer stays";
        EXPECT_EQ(d->LockedId(), 7u);
        EXPECT_TRUE(server->unlocks.empty());
        // The fake client refuses a key that is already locked, even to its holder, so a result of
        // 1 means the driver recognised its own key and did not depend on a second lock.
        EXPECT_EQ(d->SetDeviceInfo(Info(L"7").c_str()), 1) << "the analyzer held already";
        // ID 0 needs no lock, so this switch succeeds and gives back key 7.
        EXPECT_EQ(d->SetDeviceInfo(Info(L"0").c_str()), 1);
        EXPECT_EQ(d->LockedId(), 0u);
        EXPECT_EQ(server->unlocks, std::vector<uint32_t>{7});
        d.reset();
        EXPECT_EQ(server->unlocks, std::vector<uint32_t>{7}) << "nothing more to unlock";
    }
    {
        SCOPED_TRACE("ids that name nothing");
        auto d = Make(Info(L"abc"));
        EXPECT_EQ(d->Open(0), 0);
        EXPECT_NE(d->LastError().find(L"not a number"), std::wstring::npos);
        // Here false belongs to Make, not to Info: the positions are present and the client is
        // missing.
        auto lonely = Make(Info(L"5"), false);
        EXPECT_EQ(lonely->Open(0), 0) << "no client: no lock, no analyzer";
        EXPECT_NE(lonely->LastError().find(L"client library is missing"), std::wstring::npos);
    }
}

TEST_F(Front, DynamicInformation) {
    auto d = Make(Info(L"0"));
    ASSERT_EQ(d->Open(0), 1);
    std::wstring reply;
    d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4K", &reply);
    // The FPGA holds no image at first, then the poll has loaded it.
    std::wstring text;
    ASSERT_TRUE(d->GetDynamicInfo(&text));
    // (The reset sent on the first poll shows until a capture starts.)
    EXPECT_EQ(drig::StatusWord(text), 0x421u);
    const uint32_t ready = drig::PollUntil(d.get(), [](uint32_t s) { return (s & 3) == 3; });
    // Compared with the 0x421 of the first poll, just bit 0x2 is new: 0x421 + 0x2 = 0x423. It
    // appears once the image is in the FPGA, while bit 0x1 was set as soon as the analyzer was
    // found.
    EXPECT_EQ(ready, 0x423u);
    EXPECT_EQ(Analyzer().DownloadCount(), 1);
    // Thresholds and a reset went out once, on the first poll that found the analyzer.
    for (int i = 0; i < 3; ++i) d->GetDynamicInfo(&text);
    // The log reaches back to the first poll, so writes repeated by later polls would raise the
    // count above 2.
    EXPECT_EQ(drig::Writes(Analyzer(), 1, 4).size(), 2u);

    ASSERT_EQ(d->Start(0), 1);
    ASSERT_TRUE(d->GetDynamicInfo(&text));
    EXPECT_EQ(drig::RunPhase(drig::StatusWord(text)), 1u);
    EXPECT_NE(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/PROGRESS[@NAME=\"MEM\"]/@VALUE"), L"");
    EXPECT_EQ(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/FREQUENCY[@NAME=\"PODA\"]/@VALUE"),
              std::to_wstring(500000000 / 16))
        << "the clock on channel 0";
    // XPath counts from 1 and INDEX from 0, so the eighth element carries 7.
    EXPECT_EQ(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/LOGIC_PEN[8]/@INDEX"), L"7");

    // No analyzer: valid only.
    simulator.Write({});
    auto absent = Make(Info(L"0"));
    ASSERT_EQ(absent->Open(0), 1);
    ASSERT_TRUE(absent->GetDynamicInfo(&text));
    EXPECT_EQ(drig::StatusWord(text), 0x400u);
    EXPECT_EQ(absent->Start(0), 0);
    EXPECT_NE(absent->LastError().find(L"did not take the FPGA image"), std::wstring::npos);
}

TEST_F(Front, DuringAReadOutThePollStaysOffTheHardware) {
    auto d = Make(Info(L"0"));
    ASSERT_EQ(d->Open(0), 1);
    std::wstring reply;
    // A large memory makes the read-out last long enough for polls to fall into it.
    ASSERT_EQ(d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4M", &reply), 2);
    ASSERT_EQ(drig::Presence(drig::PollUntil(d.get(), [](uint32_t s) { return (s & 3) == 3; })),
              3u);
    ASSERT_EQ(d->Start(0), 1);
    ASSERT_EQ(drig::RunPhase(drig::PollUntil(d.get(), [](uint32_t s) { return !(s & 0x30); })), 0u);
    std::wstring before;
    // The last poll before the read-out; its frequency is what the polls during the read-out must
    // repeat, since they may not measure a new one.
    ASSERT_TRUE(d->GetDynamicInfo(&before));
    ASSERT_EQ(d->Halt(0), 1);
    EXPECT_EQ(d->Stop(0), 0) << "no read-out runs yet";

    // -1 is no result of ReadOut, so it marks a read-out that is still running.
    std::atomic<int> result{-1};
    std::thread reader([&] { result = d->ReadOut(0); });
    auto infos = [&] {
        size_t n = 0;
        for (const auto& e : Analyzer().Log()) n += e.op == sim::LogEntry::kReadInfo;
        return n;
    };
    int busyPolls = 0;
    for (int i = 0; i < 200000 && result == -1; ++i) {
        // The count is taken before the poll and compared after it, so an information read made in
        // between shows as a difference.
        const size_t seen = infos();
        std::wstring text;
        ASSERT_TRUE(d->GetDynamicInfo(&text));
        // A poll that does not report the read-out may still reach the hardware, so it is left out
        // of the checks.
        if (!(drig::StatusWord(text) & THESSEN_STATUS_READING)) continue;
        ++busyPolls;
        EXPECT_EQ(infos(), seen) << "a poll during the read-out reached the analyzer";
        EXPECT_NE(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/PROGRESS[@NAME=\"READ\"]/@VALUE"),
                  L"");
        EXPECT_EQ(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/FREQUENCY[1]/@VALUE"),
                  drig::Attribute(before, L"/DEVICE_DYNAMIC_INFO/FREQUENCY[1]/@VALUE"));
    }
    reader.join();
    EXPECT_EQ(result, 1);
    // Without this the test would pass even if no poll had met the read-out and the checks in the
    // loop had never run.
    EXPECT_GT(busyPolls, 0);
}

TEST_F(Front, TypedRequestsAndDeviceMemory) {
    auto d = Make(Info(L"0"));
    ASSERT_EQ(d->Open(0), 1);
    // Starts as a double, so the type check below proves that the request replaced the old answer.
    MessageArg out = MessageArg::Double(2.5);
    ASSERT_EQ(d->Execute(THESSEN_EXEC_PARAMETERS, nullptr, &out), 1);
    EXPECT_EQ(out.type, V_BSTR);
    EXPECT_EQ(drig::TakeText(out), CThessenParam(Jarnel()).ToXml());
    EXPECT_EQ(d->Execute(7, nullptr, &out), 0);
    // The trigger text request takes a text; an argument of another type is refused.
    MessageArg number = MessageArg::UInt32(1);
    EXPECT_EQ(d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &number, &out), 0);
    // The non-ASCII remark shows that the text is converted to code page 936 before the trigger
    // manager keeps it.
    const std::wstring text = L"step0:if(true){goto trigger;}  // 注释";
    MessageArg in = MessageArg::Text(text.c_str());
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    EXPECT_EQ(d->Implementation()->TriggerManager()->Text(), platform::WideToCp936(text));
    EXPECT_EQ(d->Resume(0), 0);

    // Two 16 KB pages; offsets from 0x4000 on lie in the second.
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    uint32_t length = sizeof bytes;
    EXPECT_EQ(d->WriteMemory(0x4010, bytes, &length), 1);
    EXPECT_EQ(length, 5u);
    uint8_t back[5] = {};
    EXPECT_EQ(d->ReadMemory(0x4010, back, &length), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(bytes, bytes + 5));
    // Same offset within the page as the write: 0x4010 is 0x4000 + 0x10. Dropping the page part of
    // the address would return 1 here.
    EXPECT_EQ(d->ReadMemory(0x10, back, &length), 1);
    EXPECT_EQ(back[0], 0) << "page 0 is untouched";
    length = 4;
    // 0x7FFE + 4 = 0x8002, two bytes beyond the end at 0x8000.
    EXPECT_EQ(d->WriteMemory(0x7FFE, bytes, &length), 0) << "past the end of page 1";
    // Page 1 follows at 0x4000, yet a read that crosses into it is refused: an access has to stay
    // within one page.
    EXPECT_EQ(d->ReadMemory(0x3FFE, back, &length), 0) << "past the end of page 0";
}

TEST_F(Front, CaptureStartOrder) {
    auto d = Make(Info(L"0"));
    ASSERT_EQ(d->Open(0), 1);
    std::wstring reply;
    d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4K", &reply);
    ASSERT_EQ(drig::Presence(drig::PollUntil(d.get(), [](uint32_t s) { return (s & 3) == 3; })),
              3u);
    // A download still running could add its own entries to the log after it is cleared.
    d->Implementation()->WaitForImage();
    // A text the compiler rejects: the start fails before anything reaches the analyzer.
    const std::wstring bad = L"step0:if(tru";
    MessageArg in = MessageArg::Text(bad.c_str()), out;
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    Analyzer().ClearLog();
    EXPECT_EQ(d->Start(0), 0);
    EXPECT_NE(drig::LastError(d.get()).find(L"Compilation failed."), std::wstring::npos);
    // Any kind of access counts here, reads included, because the text is compiled before the
    // analyzer is touched.
    for (const auto& e : Analyzer().Log())
        ADD_FAILURE() << "op " << e.op << " bus " << e.bus << " address " << e.address;

    in = MessageArg::Text(L"step0:if(true){goto trigger;}");
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    ASSERT_EQ(d->Start(0), 1);
    // The log was not cleared again, but the failed start left nothing in it, so these writes
    // belong to the second start alone.
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // bus, address
    for (const auto& e : Analyzer().Log())
        if (e.op == sim::LogEntry::kWrite) writes.emplace_back(e.bus, e.address);
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    // Compared element by element, so the order and the repeated addresses count as well.
    EXPECT_EQ(writes, (W{{1, 0x82001800},
                         {1, 0x82001000},
                         {1, 0x82001400},
                         {2, 0x82001404},
                         {1, 0x82001400},
                         {1, 4},
                         {1, 4},
                         {1, 0x82001C00},
                         {1, 0x82000030},
                         {1, 0x82000030}}));
}

// A channel mode that needs another FPGA image: the start programs the analyzer only once
// that image is in it, so the capture runs in the mode the read-out parses it with.
TEST_F(Front, ACaptureStartsOnTheImageOfItsChannelMode) {
    // A value of the CHANNELTYPE setting and the image digit the analyzer must report for it.
    struct Mode {
        const wchar_t* type;
        int digit;
    };
    for (const Mode m : {Mode{L"1", 4}, Mode{L"2", 5}}) {
        SCOPED_TRACE(platform::WideToUtf8(std::wstring(L"CHANNELTYPE ") + m.type));
        auto d = Make(Info(L"0"));
        ASSERT_EQ(d->Open(0), 1);
        ASSERT_EQ(drig::Presence(drig::PollUntil(d.get(), [](uint32_t s) { return (s & 3) == 3; })),
                  3u);
        d->Implementation()->WaitForImage();
        // If the analyzer already held this image, the start would need no download and the test
        // would show nothing.
        ASSERT_NE(Analyzer().State().imageDigit, m.digit) << "the default mode's image";
        std::wstring reply;
        ASSERT_EQ(d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4K", &reply), 2);
        ASSERT_EQ(d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"CHANNELTYPE\"]", m.type, &reply), 2);
        MessageArg in = MessageArg::Text(L"step0:if(true){goto trigger;}"), out;
        d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
        Analyzer().ClearLog();

        // From here a download can be queued but not run. A start that did not wait for it would
        // write its registers during the 300 ms before the release.
        HeldPool pool;
        // Released from another thread because Start blocks this one while it waits for the image.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pool.Release();
        });
        const int started = d->Start(0);
        release.join();
        d->Implementation()->WaitForImage();
        EXPECT_EQ(started, 1) << platform::WideToUtf8(drig::LastError(d.get()));
        EXPECT_EQ(Analyzer().State().imageDigit, m.digit);
        const auto log = Analyzer().Log();
        const auto download = std::find_if(log.begin(), log.end(), [](const sim::LogEntry& e) {
            return e.op == sim::LogEntry::kDownloadImage;
        });
        // Must stop the test here, since the lines below dereference the iterator.
        ASSERT_NE(download, log.end()) << "the mode's image was downloaded";
        EXPECT_TRUE(download->ok);
        // Gathers the addresses as text instead of a count, so a failure shows which registers
        // were written too early.
        std::ostringstream early;
        for (auto e = log.begin(); e != download; ++e)
            if (e->op == sim::LogEntry::kWrite) early << " " << e->bus << ":" << std::hex << e->address;
        EXPECT_EQ(early.str(), "") << "registers written before the image was in";
        EXPECT_TRUE(std::any_of(download, log.end(), [](const sim::LogEntry& e) {
            return e.op == sim::LogEntry::kWrite && e.address == 0x82000030;
        })) << "the capture was started after it";
    }
}

// An analyzer that does not take the image of the capture's mode: no capture starts in
// another mode, and the start says why.
TEST(FrontImage, AnImageTheAnalyzerRefusesStartsNoCapture) {
    // Sets up its own simulator file instead of using Front, because the analyzer needs an extra
    // attribute.
    drig::SimulatorFile simulator{
        {drig::Analyzer(kAnalyzer, Jarnel().typeCode, "DOWNLOAD_FAILS=\"1\"")}};
    COVDevice d(Jarnel(), drig::DriverFolder(Jarnel()), &drig::Factory, Info(L"0").c_str(),
                platform::Plugin<IServerClient>(
                    std::make_unique<drig::FakeClient>(std::make_shared<drig::ServerState>())));
    ASSERT_EQ(d.Open(0), 1);
    // Present, its FPGA never configured.
    ASSERT_EQ(drig::Presence(drig::PollUntil(&d, [](uint32_t s) { return (s & 3) != 0; })), 1u);
    d.Implementation()->WaitForImage();
    MessageArg in = MessageArg::Text(L"step0:if(true){goto trigger;}"), out;
    d.Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    auto analyzer = drig::FindAnalyzer(kAnalyzer);
    ASSERT_TRUE(analyzer);
    analyzer->ClearLog();
    EXPECT_EQ(d.Start(0), 0);
    EXPECT_NE(drig::LastError(&d).find(L"did not take the FPGA image Jarnel_1.DLL"),
              std::wstring::npos)
        << platform::WideToUtf8(drig::LastError(&d));
    // Other entries are allowed, such as another attempt at the download; a register write is what
    // would show a capture being set up.
    for (const auto& e : analyzer->Log())
        EXPECT_NE(e.op, sim::LogEntry::kWrite) << "bus " << e.bus << " address " << e.address;
}

TEST_F(Front, SavedAndLoadedWithTheProject) {
    const fs::path file = simulator.dir() / "project.ov";
    auto d = Make(Info(L"0"));
    ASSERT_EQ(d->Open(0), 1);
    std::wstring reply;
    d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4K", &reply);
    d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"TRIGPOS\"]", L"33", &reply);
    ASSERT_EQ(drig::RunCapture(d.get()), "");
    uint32_t id = 0;
    d->GetDataId(0, &id);
    // Copied into memory now, so the comparison at the end does not depend on the first driver's
    // data set.
    const drig::Runs saved = drig::ReadRuns(id);
    {
        // The block ends the storage object before the same file is opened for loading.
        StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* node = nullptr;
        ASSERT_TRUE(root->CreateStorage(L"101", &node));
        EXPECT_TRUE(d->Serialize(node, kSerializeSaveProject));
        EXPECT_FALSE(d->Serialize(node, L"<SERIALIZEINFO MODE=\"6\" />"));
        node->Release();
    }
    // A second driver with settings of its own, so the values checked below can come only from the
    // project file.
    auto loaded = Make(Info(L"0"));
    ASSERT_EQ(loaded->Open(0), 1);
    {
        StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* node = nullptr;
        ASSERT_TRUE(root->OpenStorage(L"101", &node));
        EXPECT_TRUE(loaded->Serialize(node, kSerializeLoadProject));
        node->Release();
    }
    const auto imp = loaded->Implementation();
    const CThessenParam p = imp->Snapshot();
    EXPECT_EQ(p.TRIGPOS, 33u);
    EXPECT_EQ(p.MEMORYSIZE, 4096u);
    loaded->GetDataId(0, &id);
    const drig::Runs runs = drig::ReadRuns(id);
    EXPECT_EQ(runs.starts, saved.starts);
    EXPECT_EQ(runs.values, saved.values);
    EXPECT_EQ(runs.info, saved.info);
}
