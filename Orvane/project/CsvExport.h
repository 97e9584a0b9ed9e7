// A node's captured data as CSV text: every output bus's data set written by the data exporter
// beside the program ("Skavren.so"), one record per run with its sample position.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/DataManager.h"

namespace Orvane3 {

struct CsvBus {
    std::wstring name;
    uint32_t dataId = 0;
};

// The file of each bus: the chosen file itself for a node of one bus, else the chosen name
// with "_" and the bus's name before the extension.
std::vector<std::filesystem::path> CsvFilesOf(const std::filesystem::path& chosen,
                                              const std::vector<CsvBus>& buses);

// Writes the files, each bus's runs up to its data end (a decoder's output as its codes were
// written); false with the reason in `error` when the exporter cannot be loaded, a data set
// cannot be opened or exported, or a file cannot be written: then every file of the export
// keeps what it held before.
bool ExportBusesAsCsv(IDataManagerFactory* factory, const std::filesystem::path& chosen,
                      const std::vector<CsvBus>& buses, std::wstring* error);

}  // namespace Orvane3
