// A node's data export through the captured-data manager of the installed tree: the data set
// of each output bus is saved run for run, with its description, and restores as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Orvane/project/tests/project_fixture.h"
#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;

// Records a small data set in the real data manager library, exports it through a project node and
// reads the resulting file back. The set is made once by RecordedBus, and its id is the thread
// through everything: it goes into the device list, becomes the node's output bus and names the
// storage in the file. Each Export call builds and closes its own project around that id, so one
// set can be exported repeatedly and read afterwards. Runs turns a reader into a list, which lets
// source and restored copy be compared with the same constant.
const std::wstring kQuorril =
    platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "Quorril.so");
// Has to equal the ITEM NAME in the device list inside Export, where it is spelled out as text.
constexpr uint32_t kRecorder = 600002;

// A run covers begin up to but not including end, so neighbours share a boundary: {0, 10} is
// followed by {10, 25}.
struct StoredRun {
    int64_t begin, end;
    uint16_t value;
    bool operator==(const StoredRun&) const = default;
};

// The result is empty when there is no end, the end is not positive or the value at 0 cannot be
// read. For the set written below, the steps land on 10 and 25; the next one finds nothing before
// 40, so the last run is closed with the data end.
std::vector<StoredRun> Runs(IBasicDataManager* reader) {
    std::vector<StoredRun> runs;
    int64_t end = 0;
    if (!reader->GetEnd(&end)) return runs;
    const uint16_t mask = 0xFFFF;
    int64_t position = 0;
    uint16_t value = 0;
    if (end <= 0 || !reader->GetValue(&mask, 0, &value)) return runs;
    for (;;) {
        // The step works on copies, because the current run's start and value are still needed for
        // the push once the next run is known.
        int64_t next = position;
        uint16_t nextValue = value;
        const bool more = reader->NextRun(&mask, &next, &nextValue) && next < end;
        runs.push_back({position, more ? next : end, value});
        if (!more) return runs;
        position = next;
        value = nextValue;
    }
}

// A data set of the captured-data manager, the only output bus of a recorder node.
struct RecordedBus {
    // Held as a member because the factory and the reader come from this library and are used for
    // as long as the fixture lives.
    platform::Library quorril = platform::LoadLibrary(kQuorril);
    IDataManagerFactory* factory = nullptr;
    IReadDataManager* reader = nullptr;
    uint32_t dataId = 0;
    // The runs join without gaps from 0. 0x8003 uses both bytes and the top bit, so a value cut to
    // one byte or read as signed would not compare equal.
    const std::vector<StoredRun> written = {{0, 10, 0x1}, {10, 25, 0x8003}, {25, 40, 0x2}};

    // A failure just returns and leaves dataId at 0, which the tests assert against, since a
    // constructor cannot use the ASSERT macros.
    RecordedBus() {
        if (!quorril) return;
        factory = quorril.GetExportAs<GetDataManagerFactoryFunc>(kGetDataManagerFactoryExport)();
        IWriteDataManager* writer = nullptr;
        // The widths are in bytes and must fit what Append gets: int64_t positions and uint16_t
        // values.
        const wchar_t* kind =
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>2</DATA_WIDTH>"
            L"</WRITE_DATAMANAGER_INFO>";
        if (!factory->CreateWriteDataManager(kind, &reader, &writer) || !writer->Initialize(kind))
            return;
        writer->SetInfo(
            L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"16\" TIME=\"64\" DATA=\"16\" "
            L"FREQUENCY=\"1000000\"/>");
        for (const StoredRun& r : written) writer->Append(r.begin, r.end, &r.value);
        reader->GetId(&dataId);
    }

    // The "导出" command on the recorder node, the file dialog answered with `file`; the boxes
    // shown on the way are kept.
    // With `exporterDir`, the exporter is looked for there (the program's folder) instead of
    // beside the test programs.
    BOOL Export(const std::filesystem::path& file, std::vector<std::wstring>* boxes = nullptr,
                const std::filesystem::path& exporterDir = {}) {
        // The fakes are declared before the project, which holds plain pointers to them, so they
        // are destroyed after it.
        FakeFrame frame;
        FakeProjectView view;
        frame.nextView = &view;
        frame.namedInterfaces[{&view, kProjectViewInterfaceName}] =
            static_cast<IOVProjectManagerView*>(&view);
        CBaseDevice::SetModuleFolders({L"project_modules"});
        // DATAID makes the test module report the recorded set as its output D instead of a number
        // of its own.
        FakeDeviceManager devices(
            L"<DEVLIST><ITEM NAME=\"600002\" TYPE=\"LOGIC\" CAPTION=\"Recorder\" "
            L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"store\" "
            L"DATAID=\"" +
            std::to_wstring(dataId) + L"\"/></DEVLIST>");
        ProjectOptions options;
        options.deviceManager = &devices;
        // Uses the same library file as the fixture, so the project can find the data set by its
        // id.
        options.dataManager = std::make_unique<CDataManagerLibrary>(kQuorril);
        options.saveFileDialog = [&](const SaveFileRequest& request, std::wstring* path) {
            EXPECT_NE(request.filter.find(L"*.csv"), std::wstring::npos) << "CSV is offered";
            *path = platform::PathToWide(file);
            return true;
        };
        // Answers OK even when the caller keeps no list, so no box waits for a user.
        auto prompts = platform::ScopedHandler<platform::PromptHandler, &platform::SetPromptHandler>(
            [boxes](const platform::PromptRequest& r) {
                if (boxes) boxes->push_back(r.text);
                return IDOK;
            });
        COVProject project(std::move(options));
        // EXPECT is used here because ASSERT needs a function that returns void.
        EXPECT_TRUE(project.Init(&frame)) << project.InitError();
        const uint32_t node = project.AddUserDevice(kRecorder);
        EXPECT_NE(node, 0u);
        // ExportDeviceData takes no node; the selection in the view tells it which one to export.
        view.selection = L"<SEL><ITEM ID=\"" + std::to_wstring(node) + L"\"/></SEL>";
        // The program folder is global state, so it is changed only around the export and put back
        // for what runs later.
        const std::filesystem::path programs = platform::ProgramDir();
        if (!exporterDir.empty()) platform::SetProgramDir(exporterDir);
        const BOOL done = project.ExportDeviceData();
        platform::SetProgramDir(programs);
        project.Close();
        return done;
    }
};

