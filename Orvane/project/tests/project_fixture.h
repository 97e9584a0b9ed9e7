// Fakes and a fixture for the project tests: the catalogue of module types over the test
// module library, the data manager, the configuration view, and a project made with them on
// a main frame whose user-interface thread is the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/project/tests/project_module.h"
#include "common/xml/XmlStream.h"
#include "platform/loader.h"
#include "testsupport/FrameworkFakes.h"
#include "testsupport/TempFolder.h"

// Catalogue types of the test modules.
inline constexpr uint32_t kSource = 500001, kFilter = 500002, kSink = 500003;

// NAME is the type number in text form, and CAPTION is the name a new node starts from. All items
// share one library path; the item is handed to the library whole, so KIND can tell it which
// module to make.
inline const wchar_t* const kTestDevList =
    L"<DEVLIST>"
    L"<ITEM NAME=\"500001\" TYPE=\"LOGIC\" CAPTION=\"Source\" "
    L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"source\"/>"
    L"<ITEM NAME=\"500002\" TYPE=\"LOGIC\" CAPTION=\"Filter\" "
    L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"filter\"/>"
    L"<ITEM NAME=\"500003\" TYPE=\"LOGIC\" CAPTION=\"Sink\" "
    L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"sink\"/>"
    L"<ITEM NAME=\"600001\" TYPE=\"LOGIC\" CAPTION=\"Stored\" "
    L"PATH=\"project_modules\\ProjectModule.dll\" KIND=\"store\"/>"
    L"</DEVLIST>";

// The catalogue: items of a DEVLIST text, their modules made from the test module library.
class FakeDeviceManager final : public Orvane3::IOVDeviceManager {
public:
    // Keeps each item's XML under its type number. An item whose NAME is not a number is left out,
    // and of two with the same number the later one stays.
    explicit FakeDeviceManager(const std::wstring& devList) {
        InfoDocument doc;
        EXPECT_TRUE(doc.Load(devList));
        for (const XmlElement& e : doc.Elements(L"ITEM")) {
            uint32_t type = 0;
            if (ParseUInt32Text(e.Get(L"NAME"), type)) items_[type] = e.xml;
        }
    }
    // Answers the constant text and not the constructor's argument; the fixture passes the same
    // constant, so the two agree.
    BOOL GetDeviceList(std::wstring& text) override {
        text = kTestDevList;
        return TRUE;
    }
    BOOL Refresh(uint32_t, std::wstring&) override { return FALSE; }
    // Finds the item, loads its library on first use and lets the library's export build the
    // module from the item's XML. Both outputs are cleared first, so each failing return leaves
    // them null. The view stays null on success too.
    BOOL CreateDevice(uint32_t type, uint32_t, std::wstring& name, Orvane3::IDevice** device,
                      Orvane3::IView** view) override {
        *device = nullptr;
        *view = nullptr;
        auto it = items_.find(type);
        if (it == items_.end()) return FALSE;
        auto item = ParseRootElement(it->second);
        // The index operator adds an empty entry on first use, which the next line fills. Later
        // modules then share the loaded library, and with it the one control block.
        platform::Library& lib = libraries_[item->Get(L"PATH")];
        if (!lib) lib = platform::LoadPluginLibrary(item->Get(L"PATH"), {L"project_modules"});
        auto create = lib.GetExportAs<Orvane3::CreateDeviceFunc>(Orvane3::kCreateDeviceExport);
        if (!create) return FALSE;
        *device = create(it->second.c_str());
        name = item->Get(L"CAPTION");
        return *device ? TRUE : FALSE;
    }
    // The test module's own record of its state.
    ProjectModuleState* State(Orvane3::IDevice* module) {
        // Taking the first library is enough because the catalogue names a single path. A module
        // must have been created through this manager before, or the map is empty.
        auto f = libraries_.begin()->second.GetExportAs<ModuleStateFunc>("OvProjectModuleState");
        return f(module);
    }
    ProjectModuleControl* Control() {
        // A test may want the switches before any module exists. A sink is then made and released
        // at once, only to get the library loaded; the map keeps it loaded afterwards.
        if (libraries_.empty()) {
            std::wstring name;
            Orvane3::IDevice* d = nullptr;
            Orvane3::IView* v = nullptr;
            CreateDevice(kSink, 0, name, &d, &v);
            if (d) d->Release();
        }
        return libraries_.begin()->second.GetExportAs<ModuleControlFunc>(
            "OvProjectModuleControl")();
    }

private:
    std::map<uint32_t, std::wstring> items_;
    // Holds the module code in memory, so it has to outlive the modules made from it.
    std::map<std::wstring, platform::Library> libraries_;
};

