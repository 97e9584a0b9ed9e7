// The project in the program's own main frame over the installed tree, with the modules of the
// installed catalogue (data sources, bus split, processing node, decoders, the waveform view):
// what the user builds on the canvas, saved into a file on disk and opened again in a new frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Orvane/devmgr/DeviceManager.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Storage/OVStorage.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"
#include "testsupport/DeviceManagerFakes.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/StoredDataFiles.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace Orvane3;
using namespace std::chrono_literals;

constexpr uint32_t kBusSplit = 500001;    // transparent
constexpr uint32_t kProcessing = 500002;  // transparent
constexpr uint32_t kUart = 200003;
constexpr uint32_t kWaveform = 300001;

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The main frame with the real project over the whole installed catalogue; no device server.
class Program {
public:
    explicit Program(const fs::path& settings) : manager_(nullptr) {
        ProjectOptions project;
        project.requireProjectView = false;
        project.deviceManager = &manager_;
        project.hardwareClient = std::make_unique<devmgr_test::FakeClient>();
        auto owned = std::make_unique<COVFrameProject>(std::move(project));
        project_ = &owned->Project();
        manager_.SetProjectHost(project_->GetProjectHost());
        FrameOptions options;
        options.project = std::move(owned);
        options.settingsDir = settings;
        options.restoreLayout = false;
        options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) {
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        created_ = frame_->Create();
        if (created_) frame_->show();
    }
    ~Program() {
        if (created_) frame_->close();
        frame_.reset();
    }
    bool created() const { return created_; }
    COVProject& project() { return *project_; }

    // A node of the catalogue type, as the canvas adds one.
    uint32_t Add(uint32_t type) {
        uint32_t id = 0;
        EXPECT_TRUE(project_->AddDevice(type, &id)) << "type " << type;
        return id;
    }
    // A link drawn on the canvas between two nodes.
    uint32_t Link(uint32_t from, uint32_t to) {
        uint32_t id = 0;
        EXPECT_TRUE(project_->AddDevice(0, &id));
        EXPECT_TRUE(project_->UpdateLink(
            id, (L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" + platform::FormatUInt(from) +
                 L"\" TO=\"" + platform::FormatUInt(to) + L"\"/>")
                    .c_str()));
        return id;
    }
    // A capture file dropped on the window: the stored-data source it becomes, once loaded.
    uint32_t Drop(const fs::path& file) {
        const uint32_t id = project_->NextUserId();
        const std::wstring ext = platform::PathToWide(file.extension()).substr(1);
        EXPECT_TRUE(project_->ImportDataFile(ext, platform::PathToWide(file),
                                             platform::PathToWide(file.stem()),
                                             ProjectViewPoint{}));
        EXPECT_TRUE(WaitLoaded(id, platform::PathToWide(file.stem())));
        return id;
    }
    // Lets the periodic refresh run until the node has its buses and the name.
    bool WaitLoaded(uint32_t id, const std::wstring& name) {
        return SpinUntil([&] {
            project_->RefreshState(nullptr);
            CBaseDevice* node = project_->FindDevice(id);
            return node && node->GetName() == name && node->OutBusCount() > 0;
        });
    }
    // The LINK elements of the project text the canvas draws, as "from->to".
    std::vector<std::string> DrawnLinks() {
        std::wstring xml;
        EXPECT_TRUE(project_->GetProjectXml(&xml));
        CXMLDOMDocumentHelpPtr doc;
        EXPECT_TRUE(doc.LoadXmlTextToDocument(xml));
        std::vector<std::string> links;
        for (xmlNode* link : doc.SelectNodes(L"/PROJECT/LINK")) {
            std::wstring from, to;
            GetAttributeText(link, L"FROM", from);
            GetAttributeText(link, L"TO", to);
            links.push_back(platform::WideToUtf8(from + L"->" + to));
        }
        return links;
    }

private:
    COVDeviceManager manager_;
    COVProject* project_ = nullptr;
    std::unique_ptr<CMainFrame> frame_;
    bool created_ = false;
};

