/*
 * Indexes the plug-in libraries of one folder and answers which plug-ins suit a data type and
 * child type. The first call of Lookup, Extra or Factory runs Build, which asks the probe about
 * each library and fills the maps of names, files and extra texts. Later calls read these maps
 * under the lock, and Factory also fills the map of loaded libraries. The two probes at the end
 * fit the same class to measurement and statistics plug-ins.
 */
#include "Orvane/analysis/PluginCatalogue.h"

#include <algorithm>

#include "common/IMeasure.h"
#include "common/IStatistics.h"
#include "common/xml/XmlValue.h"
#include "platform/folders.h"
#include "platform/plugin.h"
#include "platform/text.h"

using namespace Orvane3;

CPluginCatalogue::CPluginCatalogue(std::filesystem::path folder, const char* exportName,
                                   Probe probe)
    : folder_(std::move(folder)), export_(exportName), probe_(std::move(probe)) {}

int CPluginCatalogue::CountListItems(const std::wstring& list) {
    if (list.empty()) return 0;
    int n = 1;
    // Stopping before the last character keeps a closing ";" from counting: "A;B;" gives 2, and so
    // does "A;B".
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == L';') ++n;
    return n;
}

void CPluginCatalogue::Build() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the catalogue stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".so")
            files.push_back(entry.path());
    }
    // One order on every machine: by file name.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        PluginEntry entry;
        if (!probe_(platform::LoadLibrary(platform::PathToWide(file)), entry) || entry.name.empty())
            continue;
        const int pairs = CountListItems(entry.dataTypes);
        // Data types and child types pair up by position: "A;B" with "x;y" registers A with x and
        // B with y, not A with y.
        for (int i = 0; i < pairs; ++i) {
            std::wstring type, child;
            GetListItem(entry.dataTypes, type, i);
            GetListItem(entry.childTypes, child, i);
            std::wstring& names = names_[type][child];
            names = names.empty() ? entry.name : names + L";" + entry.name;
        }
        // When two libraries give the same name, the later file in sort order wins here and in the
        // extra texts.
        files_[entry.name] = platform::PathToWide(file.filename());
        extras_[entry.name] = entry.extra;
    }
}

std::wstring CPluginCatalogue::Lookup(const std::wstring& dataType, const std::wstring& childType) {
    // Build writes the maps without the lock; call_once makes other callers wait until it is done.
    std::call_once(built_, [this] { Build(); });
    std::lock_guard<std::mutex> g(lock_);
    std::wstring text;
    auto type = names_.find(dataType);
    if (type == names_.end()) return text;
    auto child = type->second.find(childType);
    if (child != type->second.end()) text = child->second + L";";
    // For an empty child type the search above has already found the generic names, so a second
    // search would list them twice.
    if (!childType.empty()) {
        auto generic = type->second.find(L"");
        if (generic != type->second.end()) text += generic->second;
    }
    // No empty last choice in the sheets.
    while (!text.empty() && text.back() == L';') text.pop_back();
    return text;
}

std::wstring CPluginCatalogue::Extra(const std::wstring& name) {
    std::call_once(built_, [this] { Build(); });
    std::lock_guard<std::mutex> g(lock_);
    auto it = extras_.find(name);
    return it == extras_.end() ? std::wstring() : it->second;
}

void* CPluginCatalogue::Factory(const std::wstring& name) {
    std::call_once(built_, [this] { Build(); });
    std::lock_guard<std::mutex> g(lock_);
    auto file = files_.find(name);
    if (file == files_.end()) return nullptr;
    // The slot is keyed by file, so names provided by one library share one load. While the slot
    // is empty, each call tries to load again.
    platform::PluginFactory<void*>& library = loaded_[file->second];
    if (!library)
        library.Bind(platform::LoadLibrary(
                         platform::PathToWide(folder_ / platform::WideToPath(file->second))),
                     export_);
    return library.get();
}

namespace {

bool ProbeMeasure(platform::Library library, PluginEntry& entry) {
    platform::Plugin<IMeasure> measure;
    if (!measure.Bind<CreateMeasureFunc>(std::move(library), kCreateMeasureExport)) return false;
    entry.name = measure->GetName();
    measure->GetDataType(&entry.dataTypes, &entry.childTypes);
    return true;
}

bool ProbeStatistics(platform::Library library, PluginEntry& entry) {
    platform::Plugin<IStatistics> statistics;
    if (!statistics.Bind<CreateStatisticsFunc>(std::move(library), kCreateStatisticsExport))
        return false;
    entry.name = statistics->GetName();
    statistics->GetDataType(&entry.dataTypes, &entry.childTypes);
    entry.extra = statistics->GetChartKind();
    return true;
}

}  // namespace

std::shared_ptr<CPluginCatalogue> MakeMeasureCatalogue(const std::filesystem::path& folder) {
    return std::make_shared<CPluginCatalogue>(folder, kCreateMeasureExport, ProbeMeasure);
}

std::shared_ptr<CPluginCatalogue> MakeStatisticsCatalogue(const std::filesystem::path& folder) {
    return std::make_shared<CPluginCatalogue>(folder, kCreateStatisticsExport, ProbeStatistics);
}

std::shared_ptr<CPluginCatalogue> MeasureCatalogue() {
    static std::shared_ptr<CPluginCatalogue> catalogue =
        MakeMeasureCatalogue(platform::ProgramDir() / "Measure");
    return catalogue;
}

std::shared_ptr<CPluginCatalogue> StatisticsCatalogue() {
    static std::shared_ptr<CPluginCatalogue> catalogue =
        MakeStatisticsCatalogue(platform::ProgramDir() / "Statistics");
    return catalogue;
}
