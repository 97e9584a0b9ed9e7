// The stored-data source module library loaded by name, on the data manager library of the
// build, with files on disk: loading each kind of file, bad files, playback, the project stop
// and the settings stream.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

#include "Devices/Haldor/tests/FileBuilders.h"
#include "Storage/OVStorage.h"
#include "Storage/tests/MemStorage.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/PropertyAccess.h"
#include "common/tests/FakeModuleHost.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;
using namespace haldor_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using FakeHost = module_test::FakeModuleHost;
using module_test::Posted;

std::wstring Attribute(const std::wstring& xml, const wchar_t* xpath) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"<unparsed>";
    xmlNode* n = doc.SelectSingleNode(xpath);
    return n ? GetNodeTextValue(n) : L"<none>";
}

// How many nodes the path selects (-1: the text does not parse).
int Count(const std::wstring& xml, const wchar_t* xpath) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return -1;
    return static_cast<int>(doc.SelectNodes(xpath).size());
}

using Runs = std::vector<std::pair<int64_t, uint64_t>>;

// Each test gets the loaded module library, the data manager factory and a folder of its own.
// Modules come from Make, files from Write or WriteExport, and HandOver starts a load. Loading
// goes on in the background, so a test waits with WaitStatus or WaitLoaded before it looks at
// buses or data.
class StoredSource : public ::testing::Test {
protected:
    // The program directory is set before either library is loaded. The ASSERTs stop the test
    // here, so later code can use factory and create without checking them.
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        factory = LoadDataManagerFactory(quorril);
        ASSERT_TRUE(factory) << platform::WideToUtf8(platform::LastLoadError());
        library = platform::LoadPluginLibrary(L"Devices\\Haldor.dll", {L"Devices"});
        ASSERT_TRUE(library) << platform::WideToUtf8(platform::LastLoadError());
        create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        ASSERT_TRUE(create);
        // The process id and the test name keep test processes that run side by side out of each
        // other's files. The folder is still emptied first, in case an earlier process with the
        // same id left one behind.
        folder = fs::temp_directory_path() /
                 ("haldor_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The handler answers IDOK at once, so a message box cannot hold up a test, and it keeps
        // the text so that tests can check which boxes came and how many.
        prompts = std::make_unique<platform::ScopedPromptHandler>(
            [this](const platform::PromptRequest& r) {
                boxes.push_back(r.text);
                return IDOK;
            });
    }
    // The modules go first, while their hosts, the prompt handler and the libraries still exist.
    // The folder goes last, when no module is left that could be reading from it.
    void TearDown() override {
        for (IDevice* d : devices) d->Release();
        devices.clear();
        prompts.reset();
        fs::remove_all(folder);
    }
    // A node of its own; it lives until the test's modules are released.
    FakeHost& Host() { return hosts.emplace_back(static_cast<void*>(factory)); }
    // The fixture owns the reference that create returns and releases it in TearDown, so tests
    // must not release the module themselves. The checks are EXPECTs because gtest's ASSERTs
    // cannot be used in a function that returns a value.
    IDevice* Make(FakeHost& h, const wchar_t* item = L"<ITEM NAME=\"600001\"/>") {
        IDevice* d = create(item);
        EXPECT_TRUE(d);
        EXPECT_TRUE(d->Open(&h));
        devices.push_back(d);
        return d;
    }
    std::wstring Write(const std::string& name, const std::string& bytes) {
        const fs::path p = folder / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is given to a module. Binary mode keeps the bytes as built.
        std::ofstream(p, std::ios::binary) << bytes;
        return platform::PathToWide(p);
    }
    // Message 6 carries the file as XML text. FILENAME and FILEEXT are dummies on purpose: the
    // tests expect the node name and the kind of file to follow from FILEPATH alone. The path is
    // escaped because it stands inside an attribute.
    static BOOL HandOver(IDevice* d, const std::wstring& path) {
        const std::wstring text =
            L"<INITINFO FILEPATH=\"" + EscapeXmlText(path) + L"\" FILENAME=\"x\" FILEEXT=\"y\" />";
        MessageArg info;
        info.type = 8;
        // The argument borrows the buffer of the local string, which lives until OnMessage has
        // returned.
        info.value.text = text.c_str();
        return d->OnMessage(6, 0, MessageArg::Void(), info);
    }
    static std::wstring Status(IDevice* d) {
        return Attribute(d->GetState(), L"/INFO/STATUSES/@VALUE");
    }
    // Asks for the state as the periodic refresh does until the status is reached.
    static bool WaitStatus(IDevice* d, const std::wstring& status,
                           std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Status(d) == status) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Returns on whatever status follows INIT, so it suits files whose load is meant to fail. A
    // module that has not begun to load passes too, so call it after HandOver and check the status
    // afterwards.
    static bool WaitLoaded(IDevice* d) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            const std::wstring s = Status(d);
            if (s != L"INIT") return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Reads a data set back as pairs of start and value, so that a test can compare it with the
    // runs it wrote. The end of the data is not a run and goes out through the pointer. For runs
    // from 0, 10 and 25 with the end at 40 the result has three pairs and end is 40.
    Runs Walk(uint32_t id, int64_t* end = nullptr) {
        Runs runs;
        IReadDataManager* r = nullptr;
        if (!factory->OpenReadDataManager(id, &r) || !r) {
            ADD_FAILURE() << "no data set " << id;
            return runs;
        }
        // Cells as wide as a frame record; the first 8 bytes are the value shown.
        alignas(8) uint8_t mask[64], cell[64] = {};
        // A mask with each bit set, so that a change in whichever bit of the cell counts as a new
        // run.
        std::memset(mask, 0xFF, sizeof mask);
        // Takes the first 8 bytes and clears the cell for the next read, so that bytes of one run
        // cannot show up in the value of the next when the data is narrower than the cell.
        auto value = [&] {
            uint64_t v = 0;
            std::memcpy(&v, cell, 8);
            std::memset(cell, 0, sizeof cell);
            return v;
        };
        int64_t position = 0, last = 0;
        r->GetEnd(&last);
        // GetValue reads the run at 0, and NextRun then moves position on to the next start. A
        // position at or past the end is dropped, and a data set with nothing at 0 gives an empty
        // list.
        if (r->GetValue(mask, 0, cell)) {
            runs.emplace_back(0, value());
            while (r->NextRun(mask, &position, cell) && position < last)
                runs.emplace_back(position, value());
        }
        if (end) *end = last;
        // Closes what OpenReadDataManager opened above. The failure path returns earlier, where
        // nothing was opened.
        factory->CloseDataManager(id);
        return runs;
    }
    // Sets a property of the module's sheet as the property pane does.
    void SetProperty(IDevice* d, FakeHost& h, const wchar_t* name, const wchar_t* value) {
        // The empty command makes the module show its property sheet, which the fake host keeps in
        // shown. A failing ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(d->Command(L""));
        ASSERT_TRUE(h.shown);
        std::wstring xml, error;
        ASSERT_TRUE(h.shown->GetProperties(&xml));
        // Speed lies in the PlayBack group, while the other properties set here lie directly under
        // the device. The path for Speed is thus
        // /OVDEVICE[@NAME="OVDevice"]/SETUPS[@NAME="PlayBack"]/SETUP[@NAME="Speed"].
        const bool inside = std::wstring(name) == L"Speed";
        const std::wstring path = std::wstring(L"/OVDEVICE[@NAME=\"OVDevice\"]/") +
                                  (inside ? L"SETUPS[@NAME=\"PlayBack\"]/" : L"") +
                                  L"SETUP[@NAME=\"" + name + L"\"]";
        EXPECT_TRUE(h.shown->SetProperty(path.c_str(), value, &error))
            << platform::WideToUtf8(error);
    }

