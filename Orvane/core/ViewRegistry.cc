/*
 * Finds the view libraries of a folder and makes views from them on demand. Scan loads each
 * library briefly to learn its GUID and stores an entry with an unbound module. Callers turn a
 * GUID into an index with Find and pass it to CreateByIndex, which binds the library on first use;
 * LoadAll binds them all ahead of time.
 */
#include "Orvane/core/ViewRegistry.h"

#include <system_error>

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/plugin.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

ViewRegistry::~ViewRegistry() {
    for (auto& entry : entries_) entry.module.Reset();
}

void ViewRegistry::Scan() {
    Scan(platform::ProgramDir() / "Views");
}

// Entries are added to those already there, so a second scan keeps the first one's entries and
// skips their GUIDs.
void ViewRegistry::Scan(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;  // a missing folder gives an empty registry
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& file = *it;
        if (!file.is_regular_file(ec) || file.path().extension() != ".so") continue;
        platform::Plugin<IView> probe;
        if (!probe.Bind<CreateViewFunc>(platform::LoadLibrary(platform::PathToWide(file.path())),
                                        kCreateViewExport))
            continue;
        ViewInfo info;
        // The first library with a GUID wins. The order of a directory iterator is unspecified, so
        // with two libraries of one GUID the winner is not fixed.
        if (probe->GetInfo(&info) && Find(info.guid) < 0) {
            entries_.push_back(ViewRegistryEntry{file.path(), {}, info.guid});
        }
        // The probe is released and the library unloaded here; the first view of its type
        // loads it again.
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
    // The first get() yields the exported function and the second pair of parentheses calls it, so
    // each call asks the library for another view.
    return Bind(entry) ? entry.module.get()() : nullptr;
}

void ViewRegistry::LoadAll() {
    for (auto& entry : entries_) Bind(entry);
}

// A failed entry stays unbound, so every later call tries the library again and logs again.
// LoadAll ignores the result, and one bad library does not stop the rest.
bool ViewRegistry::Bind(ViewRegistryEntry& entry) {
    if (entry.module) return true;
    if (entry.module.Bind(platform::LoadLibrary(platform::PathToWide(entry.path)),
                          kCreateViewExport))
        return true;
    platform::Log(
        platform::LogLevel::Warning, L"Orvane",
        L"no views from \"" + platform::PathToWide(entry.path) + L"\": " + entry.module.error());
    return false;
}

}  // namespace Orvane3
