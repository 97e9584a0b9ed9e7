// The stored-data source in a whole project, with the installed catalogue item and the data
// manager library: a data file handed to the project (as a drop on the main window does)
// becomes a node that loads it, and the node's own data export loads back run for run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Devices/Haldor/tests/FileBuilders.h"
#include "Devices/Haldor/tests/InstalledCatalogue.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/ProjectFixture.h"

namespace {

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a whole project on a fake frame and view. Import brings a file in as a node and waits for
// its load, and Runs reads a bus of that node back, so tests can compare what two nodes hold.
class StoredProject : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        catalogue = std::make_unique<haldor_test::InstalledCatalogue>();
        // The view and its named interface have to be in place before Init, which gets the frame;
        // nextView is taken back afterwards. The cast settles which base the stored pointer refers
        // to.
        frame.nextView = &view;
        frame.namedInterfaces[{&view, kProjectViewInterfaceName}] =
            static_cast<IOVProjectManagerView*>(&view);
        ProjectOptions options;
        // The project gets a plain pointer, so the catalogue has to outlive it. TearDown therefore
        // resets the project first.
        options.deviceManager = catalogue.get();
        project = std::make_unique<COVProject>(std::move(options));
        ASSERT_TRUE(project->Init(&frame)) << platform::WideToUtf8(project->InitError());
        frame.nextView = nullptr;
        folder = TestFolder();
    }
    void TearDown() override {
        if (project) project->Close();
        project.reset();
        catalogue.reset();
        fs::remove_all(folder);
    }
    // Hands the file over as a drop does and lets the periodic refresh run until it is loaded.
    uint32_t Import(const fs::path& file) {
        std::wstring name, kind;
        const std::wstring path = platform::PathToWide(file);
        // Drops the dot: "bench capture.qmr" gives the kind "qmr" and the name "bench capture".
        // The file must have an extension, since substr(1) throws on an empty string.
        kind = platform::PathToWide(file.extension()).substr(1);
        name = platform::PathToWide(file.stem());
        EXPECT_TRUE(project->ImportDataFile(kind, path, name, ProjectViewPoint{}));
        const uint32_t id = nextNode++;
        CBaseDevice* node = project->FindDevice(id);
        EXPECT_TRUE(node) << "the file became a node";
        if (!node) return 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // The condition is true from the start, so this gives the frame a turn without waiting
            // for something particular.
            frame.ServeUntil([] { return true; }, 1ms);
            project->RefreshState(nullptr);
            const std::wstring state = node->GetModule()->GetState();
            // Whatever status follows INIT ends the wait, an error included. A load that takes too
            // long is not reported here and shows in the caller's checks.
            if (state.find(L"STATUSES VALUE=\"INIT\"") == std::wstring::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        // The end of a load is handed on by a state query, so one more refresh lets the node take
        // over its results, such as the new name.
        project->RefreshState(nullptr);
        return id;
    }
    // Gives the runs as pairs of start and value and adds the end with value 0 as a last pair, so
    // that comparing two lists compares the length of the data too.
    std::vector<std::pair<int64_t, uint32_t>> Runs(uint32_t node, const wchar_t* bus) {
        std::vector<std::pair<int64_t, uint32_t>> out;
        uint32_t id = 0;
        EXPECT_TRUE(project->FindDevice(node)->GetModule()->GetOutBusDataId(bus, &id));
        IDataManagerFactory* f = nullptr;
        // The factory comes from the project, so the id is looked up where the node's module put
        // its data.
        project->GetSharedObject(L"DATA_FACTORY", reinterpret_cast<void**>(&f));
        IReadDataManager* r = nullptr;
        if (!f || !f->OpenReadDataManager(id, &r)) {
            ADD_FAILURE() << "no data set " << id;
            return out;
        }
        const uint32_t mask = ~0u;
        uint32_t value = 0;
        int64_t position = 0, last = 0;
        r->GetEnd(&last);
        if (r->GetValue(&mask, 0, &value)) out.emplace_back(0, value);
        while (r->NextRun(&mask, &position, &value) && position < last)
            out.emplace_back(position, value);
        out.emplace_back(last, 0);
        f->CloseDataManager(id);
        return out;
    }

    // The frame and the view are declared before the project and are therefore destroyed after it.
    FakeFrame frame;
    FakeProjectView view;
    std::unique_ptr<haldor_test::InstalledCatalogue> catalogue;
    std::unique_ptr<COVProject> project;
    fs::path folder;
    uint32_t nextNode = 101;  // user nodes are numbered from 101
};