    // One bus of a hand-made export file.
    struct ExportBus {
        std::wstring name;
        double rate;                // the FREQUENCY of its data set's description
        bool rateInBusInfo = true;  // BusInfo.XML repeats the description
        Runs runs;                  // ascending starts; the last run ends 10 samples later
        std::wstring id;            // the child container's name; the data id when empty
        bool spoilData = false;     // the child's streams hold nonsense
    };
    // Saves the buses into an export file the way a node export lays it out.
    std::wstring WriteExport(const std::string& file, const std::vector<ExportBus>& buses,
                             bool withBusInfo = true) {
        const fs::path p = folder / file;
        StoragePtr root(CreateZipStorage(platform::PathToWide(p).c_str()));
        EXPECT_TRUE(root);
        std::wstring busInfo = L"<DataBus>";
        for (const ExportBus& b : buses) {
            IReadDataManager* reader = nullptr;
            IWriteDataManager* writer = nullptr;
            EXPECT_TRUE(factory->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
                L"<TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>",
                &reader, &writer));
            writer->Initialize(
                L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE>"
                L"</WRITE_DATAMANAGER_INFO>");
            const std::wstring rate = platform::Utf8ToWide(std::to_string(b.rate));
            // to_string writes six decimals, so 1000 becomes 1000.000000.
            const std::wstring description =
                L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"8\" "
                L"TIME=\"64\" DATA=\"8\" FREQUENCY=\"" +
                rate + L"\"/>";
            writer->SetInfo(description.c_str());
            for (size_t i = 0; i < b.runs.size(); ++i) {
                const uint32_t v = static_cast<uint32_t>(b.runs[i].second);
                // A run lasts until the next one starts. Starts 0, 100 and 30000000 are appended
                // as 0 to 100, 100 to 30000000 and 30000000 to 30000010, without gaps.
                const int64_t end =
                    i + 1 < b.runs.size() ? b.runs[i + 1].first : b.runs[i].first + 10;
                EXPECT_TRUE(writer->Append(b.runs[i].first, end, &v));
            }
            uint32_t id = 0;
            reader->GetId(&id);
            // This name goes into the Bus entry of BusInfo.XML only; the container below is made
            // under the data id. A given id such as 999999 therefore makes the entry point to a
            // container that is not in the file.
            const std::wstring child = b.id.empty() ? std::to_wstring(id) : b.id;
            IOVStorage* storage = nullptr;
            if (root->CreateStorage(std::to_wstring(id).c_str(), &storage) && storage) {
                // Spoiled data still gets its container, so the load finds the bus and fails on
                // its content. In the other branch BEGIN and END of 0 save the whole data set, as
                // the export test shows by reading every run back.
                if (b.spoilData)
                    WriteTextStream(storage, L"DataInfo.xml", L"<nonsense");
                else
                    EXPECT_TRUE(reader->Serialize(
                        storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />"));
                storage->Release();
            }
            // Closed only after Serialize has read the data set and its id has been used for the
            // container.
            factory->CloseDataManager(id);
            busInfo +=
                L"<Bus ID=\"" + child + L"\" NAME=\"" + b.name + L"\">" +
                (b.rateInBusInfo ? description
                                 : L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"8\" DATA=\"8\"/>") +
                L"</Bus>";
        }
        busInfo += L"</DataBus>";
        if (withBusInfo) {
            EXPECT_TRUE(WriteTextStream(root.get(), L"BusInfo.XML", busInfo));
        }
        // Releases the root storage before the path is handed out, so the export is no longer held
        // open for writing when a module reads it.
        root.reset();
        return platform::PathToWide(p);
    }
    // The first playback step of a loaded module at speed 1: a tenth of its first bus's rate.
    int64_t FirstPlaybackStep(IDevice* d, FakeHost& h) {
        // OpenType 1 selects playback. In open mode the run would announce the end at once and
        // there would be no step to measure.
        SetProperty(d, h, L"OpenType", L"1");
        // A state query hands on the end of a load, which posts a 120 of its own. Asking once more
        // and then clearing keeps that post from being taken for the first playback step.
        d->GetState();
        h.Clear();
        // Message 100 is sent from a thread of its own, so that the test can watch the posts and
        // send 101 while the call is still running. 101 has to come before the join, since it is
        // what ends the run.
        std::thread run([&] { d->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()); });
        const bool got = h.WaitCount(120, 1);
        d->OnMessage(101, 0, MessageArg::Void(), MessageArg::Void());
        run.join();
        // The second argument of a 120 post is the position reached. At a rate of 250000000 the
        // first step is 25000000; -1 means that no step came in time.
        return got ? h.Posts(120).at(0).second.value.i64 : -1;
    }

