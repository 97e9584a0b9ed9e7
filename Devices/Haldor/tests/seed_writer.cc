// Writes the seed corpora of the stored-data source's fuzz targets: capture and frame files from
// the byte builders (the system reads these files and writes none), data exports with the
// writers of a node's export:
//   haldor_seed_writer <fuzz/corpus>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Devices/Haldor/tests/FileBuilders.h"
#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/DataManagerBinding.h"
#include "Storage/tests/MemStorage.h"
#include "common/DataManager.h"
#include "common/xml/XmlStream.h"
#include "fuzz/stream_list.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using namespace haldor_test;
using namespace Orvane3;

namespace {

// Creates missing folders and truncates a file of the same name, so running the tool again
// replaces the seeds. Binary mode keeps the bytes exactly as the builders produced them.
void Put(const fs::path& dir, const char* name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Recursion turns the container tree into one flat map whose keys are paths: a stream in child
// container 5 is stored under "5/" followed by its name. An equal key already in `out` is
// overwritten.
void Flatten(const MemStorage& s, const std::wstring& prefix, StreamFiles& out) {
    for (const auto& [name, bytes] : s.streams) out[prefix + name] = bytes;
    for (const auto& [name, child] : s.children) Flatten(*child, prefix + name + L"/", out);
}

// An export of buses with these runs, written as a node writes the export of its output buses:
// each data set saved by the project's data manager binding into the child container named by
// its id, and the bus list of the framework.
std::string Export(const std::vector<std::vector<std::pair<int64_t, uint32_t>>>& buses) {
    CDataManagerLibrary binding;
    std::wstring error;
    if (!binding.Load(&error)) {
        std::fprintf(stderr, "no data manager: %ls\n", error.c_str());
        return {};
    }
    auto* f = static_cast<IDataManagerFactory*>(binding.Factory());
    MemStorage root;
    std::vector<BusInfoEntry> entries;
    int n = 0;
    for (const auto& runs : buses) {
        IReadDataManager* r = nullptr;
        IWriteDataManager* w = nullptr;
        f->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
            L"</WRITE_DATAMANAGER_INFO>",
            &r, &w);
        w->Initialize(L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>");
        w->SetInfo(
            L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"16\" DATA=\"16\" FREQUENCY=\"50000000\"/>");
        // A run ends where the next one starts, so the last pair only closes the run before it and
        // its value is not written. The pairs (0,1), (10,2), (25,3), (40,0) give three appends: 0
        // to 10 with 1, 10 to 25 with 2, 25 to 40 with 3. Writing `i + 1 < size` also keeps an
        // empty list from wrapping below zero.
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            w->Append(runs[i].first, runs[i + 1].first, &runs[i].second);
        uint32_t id = 0;
        // The same id names the child container and goes into the bus entry, which ties the bus
        // list to its data.
        r->GetId(&id);
        IOVStorage* child = nullptr;
        root.CreateStorage(std::to_wstring(id).c_str(), &child);
        BusInfoEntry e{id, L"B" + std::to_wstring(n++), {}};
        // Saving works from the id alone, so it comes before CloseDataManager. It also fills the
        // entry's description, so the entry is moved into the list only afterwards.
        if (!binding.SaveBusData(id, child,
                                 L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />",
                                 &e.description))
            std::fprintf(stderr, "data set %u was not saved\n", id);
        entries.push_back(std::move(e));
        f->CloseDataManager(id);
    }
    WriteTextStream(&root, L"BusInfo.XML", BuildBusInfoText(entries));
    StreamFiles files;
    Flatten(root, L"", files);
    return WriteStreamList(files);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: haldor_seed_writer <corpus folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    platform::SetProgramDir(ORVANE_BIN_DIR);
    Capture c;
    c.values = {1, 2, 3};
    c.bounds = {0, 10, 25, 40};
    const fs::path cap = root / "haldor_capture";
    Put(cap, "layout_a", CaptureA(c));
    // `c` is changed in place from seed to seed, so settings carry over: wideCounts is switched
    // back before layout B, while extraWord and the last model name stay set for the text forms
    // below.
    c.wideCounts = true;
    Put(cap, "layout_a_wide_counts", CaptureA(c));
    c.wideCounts = false;
    c.model = "VEK7000";
    Put(cap, "layout_b", CaptureB(c));
    c.extraWord = true;
    c.model = "vek6999a";
    Put(cap, "layout_b_extra_word", CaptureB(c));
    for (int form = 1; form <= 3; ++form) {
        Capture t = c;
        t.textForm = form;
        t.wideModel = true;
        Put(cap, ("texts_form_" + std::to_string(form)).c_str(), CaptureB(t));
    }
    Capture empty;
    empty.values = {7};
    // A single bound encloses no interval, so this capture has a value but no run.
    empty.bounds = {0};
    Put(cap, "no_runs", CaptureA(empty));

    const fs::path fr = root / "haldor_frame";
    Put(fr, "two_and_tail", Frames({1000, 70000}, 4));
    Put(fr, "first_at_zero", Frames({0, 5, 9}));
    std::vector<uint64_t> many;
    // Squares give steadily growing gaps: 1000, 4000, 9000 and so on up to 1600000, the last gap
    // being 79000.
    for (uint64_t i = 1; i <= 40; ++i) many.push_back(i * i * 1000);
    Put(fr, "forty", Frames(many));

    const fs::path ex = root / "haldor_export";
    Put(ex, "one_bus", Export({{{0, 1}, {10, 2}, {25, 3}, {40, 0}}}));
    // The first bus gets one run, 0 to 7 with value 5; its 6 only belongs to the closing pair. The
    // second gets three runs, ending at 3, 9 and 12.
    Put(ex, "two_buses", Export({{{0, 5}, {7, 6}}, {{0, 1}, {3, 0}, {9, 1}, {12, 0}}}));
    return 0;
}
