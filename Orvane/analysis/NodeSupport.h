// What the measure and statistics nodes share beyond their choice lists: their options, the
// opening of their list view (the mark and alias nodes open theirs so too), the signature of
// their input's links, and reading a sheet index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Orvane/analysis/PluginCatalogue.h"
#include "common/IPallix.h"
#include "common/IView.h"

class CBaseDevice;
struct ProjectHost;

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

// Opens the node's view from its VIEW text and asks it for its list; both stay null when the
// frame makes no view or the view has no list.
void OpenAnalysisView(const ProjectHost* host, const wchar_t* viewXml, Orvane3::IView** view,
                      Orvane3::IPallixManager** list);
// Changes whenever a link into the node's first input is made, moved or removed, or a linked
// bus changes its data set or stops being declared.
uint64_t InputLinkSignature(CBaseDevice& node);
// An ENUM value of a sheet as an index (0 for a text that is no number).
int32_t ReadSheetIndex(const std::wstring& value);
