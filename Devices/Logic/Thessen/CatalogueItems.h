// The logic analyzer module's entries of the module catalogue ("DevList.xml"): one per
// analyzer model of the driver family, each naming that model's driver library (DEVICEPATH)
// and the device type its device scan accepts (DEVTYPE).  The build writes them from the
// model records, so that every model a driver is built for is offered.
#pragma once

#include <cstdint>
#include <string>

#include "common/hardware/ModelRecord.h"

namespace thessen {

// The type id of the one analyzer entry of earlier catalogues, which stays Jarnel's so that
// saved projects open with the analyzer they were made with.
inline constexpr uint32_t kJarnelCatalogueType = 100001;
// Every other model's entry is this base plus its device type code (Nustek: 100032).
inline constexpr uint32_t kAnalyzerCatalogueBase = 100000;

// The catalogue type id of a model's entry.
uint32_t CatalogueTypeId(const Orvane3::ModelRecord& model);
// The driver library of a model as the catalogue names it ("Devices\Logic\<model>\<file>").
std::wstring DriverLibraryPath(const Orvane3::ModelRecord& model);
// The model's ITEM element.
std::wstring CatalogueItem(const Orvane3::ModelRecord& model);
// The ITEM elements of every model, in the order of the model records, one a line, each line
// begun with `indent`.
std::wstring CatalogueItems(const std::wstring& indent);

// The line of a catalogue template that the analyzer entries replace.
inline constexpr const char* kAnalyzerItemsMarker = "<!-- analyzers -->";

}  // namespace thessen
