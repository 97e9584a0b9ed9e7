// A node's data export (".ovd"): a zip container with the stream "BusInfo.XML" (root
// `DataBus`, one `Bus` per output bus with `ID`, `NAME` and the data set's description
// `BUSINFO`) and one child container per bus, named by its `ID` in decimal, into which the
// bus's reader saved its data set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Devices/Haldor/StoredFiles.h"
#include "common/DataManager.h"

namespace haldor {

// One `Bus` of "BusInfo.XML".
struct ExportEntry {
    std::wstring storage;  // the child container's name: the ID, a decimal number
    BusSpec spec;
    bool hasRate = false;  // the description named a usable FREQUENCY
};

// The most buses an export may list: far more than the outputs of any module.
inline constexpr size_t kMaxExportBuses = 1024;

// Reads the text of "BusInfo.XML"; false with the reason for a text that does not parse, a
// root that is not `DataBus`, more than kMaxExportBuses buses (counted before parsing), a
// `Bus` without `BUSINFO` or whose `ID` is no decimal number, or an `ID` named twice.
bool ParseBusInfo(const std::wstring& text, std::vector<ExportEntry>* entries, std::wstring* error);

// A restored bus: `data` holds one reference of the data set, closed when it goes.
struct RestoredBus {
    BusSpec spec;
    Orvane3::DataSetRef data;
};

// Restores every bus of the export file at `path`; a file that is no zip container is refused.
// On failure no data set of the file is left open.
ReadOutcome ReadExportFile(const std::wstring& path, Orvane3::IDataManagerFactory* factory,
                           std::vector<RestoredBus>* buses, const std::function<bool()>& cancelled);
// The same from the file's root container.
ReadOutcome ReadExportStorage(Orvane3::IOVStorage* root, Orvane3::IDataManagerFactory* factory,
                              std::vector<RestoredBus>* buses,
                              const std::function<bool()>& cancelled);

}  // namespace haldor