    // Members are destroyed in reverse order, so the libraries go last. The factory, the create
    // function and the modules' code all live in them.
    platform::Library quorril, library;
    IDataManagerFactory* factory = nullptr;
    CreateDeviceFunc create = nullptr;
    fs::path folder;
    // A list, because its elements stay where they are when more are added: modules hold the
    // address of their host.
    std::list<FakeHost> hosts;
    std::vector<IDevice*> devices;
    std::vector<std::wstring> boxes;
    std::unique_ptr<platform::ScopedPromptHandler> prompts;
};

// Value 1 covers 0 to 10, value 2 covers 10 to 25 and value 3 covers 25 to 40. There is one bound
// more than there are values, and the last bound is the end of the data.
Capture Runs3(double rate) {
    Capture c;
    c.values = {1, 2, 3};
    c.bounds = {0, 10, 25, 40};
    c.rate = rate;
    return c;
}

TEST_F(StoredSource, AHandedOverCaptureFileBecomesOneBus) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    // The upper-case extension must still be recognised, and the name has a second dot: only the
    // last part is cut off, so the node is to be called "run.1".
    const std::wstring path = Write("run.1.QMR", CaptureA(Runs3(2000000)));
    ASSERT_TRUE(HandOver(d, path));
    // Checked without waiting: the request to reload the buses has to be there when the hand-over
    // returns, not when the load ends.
    EXPECT_FALSE(host.Posts(NODE_REQ_RELOAD_OUTBUSES).empty());
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    uint32_t id = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"BUS", &id));
    // Bus names are compared with regard to case.
    EXPECT_FALSE(d->GetOutBusDataId(L"bus", &id));
    int64_t end = 0;
    EXPECT_EQ(Walk(id, &end), (Runs{{0, 1}, {10, 2}, {25, 3}}));
    EXPECT_EQ(end, 40);
    const std::wstring info = d->GetInfo();
    EXPECT_EQ(Count(info, L"/INFO/OUTBUSES/OUTBUS"), 1);
    EXPECT_EQ(Attribute(info, L"/INFO/OUTBUSES/OUTBUS[@NAME='BUS']/@BUSTYPE"), L"RENAME;");
    EXPECT_EQ(Attribute(info, L"/INFO/OUTBUSES/OUTBUS/@CHILDTYPE"), L"32");
    IReadDataManager* r = nullptr;
    ASSERT_TRUE(factory->OpenReadDataManager(id, &r));
    std::wstring description;
    r->GetInfo(&description);
    factory->CloseDataManager(id);
    EXPECT_EQ(Attribute(description, L"/BUSINFO/@FREQUENCY"), L"2000000.000000");

    // The state queries hand on the end of the load: the new name, the new picture and the
    // data announced once at its end.
    d->GetState();
    const auto names = host.Posts(NODE_REQ_SET_NAME);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].text, L"run.1");
    EXPECT_EQ(host.Posts(NODE_REQ_REFRESH_SHAPE).size(), 1u);
    const auto updates = host.Posts(120);
    ASSERT_EQ(updates.size(), 1u);
    // A 120 post carries the data id in its first argument and the end of the data in its second.
    EXPECT_EQ(updates[0].first.value.u32, id);
    EXPECT_EQ(updates[0].second.value.i64, 40);
    // Another query must not announce the same load again, so both counts stay at one.
    d->GetState();
    EXPECT_EQ(host.Posts(120).size(), 1u);
    EXPECT_EQ(host.Posts(NODE_REQ_SET_NAME).size(), 1u);
}