// The data manager: a factory that is only an address; a data set is saved as a stream.
class FakeDataManager final : public IDataManagerBinding {
public:
    // The error text is written only on failure, and its pointer must then be valid.
    bool Load(std::wstring* error) override {
        if (!loads) *error = L"no data manager";
        return loads;
    }
    // Gives a non-null address that identifies the factory but cannot be called.
    void* Factory() override { return loads ? &factory : nullptr; }
    BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t*,
                     std::wstring* description) override {
        // On this failure neither the description nor the storage is touched.
        if (failSave) return FALSE;
        *description = L"<BUSINFO ID=\"" + std::to_wstring(dataId) + L"\"/>";
        return WriteTextStream(storage, L"Data", L"data " + std::to_wstring(dataId));
    }
    void Unload() override {}
    bool loads = true;
    bool failSave = false;
    int factory = 0;
};

// The configuration view.
class FakeProjectView final : public Orvane3::IView, public Orvane3::IOVProjectManagerView {
public:
    // Arguments are kept as passed. Where one is a pointer, it should be followed only during the
    // event itself, since the caller's variable may be gone later.
    struct Event {
        uint32_t code;
        Orvane3::MessageArg first, second;
    };
    void SetEventPublisher(Orvane3::IEventPublisher*) override {}
    int OnEvent(int, WPARAM, LPARAM) override { return Orvane3::kEventNotHandled; }
    // The view is a member of the fixture and is shared by several projects, so releasing it must
    // not destroy it.
    void Release() override {}
    BOOL GetInfo(Orvane3::ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override {
        const std::wstring r = request;
        // A request with mode 133 reads the layout; every other request writes it. The two go to
        // separate fields, so a test can see whether a layout really passed through a file.
        if (r.find(L"MODE=\"133\"") != std::wstring::npos)
            return ReadTextStream(storage, L"Layout.xml", loadedLayout);
        return WriteTextStream(storage, L"Layout.xml", layout);
    }
    bool SetProject(Orvane3::IOVProjectManager* p) override {
        project = p;
        return true;
    }
    BOOL SetHost(Orvane3::ICallBack* h) override {
        host = h;
        return TRUE;
    }
    BOOL Reserved(std::wstring*) override { return TRUE; }
    BOOL Notify(const wchar_t* text) override {
        notifies.push_back(text ? text : L"(null)");
        return TRUE;
    }
    int OnDeviceEvent(uint32_t event, Orvane3::MessageArg first,
                      Orvane3::MessageArg second) override {
        // The event is recorded before it is answered. The two events below reply through the
        // caller's own variables: a point (5, 5) comes back as (15, 25).
        events.push_back({event, first, second});
        if (event == Orvane3::PROJECT_VIEW_EVENT_SELECTION)
            *first.AsPointer<std::wstring>() = selection;
        if (event == Orvane3::PROJECT_VIEW_EVENT_MAP_POINT) {
            *first.AsPointer<int32_t>() += 10;
            *second.AsPointer<int32_t>() += 20;
        }
        return 0;
    }
    // Lists the run-mode switches in the order they arrived, 1 for true and 0 for false, and
    // passes over other events.
    std::vector<int> Modes() const {
        std::vector<int> modes;
        for (const Event& e : events)
            if (e.code == Orvane3::PROJECT_VIEW_EVENT_RUN_MODE) modes.push_back(e.first.AsBool());
        return modes;
    }

    Orvane3::IOVProjectManager* project = nullptr;
    Orvane3::ICallBack* host = nullptr;
    std::vector<std::wstring> notifies;
    std::vector<Event> events;
    std::wstring selection;
    std::wstring layout = L"<LAYOUT ZOOM=\"2\"/>";
    std::wstring loadedLayout;
};

// A folder of its own for each test.
inline std::filesystem::path TestFolder() {
    return testsupport::MakeTempFolder("ov_project");
}

using testsupport::ReadFileBytes;
inline std::string FileBytes(const std::filesystem::path& file) {
    return ReadFileBytes(file);
}

// The project under test, its fakes and its folder. The fakes are declared before the projects,
// and members are destroyed in reverse, so they outlive every project that points to them.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBaseDevice::SetModuleFolders({L"project_modules"});
        frame.nextView = &view;
        // The view has two base classes, and the pointer to the second differs from the address of
        // the object. The cast makes that adjustment before the pointer is stored under the
        // interface's name.
        frame.namedInterfaces[{&view, Orvane3::kProjectViewInterfaceName}] =
            static_cast<Orvane3::IOVProjectManagerView*>(&view);
        project = MakeProject();
        // If this fails, the test body is skipped but TearDown still runs, with the folder not yet
        // made.
        ASSERT_TRUE(project->Init(&frame)) << project->InitError();
        folder = TestFolder();
    }
    void TearDown() override {
        // Every project is closed before it is destroyed, and the folder is removed only after
        // that.
        for (auto& p : extra) p->Close();
        extra.clear();
        if (project) project->Close();
        project.reset();
        testsupport::RemoveFolder(folder);
    }
    // Returns a project that is not yet initialised. The data pointer moves to the newest
    // project's manager, so after FreshProject it no longer refers to the first one's.
    std::unique_ptr<COVProject> MakeProject() {
        ProjectOptions options;
        options.deviceManager = &devices;
        auto binding = std::make_unique<FakeDataManager>();
        // Taken before the move, since the project owns the manager afterwards.
        data = binding.get();
        options.dataManager = std::move(binding);
        // Stands in for the file dialog: it records the request and answers with the path the test
        // has set by then. An empty path counts as cancelling.
        options.saveFileDialog = [this](const SaveFileRequest& r, std::wstring* path) {
            dialogs.push_back(r);
            *path = dialogAnswer;
            return !dialogAnswer.empty();
        };
        return std::make_unique<COVProject>(std::move(options));
    }
    // A second project on the same frame (its node 0 opens the same view).
    COVProject* FreshProject() {
        // The fixture keeps ownership, so the returned pointer is valid until TearDown. Growing
        // the vector moves only the owning pointers, not the projects.
        extra.push_back(MakeProject());
        EXPECT_TRUE(extra.back()->Init(&frame));
        return extra.back().get();
    }
    uint32_t Add(COVProject* p, uint32_t type) {
        const uint32_t id = p->AddUserDevice(type);
        // Zero means that no node was made. EXPECT is used because ASSERT cannot appear in a
        // function that returns a value.
        EXPECT_NE(id, 0u);
        return id;
    }
    // Gives null for a number the project does not know.
    ProjectModuleState* State(COVProject* p, uint32_t id) {
        CBaseDevice* node = p->FindDevice(id);
        return node ? devices.State(node->GetModule()) : nullptr;
    }

    FakeFrame frame;
    FakeProjectView view;
    FakeDeviceManager devices{kTestDevList};
    FakeDataManager* data = nullptr;
    std::vector<SaveFileRequest> dialogs;
    std::wstring dialogAnswer;
    std::unique_ptr<COVProject> project;
    std::vector<std::unique_ptr<COVProject>> extra;
    std::filesystem::path folder;
};
