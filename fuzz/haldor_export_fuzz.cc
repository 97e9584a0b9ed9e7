// The stored-data source's reader of data exports (".ovd") from the container the input
// describes (a list of streams, fuzz/stream_list.h): "BusInfo.XML" and the children holding
// the saved data sets, restored through the data manager.  What it restores is walked a little
// and closed again.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Devices/Haldor/ExportFile.h"
#include "fuzz/stream_list.h"
#include "testsupport/MemStorage.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;

// The tree of containers the stream names describe.
void Fill(MemStorage& root, const StreamFiles& files) {
    for (const auto& [name, bytes] : files) {
        MemStorage* at = &root;
        size_t from = 0;
        for (size_t slash; (slash = name.find(L'/', from)) != std::wstring::npos;
             from = slash + 1) {
            auto& child = at->children[name.substr(from, slash - from)];
            if (!child) child = std::make_unique<MemStorage>();
            at = child.get();
        }
        at->streams[name.substr(from)] = bytes;
    }
}

// Temporary data files of restored data sets go to a folder of this process.
struct Scratch {
    testsupport::TempFolder dir{"haldor-fuzz"};
    Scratch() { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    StreamFiles files;
    if (!data || !ParseStreamList(data, size, files)) return 0;
    MemStorage root;
    Fill(root, files);
    IDataManagerFactory* factory = GetDataManagerFactory();
    std::vector<haldor::RestoredBus> buses;
    const haldor::ReadOutcome r = haldor::ReadExportStorage(&root, factory, &buses, nullptr);
    if (!r.ok && (r.error.empty() || !buses.empty())) std::abort();
    // Cells as wide as restored values may be.
    static std::vector<uint8_t> mask(8u << 20, 0xFF), cell(8u << 20);
    for (haldor::RestoredBus& b : buses) {
        int64_t p = 0;
        for (int k = 0; k < 1000 && b.data->NextRun(mask.data(), &p, cell.data()); ++k) {
        }
    }
    return 0;
}
