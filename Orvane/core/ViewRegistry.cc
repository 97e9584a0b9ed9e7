#include "Orvane/core/ViewRegistry.h"

#include <system_error>

#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

ViewRegistry::~ViewRegistry() {
    for (auto& entry : entries_) entry.module.Free();
}

void ViewRegistry::Scan() {
    Scan(platform::ProgramDir() / "Views");
}

void ViewRegistry::Scan(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;  // a missing folder gives an empty registry
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& file = *it;
        if (!file.is_regular_file(ec) || file.path().extension() != ".so") continue;
        platform::Library library = platform::LoadLibrary(platform::PathToWide(file.path()));
        if (!library) continue;
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        if (create == nullptr) continue;
        IView* probe = create();
        if (probe == nullptr) continue;
        ViewInfo info;
        if (probe->GetInfo(&info) && Find(info.guid) < 0) {
            entries_.push_back(ViewRegistryEntry{file.path(), platform::Library(), info.guid});
        }
        probe->Release();
        // The library is unloaded here; the first view of its type loads it again.
    }
}

int ViewRegistry::Find(const platform::Guid& guid) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].guid == guid) return static_cast<int>(i);
    }
    return -1;
}

IView* ViewRegistry::CreateByIndex(int index) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    ViewRegistryEntry& entry = entries_[index];
    if (!entry.module) entry.module = platform::LoadLibrary(platform::PathToWide(entry.path));
    if (!entry.module) return nullptr;
    auto create = entry.module.GetExportAs<CreateViewFunc>(kCreateViewExport);
    return create != nullptr ? create() : nullptr;
}

void ViewRegistry::LoadAll() {
    for (auto& entry : entries_) {
        if (!entry.module) entry.module = platform::LoadLibrary(platform::PathToWide(entry.path));
    }
}

}  // namespace Orvane3
