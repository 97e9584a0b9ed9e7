// The plug-in catalogues of the measure and statistics nodes: the libraries of one folder beside
// the program ("Measure", "Statistics") that export the folder's factory (CreateMeasure,
// CreateStatistics), indexed by the name each plug-in gives itself and by the data types and
// child types it works on.
//
// The folder is scanned once, when the catalogue is first asked (from whichever thread); a
// library is probed (made, asked, released, unloaded) and loaded again, for good, only when a
// plug-in of it is made.  Libraries are looked up in the catalogue's own folder only.  All
// operations are safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/plugin.h"

// What a probe learns of one plug-in.
struct PluginEntry {
    std::wstring name;
    std::wstring dataTypes;   // ";"-list
    std::wstring childTypes;  // ";"-list of the same length
    std::wstring extra;       // the statistics' chart kinds
};

class CPluginCatalogue {
public:
    // Probes one library (loaded or not): makes a plug-in through the export, fills the entry
    // and lets the plug-in and the library go; false when it makes none.
    using Probe = std::function<bool(platform::Library library, PluginEntry& entry)>;

    CPluginCatalogue(std::filesystem::path folder, const char* exportName, Probe probe);
    CPluginCatalogue(const CPluginCatalogue&) = delete;
    CPluginCatalogue& operator=(const CPluginCatalogue&) = delete;

    // The names registered for (data type, child type), then, when the child type is not
    // empty, the names registered for the data type with an empty child type, joined by ";"
    // (no ";" at the end).
    std::wstring Lookup(const std::wstring& dataType, const std::wstring& childType);
    // The extra text of a name; empty for a name that is not registered.
    std::wstring Extra(const std::wstring& name);
    // The factory export of the library that provides the name (loaded from then on); null
    // for a name that is not registered or a library that no longer loads or exports it.
    void* Factory(const std::wstring& name);
    // The number of ";"-list entries: 0 for an empty text, else 1 plus every ";" that is not
    // the last character.
    static int CountListItems(const std::wstring& list);

private:
    void Build();

    std::filesystem::path folder_;
    const char* export_;
    Probe probe_;
    std::once_flag built_;
    std::mutex lock_;
    std::map<std::wstring, std::wstring> files_;                          // name -> file name
    std::map<std::wstring, std::wstring> extras_;                         // name -> extra text
    std::map<std::wstring, std::map<std::wstring, std::wstring>> names_;  // type -> child -> names
    std::map<std::wstring, platform::PluginFactory<void*>> loaded_;       // file -> library
};

// The process's catalogues of the program's "Measure" and "Statistics" folders.
std::shared_ptr<CPluginCatalogue> MeasureCatalogue();
std::shared_ptr<CPluginCatalogue> StatisticsCatalogue();
// Catalogues of another folder (tests).
std::shared_ptr<CPluginCatalogue> MakeMeasureCatalogue(const std::filesystem::path& folder);
std::shared_ptr<CPluginCatalogue> MakeStatisticsCatalogue(const std::filesystem::path& folder);