TEST_F(StoredSource, FrameFilesAndFilesWithoutData) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    ASSERT_TRUE(HandOver(d, Write("trace.run1.frame", Frames({1000, 5000}, 4))));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    uint32_t id = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"CAN", &id));
    int64_t end = 0;
    // Two frames give two runs, and the later stamp, 5000, is the end of the data. Walk starts at
    // 0 and takes only positions below the end, so that stamp does not count as a third run.
    EXPECT_EQ(Walk(id, &end).size(), 2u);
    EXPECT_EQ(end, 5000);
    d->GetState();
    EXPECT_EQ(host.Posts(NODE_REQ_SET_NAME).back().text, L"trace.run1");
    EXPECT_TRUE(host.Posts(NODE_REQ_REFRESH_SHAPE).empty()) << "frame files have no picture";

    // A ".csv" file is taken without data: the node takes its name and the module is idle.
    ASSERT_TRUE(HandOver(d, Write("table.csv", "a,b\r\n")));
    ASSERT_TRUE(WaitStatus(d, L"IDLE"));
    // Taking the new file has removed the bus of the frame file loaded before.
    EXPECT_FALSE(d->GetOutBusDataId(L"CAN", &id));
    EXPECT_EQ(host.Posts(NODE_REQ_SET_NAME).back().text, L"table");
    EXPECT_EQ(Attribute(d->GetState(), L"/INFO/MEDALS/@VALUE"), L"");
}

