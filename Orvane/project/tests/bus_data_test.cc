// A node's data export through the captured-data manager of the installed tree: the data set
// of each output bus is saved run for run, with its description, and restores as it was.
#include <gtest/gtest.h>

#include "Orvane/project/tests/project_fixture.h"
#include "Quorril/DataManager.h"
#include "Storage/OVStorage.h"
#include "common/XmlDom.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;

const std::wstring kQuorril =
    platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "Quorril.so");
constexpr uint32_t kRecorder = 600002;

struct StoredRun {
    int64_t begin, end;
    uint16_t value;
    bool operator==(const StoredRun&) const = default;
};

std::vector<StoredRun> Runs(IBasicDataManager* reader) {
    std::vector<StoredRun> runs;
    int64_t end = 0;
    if (!reader->GetEnd(&end)) return runs;
    const uint16_t mask = 0xFFFF;
    int64_t position = 0;
    uint16_t value = 0;
    if (end <= 0 || !reader->GetValue(&mask, 0, &value)) return runs;
    for (;;) {
        int64_t next = position;
        uint16_t nextValue = value;
        const bool more = reader->NextRun(&mask, &next, &nextValue) && next < end;
        runs.push_back({position, more ? next : end, value});
        if (!more) return runs;
        position = next;
        value = nextValue;
    }
}

TEST(NodeDataExport, SavesTheRealDataSetOfEachOutputBus) {
    platform::Library quorril = platform::LoadLibrary(kQuorril);
    ASSERT_TRUE(quorril) << platform::WideToUtf8(platform::LastLoadError());
    auto* factory = quorril.GetExportAs<GetDataManagerFactoryFunc>(kGetDataManagerFactoryExport)();
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    const wchar_t* kind =
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>2</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>";
    ASSERT_TRUE(factory->CreateWriteDataManager(kind, &reader, &writer));
    ASSERT_TRUE(writer->Initialize(kind));
    const std::wstring busInfo =
        L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"16\" TIME=\"64\" DATA=\"16\" "
        L"FREQUENCY=\"1000000\"/>";
    ASSERT_TRUE(writer->SetInfo(busInfo.c_str()));
    const std::vector<StoredRun> written = {{0, 10, 0x1}, {10, 25, 0x8003}, {25, 40, 0x2}};
    for (const StoredRun& r : written) ASSERT_TRUE(writer->Append(r.begin, r.end, &r.value));
    uint32_t dataId = 0;
    ASSERT_TRUE(reader->GetId(&dataId));

    FakeFrame frame;
    FakeProjectView view;
    frame.nextView = &view;
    frame.namedInterfaces[{&view, kProjectViewInterfaceName}] =
        static_cast<IOVProjectManagerView*>(&view);
    CBaseDevice::SetModuleFolders({L"project_modules"});
    FakeDeviceManager devices(
        L"<DEVLIST><ITEM NAME=\"600002\" TYPE=\"LOGIC\" CAPTION=\"Recorder\" "
        L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"store\" "
        L"DATAID=\"" +
        std::to_wstring(dataId) + L"\"/></DEVLIST>");
    const std::filesystem::path folder = TestFolder();
    const std::filesystem::path file = folder / "recorder.ovd";
    {
        ProjectOptions options;
        options.deviceManager = &devices;
        options.dataManager = std::make_unique<CDataManagerLibrary>(kQuorril);
        options.saveFileDialog = [&](const SaveFileRequest&, std::wstring* path) {
            *path = platform::PathToWide(file);
            return true;
        };
        COVProject project(std::move(options));
        ASSERT_TRUE(project.Init(&frame)) << project.InitError();
        const uint32_t node = project.AddUserDevice(kRecorder);
        ASSERT_NE(node, 0u);
        view.selection = L"<SEL><ITEM ID=\"" + std::to_wstring(node) + L"\"/></SEL>";
        ASSERT_TRUE(project.ExportDeviceData());
        project.Close();
    }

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
    EXPECT_EQ(name, L"D");
    xmlNode* description = doc.SelectSingleNode(L"/DataBus/Bus/BUSINFO");
    ASSERT_NE(description, nullptr) << platform::WideToUtf8(text);
    GetAttributeText(description, L"FREQUENCY", frequency);
    EXPECT_EQ(frequency, L"1000000");

    IOVStorage* child = nullptr;
    ASSERT_TRUE(root->OpenStorage(std::to_wstring(dataId).c_str(), &child));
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

}  // namespace