TEST(NodeDataExport, SavesTheRealDataSetOfEachOutputBus) {
    RecordedBus recorded;
    ASSERT_TRUE(recorded.quorril) << platform::WideToUtf8(platform::LastLoadError());
    ASSERT_NE(recorded.dataId, 0u);
    IDataManagerFactory* factory = recorded.factory;
    IReadDataManager* reader = recorded.reader;
    const uint32_t dataId = recorded.dataId;
    const std::vector<StoredRun>& written = recorded.written;
    const std::filesystem::path folder = TestFolder();
    const std::filesystem::path file = folder / "recorder.ovd";
    ASSERT_TRUE(recorded.Export(file));

    StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
    ASSERT_TRUE(root);
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(root.get(), L"BusInfo.XML", text));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(text)) << platform::WideToUtf8(text);
    xmlNode* bus = doc.SelectSingleNode(L"/DataBus/Bus");
    ASSERT_NE(bus, nullptr) << platform::WideToUtf8(text);
    std::wstring id, name, frequency;
    GetAttributeText(bus, L"ID", id);
    GetAttributeText(bus, L"NAME", name);
    EXPECT_EQ(id, std::to_wstring(dataId));
    // The bus is listed by its name D, not by the caption "D out" that the module also gives.
    EXPECT_EQ(name, L"D");
    xmlNode* description = doc.SelectSingleNode(L"/DataBus/Bus/BUSINFO");
    ASSERT_NE(description, nullptr) << platform::WideToUtf8(text);
    GetAttributeText(description, L"FREQUENCY", frequency);
    EXPECT_EQ(frequency, L"1000000");

    IOVStorage* child = nullptr;
    ASSERT_TRUE(root->OpenStorage(std::to_wstring(dataId).c_str(), &child));
    // Declared after root, so the child is let go before the storage it was opened from.
    StoragePtr data(child);
    IReadDataManager* restored = nullptr;
    ASSERT_TRUE(factory->CreateReadDataManager(nullptr, &restored, 0));
    ASSERT_TRUE(restored->Serialize(data.get(),
                                    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"0\" "
                                    L"END=\"0\" />"));
    EXPECT_EQ(Runs(restored), written);
    EXPECT_EQ(Runs(reader), written) << "the exported data set itself is untouched";
    factory->CloseDataManager(dataId);
    std::filesystem::remove_all(folder);
}

// A file named ".csv" takes the data as text through the exporter beside the program: a record
// per run, its position and its value.  Without the exporter the box says why and no file is
// left.
TEST(NodeDataExport, WritesTheDataSetAsCsvAndSaysWhyItCannot) {
    RecordedBus bus;
    ASSERT_NE(bus.dataId, 0u);
    const std::filesystem::path folder = TestFolder();
    // The upper-case extension also checks that the CSV choice ignores case.
    const std::filesystem::path file = folder / "recorder.CSV";

    std::vector<std::wstring> boxes;
    ASSERT_FALSE(bus.Export(file, &boxes)) << "the test programs' folder has no exporter";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(L"导出 ", 0), 0u) << platform::WideToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(L"Skavren"), std::wstring::npos) << platform::WideToUtf8(boxes[0]);
    EXPECT_FALSE(std::filesystem::exists(file));

    boxes.clear();
    // Data set and file path are the same as before; only the program folder differs, so it alone
    // decides the outcome.
    const BOOL done = bus.Export(file, &boxes, ORVANE_BIN_DIR);
    ASSERT_TRUE(done) << (boxes.empty() ? "" : platform::WideToUtf8(boxes[0]));
    EXPECT_TRUE(boxes.empty());
    // Binary mode keeps the CR LF pairs as written, which the comparison below relies on.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The first line is skipped with its two line-end characters and its text is not checked.
    // After it, 0x8003 at position 10 appears as 10,32771.
    const size_t firstLine = text.find("\r\n");
    ASSERT_NE(firstLine, std::string::npos) << text;
    // The exporter closes the range with a record at the data end.
    EXPECT_EQ(text.substr(firstLine + 2), "0,1\r\n10,32771\r\n25,2\r\n40,2\r\n");
    bus.factory->CloseDataManager(bus.dataId);
    std::filesystem::remove_all(folder);
}

}  // namespace