TEST_F(StoredSource, BadFilesEndIdleWithTheirReason) {
    Capture a = Runs3(1e6);
    const std::string capture = CaptureA(a);
    // The size of the header places the cuts: 5 bytes and 100 bytes short of the header's end lie
    // inside it, 30 bytes past it lies in the data, and the last cut loses a single byte.
    const size_t head = CaptureHead(a).b.size();
    Capture descending = Runs3(1e6);
    // The third bound, 5, lies below the second, 10, so the file is complete but its positions go
    // backwards.
    descending.bounds = {0, 10, 5, 40};
    const struct {
        std::string name, bytes;
        const wchar_t* reason;
    } cases[] = {
        {"cut1.qmr", capture.substr(0, 5), L"ends inside"},
        {"cut2.qmr", capture.substr(0, head - 100), L"ends inside"},
        {"cut3.qmr", capture.substr(0, head + 30), L"ends inside"},
        {"cut4.qmr", capture.substr(0, capture.size() - 1), L"ends inside"},
        {"down.qmr", CaptureA(descending), L"ascend"},
        {"short.frame", std::string(47, 'f'), L"no whole frame"},
        {"down.frame", Frames({9, 3}), L"ascend"},
        {"note.txt", "hello", L"txt"},
        {"noext", "hello", L"extension"},
        {"plain.ovd", std::string(200, 'B'), L"no zip container"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host and module for each case, so that a medal or a name request cannot stem
        // from the case before.
        FakeHost& host = Host();
        IDevice* d = Make(host);
        ASSERT_TRUE(HandOver(d, Write(c.name, c.bytes)));
        ASSERT_TRUE(WaitLoaded(d));
        const std::wstring state = d->GetState();
        EXPECT_EQ(Attribute(state, L"/INFO/STATUSES/@VALUE"), L"IDLE");
        EXPECT_EQ(Attribute(state, L"/INFO/MEDALS/@VALUE"), L"ERROR;");
        EXPECT_NE(Attribute(state, L"/INFO/MEDALS/@TIP").find(c.reason), std::wstring::npos)
            << platform::WideToUtf8(Attribute(state, L"/INFO/MEDALS/@TIP"));
        EXPECT_EQ(Count(d->GetInfo(), L"/INFO/OUTBUSES/OUTBUS"), 0) << "a bad file offers no bus";
        uint32_t id = 0;
        EXPECT_FALSE(d->GetOutBusDataId(L"BUS", &id));
        EXPECT_TRUE(host.Posts(NODE_REQ_SET_NAME).empty()) << "the node keeps its name";
    }
    // Files that open but hold bad content report through the medal's tip and show no message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StoredSource, FilesThatCannotBeOpenedAreRefusedAndChangeNothing) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    ASSERT_TRUE(HandOver(d, Write("a.qmr", CaptureA(Runs3(1e6)))));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    // Forgets the posts of the good load, so that the check for reload requests below sees only
    // what the missing file causes.
    host.Clear();
    // The message still counts as handled: the result is true, the user gets a box, and the file
    // loaded before keeps its status and its bus.
    ASSERT_TRUE(HandOver(d, platform::PathToWide(folder / "missing.qmr")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"打开文件失败，请检查文件路径。");
    EXPECT_EQ(Status(d), L"READY");
    uint32_t id = 0;
    EXPECT_TRUE(d->GetOutBusDataId(L"BUS", &id));
    EXPECT_TRUE(host.Posts(NODE_REQ_RELOAD_OUTBUSES).empty());
    // A path of one character is no file to take.
    EXPECT_FALSE(HandOver(d, L"x"));
    EXPECT_FALSE(d->OnMessage(6, 0, MessageArg::Void(), MessageArg::Void()));
    // The two refused messages returned false without a box, so the count is still the one from
    // the missing file.
    EXPECT_EQ(boxes.size(), 1u);
}

// Open mode: the run announces the end at once and stops; the project stop returns quickly.
TEST_F(StoredSource, ARunInOpenModeAnnouncesTheEndOnce) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    ASSERT_TRUE(HandOver(d, Write("a.qmr", CaptureA(Runs3(1e6)))));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    uint32_t id = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"BUS", &id));
    host.Clear();
    std::thread run([&] { d->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()); });
    ASSERT_TRUE(host.WaitCount(121, 1));
    ASSERT_TRUE(WaitStatus(d, L"STOP"));
    const std::wstring state = d->GetState();
    EXPECT_EQ(Attribute(state, L"/INFO/MODLES/@VALUE"), L"RUN;INIT");
    EXPECT_EQ(Attribute(state, L"/INFO/MENU/ITEM[@NAME='RUN']/@ENABLE"), L"1");
    const auto updates = host.Posts(120);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].second.value.i64, 40);
    EXPECT_EQ(host.Posts(121).at(0).first.value.u32, id);
    // RUN in open mode restarts nothing.
    d->Command(L"RUN");
    EXPECT_EQ(Status(d), L"STOP");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(d->OnMessage(101, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    run.join();
    // After the stop the module is READY again, not IDLE: the loaded data stays for the next run.
    EXPECT_EQ(Status(d), L"READY");
    // Shows that the RUN command above announced no second data end.
    EXPECT_EQ(host.Posts(121).size(), 1u);
}

// Playback: each 100 ms tick moves (rate / 10) x speed samples; the step past the end is
// clamped to it and followed by the data end, once.
TEST_F(StoredSource, PlaybackStepsAtRateAndSpeed) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    Capture c;
    c.values = {1, 2};
    // At a rate of 1000000 and speed 2 a tick moves 1000000 / 10 x 2 = 200000 samples. The steps
    // are 200000, 400000, 600000 and 800000; the next would be 1000000 and is clamped to 900000,
    // the end.
    c.bounds = {0, 500000, 900000};
    c.rate = 1000000;
    ASSERT_TRUE(HandOver(d, Write("p.qmr", CaptureA(c))));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    SetProperty(d, host, L"OpenType", L"1");
    SetProperty(d, host, L"Speed", L"2");
    d->GetState();
    host.Clear();
    std::thread run([&] { d->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()); });
    ASSERT_TRUE(host.WaitCount(121, 1));
    std::vector<int64_t> positions;
    for (const Posted& p : host.Posts(120)) positions.push_back(p.second.value.i64);
    EXPECT_EQ(positions, (std::vector<int64_t>{200000, 400000, 600000, 800000, 900000}));
    ASSERT_TRUE(WaitStatus(d, L"STOP"));
    // RUN in playback starts again from the beginning.
    host.Clear();
    // The thread that sent message 100 has not been joined and no new 100 is sent: the command
    // alone starts the playback again.
    d->Command(L"RUN");
    // Two steps are enough to show the restart and leave three of the five ticks in which to pause
    // before the end.
    ASSERT_TRUE(host.WaitCount(120, 2));
    EXPECT_EQ(host.Posts(120)[0].second.value.i64, 200000);
    d->Command(L"PAUSE");
    EXPECT_EQ(Status(d), L"PAUSE");
    EXPECT_NE(Attribute(d->GetState(), L"/INFO/STATUSES/PROGRESS/@VALUE"), L"<none>");
    const auto before = std::chrono::steady_clock::now();
    // A paused run must also end promptly on 101, or the join below would hang.
    d->OnMessage(101, 0, MessageArg::Void(), MessageArg::Void());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    run.join();
    EXPECT_EQ(Status(d), L"READY");
}