TEST_F(StoredProject, ADroppedCaptureBecomesANodeAndItsExportLoadsBack) {
    haldor_test::Capture c;
    c.model = "VEK7200";
    c.extraWord = true;
    c.rate = 250000000.0;
    for (uint32_t i = 0; i < 5000; ++i) {
        // The multiplication wraps at 32 bits, but the factor is odd, so the 5000 values all
        // differ and no two neighbouring runs can merge into one.
        c.values.push_back(i * 2654435761u);
        // The added i % 7 makes the lengths uneven while the bounds still ascend: 66 is followed
        // by 70, a run of 4, and the other runs are 11 long.
        c.bounds.push_back(int64_t(i) * 10 + (i % 7));
    }
    c.bounds.push_back(c.bounds.back() + 100);
    const fs::path capture = folder / "bench capture.qmr";
    std::ofstream(capture, std::ios::binary) << haldor_test::CaptureB(c);

    const uint32_t first = Import(capture);
    ASSERT_NE(first, 0u);
    CBaseDevice* node = project->FindDevice(first);
    EXPECT_EQ(node->GetName(), L"bench capture") << "the node takes the file's name";
    const auto original = Runs(first, L"BUS");
    // 5000 runs and the closing pair with the end.
    ASSERT_EQ(original.size(), 5001u);
    EXPECT_EQ(original.back().first, c.bounds.back());

    // The node's own export of its buses.
    const fs::path exported = folder / "export.ovd";
    {
        // The block releases the zip storage before the file is imported.
        StoragePtr zip(CreateZipStorage(platform::PathToWide(exported).c_str()));
        ASSERT_TRUE(zip);
        ASSERT_TRUE(node->Serialize(zip.get(), kSerializeSaveNodeData));
    }
    const uint32_t second = Import(exported);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(project->FindDevice(second)->GetName(), L"export");
    // Values, starts and end must all survive the export and the second load.
    EXPECT_EQ(Runs(second, L"BUS"), original);
}

// Rewrites the export's "BusInfo.XML" (UTF-16LE) with python's zipfile: its one Bus element
// repeated `copies` times.
void RepeatBusEntry(const fs::path& from, const fs::path& to, int copies) {
    const fs::path script = from.parent_path() / "repeat_bus.py";
    // The pattern stops at the first closing tag and spans line breaks, so it takes one Bus
    // element with its content. With 2 copies the list names the same data set twice, while the
    // other entries of the zip are copied unchanged.
    std::ofstream(script) << R"(import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as out:
    for info in src.infolist():
        data = src.read(info)
        if info.filename == "BusInfo.XML":
            text = data.decode("utf-16-le")
            bus = re.search(r"<Bus .*?</Bus>", text, re.S).group(0)
            text = text.replace(bus, bus * int(sys.argv[3]))
            data = text.encode("utf-16-le")
        out.writestr(info, data)
)";
    const std::string command = std::string(ORVANE_PYTHON) + " '" + script.string() + "' '" +
                                from.string() + "' '" + to.string() + "' " + std::to_string(copies);
    // A script that fails gives a status other than 0. The ASSERT leaves only this function, so
    // the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// An export whose bus list names one data set again and again (a small file) is refused with
// its reason instead of restoring the data set each time; a list of more buses than any module
// has is refused before anything is restored.
TEST_F(StoredProject, AnExportThatNamesADataSetTwiceIsRefused) {
    haldor_test::Capture c;
    c.model = "VEK7200";
    c.extraWord = true;
    c.rate = 250000000.0;
    for (uint32_t i = 0; i < 2000; ++i) {
        c.values.push_back(i * 2654435761u);
        c.bounds.push_back(int64_t(i) * 10);
    }
    c.bounds.push_back(c.bounds.back() + 10);
    const fs::path capture = folder / "source.qmr";
    std::ofstream(capture, std::ios::binary) << haldor_test::CaptureB(c);
    const uint32_t source = Import(capture);
    ASSERT_NE(source, 0u);
    const fs::path exported = folder / "export.ovd";
    {
        StoragePtr zip(CreateZipStorage(platform::PathToWide(exported).c_str()));
        ASSERT_TRUE(zip);
        ASSERT_TRUE(project->FindDevice(source)->Serialize(zip.get(), kSerializeSaveNodeData));
    }
    struct Case {
        const char* name;
        int copies;
        const wchar_t* reason;
    };
    // The list of 3000 also repeats one data set, but it must be refused for its length, which
    // shows that the limit is checked before repeats are.
    for (const Case& k : {Case{"twice.ovd", 2, L"more than once"},
                          Case{"crowded.ovd", 3000, L"more than 1024 buses"}}) {
        SCOPED_TRACE(k.name);
        const fs::path file = folder / k.name;
        ASSERT_NO_FATAL_FAILURE(RepeatBusEntry(exported, file, k.copies));
        const uint32_t id = Import(file);
        // A refused file still becomes a node; the node carries the error and its reason, and has
        // no buses.
        ASSERT_NE(id, 0u);
        const std::wstring state = project->FindDevice(id)->GetModule()->GetState();
        EXPECT_NE(state.find(L"ERROR;"), std::wstring::npos) << platform::WideToUtf8(state);
        EXPECT_NE(state.find(k.reason), std::wstring::npos) << platform::WideToUtf8(state);
        EXPECT_EQ(project->FindDevice(id)->OutBusCount(), 0u);
    }
}

}  // namespace
