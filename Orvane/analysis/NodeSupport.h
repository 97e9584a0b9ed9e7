// What the measure and statistics nodes share beyond their choice lists: their options, the
// signature of their input's links, and reading a sheet index.  (Their list views open through
// the framework's OpenListView.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Orvane/analysis/PluginCatalogue.h"

class CBaseDevice;

// Asks the user for the path of a file to save: (default extension, filter text) -> false when
// cancelled.
using AskSavePath = std::function<bool(const std::wstring& extension, const std::wstring& filter,
                                       std::wstring* path)>;

struct AnalysisNodeOptions {
    // The plug-in catalogue; null: the program's folder's.
    std::shared_ptr<CPluginCatalogue> catalogue;
    // Without its view the node cannot be created; false lets it work without one.
    bool requireView = true;
    AskSavePath askSavePath;
};

// Changes whenever a link into the node's first input is made, moved or removed, or a linked
// bus changes its data set or stops being declared.
uint64_t InputLinkSignature(CBaseDevice& node);
// An ENUM value of a sheet as an index (0 for a text that is no number).
int32_t ReadSheetIndex(const std::wstring& value);
