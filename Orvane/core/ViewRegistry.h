// Which view library serves which view type: built once by scanning the libraries of the
// program's "Views" folder.
#pragma once

#include <filesystem>
#include <vector>

#include "common/IView.h"
#include "platform/guid.h"
#include "platform/plugin.h"

namespace Orvane3 {

struct ViewRegistryEntry {
    std::filesystem::path path;  // the library as found
    // Not bound until the first view of this type is made; why it could not be, after.
    platform::PluginFactory<CreateViewFunc> module;
    platform::Guid guid;
};

class ViewRegistry {
public:
    ViewRegistry() = default;
    ViewRegistry(const ViewRegistry&) = delete;
    ViewRegistry& operator=(const ViewRegistry&) = delete;
    // Unloads every library that was loaded; every view must have been released before.
    ~ViewRegistry();

    // Probes every library directly in `folder` (default: the program's "Views" folder): a
    // library that loads, exports CreateView, returns a view and describes it is registered
    // under its GUID unless an earlier one has it.  The probe view is released and the library
    // unloaded.  Sub-folders are not scanned.
    void Scan();
    void Scan(const std::filesystem::path& folder);

    // Index of the entry for the GUID, -1 when none.
    int Find(const platform::Guid& guid) const;
    // A new view of the entry; null for an index outside the list or when the library cannot
    // be loaded or lacks the export (the entry's module says why, and the log).  The library
    // stays loaded from then on.
    IView* CreateByIndex(int index);
    // Loads every registered library (the frame does this once its window exists).
    void LoadAll();

    const std::vector<ViewRegistryEntry>& entries() const { return entries_; }

private:
    // Binds the entry's library unless it is bound; false, logged, when it cannot be.
    bool Bind(ViewRegistryEntry& entry);

    std::vector<ViewRegistryEntry> entries_;
};

}  // namespace Orvane3