// The text of a stream below "ProjectDevice" of a saved project.
std::wstring SavedStream(const fs::path& file, const std::wstring& path) {
    StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
    if (!root) return {};
    IOVStorage* at = nullptr;
    if (!root->OpenStorage(L"ProjectDevice", &at)) return {};
    StoragePtr folder(at);
    std::wstring rest = path;
    std::vector<StoragePtr> children;
    IOVStorage* current = folder.get();
    for (size_t slash; (slash = rest.find(L'/')) != std::wstring::npos;) {
        IOVStorage* child = nullptr;
        if (!current->OpenStorage(rest.substr(0, slash).c_str(), &child)) return {};
        children.emplace_back(child);
        current = child;
        rest = rest.substr(slash + 1);
    }
    std::wstring text;
    ReadTextStream(current, rest.c_str(), text);
    return text;
}

// The links of a saved "Relation.XML", as "start->end".
std::vector<std::string> SavedLinks(const fs::path& file) {
    CXMLDOMDocumentHelpPtr doc;
    EXPECT_TRUE(doc.LoadXmlTextToDocument(SavedStream(file, L"Relation.XML")));
    std::vector<std::string> links;
    for (xmlNode* item : doc.SelectNodes(L"/RELATION_INFO/ITEM[@TYPEID=\"0\"]")) {
        std::wstring start, end;
        GetAttributeText(item, L"STARTID", start);
        GetAttributeText(item, L"ENDID", end);
        links.push_back(platform::WideToUtf8(start + L"->" + end));
    }
    return links;
}

// The runs a reader of the data set gives, as (position, value), with the data end last;
// empty when the data set cannot be opened or holds nothing.
std::vector<std::pair<int64_t, uint64_t>> Runs(COVProject& project, uint32_t id) {
    std::vector<std::pair<int64_t, uint64_t>> runs;
    IDataManagerFactory* factory = nullptr;
    IReadDataManager* reader = nullptr;
    if (!project.GetSharedObject(L"DATA_FACTORY", reinterpret_cast<void**>(&factory)) ||
        !factory->OpenReadDataManager(id, &reader))
        return runs;
    // Wide enough for any bus of these modules; narrower data sets read the low bytes.
    const uint64_t mask = ~0ull;
    uint64_t value = 0;
    int64_t position = 0, end = 0;
    if (reader->GetEnd(&end) && end > 0) {
        if (reader->GetValue(&mask, 0, &value)) runs.emplace_back(0, value);
        for (value = 0; reader->NextRun(&mask, &position, &value) && position < end; value = 0)
            runs.emplace_back(position, value);
        runs.emplace_back(end, 0);
    }
    factory->CloseDataManager(id);
    return runs;
}

// A node's output bus data id (0 when it has none of that name).
uint32_t OutputId(COVProject& project, uint32_t node, const wchar_t* bus) {
    uint32_t id = 0;
    CBaseDevice* n = project.FindDevice(node);
    if (!n || !n->GetModule()->GetOutBusDataId(bus, &id)) return 0;
    return id;
}

// Paths of a node's own setup sheet, as the property pane edits it.
const std::wstring kNameEntry =
    L"/OVDEVICE[@NAME=\"OVDevice\"]/BASESETUP[@NAME=\"Setup\"]/SETUP[@NAME=\"DeviceName\"]";
const std::wstring kInputs = L"/OVDEVICE[@NAME=\"OVDevice\"]/INDATA[@NAME=\"InDataSetup\"]";
const std::wstring kOutputs = L"/OVDEVICE[@NAME=\"OVDevice\"]/OUTDATA[@NAME=\"OutDataSetup\"]";

// Sets one entry of the node's setup sheet as the user does in the property pane.
void EditSheet(CBaseDevice* node, const std::wstring& path, const std::wstring& value) {
    node->ShowSetup(L"");
    std::wstring sheet;
    ASSERT_TRUE(node->GetSetup()->GetProperties(&sheet));
    ASSERT_TRUE(node->GetSetup()->SetProperty(path.c_str(), value.c_str(), nullptr))
        << platform::WideToUtf8(path + L" in " + sheet);
}