TEST_F(StoredSource, ATinyRateStillMovesOneSamplePerTick) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    Capture c;
    c.values = {1};
    c.bounds = {0, 3};
    c.rate = 5;  // half a sample per tick
    ASSERT_TRUE(HandOver(d, Write("slow.qmr", CaptureA(c))));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    SetProperty(d, host, L"OpenType", L"1");
    d->GetState();
    host.Clear();
    std::thread run([&] { d->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()); });
    ASSERT_TRUE(host.WaitCount(121, 1));
    std::vector<int64_t> positions;
    for (const Posted& p : host.Posts(120)) positions.push_back(p.second.value.i64);
    // Half a sample per tick is raised to one, giving 1, 2 and 3. Position 3 is the end but not
    // past it, so one more tick follows; its step to 4 is clamped to 3 and brings the data end.
    EXPECT_EQ(positions, (std::vector<int64_t>{1, 2, 3, 3}));
    d->OnMessage(101, 0, MessageArg::Void(), MessageArg::Void());
    run.join();
}

TEST_F(StoredSource, TheSettingsStreamKeepsTheFilePath) {
    FakeHost& host = Host();
    const std::wstring path = Write("keep.frame", Frames({10, 20}));
    IDevice* d = Make(host);
    ASSERT_TRUE(HandOver(d, path));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    MemStorage storage;
    // Mode 5 saves the settings and mode 133 further down loads them.
    ASSERT_TRUE(d->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(&storage, L"Haldor.xml", text));
    // rfind with position 0 tests only the start of the text, so the declaration has to match
    // exactly, including its two spaces before "encoding".
    EXPECT_EQ(text.rfind(L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>", 0), 0u);
    EXPECT_EQ(Attribute(text, L"/HALDORINFO/VERSION"), L"1.0");
    EXPECT_EQ(Attribute(text, L"/HALDORINFO/FILE_PATH"), path);

    // A second module gets nothing but the stream, and reading it has to start the load of the
    // file by itself.
    IDevice* loaded = Make(host);
    EXPECT_TRUE(loaded->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    ASSERT_TRUE(WaitStatus(loaded, L"READY"));
    uint32_t id = 0;
    EXPECT_TRUE(loaded->GetOutBusDataId(L"CAN", &id));

    // A stream whose file is gone is ignored.
    fs::remove(platform::WideToPath(path));
    IDevice* idle = Make(host);
    // Unlike a hand-over of a missing file, this returns false and shows no box, so opening a
    // project does not stop for a file that has gone.
    EXPECT_FALSE(idle->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    EXPECT_EQ(Status(idle), L"IDLE");
    MemStorage empty;
    EXPECT_FALSE(idle->Serialize(&empty, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    EXPECT_FALSE(idle->Serialize(&empty, L"<SERIALIZEINFO MODE=\"7\" />"));
    EXPECT_TRUE(boxes.empty());
}

// A newer load while an older one still reads: the older one is cancelled and the module ends
// with the newer file's buses only.
TEST_F(StoredSource, ANewerLoadReplacesAnOlderOne) {
    FakeHost& host = Host();
    IDevice* d = Make(host);
    Capture big;
    // 400000 runs of two samples each make the first load long, so that the second hand-over is
    // likely to come while it reads. The expected result is the same if the first load has already
    // finished.
    for (uint32_t i = 0; i < 400000; ++i) {
        big.values.push_back(i);
        big.bounds.push_back(i * 2);
    }
    big.bounds.push_back(800000);
    const std::wstring first = Write("big.qmr", CaptureA(big));
    const std::wstring second = Write("small.frame", Frames({3, 4}));
    ASSERT_TRUE(HandOver(d, first));
    ASSERT_TRUE(HandOver(d, second));
    ASSERT_TRUE(WaitStatus(d, L"READY"));
    uint32_t id = 0;
    EXPECT_FALSE(d->GetOutBusDataId(L"BUS", &id));
    EXPECT_TRUE(d->GetOutBusDataId(L"CAN", &id));
    d->GetState();
    EXPECT_EQ(host.Posts(NODE_REQ_SET_NAME).back().text, L"small");
}

TEST_F(StoredSource, ExportFilesRestoreEveryBusWithItsStoredRate) {
    // The last run of the first bus ends at 30000010, beyond the playback step of 25000000
    // measured below, so that step is not clamped.
    const Runs a{{0, 5}, {100, 6}, {30000000, 7}}, b{{0, 1}, {4, 0}};
    // The rate comes from BusInfo.XML, or from the data set's own description.
    for (bool inBusInfo : {true, false}) {
        SCOPED_TRACE(inBusInfo);
        FakeHost& host = Host();
        IDevice* d = Make(host);
        ExportBus first{L"Fast", 250000000.0, inBusInfo, a, L""};
        ExportBus second{L"Slow", 1000.0, true, b, L""};
        ASSERT_TRUE(HandOver(d, WriteExport("both.ovd", {first, second})));
        ASSERT_TRUE(WaitStatus(d, L"READY"));
        uint32_t fast = 0, slow = 0;
        ASSERT_TRUE(d->GetOutBusDataId(L"Fast", &fast));
        ASSERT_TRUE(d->GetOutBusDataId(L"Slow", &slow));
        EXPECT_EQ(Walk(fast), a);
        EXPECT_EQ(Walk(slow), b);
        const std::wstring info = d->GetInfo();
        EXPECT_EQ(Count(info, L"/INFO/OUTBUSES/OUTBUS"), 2);
        EXPECT_EQ(Attribute(info, L"/INFO/OUTBUSES/OUTBUS[1]/@NAME"), L"Fast");
        EXPECT_EQ(Attribute(info, L"/INFO/OUTBUSES/OUTBUS[2]/@NAME"), L"Slow");
        EXPECT_EQ(Attribute(info, L"/INFO/OUTBUSES/OUTBUS[1]/@CHILDTYPE"), L"8");
        // A tenth of 250000000, the rate of the first bus; the rate of the second would give 100.
        // Both ways of storing the rate must lead to the same step.
        EXPECT_EQ(FirstPlaybackStep(d, host), 25000000);
    }
}

TEST_F(StoredSource, ExportFilesThatDoNotHoldTogetherAreRefused) {
    const Runs runs{{0, 1}, {10, 2}};
    // A good export, whose bytes are cut at several places further down.
    const std::wstring whole = WriteExport("whole.ovd", {{L"A", 1e6, true, runs, L""}});
    std::string bytes;
    {
        std::ifstream in(platform::WideToPath(whole), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        std::wstring path;
        const wchar_t* reason;
    };
    // The first two ids are not plain numbers, 999999 is a number without a container, the fourth
    // has its container but spoiled content, and the last file lacks the bus list itself.
    std::vector<Case> cases = {
        {WriteExport("escape.ovd", {{L"A", 1e6, true, runs, L"../1"}}), L"no decimal number"},
        {WriteExport("letters.ovd", {{L"A", 1e6, true, runs, L"1a"}}), L"no decimal number"},
        {WriteExport("missing.ovd", {{L"A", 1e6, true, runs, L"999999"}}), L"no data of the bus"},
        {WriteExport("spoilt.ovd", {{L"A", 1e6, true, runs, L"", true}}), L"cannot be restored"},
        {WriteExport("nobusinfo.ovd", {{L"A", 1e6, true, runs, L""}}, false), L"BusInfo.XML"},
    };
    // The cuts give an empty file, a start of 30 bytes, the first half, and a file that lacks only
    // its tail, where a zip keeps its end record.
    for (size_t cut : {size_t(0), size_t(30), bytes.size() / 2, bytes.size() - 22})
        cases.push_back({Write("cut" + std::to_string(cut) + ".ovd", bytes.substr(0, cut)),
                         L"no zip container"});
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        FakeHost& host = Host();
        IDevice* d = Make(host);
        ASSERT_TRUE(HandOver(d, c.path));
        ASSERT_TRUE(WaitLoaded(d));
        const std::wstring state = d->GetState();
        EXPECT_EQ(Attribute(state, L"/INFO/STATUSES/@VALUE"), L"IDLE");
        EXPECT_NE(Attribute(state, L"/INFO/MEDALS/@TIP").find(c.reason), std::wstring::npos)
            << platform::WideToUtf8(Attribute(state, L"/INFO/MEDALS/@TIP"));
        uint32_t id = 0;
        EXPECT_FALSE(d->GetOutBusDataId(L"A", &id));
    }
}

}  // namespace