// The sources of the node's first input as "caption=used" for each connection.
std::vector<std::string> Sources(CBaseDevice* node) {
    std::vector<std::string> sources;
    const std::wstring entry = node->BuildInBusSetupEntry(0);
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(entry)) return sources;
    for (xmlNode* source : doc.SelectNodes(L"/SETUP/SETUP")) {
        std::wstring caption, value;
        GetAttributeText(source, L"CAPTION", caption);
        GetAttributeText(source, L"VALUE", value);
        sources.push_back(platform::WideToUtf8(caption + L"=" + value));
    }
    return sources;
}

class InstalledProject : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
    }
    fs::path Capture(const std::string& name, uint32_t base) {
        haldor_test::Capture c;
        c.values = {base, base + 1, base + 2};
        c.bounds = {0, 100, 150, 400};
        const fs::path file = folder / (name + ".qmr");
        EXPECT_TRUE(testsupport::WriteFileBytes(file, haldor_test::CaptureA(c)));
        return file;
    }

    testsupport::TempFolder folder{"ov_installed"};
};

// Removing either end of the path through a transparent module takes the implicit link between
// them along: the canvas draws, and the file keeps, only the links the user drew.
TEST_F(InstalledProject, RemovingAModuleTakesItsImplicitLinksAlong) {
    for (const bool removeSource : {false, true}) {
        SCOPED_TRACE(removeSource ? "the source removed" : "the decoder removed");
        Program program(folder / (removeSource ? "settings_a" : "settings_b"));
        ASSERT_TRUE(program.created());
        const uint32_t source = program.Drop(Capture(removeSource ? "a" : "b", 7));
        const uint32_t split = program.Add(kBusSplit);
        const uint32_t decoder = program.Add(kUart);
        program.Link(source, split);
        program.Link(split, decoder);
        const std::string implicit = std::to_string(source) + "->" + std::to_string(decoder);
        const std::vector<std::string> drawn = program.DrawnLinks();
        ASSERT_EQ(std::count(drawn.begin(), drawn.end(), implicit), 1)
            << "the transparent module links its neighbours";

        ASSERT_TRUE(program.project().RemoveItem(removeSource ? source : decoder));
        // The user's links stay, the one at the removed module with that end unset.
        const std::string s = std::to_string(source), b = std::to_string(split),
                          d = std::to_string(decoder);
        using Links = std::vector<std::string>;
        const Links expected = removeSource ? Links{"4294967295->" + b, b + "->" + d}
                                            : Links{s + "->" + b, b + "->4294967295"};
        EXPECT_EQ(program.DrawnLinks(), expected);
        const fs::path file = folder / (removeSource ? "a.ov" : "b.ov");
        std::wstring error;
        ASSERT_TRUE(program.project().SaveToFile(file, &error)) << platform::WideToUtf8(error);
        const Links saved =
            removeSource ? Links{b + "->" + d, "-1->" + b} : Links{s + "->" + b, b + "->-1"};
        EXPECT_EQ(SavedLinks(file), saved);
    }
}

// A processing module whose input link is removed lets the unlinked data go: its output
// holds nothing, and the source's data set is not kept alive by it.
TEST_F(InstalledProject, RemovingTheLinkIntoAProcessingModuleEmptiesItsOutput) {
    Program program(folder / "settings");
    ASSERT_TRUE(program.created());
    COVProject& p = program.project();
    const uint32_t source = program.Drop(Capture("run", 3));
    const uint32_t processing = program.Add(kProcessing);
    const uint32_t link = program.Link(source, processing);
    // The mask of all 32 channels of the capture, set in the node's sheet.
    CBaseDevice* node = p.FindDevice(processing);
    node->ShowSetup(L"");
    std::wstring sheet;
    ASSERT_TRUE(node->GetSetup()->GetProperties(&sheet));
    ASSERT_TRUE(node->GetSetup()->SetProperty(
        L"/OVDEVICE[@NAME=\"OVDevice\"]/SETUPS[@NAME=\"SPLIT\"]/SETUP[@NAME=\"SPLIT_INFO\"]",
        L"FF FF FF FF", nullptr));
    const uint32_t data = OutputId(p, source, L"BUS");
    const uint32_t out = OutputId(p, processing, L"");
    ASSERT_NE(data, 0u);
    ASSERT_NE(out, 0u);
    const auto captured = Runs(p, data);
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(Runs(p, out), captured) << "the processing module passes the capture on";

    ASSERT_TRUE(p.RemoveItem(link));
    EXPECT_TRUE(Runs(p, out).empty()) << "the unlinked input no longer feeds the output";
    ASSERT_TRUE(p.RemoveItem(source));
    EXPECT_TRUE(Runs(p, data).empty()) << "the removed source's data set is gone";
}

// What the user chose comes back with the file: the names given to modules, the sources left
// out on the waveform view's input, and the caption given to a data source's bus; the file
// still holds the two numbers and the selection every reader of it reads.
TEST_F(InstalledProject, ReopeningKeepsNamesLeftOutSourcesAndBusCaptions) {
    const fs::path file = folder / "chosen.ov";
    {
        Program program(folder / "settings_a");
        ASSERT_TRUE(program.created());
        COVProject& p = program.project();
        const uint32_t a = program.Drop(Capture("a", 1));
        const uint32_t b = program.Drop(Capture("b", 5));
        const uint32_t view = program.Add(kWaveform);
        ASSERT_NE(view, 0u);
        program.Link(a, view);
        program.Link(b, view);
        EditSheet(p.FindDevice(a), kNameEntry, L"Clock source");
        EditSheet(p.FindDevice(view), kNameEntry, L"Overview");
        EditSheet(p.FindDevice(a), kOutputs + L"/SETUP[@NAME=\"BUS\"]", L"CLK");
        const std::wstring bBus = platform::FormatUInt(OutputId(p, b, L"BUS"));
        EditSheet(p.FindDevice(view),
                  kInputs + L"/SETUP[@NAME=\"INBUSES\"]/SETUP[@NAME=\"" + bBus + L"\"]", L"0");
        EXPECT_EQ(Sources(p.FindDevice(view)),
                  (std::vector<std::string>{"CLK(Clock source)=1", "BUS(b)=0"}));
        // Loading their files again keeps the choices: new data sets, the same buses.
        for (const uint32_t source : {a, b}) {
            const uint32_t before = OutputId(p, source, L"BUS");
            ASSERT_TRUE(p.FindDevice(source)->GetModule()->Command(L"INIT"));
            ASSERT_TRUE(SpinUntil([&] {
                p.RefreshState(nullptr);
                const uint32_t now = OutputId(p, source, L"BUS");
                return now != 0 && now != before && Sources(p.FindDevice(view)).size() == 2;
            }));
        }
        SpinUntil([] { return false; }, 300ms);
        p.RefreshState(nullptr);
        EXPECT_EQ(p.FindDevice(a)->GetName(), L"Clock source");
        EXPECT_EQ(Sources(p.FindDevice(view)),
                  (std::vector<std::string>{"CLK(Clock source)=1", "BUS(b)=0"}));
        std::wstring error;
        ASSERT_TRUE(p.SaveToFile(file, &error)) << platform::WideToUtf8(error);
    }

    Program program(folder / "settings_b");
    ASSERT_TRUE(program.created());
    COVProject& p = program.project();
    std::wstring error;
    ASSERT_TRUE(p.LoadFromFile(file, &error)) << platform::WideToUtf8(error);
    ASSERT_TRUE(program.WaitLoaded(101, L"Clock source"))
        << platform::WideToUtf8(p.FindDevice(101)->GetName());
    ASSERT_TRUE(program.WaitLoaded(102, L"b"));
    EXPECT_EQ(p.FindDevice(103)->GetName(), L"Overview");
    ASSERT_TRUE(SpinUntil([&] { return Sources(p.FindDevice(103)).size() == 2; }));
    EXPECT_EQ(Sources(p.FindDevice(103)),
              (std::vector<std::string>{"CLK(Clock source)=1", "BUS(b)=0"}));

    // Every reader finds the items and the selection where it always was.
    const std::wstring relation = SavedStream(file, L"Relation.XML");
    EXPECT_NE(relation.find(L"<ITEM ID=\"101\" TYPEID=\"600001\" NAME=\"Clock source\">"
                            L"<OUTBUS NAME=\"BUS\" CAPTION=\"CLK\"/></ITEM>"),
              std::wstring::npos)
        << platform::WideToUtf8(relation);
}

}  // namespace
